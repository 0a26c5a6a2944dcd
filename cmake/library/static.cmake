# Turns the archive's objects into one whose hidden names are local, so that a program linking
# the static library sees only the API's names (not the player's globals, which are common
# words like `player`). Run with AR, LINKER, OBJCOPY, ARCHIVE and WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${AR} x ${ARCHIVE} WORKING_DIRECTORY ${WORK} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB objects ${WORK}/*.o ${WORK}/*.obj)
execute_process(COMMAND ${LINKER} -r -o ${WORK}/quor-xm.o ${objects} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${OBJCOPY} --localize-hidden ${WORK}/quor-xm.o COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${AR} rcs ${ARCHIVE} ${WORK}/quor-xm.o COMMAND_ERROR_IS_FATAL ANY)
