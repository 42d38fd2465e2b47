# Every outside library as an imported target, found once for all folder groups.

pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(tomlplusplus REQUIRED)

# Standalone Asio is header-only.
add_library(quill_asio INTERFACE)
target_compile_definitions(quill_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(quill_asio INTERFACE Threads::Threads)

# stb_image for the window icon; the implementation lives in one file of ours.
add_library(quill_stb INTERFACE)
target_include_directories(quill_stb SYSTEM INTERFACE /usr/include/stb)

if(QUILL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUILL_BENCH)
  find_package(benchmark REQUIRED)
  pkg_check_modules(VTERM IMPORTED_TARGET vterm)
endif()
