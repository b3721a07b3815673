# End-to-end scenarios: the real sfx.exe under wine in Xvfb, driven by the
# Windows build's driver.exe.  They need that build (-DSFX_WIN32_BUILD=<dir>,
# which scripts/build.sh passes); without it they are not registered.
#
# One test per scenario file (tests/e2e/<group>/<name>.scn, test name
# e2e.<group>.<name>).  Each has its own wine prefix, wineserver and Xvfb
# display, so they may run in parallel; all copy one prefix template that
# the e2e.prefix test makes once per build folder.
if(SFX_WIN32_BUILD)
  set(SFX_E2E_RUNNER ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/runner.py
      --win32 ${SFX_WIN32_BUILD} --work ${CMAKE_BINARY_DIR}/e2e)
  add_test(NAME e2e.prefix COMMAND ${SFX_E2E_RUNNER} --template-only)
  set_tests_properties(e2e.prefix PROPERTIES FIXTURES_SETUP e2e_prefix TIMEOUT 900)

  file(GLOB SFX_E2E_SCENARIOS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*/*.scn)
  foreach(file ${SFX_E2E_SCENARIOS})
    get_filename_component(name ${file} NAME_WE)
    get_filename_component(folder ${file} DIRECTORY)
    get_filename_component(group ${folder} NAME)
    add_test(NAME e2e.${group}.${name}
             COMMAND ${SFX_E2E_RUNNER} --mksfx $<TARGET_FILE:mksfx> ${file})
    set_tests_properties(e2e.${group}.${name} PROPERTIES
      FIXTURES_REQUIRED e2e_prefix TIMEOUT 900 ENVIRONMENT "TZ=UTC")
  endforeach()
endif()
