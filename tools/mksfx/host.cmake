# mksfx, the builder.  With -DSFX_WIN32_BUILD=<win32 build folder> it
# carries that build's sfx.exe; without, it needs --stub FILE.  It
# compresses with Debian's libdeflate (libdeflate-dev) on threads; zlib
# checks what it wrote (--test) and joins compressed pieces; OpenSSL's
# libcrypto (libssl-dev) gives AES, HMAC-SHA1, PBKDF2 and the salts.
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_path(MKSFX_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
find_library(MKSFX_LIBDEFLATE deflate REQUIRED)

set(MKSFX_STUB_SOURCE ${CMAKE_BINARY_DIR}/generated/mksfx_stub.cpp)
if(SFX_WIN32_BUILD)
  set(MKSFX_STUB_EXE ${SFX_WIN32_BUILD}/sfx.exe)
  set(MKSFX_STUB_DEPENDS ${MKSFX_STUB_EXE})
else()
  set(MKSFX_STUB_EXE "-")
  set(MKSFX_STUB_DEPENDS)
endif()
add_custom_command(
  OUTPUT ${MKSFX_STUB_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/mksfx/pe/embed_stub.py
          ${MKSFX_STUB_EXE} ${MKSFX_STUB_SOURCE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/mksfx/pe/embed_stub.py ${MKSFX_STUB_DEPENDS}
  COMMENT "Building the stub into mksfx")

# Its sources in every room of tools/mksfx.
file(GLOB_RECURSE MKSFX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/mksfx/*.cpp)
add_executable(mksfx ${MKSFX_SOURCES} ${MKSFX_STUB_SOURCE})
target_include_directories(mksfx PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(mksfx PRIVATE ${SFX_WARNINGS})
target_compile_definitions(mksfx PRIVATE SFX_VERSION="${PROJECT_VERSION}")
target_include_directories(mksfx SYSTEM PRIVATE ${MKSFX_LIBDEFLATE_INCLUDE})
target_link_libraries(mksfx PRIVATE ${MKSFX_LIBDEFLATE} ZLIB::ZLIB OpenSSL::Crypto Threads::Threads)

# The man page, made from the reference (docs/mksfx.md) and dated by the
# changelog's latest entry.
set(MKSFX_MAN_PAGE ${CMAKE_BINARY_DIR}/mksfx.1)
add_custom_command(
  OUTPUT ${MKSFX_MAN_PAGE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/mksfx/cli/man_page.py
          --version ${PROJECT_VERSION} --changelog ${CMAKE_SOURCE_DIR}/packaging/changelog
          ${CMAKE_SOURCE_DIR}/docs/mksfx.md ${MKSFX_MAN_PAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/mksfx/cli/man_page.py ${CMAKE_SOURCE_DIR}/docs/mksfx.md
          ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Making the man page mksfx.1")
add_custom_target(mksfx_man_page ALL DEPENDS ${MKSFX_MAN_PAGE})

# The builder's tests (tests/unit/mksfx/*_test.cpp) that run this mksfx; the
# resource directory's test, the compression's test and the cipher's test
# link its sources.
function(mksfx_connect_tests)
  foreach(name mksfx_archive_test mksfx_names_test mksfx_options_test mksfx_examine_test
          mksfx_spanned_test mksfx_aes_test)
    if(TARGET ${name})
      add_dependencies(${name} mksfx)
      target_compile_definitions(${name} PRIVATE MKSFX_PATH="$<TARGET_FILE:mksfx>")
    endif()
  endforeach()
  if(TARGET mksfx_resources_test)
    foreach(source resources manifest program_manifest)
      target_sources(mksfx_resources_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/mksfx/pe/${source}.cpp)
    endforeach()
  endif()
  if(TARGET mksfx_deflate_test)
    foreach(source common/mksfx common/files common/portable zip/deflate zip/compress_queue)
      target_sources(mksfx_deflate_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/mksfx/${source}.cpp)
    endforeach()
    target_include_directories(mksfx_deflate_test SYSTEM PRIVATE ${MKSFX_LIBDEFLATE_INCLUDE})
    target_link_libraries(mksfx_deflate_test PRIVATE ${MKSFX_LIBDEFLATE} ZLIB::ZLIB
                          Threads::Threads)
  endif()
  if(TARGET mksfx_aes_test)
    foreach(source common/mksfx zip/aes)
      target_sources(mksfx_aes_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/mksfx/${source}.cpp)
    endforeach()
    target_link_libraries(mksfx_aes_test PRIVATE OpenSSL::Crypto ZLIB::ZLIB)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mksfx_connect_tests)
