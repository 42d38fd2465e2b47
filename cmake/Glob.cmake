# The sources of every .cpp in the given folders below ROOT, into OUT. A folder that is missing or
# holds no source stops the configuration: a library or suite never silently loses a part.
function(quill_sources OUT ROOT)
  set(sources)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS "${ROOT}/${dir}/*.cpp")
    if(NOT found)
      message(FATAL_ERROR "${ROOT}/${dir} is missing or holds no .cpp file")
    endif()
    list(APPEND sources ${found})
  endforeach()
  set(${OUT} ${sources} PARENT_SCOPE)
endfunction()

# quill_library(NAME DIRS dir... LINKS lib...): a static library of every .cpp in the given folders
# (relative to src/), so a new file needs no edit here.
function(quill_library NAME)
  cmake_parse_arguments(ARG "" "" "DIRS;LINKS" ${ARGN})
  quill_sources(sources "${PROJECT_SOURCE_DIR}/src" ${ARG_DIRS})
  add_library(${NAME} STATIC ${sources})
  target_include_directories(${NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${NAME} PUBLIC ${ARG_LINKS} PRIVATE quill_warnings)
endfunction()

# quill_test(NAME DIRS dir... LINKS lib... [PROPERTIES ...]): one GoogleTest executable of every
# .cpp in the given folders (relative to tests/), registered test by test with CTest.
function(quill_test NAME)
  cmake_parse_arguments(ARG "" "" "DIRS;LINKS;PROPERTIES" ${ARGN})
  quill_sources(sources "${PROJECT_SOURCE_DIR}/tests" ${ARG_DIRS})
  add_executable(${NAME} ${sources})
  target_include_directories(${NAME} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${NAME} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main GTest::gmock
    quill_warnings)
  target_compile_definitions(${NAME} PRIVATE
    QUILL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUILL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Each test carries its executable's name as a label, so a run can pick whole groups
  # (`ctest -L quill_term_tests`), and the labels of what its suite needs from the machine
  # (QUILL_NEEDS_<NAME>, set in tests/CMakeLists.txt; the sshd fixture's suites need it and
  # root), so that an unprivileged build can leave those out (`ctest -LE 'needs-'`).
  set(labels ${NAME} ${QUILL_NEEDS_${NAME}})
  if("${ARG_PROPERTIES}" MATCHES "FIXTURES_REQUIRED;sshd")
    list(APPEND labels needs-sshd needs-root)
  endif()
  list(REMOVE_DUPLICATES labels)
  set(environment)
  if(QUILL_SANITIZE)
    # Leaks inside outside libraries are not ours to fix (the file says which); the programs
    # the tests start inherit the setting.
    set(environment ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp")
  endif()
  # A test that hangs fails after five minutes instead of stalling the whole run.
  gtest_discover_tests(${NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${NAME} TIMEOUT 300 ${environment} ${ARG_PROPERTIES})
  # The discovery passes no list as a property value, so the labels are set by a file CTest reads
  # after the discovered tests (whose names it lists in ${NAME}_TESTS).
  set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${NAME}_labels.cmake")
  file(WRITE "${label_file}"
    "if(${NAME}_TESTS)\n  set_tests_properties(\${${NAME}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
endfunction()
