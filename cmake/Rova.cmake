# Builds the tests/ of the current folder into <folder>-tests, labelled with the folder's name.
# Arguments are further libraries for them.
function(rova_tests)
  file(GLOB sources CONFIGURE_DEPENDS tests/*.cpp)
  if(NOT ROVA_TESTS OR NOT sources)
    return()
  endif()
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  add_executable(${folder}-tests ${sources})
  target_link_libraries(${folder}-tests PRIVATE rova-testing ${ARGN})
  gtest_discover_tests(${folder}-tests
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS ${folder} TIMEOUT 600)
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
