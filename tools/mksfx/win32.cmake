# mksfx.exe: the builder for Windows users, a static console program that
# carries the sfx.exe of this same build and makes the same bytes as the
# Linux mksfx.
find_library(MKSFX_WIN32_ZLIB NAMES libz.a REQUIRED)

# Its libdeflate is built from Debian's own source package, of the version
# of the libdeflate-dev the Linux mksfx links: the same code makes the same
# bytes.  apt-get source fetches it when mksfx.exe is first built; it needs
# a source entry in apt's lists and dpkg-dev, which scripts/setup.sh adds.
execute_process(COMMAND dpkg-query -W -f=\${Version} libdeflate-dev
                OUTPUT_VARIABLE MKSFX_LIBDEFLATE_VERSION RESULT_VARIABLE MKSFX_LIBDEFLATE_FOUND
                ERROR_QUIET)
# Without it the stub still builds; mksfx.exe fails to, saying why.
if(NOT MKSFX_LIBDEFLATE_FOUND EQUAL 0 OR NOT MKSFX_LIBDEFLATE_VERSION)
  message(WARNING "mksfx.exe needs libdeflate-dev installed (scripts/setup.sh, as root)")
  set(MKSFX_LIBDEFLATE_VERSION none)
endif()
# 1.14-1 unpacks as libdeflate-1.14 (an epoch and the Debian revision go).
string(REGEX REPLACE "^([0-9]+:)?(.*)-[^-]*$" "\\2" MKSFX_LIBDEFLATE_UPSTREAM
       "${MKSFX_LIBDEFLATE_VERSION}")
# A folder of its own for each Debian version: another is fetched anew.
string(REPLACE ":" "_" MKSFX_LIBDEFLATE_FOLDER "${MKSFX_LIBDEFLATE_VERSION}")
set(MKSFX_LIBDEFLATE_FETCHED ${CMAKE_BINARY_DIR}/libdeflate-source/${MKSFX_LIBDEFLATE_FOLDER})
set(MKSFX_LIBDEFLATE_SOURCE ${MKSFX_LIBDEFLATE_FETCHED}/libdeflate-${MKSFX_LIBDEFLATE_UPSTREAM})
set(MKSFX_LIBDEFLATE_SOURCES ${MKSFX_LIBDEFLATE_SOURCE}/lib/deflate_compress.c
    ${MKSFX_LIBDEFLATE_SOURCE}/lib/utils.c)
add_custom_command(
  OUTPUT ${MKSFX_LIBDEFLATE_SOURCES}
  COMMAND sh ${CMAKE_SOURCE_DIR}/tools/mksfx/zip/fetch_libdeflate.sh ${MKSFX_LIBDEFLATE_VERSION}
          ${MKSFX_LIBDEFLATE_FETCHED}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/mksfx/zip/fetch_libdeflate.sh
  COMMENT "Fetching Debian's libdeflate ${MKSFX_LIBDEFLATE_VERSION} source package"
  VERBATIM)
# Only the compressor (and its allocator) is needed.
add_library(mksfx_libdeflate STATIC ${MKSFX_LIBDEFLATE_SOURCES})
target_include_directories(mksfx_libdeflate SYSTEM PUBLIC ${MKSFX_LIBDEFLATE_SOURCE})
target_compile_options(mksfx_libdeflate PRIVATE -O2)
set_target_properties(mksfx_libdeflate PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)

set(MKSFX_WIN32_STUB_SOURCE ${CMAKE_BINARY_DIR}/generated/mksfx_stub.cpp)
add_custom_command(
  OUTPUT ${MKSFX_WIN32_STUB_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/mksfx/pe/embed_stub.py
          $<TARGET_FILE:sfx> ${MKSFX_WIN32_STUB_SOURCE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/mksfx/pe/embed_stub.py sfx
  COMMENT "Building the stub into mksfx.exe")

# Its manifest asks for the UTF-8 code page (tools/mksfx/cli/mksfx_exe.manifest).
set(MKSFX_WIN32_RESOURCE_OBJECT ${CMAKE_BINARY_DIR}/generated/mksfx_resources.o)
add_custom_command(
  OUTPUT ${MKSFX_WIN32_RESOURCE_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff
          --include-dir=${CMAKE_SOURCE_DIR}/tools/mksfx/cli
          ${CMAKE_SOURCE_DIR}/tools/mksfx/cli/mksfx_exe.rc ${MKSFX_WIN32_RESOURCE_OBJECT}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/mksfx/cli/mksfx_exe.rc
          ${CMAKE_SOURCE_DIR}/tools/mksfx/cli/mksfx_exe.manifest
  COMMENT "Compiling mksfx.exe's resources")

# Its sources in every room of tools/mksfx.
file(GLOB_RECURSE MKSFX_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/mksfx/*.cpp)
add_executable(mksfx ${MKSFX_WIN32_SOURCES} ${MKSFX_WIN32_STUB_SOURCE}
               ${MKSFX_WIN32_RESOURCE_OBJECT})
target_include_directories(mksfx PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(mksfx PRIVATE ${SFX_WARNINGS} -O2)
# 64-bit file offsets and sizes; localtime_r and gmtime_r; C99 printf.
target_compile_definitions(mksfx PRIVATE SFX_VERSION="${PROJECT_VERSION}" _FILE_OFFSET_BITS=64
  _POSIX_THREAD_SAFE_FUNCTIONS=200112L __USE_MINGW_ANSI_STDIO=1)
target_link_options(mksfx PRIVATE -static -static-libgcc -static-libstdc++ -s)
# AES, HMAC-SHA1, PBKDF2 and the salts come from the system's CNG
# (bcrypt.dll), whose import library mingw-w64 ships.
target_link_libraries(mksfx PRIVATE mksfx_libdeflate ${MKSFX_WIN32_ZLIB} bcrypt)
