# The program's icon as bitmaps, rendered from packaging/camview.svg: installed into the icon
# theme for menus and panels that do not draw SVG, and built into the program, whose window
# shows it where no theme has the icon (the program running from the build folder).
# Sets CAMVIEW_ICON_SIZES and CAMVIEW_ICON_PNGS (one per size, build/icons/<size>x<size>/camview.png).
set(CAMVIEW_ICON_SIZES)
set(CAMVIEW_ICON_PNGS)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(CAMVIEW_ICON_SIZES 16 24 32 48 64 128 256)
  foreach(size ${CAMVIEW_ICON_SIZES})
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/camview.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/packaging/camview.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/packaging/camview.svg
      COMMENT "Rendering the ${size}x${size} icon")
    list(APPEND CAMVIEW_ICON_PNGS ${png})
  endforeach()
  add_custom_target(camview-icons ALL DEPENDS ${CAMVIEW_ICON_PNGS})
else()
  message(STATUS "rsvg-convert not found: the program has no icon of its own, and only the "
                 "scalable icon is installed (package librsvg2-bin)")
endif()

# Builds the bitmaps into `target` as the Qt resources :/icon/<size>.png, where the window
# framework looks for the program's own icon.
function(camview_embed_icon target)
  if(NOT CAMVIEW_ICON_PNGS)
    return()
  endif()
  foreach(size png IN ZIP_LISTS CAMVIEW_ICON_SIZES CAMVIEW_ICON_PNGS)
    set_source_files_properties(${png} PROPERTIES QT_RESOURCE_ALIAS ${size}.png)
  endforeach()
  qt_add_resources(${target} camview_icon PREFIX /icon BASE ${CMAKE_BINARY_DIR}/icons FILES ${CAMVIEW_ICON_PNGS})
endfunction()
