# The Windows resources of a program: its icon (made at build time from the desktop icon in
# packaging/icons with rsvg-convert, in the sizes Windows shows), its version information and its
# manifest (common controls 6, aware of the display's DPI).
#   stb_windows_resources(TARGET VERSION DESCRIPTION)   VERSION as "3.3"
find_program(STB_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(stb_windows_resources target version description)
  set(STB_PROGRAM ${target})
  set(STB_VERSION ${version})
  string(REPLACE "." ";" numbers "${version}.0.0")
  list(SUBLIST numbers 0 4 numbers)
  string(JOIN "," STB_VERSION_COMMAS ${numbers})
  string(JOIN "." STB_VERSION_DOTS ${numbers})
  set(STB_DESCRIPTION "${description}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources/${target})
  set(STB_ICON ${out}/${target}.ico)
  set(STB_MANIFEST ${out}/${target}.manifest)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/program.manifest ${STB_MANIFEST} @ONLY)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/program.rc.in ${out}/${target}.rc @ONLY)

  set(svg ${PROJECT_SOURCE_DIR}/packaging/icons/${target}.svg)
  set(pngs)
  set(commands)
  foreach(size 16 24 32 48 64)
    list(APPEND pngs ${out}/icon-${size}.png)
    list(APPEND commands COMMAND ${STB_RSVG_CONVERT} -w ${size} -h ${size} ${svg} -o ${out}/icon-${size}.png)
  endforeach()
  add_custom_command(OUTPUT ${STB_ICON} ${commands}
                     COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows/make_icon.py ${STB_ICON} ${pngs}
                     DEPENDS ${svg} ${CMAKE_CURRENT_SOURCE_DIR}/windows/make_icon.py
                     COMMENT "Icon of ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${out}/${target}.rc ${STB_ICON})
  set_source_files_properties(${out}/${target}.rc PROPERTIES OBJECT_DEPENDS "${STB_ICON};${STB_MANIFEST}")
endfunction()
