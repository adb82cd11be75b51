# The Win32 window under Wine, on a virtual display of its own, against stb-sim of a Linux build
# (the box plays on a pseudo-terminal that Wine shows as COM1). Wine's desktop lives on the display
# of its server's first program: these tests have a prefix of their own, whose server each starts on
# its display (one test at a time, lock wine_gui).
set(STB_WINE_GUI_PREFIX ${CMAKE_BINARY_DIR}/wine-gui CACHE PATH "The Wine prefix of the Windows window's tests")
string(REPLACE "${STB_WINE_PREFIX}" "${STB_WINE_GUI_PREFIX}" STB_WINE_GUI_ENV "${STB_WINE_ENV}")
set(STB_HOST_STB_SIM ${PROJECT_SOURCE_DIR}/build/default/sim/stb-sim
    CACHE FILEPATH "stb-sim of a Linux build (the default preset's), the box of the Windows window's tests")

# Asks a window whether it is alive, as the desktop does.
add_executable(win32_ping win32_ping.cpp)

# One script under Wine in its window, on the tests' prefix: the script's arguments after the Wine
# environment script and the prefix.
#   stb_wine_window_test(NAME SCRIPT [ARGUMENTS...])
function(stb_wine_window_test name script)
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${STB_WINE_SCRIPT} ${STB_WINE_GUI_PREFIX} ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${STB_WINE_GUI_ENV}" TIMEOUT 240 SKIP_RETURN_CODE 77
                                          RESOURCE_LOCK wine_gui)
endfunction()

stb_wine_window_test(win32_keep_alive win32_keep_alive.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:downloader>
                     $<TARGET_FILE:win32_ping> ${STB_HOST_STB_SIM})
stb_wine_window_test(win32_upgrade_typed win32_upgrade_typed.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:downloader>
                     ${STB_HOST_STB_SIM})
# downloader-legacy.exe in normal and in supervisor mode.
stb_wine_window_test(win32_legacy_typed win32_legacy_typed.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:downloader-legacy>
                     ${STB_HOST_STB_SIM})
# A second program on the port of a first.
stb_wine_window_test(win32_two_programs win32_two_programs.sh $<TARGET_FILE:downloader-legacy> ${STB_HOST_STB_SIM})
# downloader.exe and a box of another model, a box that falls silent, an adapter pulled.
stb_wine_window_test(win32_box_faults win32_box_faults.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:downloader>
                     ${STB_HOST_STB_SIM})
# The installer and the zip: installed silently, the installed downloader.exe upgrades a box,
# uninstalled silently.
stb_wine_window_test(win32_installer win32_installer.sh ${CMAKE_BINARY_DIR} ${STB_HOST_STB_SIM})
# The command line: its output on the console or in a box, the folder picker, and a whole upgrade
# on --port COM5 in the folder given.
stb_wine_window_test(win32_command_line win32_command_line.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:downloader>
                     ${STB_HOST_STB_SIM})
# downloader-cli.exe, the console program: a whole upgrade with its status and its JSON line.
stb_wine_window_test(win32_headless win32_headless.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:downloader-cli>
                     ${STB_HOST_STB_SIM})
# downloader.exe started before its adapter: the reason in the log and the record; the port taken
# when it comes, and a whole upgrade.
stb_wine_window_test(win32_missing_port win32_missing_port.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:downloader>
                     ${STB_HOST_STB_SIM})
# The FormHost contract on the Win32 window (tests/form_host_contract.h), in a display of its own.
add_executable(win32_form_host_tests win32_form_host_tests.cpp win32_binary_files.cpp)
target_compile_definitions(win32_form_host_tests PRIVATE NOMINMAX)
target_link_libraries(win32_form_host_tests PRIVATE stb_windows_window stb_current stb_sim_core GTest::gtest_main)
stb_wine_window_test(win32_form_host win32_form_host.sh $<TARGET_FILE:win32_form_host_tests>)
