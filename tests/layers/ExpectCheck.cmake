# Runs the layer check on one tree and compares its outcome with the expected one:
#   cmake -DTREE=<dir> [-DALLOWED=<file>|<header>] -DEXPECT=pass|<regex of the failure> -P ExpectCheck.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../ExpectOutcome.cmake)
set(args -DLAYER_SOURCE_DIR=${TREE})
if(DEFINED ALLOWED)
  list(APPEND args -DLAYER_ALLOWED=${ALLOWED})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${args} -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/LayerCheck.cmake
                RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
expect_outcome("${result}" "${output}" "the check on ${TREE}")
