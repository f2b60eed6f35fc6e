# Compiles one use of base::Expected, warnings as errors, and compares the outcome with the
# expected one:
#   cmake -DCXX=<compiler> -DSRC=<src dir> -DWORK=<dir> -DUSE=<statement> -DEXPECT=pass|<regex> -P DropCheck.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../ExpectOutcome.cmake)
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
expect_outcome("${result}" "${output}" "`${USE}`")
