# Host unit tests (GoogleTest), one executable per subsystem folder.
find_package(GTest REQUIRED)
include(GoogleTest)

# sfx_add_unit_test(NAME source...) registers a test executable in one line.
function(sfx_add_unit_test name)
  add_executable(${name} ${ARGN} ${CMAKE_SOURCE_DIR}/tests/unit/test_support.cpp)
  target_link_libraries(${name} PRIVATE sfxcore GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${SFX_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TZ=UTC")
endfunction()

file(GLOB SFX_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
foreach(source ${SFX_UNIT_TESTS})
  get_filename_component(name ${source} NAME_WE)
  sfx_add_unit_test(${name} ${source})
endforeach()

# The decoder's tests compare it with the system's Deflate libraries.
find_package(ZLIB REQUIRED)
find_library(SFX_LIBDEFLATE deflate REQUIRED)
foreach(name inflate_test inflate_corpus_test)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE ZLIB::ZLIB ${SFX_LIBDEFLATE})
  endif()
endforeach()

# Tests that make their fixtures with the builder run the one just built.
foreach(name extract_test)
  if(TARGET ${name})
    target_compile_definitions(${name} PRIVATE MKSFX_PATH="$<TARGET_FILE:mksfx>")
    add_dependencies(${name} mksfx)
  endif()
endforeach()
