# quivex_embed(<target> <symbol> <file>): adds <file>'s bytes to <target> as
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
function(quivex_embed target symbol file)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/embed.py" "${file}" "${output}" "${symbol}"
    DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/embed.py"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()

# quivex_add_test(<name> <sources>...): a GoogleTest executable over the library,
# registered with CTest.
function(quivex_add_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quivex GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    QUIVEX_TEST_SERVER_SCRIPT="${PROJECT_SOURCE_DIR}/tests/server/update_server.py")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# Keeps only the sources meant for this platform: *_posix.cpp or *_windows.cpp.
function(quivex_platform_filter list_name)
  set(files ${${list_name}})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  set(${list_name} ${files} PARENT_SCOPE)
endfunction()
