# The stub and self-extractors read as Windows tools read PE files
# (pefile): the stub's manifest and flags, a program built with every
# resource option (icon, version texts, execution level), signed and not,
# and every section's place in the file.  pefile is Debian's python3-pefile
# (scripts/setup.sh installs it), so the test runs on Debian's own Python.
if(SFX_WIN32_BUILD)
  find_program(SFX_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME mksfx.pe_layout
           COMMAND ${SFX_SYSTEM_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/pe/pe_check.py
                   --stub ${SFX_WIN32_BUILD}/sfx.exe --mksfx $<TARGET_FILE:mksfx>
                   --work ${CMAKE_BINARY_DIR}/pe_check)
  set_tests_properties(mksfx.pe_layout PROPERTIES TIMEOUT 600 ENVIRONMENT "TZ=UTC")
endif()
