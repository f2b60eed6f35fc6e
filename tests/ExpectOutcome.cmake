# The outcome of a check run by a test script, compared with the one expected: EXPECT is
# "pass" or a pattern the failure's output must show. `what` names the run in the messages.
function(expect_outcome result output what)
  if(EXPECT STREQUAL "pass")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "expected ${what} to pass, it failed:\n${output}")
    endif()
  elseif(result EQUAL 0)
    message(FATAL_ERROR "expected ${what} to fail, it passed")
  elseif(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "${what} failed without saying \"${EXPECT}\":\n${output}")
  endif()
endfunction()
