# SPDX-License-Identifier: MIT
# Turns the archive's objects into one whose own hidden names are local, so that a program
# linking the static library sees only the API's names, not the player's globals (common words
# like `player`). Only strong names go local: the weak ones are instances of inline and template
# code in COMDAT groups, which the final link may take from another object of the program, and
# a local name inside a group it discards would be left dangling. Run with AR, LINKER, READELF,
# OBJCOPY, ARCHIVE and WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${AR} x ${ARCHIVE} WORKING_DIRECTORY ${WORK} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB objects ${WORK}/*.o ${WORK}/*.obj)
set(merged ${WORK}/quor-xm.o)
execute_process(COMMAND ${LINKER} -r -o ${merged} ${objects} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${READELF} -sW ${merged} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" rows "${table}")
set(names "")
foreach(row IN LISTS rows)
  # Num: Value Size Type Bind Vis Ndx Name
  if(row MATCHES "^ *[0-9]+: +[0-9a-f]+ +(0x)?[0-9a-f]+ +[A-Z_]+ +GLOBAL +HIDDEN +[0-9]+ +([^ ]+)$")
    string(APPEND names "${CMAKE_MATCH_2}\n")
  endif()
endforeach()
file(WRITE ${WORK}/local.txt "${names}")
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${WORK}/local.txt ${merged} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${AR} rcs ${ARCHIVE} ${merged} COMMAND_ERROR_IS_FATAL ANY)
