# mksfx.exe: the builder for Windows users, a static console program that
# carries the sfx.exe of this same build and makes the same bytes as the
# Linux mksfx.
find_library(MKSFX_WIN32_ZLIB NAMES libz.a REQUIRED)

set(MKSFX_WIN32_STUB_SOURCE ${CMAKE_BINARY_DIR}/generated/mksfx_stub.cpp)
add_custom_command(
  OUTPUT ${MKSFX_WIN32_STUB_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/mksfx/embed_stub.py
          $<TARGET_FILE:sfx> ${MKSFX_WIN32_STUB_SOURCE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/mksfx/embed_stub.py sfx
  COMMENT "Building the stub into mksfx.exe")

# Its manifest asks for the UTF-8 code page (tools/mksfx/mksfx_exe.manifest).
set(MKSFX_WIN32_RESOURCE_OBJECT ${CMAKE_BINARY_DIR}/generated/mksfx_resources.o)
add_custom_command(
  OUTPUT ${MKSFX_WIN32_RESOURCE_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff
          --include-dir=${CMAKE_SOURCE_DIR}/tools/mksfx
          ${CMAKE_SOURCE_DIR}/tools/mksfx/mksfx_exe.rc ${MKSFX_WIN32_RESOURCE_OBJECT}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/mksfx/mksfx_exe.rc
          ${CMAKE_SOURCE_DIR}/tools/mksfx/mksfx_exe.manifest
  COMMENT "Compiling mksfx.exe's resources")

file(GLOB MKSFX_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/mksfx/*.cpp)
add_executable(mksfx ${MKSFX_WIN32_SOURCES} ${MKSFX_WIN32_STUB_SOURCE}
               ${MKSFX_WIN32_RESOURCE_OBJECT})
target_include_directories(mksfx PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(mksfx PRIVATE ${SFX_WARNINGS} -O2)
# 64-bit file offsets and sizes; localtime_r and gmtime_r; C99 printf.
target_compile_definitions(mksfx PRIVATE SFX_VERSION="${PROJECT_VERSION}" _FILE_OFFSET_BITS=64
  _POSIX_THREAD_SAFE_FUNCTIONS=200112L __USE_MINGW_ANSI_STDIO=1)
target_link_options(mksfx PRIVATE -static -static-libgcc -static-libstdc++ -s)
target_link_libraries(mksfx PRIVATE ${MKSFX_WIN32_ZLIB})
