# Writes a small tree and runs the unit loop check on it, comparing the outcome with the
# expected one:
#   cmake -DWORK=<dir> -DFILES=<file>:<included>,...+... [-DALLOWED=<unit>,...] -DEXPECT=pass|<regex> -P LoopCheck.cmake
# Each entry of FILES is a file of the tree (relative to it) and the headers it includes.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../ExpectOutcome.cmake)
file(REMOVE_RECURSE ${WORK})
string(REPLACE "+" ";" files "${FILES}")
foreach(entry ${files})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 file)
  set(text "// a fixture of the unit loop check\n")
  list(LENGTH parts n)
  if(n GREATER 1)
    list(GET parts 1 included)
    string(REPLACE "," ";" included "${included}")
    foreach(header ${included})
      string(APPEND text "#include \"${header}\"\n")
    endforeach()
  endif()
  file(WRITE ${WORK}/${file} "${text}")
endforeach()
string(REPLACE "," ";" allowed "${ALLOWED}")
execute_process(COMMAND ${CMAKE_COMMAND} -DLOOP_SOURCE_DIR=${WORK} -DLOOP_FOLDER=vmac "-DLOOP_ALLOWED=${allowed}"
                        -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/UnitLoopCheck.cmake
                RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
expect_outcome("${result}" "${output}" "the loop check")
