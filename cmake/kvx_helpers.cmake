# Shared build helpers.

# kvx_add_test(NAME <name> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable registered with ctest; every test gets a fresh
# stand-in machine folder through the test harness main.
function(kvx_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "KVX_TEST_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# kvx_glob_sources(<var> <dir>): every .cpp under dir.
function(kvx_glob_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${var} ${found} PARENT_SCOPE)
endfunction()
