# quillbox_add_app(NAME CONFIG file ICON file [OUTPUT_DIRECTORY dir])
#
# One application of the framework: an executable named NAME whose configuration text, package
# description and icon are baked in at build time. The configuration is not checked here, so a
# faulty one still builds; the program then refuses to start, which lets tests bake broken ones.
function(quillbox_add_app NAME)
  cmake_parse_arguments(ARG "" "CONFIG;ICON;OUTPUT_DIRECTORY" "" ${ARGN})
  if(NOT ARG_CONFIG OR NOT ARG_ICON)
    message(FATAL_ERROR "quillbox_add_app(${NAME}) needs CONFIG and ICON")
  endif()
  get_filename_component(config "${ARG_CONFIG}" ABSOLUTE)
  get_filename_component(icon "${ARG_ICON}" ABSOLUTE)
  set(baked "${CMAKE_CURRENT_BINARY_DIR}/${NAME}_baked.cpp")
  add_custom_command(
    OUTPUT "${baked}"
    COMMAND quill_bake "${config}" "${icon}" "${baked}"
    DEPENDS quill_bake "${config}" "${icon}"
    COMMENT "Baking ${NAME}'s configuration, description and icon"
    VERBATIM)
  add_executable(${NAME} "${PROJECT_SOURCE_DIR}/src/main.cpp" "${baked}")
  target_link_libraries(${NAME} PRIVATE quill_shell quill_warnings)
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
  endif()
endfunction()
