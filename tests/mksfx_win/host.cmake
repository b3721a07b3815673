# The Windows mksfx.exe (from the build given with -DSFX_WIN32_BUILD) run
# under wine against the Linux mksfx: the same inputs must give the same
# bytes.  Skipped (exit 77) when wine or mksfx.exe is missing.
if(SFX_WIN32_BUILD)
  add_test(NAME mksfx.windows_same_bytes
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/mksfx_win/same_bytes.sh
                   ${SFX_WIN32_BUILD}/mksfx.exe $<TARGET_FILE:mksfx>
                   ${CMAKE_BINARY_DIR}/mksfx_win)
  set_tests_properties(mksfx.windows_same_bytes PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 600 ENVIRONMENT "TZ=UTC")
endif()
