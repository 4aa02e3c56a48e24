# One library per folder of the layout. Sources are every .cpp below the folder
# except its tests/; headers are included from the repository root
# ("Utility/Core/ZString.h").
function(torvane_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC OpenMP::OpenMP_CXX Threads::Threads ${ARG_LINK})
  else()
    # Still empty: an interface target, so that dependants can link it already.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE OpenMP::OpenMP_CXX Threads::Threads ${ARG_LINK})
  endif()
endfunction()

# One GoogleTest executable per library, from the files in its tests/ folder. Tests
# get every OpenCV module: it serves them as the reference implementation.
# DISCOVERY_FILTER: a GoogleTest filter for the tests CTest runs one by one (tests left
# out are run another way, such as a suite on an X server of its own).
function(torvane_tests library)
  cmake_parse_arguments(ARG "" "DISCOVERY_FILTER" "LINK" ${ARGN})
  # A build without tests (the benchmarks' Release build) makes no test programs.
  if(NOT BUILD_TESTING)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${library}Tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${library} ${ARG_LINK} ${OpenCV_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The per-user folders point into the build tree: a test that saves settings, presets
  # or recent files never writes into the real home folder.
  set(home ${CMAKE_BINARY_DIR}/test-home)
  # Listing a large test program can take long on a loaded machine: the default 5 s would
  # drop every test of the program from the run.
  set(filter)
  if(ARG_DISCOVERY_FILTER)
    set(filter TEST_FILTER ${ARG_DISCOVERY_FILTER})
  endif()
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 ${filter}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TORVANE_DATA_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Data;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config")
endfunction()
