# The release build: what users get, and nothing else.  mksfx optimised,
# without sanitizers, stripped and hardened as Debian builds its programs,
# carrying the sfx.exe of a Windows build; its man page; the rules that
# install them with mksfx.exe; and the Debian package.
#
#   cmake -S . -B build/release -G Ninja -DSFX_RELEASE=ON
#   cmake --build build/release                    # mksfx, mksfx.1, mksfx.exe
#   cmake --install build/release                  # --prefix DIR, or DESTDIR=...
#   cmake --build build/release --target package   # package/quarvo-sfx_<version>_<arch>.deb
#
# The Windows programs come from the build -DSFX_WIN32_BUILD names; without
# one, this build makes its own in win32/.  Unit tests, benchmarks and fuzz
# targets belong to the sanitizer build and are not configured here.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
# Debian's hardening: checked buffer functions, a stack protector, and a
# relocation table made read-only once loaded.
add_compile_options(-D_FORTIFY_SOURCE=2 -fstack-protector-strong)
add_link_options(-Wl,-z,relro,-z,now -Wl,--as-needed)

set(SFX_PACKAGE_NAME quarvo-sfx)

if(NOT SFX_WIN32_BUILD)
  set(SFX_WIN32_BUILD ${CMAKE_BINARY_DIR}/win32)
  if(NOT EXISTS ${SFX_WIN32_BUILD}/CMakeCache.txt)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${SFX_WIN32_BUILD} -G ${CMAKE_GENERATOR}
              -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
              -DCMAKE_BUILD_TYPE=MinSizeRel
      RESULT_VARIABLE SFX_WIN32_CONFIGURED)
    if(NOT SFX_WIN32_CONFIGURED EQUAL 0)
      message(FATAL_ERROR "cannot configure the Windows build in ${SFX_WIN32_BUILD}")
    endif()
  endif()
endif()

# The Windows programs, built in their own tree by its own build: the stub
# before mksfx embeds it, mksfx.exe for the install.  One after the other,
# never two builds in one tree at once.
add_custom_target(sfx_stub
  COMMAND ${CMAKE_COMMAND} --build ${SFX_WIN32_BUILD} --target sfx
  BYPRODUCTS ${SFX_WIN32_BUILD}/sfx.exe
  COMMENT "Building sfx.exe in ${SFX_WIN32_BUILD}"
  USES_TERMINAL)
add_custom_target(mksfx_windows ALL
  COMMAND ${CMAKE_COMMAND} --build ${SFX_WIN32_BUILD} --target mksfx
  BYPRODUCTS ${SFX_WIN32_BUILD}/mksfx.exe
  COMMENT "Building mksfx.exe in ${SFX_WIN32_BUILD}"
  USES_TERMINAL)
add_dependencies(mksfx_windows sfx_stub)

include(${CMAKE_SOURCE_DIR}/tools/mksfx/host.cmake)
add_dependencies(mksfx sfx_stub)
# Stripped as Debian strips programs: no symbols, no compiler notes.
add_custom_command(TARGET mksfx POST_BUILD
  COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note $<TARGET_FILE:mksfx>)

# What is installed: the program and its page, the reference, the
# package's copyright and changelog, and mksfx.exe to copy to Windows.
# Documents are compressed as Debian keeps them (gzip -9n: no name or time
# in the header, so the same file gives the same bytes).
include(GNUInstallDirs)
set(SFX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SFX_PACKAGE_NAME})
set(SFX_COMPRESSED)
foreach(document ${MKSFX_MAN_PAGE} ${CMAKE_SOURCE_DIR}/docs/mksfx.md
        ${CMAKE_SOURCE_DIR}/packaging/changelog)
  get_filename_component(name ${document} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND sh -c "gzip -9nc < \"$0\" > \"$1\"" ${document} ${compressed}
    DEPENDS ${document}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND SFX_COMPRESSED ${compressed})
endforeach()
add_custom_target(sfx_compressed_documents ALL DEPENDS ${SFX_COMPRESSED})

install(TARGETS mksfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/compressed/mksfx.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/compressed/mksfx.md.gz ${CMAKE_BINARY_DIR}/compressed/changelog.gz
              ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${SFX_DOC_DIR})
install(FILES ${SFX_WIN32_BUILD}/mksfx.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/${SFX_PACKAGE_NAME})

# The Debian package.  Its dependencies are what dpkg-shlibdeps finds mksfx
# linked against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SFX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Quarvo Self-Extractor developers <developers@quarvo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builder of self-extracting Zip archives for Windows")
set(CPACK_PACKAGE_DESCRIPTION
    "mksfx turns a folder or a Zip file into a self-extractor: one small 32-bit
Windows program that shows a dialog proposing a destination folder and
unzips its files there, or unzips unattended. It also lists and tests
self-extractors, writes sets spanned over disks, and can encrypt them.
.
The package holds mksfx with the stub built in, its manual page and
reference, and mksfx.exe, the same builder for Windows.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
