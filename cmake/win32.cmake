# The Windows programs.  The stub is built without the C run-time library:
# its own entry point, the system DLLs and nothing else.

# Link-time optimisation lets the compiler inline and drop across the
# program's files: about 800 bytes less code.  The record and the signature
# letters it must not fold are volatile, so it still reads them at run time.
# No frame pointer: the mingw target keeps one by default, which costs
# every function with locals its prologue and epilogue (about 1.1 KiB in
# all); a function that arms an unwinding point keeps its own.  A function
# called from one place stays a function of its own: inlined, its callers
# grew by about 700 bytes in all (the decoder's per-symbol steps are
# inlined by their own attribute).
set(SFX_STUB_COMPILE
  -Os -fomit-frame-pointer -fno-inline-functions-called-once -flto -flto-partition=none -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -mno-stack-arg-probe -fno-threadsafe-statics
  -fno-tree-loop-distribute-patterns -ffunction-sections
  -mpreferred-stack-boundary=2)
# The program installs no exception handlers (no C++ exceptions, unwinds by
# longjmp), so it says so (NO_SEH); it is aware of Terminal Services; it
# carries no link time, so the same sources give the same bytes.  Its
# sections are laid out by cmake/sfx_stub.ld: the resource section last.
set(SFX_STUB_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/sfx_stub.ld)
set(SFX_STUB_LINK
  -Os -fomit-frame-pointer -fno-inline-functions-called-once -flto -flto-partition=none -nostdlib -mwindows -s -Wl,--gc-sections -Wl,-e,_ProgramEntry@0
  -Wl,--nxcompat -Wl,--dynamicbase -Wl,--no-seh -Wl,--tsaware -Wl,--no-insert-timestamp
  -Wl,-T,${SFX_STUB_LINKER_SCRIPT})

# The stub's resources (resources/sfx.rc: the manifest), compiled by windres
# from the manifest's readable source.
set(SFX_MANIFEST ${CMAKE_BINARY_DIR}/generated/sfx.manifest)
set(SFX_RESOURCE_OBJECT ${CMAKE_BINARY_DIR}/generated/sfx_resources.o)
add_custom_command(
  OUTPUT ${SFX_MANIFEST}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/respack/manifest.py
          ${CMAKE_SOURCE_DIR}/resources/manifest.xml ${SFX_MANIFEST}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/respack/manifest.py ${CMAKE_SOURCE_DIR}/resources/manifest.xml
  COMMENT "Compacting the stub's manifest")
add_custom_command(
  OUTPUT ${SFX_RESOURCE_OBJECT}
  COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff
          --include-dir=${CMAKE_BINARY_DIR}/generated
          ${CMAKE_SOURCE_DIR}/resources/sfx.rc ${SFX_RESOURCE_OBJECT}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/sfx.rc ${SFX_MANIFEST}
  COMMENT "Compiling the stub's resources")

# The core's layers as object libraries, each compiled on its own include
# folder (cmake/layers.cmake), and linked into the stub as one program.
set(SFX_LAYER_EXTRA_SOURCES_platform ${CMAKE_SOURCE_DIR}/platform/win32/runtime.cpp)
set(SFX_LAYER_OPTIONS ${SFX_STUB_COMPILE})
sfx_add_layers(OBJECT "")
add_executable(sfx ${SFX_RESOURCE_OBJECT})
foreach(layer ${SFX_LAYER_TARGETS})
  target_sources(sfx PRIVATE $<TARGET_OBJECTS:${layer}>)
endforeach()
target_link_options(sfx PRIVATE ${SFX_STUB_LINK})
set_target_properties(sfx PROPERTIES LINK_DEPENDS
  "${SFX_STUB_LINKER_SCRIPT};${CMAKE_SOURCE_DIR}/cmake/pe_compact.py")
# After the link, the zero-filled variables' section is folded into the one
# before it and the PE headers move up over ld's DOS program: the headers
# then take one 512-byte unit instead of two (cmake/pe_compact.py).  Then
# the stub's size budget: a build that passes it fails here, not in a
# user's download.
set(SFX_STUB_MAX_BYTES 45056)
add_custom_command(TARGET sfx POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/pe_compact.py $<TARGET_FILE:sfx>
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:sfx> -DMAX=${SFX_STUB_MAX_BYTES}
          -P ${CMAKE_SOURCE_DIR}/cmake/check_size.cmake
  VERBATIM)
# No libgcc: its 64-bit divide would come with about 1 KiB of code and unwind
# tables (.eh_frame) the program cannot use; code that needs it fails to
# link (undefined ___udivdi3) instead of growing the stub unseen.
target_link_libraries(sfx PRIVATE kernel32 user32 gdi32 shell32 advapi32 ntdll)

file(GLOB SFX_WIN32_FRAGMENTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*/win32.cmake
     ${CMAKE_SOURCE_DIR}/tests/*/win32.cmake ${CMAKE_SOURCE_DIR}/tools/*/win32.cmake)
list(FILTER SFX_WIN32_FRAGMENTS EXCLUDE REGEX "/cmake/[^/]*$")
foreach(fragment ${SFX_WIN32_FRAGMENTS})
  include(${fragment})
endforeach()
