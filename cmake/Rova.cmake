# Builds the sources in `directory` into <name>-tests, labelled with the current folder's name.
# Further arguments are libraries for them.
function(rova_test_program name directory)
  file(GLOB sources CONFIGURE_DEPENDS ${directory}/*.cpp)
  if(NOT ROVA_TESTS OR NOT sources)
    return()
  endif()
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  add_executable(${name}-tests ${sources})
  target_link_libraries(${name}-tests PRIVATE rova-testing ${ARGN})
  gtest_discover_tests(${name}-tests
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS ${folder} TIMEOUT 600)
endfunction()

# Builds the tests/ of the current folder into <folder>-tests. Arguments are libraries for them.
function(rova_tests)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  rova_test_program(${folder} tests ${ARGN})
endfunction()

# Adds the sources of the current folder to librova.so. Arguments are the libraries that they need.
function(rova_sources)
  file(GLOB sources CONFIGURE_DEPENDS *.cpp)
  target_sources(rova PRIVATE ${sources})
  target_link_libraries(rova PRIVATE ${ARGN})
endfunction()

if(ROVA_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
