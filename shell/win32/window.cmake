# The Win32 window: TForm1 in the Win32 API, its banner and animation drawn with GDI, and the
# program entry. Included by this folder's CMakeLists.txt, into the backend's library.
set(STB_WIN32_WINDOW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/banner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/copy_animation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_frm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp
)
target_sources(stb_shell_win32 PRIVATE ${STB_WIN32_WINDOW_SOURCES})
# std::min and std::max, not the Windows headers' macros of those names.
set_source_files_properties(${STB_WIN32_WINDOW_SOURCES} PROPERTIES COMPILE_DEFINITIONS NOMINMAX)
target_link_libraries(stb_shell_win32 PUBLIC comctl32 gdi32 user32)
