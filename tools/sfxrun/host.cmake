# sfxrun: one unattended extraction through the host backend.
add_executable(sfxrun ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(sfxrun PRIVATE sfxcore)
target_compile_options(sfxrun PRIVATE ${SFX_WARNINGS})

# Without sanitizers (the benchmark build) it is linked statically, so its
# peak memory is the program's own and not the shared C++ runtime's.
if(NOT SFX_SANITIZE)
  target_link_options(sfxrun PRIVATE -static)
endif()
