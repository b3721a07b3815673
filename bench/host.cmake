# Decoding and CRC-32 speed against zlib and libdeflate.  Built with every
# host build so that it keeps compiling; bench/run.sh runs it from a build
# without sanitizers.  inflate_bench32 is the same program on the core with
# the stub's 32-bit bit buffer: inflate_bench runs it as its partner.
find_package(ZLIB REQUIRED)
find_library(SFX_LIBDEFLATE deflate REQUIRED)
foreach(core sfxcore sfxcore32)
  string(REPLACE "sfxcore" "inflate_bench" name ${core})
  add_executable(${name} ${CMAKE_SOURCE_DIR}/bench/inflate_bench.cpp)
  target_link_libraries(${name} PRIVATE ${core} ZLIB::ZLIB ${SFX_LIBDEFLATE})
  target_compile_options(${name} PRIVATE ${SFX_WARNINGS})
endforeach()

# AES entries: decrypting and authenticating as the program does, against
# OpenSSL's own calls (bench/run_aes.sh runs it without sanitizers).
add_executable(aes_bench ${CMAKE_SOURCE_DIR}/bench/aes_bench.cpp)
target_link_libraries(aes_bench PRIVATE sfxcore OpenSSL::Crypto)
target_compile_options(aes_bench PRIVATE ${SFX_WARNINGS})
