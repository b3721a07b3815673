# The core a second time with the stub's 32-bit bit buffer (SFX_BITWORD_32),
# so that the decoder's tests and fuzz target on a 64-bit host also run the
# narrow fast path the stub ships.  Apart from that definition it is sfxcore:
# the same sources in one library, and whatever options any fragment gives
# the core's layers (read when the build is generated, so the order of the
# fragments does not matter).
add_library(sfxcore32 STATIC ${SFX_CORE_SOURCES})
target_include_directories(sfxcore32 PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(sfxcore32 PUBLIC SFX_HOST_BUILD=1 SFX_BITWORD_32=1)
target_compile_options(sfxcore32 PRIVATE $<TARGET_PROPERTY:sfx_inflate,COMPILE_OPTIONS>)
target_link_libraries(sfxcore32 PUBLIC OpenSSL::Crypto)
