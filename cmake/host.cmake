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

# The core's layers against the Linux backend, and sfxcore: all of them,
# with the source root as include folder, for the tests, fuzz targets,
# benchmarks and sfxrun.
file(GLOB SFX_LAYER_EXTRA_SOURCES_platform CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/*.cpp)
file(GLOB SFX_LAYER_EXTRA_SOURCES_startup CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/startup/host/*.cpp)
set(SFX_LAYER_DEFINITIONS SFX_HOST_BUILD=1)
sfx_add_layers(STATIC "")
set(SFX_CORE_LIBRARIES ${SFX_LAYER_TARGETS})
# The backend's bcrypt.dll is libcrypto's AES, HMAC and PBKDF2.
# A build without sanitizers links sfxrun statically, so it takes
# libcrypto's static library there.
if(NOT SFX_SANITIZE)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()
find_package(OpenSSL REQUIRED)
target_link_libraries(sfx_platform PUBLIC OpenSSL::Crypto)
add_library(sfxcore INTERFACE)
target_link_libraries(sfxcore INTERFACE sfx_startup)
target_include_directories(sfxcore INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_definitions(sfxcore INTERFACE SFX_HOST_BUILD=1)
# Every source of the core, for a build of it that has no layers.
set(SFX_CORE_SOURCES)
foreach(layer ${SFX_LAYERS})
  list(APPEND SFX_CORE_SOURCES ${SFX_LAYER_SOURCES_${layer}} ${SFX_LAYER_EXTRA_SOURCES_${layer}})
endforeach()

enable_testing()

# Each folder that adds host targets keeps them in its own host.cmake.
file(GLOB SFX_HOST_FRAGMENTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*/host.cmake
     ${CMAKE_SOURCE_DIR}/tools/*/host.cmake ${CMAKE_SOURCE_DIR}/tests/*/host.cmake)
list(FILTER SFX_HOST_FRAGMENTS EXCLUDE REGEX "/cmake/[^/]*$")
foreach(fragment ${SFX_HOST_FRAGMENTS})
  include(${fragment})
endforeach()
