# The end-to-end driver: a console program that starts sfx.exe under wine,
# answers its windows from a script and writes a transcript.  A test tool,
# so it uses the C and C++ run-time libraries (linked statically).
add_executable(driver ${CMAKE_SOURCE_DIR}/tests/e2e/driver.cpp)
target_compile_options(driver PRIVATE ${SFX_WARNINGS} -Os)
target_link_options(driver PRIVATE -static -mconsole -s)
target_link_libraries(driver PRIVATE user32 gdi32)
