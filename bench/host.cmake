# Decoding and CRC-32 speed against zlib and libdeflate.  Built with every
# host build so that it keeps compiling; bench/run.sh runs it from a build
# without sanitizers.
find_package(ZLIB REQUIRED)
find_library(SFX_LIBDEFLATE deflate REQUIRED)
add_executable(inflate_bench ${CMAKE_SOURCE_DIR}/bench/inflate_bench.cpp)
target_link_libraries(inflate_bench PRIVATE sfxcore ZLIB::ZLIB ${SFX_LIBDEFLATE})
target_compile_options(inflate_bench PRIVATE ${SFX_WARNINGS})
