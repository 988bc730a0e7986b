# The built-in icon set: most icons come from the lucide-static npm package at build time;
# the few it lacks, and the thinner window controls, are drawn here. Staged under
# ${CMAKE_CURRENT_BINARY_DIR}/icon-assets/icons/<name>.svg and compiled in.
set(lucide_dir ${CMAKE_SOURCE_DIR}/node_modules/lucide-static/icons)
if(NOT EXISTS ${lucide_dir}/check.svg)
  message(FATAL_ERROR "lucide-static is missing: run scripts/install-deps.sh (npm ci)")
endif()

# name -> lucide icon, where the names differ.
set(icon_renames
  close=x github=git-branch inspector=square-mouse-pointer
  sort-ascending=arrow-up-narrow-wide sort-descending=arrow-down-wide-narrow)
set(own_icons dash resize-corner window-close window-maximize window-minimize window-restore)
set(icon_names
  a-large-small arrow-down arrow-left arrow-right arrow-up asterisk ban battery battery-charging battery-full
  battery-low battery-medium battery-warning bell book-open bot building-2 calendar case-sensitive chart-pie
  check chevron-down chevron-left chevron-right chevron-up chevrons-up-down circle-alert circle-check
  circle-user circle-x close copy cpu dash delete ellipsis ellipsis-vertical external-link eye eye-off file
  file-text folder folder-closed folder-open frame gallery-vertical-end github globe hard-drive heart heart-off
  inbox info inspector layout-dashboard loader loader-circle map maximize memory-stick menu mic minimize minus
  moon network palette panel-bottom panel-bottom-open panel-left panel-left-close panel-left-open panel-right
  panel-right-close panel-right-open pause play plus redo redo-2 refresh-cw replace resize-corner rotate-cw
  search settings settings-2 sort-ascending sort-descending square square-terminal star star-fill star-off sun
  thumbs-down thumbs-up triangle-alert undo undo-2 user window-close window-maximize window-minimize
  window-restore)

set(icon_stage ${CMAKE_CURRENT_BINARY_DIR}/icon-assets)
set(icon_files)
foreach(name IN LISTS icon_names)
  set(out ${icon_stage}/icons/${name}.svg)
  list(APPEND icon_files icons/${name}.svg)
  if(name IN_LIST own_icons)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${name}.svg ${out} COPYONLY)
  elseif(name STREQUAL "star-fill")
    # The star, filled with the current colour.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lucide_dir}/star.svg)
    file(READ ${lucide_dir}/star.svg star)
    string(REPLACE "fill=\"none\"" "fill=\"currentColor\"" star "${star}")
    file(CONFIGURE OUTPUT ${out} CONTENT "${star}")
  else()
    set(source ${name})
    foreach(pair IN LISTS icon_renames)
      if(pair MATCHES "^${name}=(.*)$")
        set(source ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(NOT EXISTS ${lucide_dir}/${source}.svg)
      message(FATAL_ERROR "lucide-static has no icon ${source}")
    endif()
    configure_file(${lucide_dir}/${source}.svg ${out} COPYONLY)
  endif()
endforeach()
gui_embed_assets(ui_components ui_components_icon_assets ${icon_stage} ${icon_files})
