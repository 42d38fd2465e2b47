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
  # The id, read from the configuration, names what is installed; a configuration without one
  # still builds (the program refuses it).
  file(READ "${config}" text)
  set(id "")
  if(text MATCHES "(^|\n)\\[app\\][ \t]*\n([^[]*\n)?[ \t]*id[ \t]*=[ \t]*\"([^\"\n]*)\"")
    set(id "${CMAKE_MATCH_3}")
  endif()
  set_target_properties(${NAME} PROPERTIES QUILLBOX_CONFIG "${config}" QUILLBOX_ICON "${icon}" QUILLBOX_APP_ID "${id}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${config}")
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
  endif()
endfunction()

# quillbox_install_app(NAME CATEGORIES category... [COMPONENT name])
#
# Where `cmake --install` puts one application made by quillbox_add_app: the executable in bin/,
# its desktop entry in share/applications/ID.desktop, its AppStream metainfo in
# share/metainfo/ID.metainfo.xml and its icon in the icon theme's 48 x 48 and 64 x 64 folders as
# ID.png, the name the desktop entry's Icon= gives. ID is the configuration's app id, the window
# class the desktop groups the window by. The entry and the metainfo are made at build time from
# the baked configuration, and the 48 x 48 icon from the one the application bakes (with
# ImageMagick; without it only the icon's own size is installed). CATEGORIES are the desktop
# entry's menu categories (Network RemoteAccess). A COMPONENT other than the default is
# installed only when asked for (`cmake --install build --component NAME`).
find_program(QUILLBOX_MAGICK NAMES magick convert DOC "ImageMagick, which scales the installed icons")
function(quillbox_install_app NAME)
  cmake_parse_arguments(ARG "" "COMPONENT" "CATEGORIES" ${ARGN})
  if(NOT ARG_CATEGORIES)
    message(FATAL_ERROR "quillbox_install_app(${NAME}) needs CATEGORIES")
  endif()
  get_target_property(config ${NAME} QUILLBOX_CONFIG)
  get_target_property(icon ${NAME} QUILLBOX_ICON)
  get_target_property(id ${NAME} QUILLBOX_APP_ID)
  if(NOT id)
    message(FATAL_ERROR "quillbox_install_app(${NAME}): its configuration ${config} has no [app] id")
  endif()
  string(JOIN "," categories ${ARG_CATEGORIES})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${NAME}_install")
  set(desktop "${out}/${id}.desktop")
  set(metainfo "${out}/${id}.metainfo.xml")
  add_custom_command(
    OUTPUT "${desktop}" "${metainfo}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
    COMMAND quill_bake --desktop "${config}" "${categories}" "${desktop}"
    COMMAND quill_bake --metainfo "${config}" "${metainfo}"
    DEPENDS quill_bake "${config}"
    COMMENT "Writing ${NAME}'s desktop entry and metainfo"
    VERBATIM)
  set(files "${desktop}" "${metainfo}")
  # The baked icon's size, from its PNG header, names its folder in the icon theme.
  file(READ "${icon}" header OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${header}" 0 8 width_hex)
  math(EXPR width "0x${width_hex}")
  set(icons "${width}|${icon}")
  if(QUILLBOX_MAGICK AND NOT width EQUAL 48)
    set(icon48 "${out}/icon-48.png")
    add_custom_command(
      OUTPUT "${icon48}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
      COMMAND "${QUILLBOX_MAGICK}" "${icon}" -resize 48x48 "PNG32:${icon48}"
      DEPENDS "${icon}"
      COMMENT "Scaling ${NAME}'s icon to 48 x 48"
      VERBATIM)
    list(APPEND files "${icon48}")
    list(APPEND icons "48|${icon48}")
  elseif(NOT QUILLBOX_MAGICK)
    message(STATUS "${NAME}: ImageMagick not found, only the ${width} x ${width} icon is installed")
  endif()
  add_custom_target(${NAME}_install_files ALL DEPENDS ${files})

  set(component)
  if(ARG_COMPONENT)
    set(component COMPONENT ${ARG_COMPONENT} EXCLUDE_FROM_ALL)
  endif()
  include(GNUInstallDirs)
  install(TARGETS ${NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${component})
  install(FILES "${desktop}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications ${component})
  install(FILES "${metainfo}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo ${component})
  foreach(entry ${icons})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 size)
    list(GET parts 1 file)
    install(FILES "${file}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME ${id}.png ${component})
  endforeach()
endfunction()
