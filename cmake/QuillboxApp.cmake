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

# quillbox_install_app(NAME ID id DESKTOP file ICON file)
#
# Where `cmake --install` puts one application: the executable in bin/, its desktop entry in
# share/applications/ID.desktop and its icon in the icon theme's 64 x 64 folder as ID.png, the
# name the desktop entry's Icon= gives. ID is the configuration's app id, the window class the
# desktop groups the window by.
function(quillbox_install_app NAME)
  cmake_parse_arguments(ARG "" "ID;DESKTOP;ICON" "" ${ARGN})
  if(NOT ARG_ID OR NOT ARG_DESKTOP OR NOT ARG_ICON)
    message(FATAL_ERROR "quillbox_install_app(${NAME}) needs ID, DESKTOP and ICON")
  endif()
  include(GNUInstallDirs)
  install(TARGETS ${NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ARG_DESKTOP} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${ARG_ID}.desktop)
  install(FILES ${ARG_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME ${ARG_ID}.png)
endfunction()
