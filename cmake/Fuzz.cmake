# libFuzzer targets (QUILL_FUZZ=ON, clang only). Everything is built with the fuzzer's coverage
# instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer, so the libraries under test
# report what they do wrong; `quill_fuzz()` adds one target, written to <build>/fuzz/.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QUILL_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++-19)")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
  -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)

add_custom_target(fuzz_targets)

# quill_fuzz(NAME SOURCE LINKS lib...)
function(quill_fuzz NAME SOURCE)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${NAME} ${SOURCE})
  target_include_directories(${NAME} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${NAME} PRIVATE ${ARG_LINKS} quill_warnings)
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzz")
  add_dependencies(fuzz_targets ${NAME})
endfunction()
