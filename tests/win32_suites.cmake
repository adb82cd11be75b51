# The Windows build's tests, under Wine. They share one Wine prefix in the build folder, made and
# started once by the fixture wine_start and stopped by wine_stop (scripts/wine-env.sh).
set(STB_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "The Wine prefix of the Windows build's tests")
set(STB_WINE_ENV "WINEPREFIX=${STB_WINE_PREFIX};WINEARCH=win64;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
set(STB_WINE_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/wine-env.sh)

add_test(NAME wine_start COMMAND bash ${STB_WINE_SCRIPT} start ${STB_WINE_PREFIX})
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
add_test(NAME wine_stop COMMAND bash ${STB_WINE_SCRIPT} stop ${STB_WINE_PREFIX})
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# Test files that need Linux itself (processes of other users, file modes): left out here.
set(STB_LINUX_ONLY_TEST_SOURCES file_fault_tests.cpp)

# Each suite is one test: Wine starts a program in about a second, too slow to run every case as a
# program of its own. A failing case is named in the suite's output.
function(stb_add_suite target)
  get_target_property(sources ${target} SOURCES)
  list(REMOVE_ITEM sources ${STB_LINUX_ONLY_TEST_SOURCES})
  list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/win32_binary_files.cpp)
  set_target_properties(${target} PROPERTIES SOURCES "${sources}")
  stb_wine_test(${target})
endfunction()

function(stb_wine_test target)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "${STB_WINE_ENV}" FIXTURES_REQUIRED wine TIMEOUT 600)
endfunction()

# The operator's files as platform/windows/file_open.cpp opens them, in a program that opens its
# files as the real programs do (without win32_binary_files.cpp).
add_executable(win32_file_open_tests win32_file_open_tests.cpp)
target_link_libraries(win32_file_open_tests PRIVATE stb_transfer GTest::gtest_main)
stb_wine_test(win32_file_open_tests)

# The operator's files written on a Korean Windows, under Wine started with code page 949.
add_executable(win32_code_page_tests win32_code_page_tests.cpp win32_binary_files.cpp)
target_link_libraries(win32_code_page_tests PRIVATE stb_current stb_legacy stb_sim_desk GTest::gtest_main)
add_test(NAME win32_code_page_tests
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_code_page.sh ${CMAKE_BINARY_DIR}/locale
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:win32_code_page_tests> --gtest_brief=1)
set_tests_properties(win32_code_page_tests PROPERTIES ENVIRONMENT "${STB_WINE_ENV}" FIXTURES_REQUIRED wine TIMEOUT 300)

# The Windows serial port, against a pseudo-terminal on the Linux side that Wine shows as a COM port.
add_executable(win32_serial_link_tests win32_serial_link_tests.cpp win32_binary_files.cpp)
target_link_libraries(win32_serial_link_tests PRIVATE stb_windows_serial stb_window GTest::gtest_main)
add_test(NAME win32_serial_link
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_serial_link.sh ${STB_WINE_SCRIPT} ${STB_WINE_PREFIX}
                 $<TARGET_FILE:win32_serial_link_tests>)
set_tests_properties(win32_serial_link PROPERTIES ENVIRONMENT "${STB_WINE_ENV}" FIXTURES_REQUIRED wine TIMEOUT 300)

# What the Windows programs say outside their window, and the ports' names.
add_executable(win32_start_text_tests win32_start_text_tests.cpp)
target_link_libraries(win32_start_text_tests PRIVATE stb_windows_window GTest::gtest_main)
stb_wine_test(win32_start_text_tests)

# The record on Windows: history.csv held open without sharing, and the record folder from the wide
# API (a folder name outside ASCII).
add_executable(win32_record_tests win32_record_tests.cpp win32_binary_files.cpp)
target_link_libraries(win32_record_tests PRIVATE stb_legacy stb_sim_desk GTest::gtest_main)
stb_wine_test(win32_record_tests)

# downloader-report.exe: its summary and its page those of the Linux program for the same files,
# and the page in Chromium.
set(STB_HOST_DOWNLOADER_REPORT ${PROJECT_SOURCE_DIR}/build/default/apps/downloader-report
    CACHE FILEPATH "downloader-report of a Linux build (the default preset's), to compare pages with")
add_test(NAME win32_report
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_report.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:downloader-report> ${STB_HOST_DOWNLOADER_REPORT})
set_tests_properties(win32_report PROPERTIES ENVIRONMENT "${STB_WINE_ENV}" FIXTURES_REQUIRED wine TIMEOUT 300)
