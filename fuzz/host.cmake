# The decoder's fuzz target (libFuzzer with AddressSanitizer and UBSan).
# libFuzzer needs clang: a clang build defines the target itself; any other
# host build makes a small clang build of it under fuzz-clang/.  Either way
# the test command runs it for a short while.
set(SFX_FUZZ_SECONDS 30 CACHE STRING "How long the test command fuzzes the decoder")
option(SFX_FUZZ_ONLY "A build made only for the fuzz targets" OFF)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_package(ZLIB REQUIRED)
  foreach(layer ${SFX_CORE_LIBRARIES})
    target_compile_options(${layer} PRIVATE -fsanitize=fuzzer-no-link)
    if(SFX_FUZZ_ONLY)
      # The main build holds the line on warnings; this one only fuzzes.
      target_compile_options(${layer} PRIVATE -Wno-error)
    endif()
  endforeach()
  add_executable(inflate_fuzz ${CMAKE_SOURCE_DIR}/fuzz/inflate_fuzz.cpp)
  target_link_libraries(inflate_fuzz PRIVATE sfxcore ZLIB::ZLIB)
  target_compile_options(inflate_fuzz PRIVATE ${SFX_WARNINGS} -fsanitize=fuzzer)
  target_link_options(inflate_fuzz PRIVATE -fsanitize=fuzzer)
  set(SFX_INFLATE_FUZZER $<TARGET_FILE:inflate_fuzz>)
  # The decoder's target again, with the stub's 32-bit bit buffer.
  add_executable(inflate_fuzz32 ${CMAKE_SOURCE_DIR}/fuzz/inflate_fuzz.cpp)
  target_link_libraries(inflate_fuzz32 PRIVATE sfxcore32 ZLIB::ZLIB)
  target_compile_options(inflate_fuzz32 PRIVATE ${SFX_WARNINGS} -fsanitize=fuzzer)
  target_link_options(inflate_fuzz32 PRIVATE -fsanitize=fuzzer)
  set(SFX_INFLATE_FUZZER32 $<TARGET_FILE:inflate_fuzz32>)
  # The whole-archive target: extractions of hostile archives on the host backend.
  add_executable(archive_fuzz ${CMAKE_SOURCE_DIR}/fuzz/archive_fuzz.cpp)
  # zlib and libcrypto check what the program makes of AES entries.
  target_link_libraries(archive_fuzz PRIVATE sfxcore ZLIB::ZLIB)
  target_compile_options(archive_fuzz PRIVATE ${SFX_WARNINGS} -fsanitize=fuzzer)
  target_link_options(archive_fuzz PRIVATE -fsanitize=fuzzer)
  set(SFX_ARCHIVE_FUZZER $<TARGET_FILE:archive_fuzz>)
else()
  find_program(SFX_CLANGXX clang++)
  find_program(SFX_CLANG clang)
  if(NOT SFX_CLANGXX OR NOT SFX_CLANG)
    message(WARNING "clang not found: the decoder's fuzz target is not built")
    return()
  endif()
  include(ExternalProject)
  ExternalProject_Add(inflate_fuzz_clang
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz-clang
    CMAKE_ARGS -DCMAKE_C_COMPILER=${SFX_CLANG} -DCMAKE_CXX_COMPILER=${SFX_CLANGXX}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_SANITIZE=ON -DSFX_FUZZ_ONLY=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
                  --target inflate_fuzz inflate_fuzz32 archive_fuzz
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  set(SFX_INFLATE_FUZZER ${CMAKE_BINARY_DIR}/fuzz-clang/inflate_fuzz)
  set(SFX_INFLATE_FUZZER32 ${CMAKE_BINARY_DIR}/fuzz-clang/inflate_fuzz32)
  set(SFX_ARCHIVE_FUZZER ${CMAKE_BINARY_DIR}/fuzz-clang/archive_fuzz)
endif()

add_test(NAME inflate_fuzz
  COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run.sh ${SFX_INFLATE_FUZZER} ${CMAKE_BINARY_DIR}/fuzz-work/inflate
          ${SFX_FUZZ_SECONDS} -seed=1)
set_tests_properties(inflate_fuzz PROPERTIES TIMEOUT 600)
add_test(NAME inflate_fuzz32
  COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run.sh ${SFX_INFLATE_FUZZER32} ${CMAKE_BINARY_DIR}/fuzz-work/inflate32
          ${SFX_FUZZ_SECONDS} -seed=1)
set_tests_properties(inflate_fuzz32 PROPERTIES TIMEOUT 600)

# Seeds from real encoders and from mksfx, with the corpus kept in fuzz/corpus/archive.
add_test(NAME archive_fuzz
  COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run.sh ${SFX_ARCHIVE_FUZZER} ${CMAKE_BINARY_DIR}/fuzz-work/archive
          ${SFX_FUZZ_SECONDS} -seed=1)
set_tests_properties(archive_fuzz PROPERTIES TIMEOUT 600 ENVIRONMENT SFX_MKSFX=$<TARGET_FILE:mksfx>)
