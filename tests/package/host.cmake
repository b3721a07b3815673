# mksfx.man_page: the man page made from docs/mksfx.md against this build's
# mksfx --help.
add_test(NAME mksfx.man_page
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package/man_check.py
                 --mksfx $<TARGET_FILE:mksfx> --page ${CMAKE_BINARY_DIR}/mksfx.1)

# mksfx.readme_recipes: the README's recipes run as written with this
# build's mksfx.
add_test(NAME mksfx.readme_recipes
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package/readme_recipes.py
                 --source ${CMAKE_SOURCE_DIR} --mksfx $<TARGET_FILE:mksfx>
                 --work ${CMAKE_BINARY_DIR}/readme_recipes)
set_tests_properties(mksfx.readme_recipes PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# mksfx.package: the Debian package of the release build (cmake/release.cmake)
# installed into a root of its own, used and removed.  The release build is
# the one -DSFX_RELEASE_BUILD names (scripts/build.sh passes build/release),
# else release/ in this build; the test configures it when it is not yet,
# with this build's Windows programs, and makes the package anew.
if(SFX_WIN32_BUILD)
  if(NOT SFX_RELEASE_BUILD)
    set(SFX_RELEASE_BUILD ${CMAKE_BINARY_DIR}/release)
  endif()
  add_test(NAME mksfx.package
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/package/package_test.py
                   --source ${CMAKE_SOURCE_DIR} --release ${SFX_RELEASE_BUILD}
                   --win32 ${SFX_WIN32_BUILD} --mksfx $<TARGET_FILE:mksfx>
                   --work ${CMAKE_BINARY_DIR}/package_test)
  set_tests_properties(mksfx.package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
