# The host build: the core against the Linux backend, for tests, fuzzing,
# benchmarks and the builder.  With -DSFX_RELEASE=ON it is instead the
# release build of what users get (cmake/release.cmake).

option(SFX_RELEASE "Build only what users get: a release mksfx, its man page, install and package" OFF)
if(SFX_RELEASE)
  include(cmake/release.cmake)
  return()
endif()

option(SFX_SANITIZE "Build with AddressSanitizer and UBSan" ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

set(SFX_SANITIZER_FLAGS)
if(SFX_SANITIZE)
  set(SFX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${SFX_SANITIZER_FLAGS})
  add_link_options(${SFX_SANITIZER_FLAGS})
endif()

file(GLOB SFX_HOST_BACKEND CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/*.cpp)
add_library(sfxcore STATIC ${SFX_CORE_SOURCES} ${SFX_HOST_BACKEND})
target_include_directories(sfxcore PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(sfxcore PUBLIC SFX_HOST_BUILD=1)
target_compile_options(sfxcore PRIVATE ${SFX_WARNINGS})

enable_testing()

# Each folder that adds host targets keeps them in its own host.cmake.
file(GLOB SFX_HOST_FRAGMENTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*/host.cmake
     ${CMAKE_SOURCE_DIR}/tools/*/host.cmake ${CMAKE_SOURCE_DIR}/tests/*/host.cmake)
list(FILTER SFX_HOST_FRAGMENTS EXCLUDE REGEX "/cmake/[^/]*$")
foreach(fragment ${SFX_HOST_FRAGMENTS})
  include(${fragment})
endforeach()
