# The Windows programs.  The stub is built without the C run-time library:
# its own entry point, the system DLLs and nothing else.

set(SFX_STUB_COMPILE
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -mno-stack-arg-probe -fno-threadsafe-statics
  -fno-tree-loop-distribute-patterns -ffunction-sections
  -mpreferred-stack-boundary=2)
set(SFX_STUB_LINK
  -nostdlib -mwindows -s -Wl,--gc-sections -Wl,-e,_ProgramEntry@0
  -Wl,--nxcompat -Wl,--dynamicbase)

add_executable(sfx ${SFX_CORE_SOURCES} ${CMAKE_SOURCE_DIR}/platform/win32/runtime.cpp)
target_include_directories(sfx PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(sfx PRIVATE ${SFX_WARNINGS} ${SFX_STUB_COMPILE})
target_link_options(sfx PRIVATE ${SFX_STUB_LINK})
target_link_libraries(sfx PRIVATE kernel32 user32 gdi32 shell32 advapi32 gcc)

file(GLOB SFX_WIN32_FRAGMENTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*/win32.cmake
     ${CMAKE_SOURCE_DIR}/tests/*/win32.cmake ${CMAKE_SOURCE_DIR}/tools/*/win32.cmake)
list(FILTER SFX_WIN32_FRAGMENTS EXCLUDE REGEX "/cmake/[^/]*$")
foreach(fragment ${SFX_WIN32_FRAGMENTS})
  include(${fragment})
endforeach()
