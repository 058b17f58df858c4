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

# kvx_export_library(<target> <version script>)
# A shared library or module whose dynamic symbols are exactly the global
# names of its linker version script: built with hidden visibility, linked
# with the script and no undefined symbols, and checked by the ctest test
# <target>_exports.
function(kvx_export_library target map)
  cmake_path(ABSOLUTE_PATH map NORMALIZE)
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  add_test(NAME ${target}_exports
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports $<TARGET_FILE:${target}> ${map})
endfunction()
