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

add_test(NAME win32_keep_alive
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_keep_alive.sh ${STB_WINE_SCRIPT} ${STB_WINE_GUI_PREFIX}
                 ${CMAKE_BINARY_DIR} $<TARGET_FILE:downloader> $<TARGET_FILE:win32_ping> ${STB_HOST_STB_SIM})
set_tests_properties(win32_keep_alive PROPERTIES ENVIRONMENT "${STB_WINE_GUI_ENV}" TIMEOUT 240
                                                 SKIP_RETURN_CODE 77 RESOURCE_LOCK wine_gui)

add_test(NAME win32_upgrade_typed
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_upgrade_typed.sh ${STB_WINE_SCRIPT} ${STB_WINE_GUI_PREFIX}
                 ${CMAKE_BINARY_DIR} $<TARGET_FILE:downloader> ${STB_HOST_STB_SIM})
set_tests_properties(win32_upgrade_typed PROPERTIES ENVIRONMENT "${STB_WINE_GUI_ENV}" TIMEOUT 240
                                                    SKIP_RETURN_CODE 77 RESOURCE_LOCK wine_gui)
