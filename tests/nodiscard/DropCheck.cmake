# Compiles one use of base::Expected, warnings as errors, and compares the outcome with the
# expected one:
#   cmake -DCXX=<compiler> -DSRC=<src dir> -DWORK=<dir> -DUSE=<statement> -DEXPECT=pass|<regex> -P DropCheck.cmake
cmake_policy(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK})
string(MD5 name "${USE}")
set(file ${WORK}/${name}.cpp)
file(WRITE ${file} "#include \"base/Expected.h\"
base::Expected<int> parse() { return 1; }
base::Expected<void> save() { return {}; }
void caller() {
    ${USE};
}
")
execute_process(COMMAND ${CXX} -std=c++20 -Wall -Werror -fsyntax-only -I${SRC} ${file}
                RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
if(EXPECT STREQUAL "pass")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "expected `${USE}` to compile, it did not:\n${output}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "expected `${USE}` to be refused, it compiled")
elseif(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "`${USE}` was refused without saying \"${EXPECT}\":\n${output}")
endif()
