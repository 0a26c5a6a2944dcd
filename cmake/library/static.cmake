# SPDX-License-Identifier: MIT
# Turns the archive's objects into one whose own names are local but the API's, so that a program
# linking the static library sees only the API's names, not the player's globals (common words
# like `player`). The instances of inline and template code in COMDAT groups keep their names:
# the final link may take such an instance from another object of the program, and a local name
# inside a group it discards would be left dangling. Run with AR, LINKER, OBJCOPY, ARCHIVE, WORK
# and the object format's symbol lister: READELF (ELF) or OBJDUMP (COFF).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${AR} x ${ARCHIVE} WORKING_DIRECTORY ${WORK} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB objects ${WORK}/*.o ${WORK}/*.obj)
set(merged ${WORK}/quor-xm.o)
execute_process(COMMAND ${LINKER} -r -o ${merged} ${objects} COMMAND_ERROR_IS_FATAL ANY)
set(names "")
set(unshared "")
if(READELF)
  # ELF: the hidden names, the strong ones only; the weak ones are the COMDAT instances.
  execute_process(COMMAND ${READELF} -sW ${merged} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" rows "${table}")
  foreach(row IN LISTS rows)
    # Num: Value Size Type Bind Vis Ndx Name
    if(row MATCHES "^ *[0-9]+: +[0-9a-f]+ +(0x)?[0-9a-f]+ +[A-Z_]+ +GLOBAL +HIDDEN +[0-9]+ +([^ ]+)$")
      string(APPEND names "${CMAKE_MATCH_2}\n")
    endif()
  endforeach()
else()
  # COFF has no visibility: every external name defined outside a COMDAT (link-once) section,
  # but the API's. objdump -h numbers the sections from 0, each with its flags on the next row;
  # objdump -t from 1.
  execute_process(COMMAND ${OBJDUMP} -h ${merged} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" rows "${headers}")
  set(comdat "")
  set(section "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^ *([0-9]+) ([^ ]+) +[0-9a-f]+ ")
      math(EXPR section "${CMAKE_MATCH_1} + 1")
      set(section_${section} "${CMAKE_MATCH_2}")
    elseif(section)
      if(row MATCHES "LINK_ONCE")
        list(APPEND comdat ${section})
      endif()
      set(section "")
    endif()
  endforeach()
  execute_process(COMMAND ${OBJDUMP} -t ${merged} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" rows "${table}")
  set(locals "")
  set(refptrs "")
  foreach(row IN LISTS rows)
    # [index](sec N)(fl F)(ty T)(scl 2: external) (nx AUX) value name; section 0 is undefined.
    if(NOT row MATCHES "^\\[ *[0-9]+\\]\\(sec +([0-9]+)\\)\\(fl [^)]*\\)\\(ty +[0-9a-f]+\\)\\(scl +2\\) \\(nx [0-9]+\\) 0x[0-9a-f]+ (.+)$")
      continue()
    endif()
    set(section ${CMAKE_MATCH_1})
    set(name "${CMAKE_MATCH_2}")
    if(section EQUAL 0)
      continue()
    endif()
    if(NOT section IN_LIST comdat)
      if(NOT name MATCHES "^qxm_")
        list(APPEND locals "${name}")
      endif()
    elseif(name MATCHES "^\\.refptr\\.")
      list(APPEND refptrs "${name}")
      set(refptr_section_${name} "${section_${section}}")
    endif()
  endforeach()
  foreach(name IN LISTS locals)
    string(APPEND names "${name}\n")
    # .refptr.NAME is the compiler's pointer to another unit's NAME, a COMDAT named after NAME
    # alone: a program whose own NAME is reached the same way has one too, and the link would
    # keep one of the two for both. Beside a local NAME it becomes local and plain read-only
    # data.
    if(".refptr.${name}" IN_LIST refptrs)
      string(APPEND names ".refptr.${name}\n")
      list(APPEND unshared --set-section-flags "${refptr_section_.refptr.${name}}=contents,alloc,load,readonly,data")
    endif()
  endforeach()
  # The linker directives are the DLL's exports of the API (dllexport): in a program linking the
  # archive they would export the API from the program. They go, as long as they are nothing else.
  execute_process(COMMAND ${OBJCOPY} --dump-section .drectve=${WORK}/drectve.txt ${merged} ${WORK}/dumped.o
                  COMMAND_ERROR_IS_FATAL ANY)
  # The section is padded with NUL bytes, which file(STRINGS) leaves out.
  file(STRINGS ${WORK}/drectve.txt directives)
  string(REGEX REPLACE "-export:\"qxm_[a-z_]+\"" "" others "${directives}")
  string(REGEX REPLACE "[ ;]" "" others "${others}")
  if(NOT others STREQUAL "")
    message(FATAL_ERROR "linker directives other than the API's exports: ${others}")
  endif()
  list(APPEND unshared --remove-section .drectve)
endif()
file(WRITE ${WORK}/local.txt "${names}")
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${WORK}/local.txt ${unshared} ${merged} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${AR} rcs ${ARCHIVE} ${merged} COMMAND_ERROR_IS_FATAL ANY)
