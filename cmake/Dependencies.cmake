# Every outside library as an imported target, found once for all folder groups.

pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
find_package(SDL2 REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(tomlplusplus REQUIRED)

# Standalone Asio is header-only.
add_library(quill_asio INTERFACE)
# Fixed here because Asio otherwise decides it from a libstdc++ macro that only exists once a
# standard header is included, so files with another include order would disagree.
target_compile_definitions(quill_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_HAS_STD_ALIGNED_ALLOC=1)
target_link_libraries(quill_asio INTERFACE Threads::Threads)
# Asio looks for clang's coroutines under their old experimental names only.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_definitions(quill_asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()

# stb_image (the window icon), as Debian builds it into a library.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUILL_BENCH)
  find_package(benchmark REQUIRED)
  pkg_check_modules(VTERM IMPORTED_TARGET vterm)
endif()
