# Host unit tests (GoogleTest), one executable per subsystem folder.
find_package(GTest REQUIRED)
include(GoogleTest)

# sfx_add_unit_test(NAME source...) registers a test executable in one line;
# sfx_add_unit_test_on(CORE NAME source...) does the same against another
# build of the core, and the names of its tests start with NAME.
function(sfx_add_unit_test_on core name)
  add_executable(${name} ${ARGN} ${CMAKE_SOURCE_DIR}/tests/unit/test_support.cpp)
  target_link_libraries(${name} PRIVATE ${core} GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${SFX_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set(prefix "")
  if(NOT core STREQUAL "sfxcore")
    set(prefix "${name}.")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${prefix}" DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TZ=UTC")
endfunction()
function(sfx_add_unit_test name)
  sfx_add_unit_test_on(sfxcore ${name} ${ARGN})
endfunction()

# Each test file is an executable named after it; the files lie in one
# folder per room of the code they test (base/, inflate/, extract/, ui/,
# startup/, mksfx/).
file(GLOB_RECURSE SFX_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
foreach(source ${SFX_UNIT_TESTS})
  get_filename_component(name ${source} NAME_WE)
  sfx_add_unit_test(${name} ${source})
endforeach()

# The decoder's tests once more against the core with the stub's 32-bit bit
# buffer (sfxcore32, inflate/host.cmake); they compare it with the system's
# Deflate libraries.
find_package(ZLIB REQUIRED)
find_library(SFX_LIBDEFLATE deflate REQUIRED)
file(GLOB SFX_DECODER_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/inflate/*_test.cpp)
foreach(source ${SFX_DECODER_TESTS})
  get_filename_component(name ${source} NAME_WE)
  sfx_add_unit_test_on(sfxcore32 ${name}32 ${source})
  foreach(target ${name} ${name}32)
    target_link_libraries(${target} PRIVATE ZLIB::ZLIB ${SFX_LIBDEFLATE})
  endforeach()
endforeach()

# Tests that make their fixtures with the builder run the one just built;
# the extraction's tests compress some of their entries with zlib.
foreach(name extract_test entry_names_test aes_test)
  if(TARGET ${name})
    target_compile_definitions(${name} PRIVATE MKSFX_PATH="$<TARGET_FILE:mksfx>")
    add_dependencies(${name} mksfx)
    target_link_libraries(${name} PRIVATE ZLIB::ZLIB)
  endif()
endforeach()
