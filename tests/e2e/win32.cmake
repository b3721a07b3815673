# The end-to-end driver: a console program that starts sfx.exe under wine,
# answers its windows from a script and writes a transcript.  A test tool,
# so it uses the C and C++ run-time libraries (linked statically).
add_executable(driver ${CMAKE_SOURCE_DIR}/tests/e2e/driver.cpp)
target_compile_options(driver PRIVATE ${SFX_WARNINGS} -Os)
target_link_options(driver PRIVATE -static -mconsole -s)
target_link_libraries(driver PRIVATE user32 gdi32 advapi32)

# A stand-in for a program the self-extractor starts (the archiver): writes
# its command line to recorded.txt in its current folder.
add_executable(recorder ${CMAKE_SOURCE_DIR}/tests/e2e/recorder.cpp)
target_compile_options(recorder PRIVATE ${SFX_WARNINGS} -Os)
target_link_options(recorder PRIVATE -static -mconsole -s)
# A second copy under a folder name with a space, as programs are installed.
add_custom_command(TARGET recorder POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:recorder>
          "${CMAKE_BINARY_DIR}/Program Files/recorder.exe")
