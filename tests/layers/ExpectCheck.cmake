# Runs the layer check on one tree and compares its outcome with the expected one:
#   cmake -DTREE=<dir> [-DALLOWED=<file>|<header>] -DEXPECT=pass|<regex of the failure> -P ExpectCheck.cmake
cmake_policy(VERSION 3.25)
set(args -DLAYER_SOURCE_DIR=${TREE})
if(DEFINED ALLOWED)
  list(APPEND args -DLAYER_ALLOWED=${ALLOWED})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${args} -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/LayerCheck.cmake
                RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
if(EXPECT STREQUAL "pass")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "expected the check to pass on ${TREE}, it failed:\n${output}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "expected the check to fail on ${TREE}, it passed")
elseif(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "the check failed on ${TREE} without saying \"${EXPECT}\":\n${output}")
endif()
