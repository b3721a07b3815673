# sfxrun: one unattended extraction through the host backend.
add_executable(sfxrun ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(sfxrun PRIVATE sfxcore)
target_compile_options(sfxrun PRIVATE ${SFX_WARNINGS})
