# The Windows packages of the two programs (cpack in a Windows build folder):
#   - an installer (NSIS): the programs in bin\, the README as a page of the installer and as
#     README.txt (the README rendered as plain text: no links or pictures that point nowhere), Start-menu entries for both programs, the README and the uninstaller, and an entry
#     in the system's list of installed programs. It installs silently with /S (and /D=FOLDER, last, unquoted);
#     its uninstaller with /S.
#   - a zip of the same files, for those who cannot install.
# The programs are linked statically: nothing else is needed beside them.
set(CPACK_GENERATOR "NSIS;ZIP")
# The values below reach the installer's script as written here (quotes, backslashes).
set(CPACK_VERBATIM_VARIABLES ON)

# The README as plain text for those who install the programs: links become their text, pictures
# and what only the repository can use are left out, ASCII with the line ends of Windows text.
# Made when the build is configured (the installer's settings need it then), and again whenever
# the README or the renderer changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(STB_README_TXT ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/readme_text.py
                        ${PROJECT_SOURCE_DIR}/README.md ${STB_README_TXT}
                RESULT_VARIABLE stb_readme_result)
if(NOT stb_readme_result EQUAL 0)
  message(FATAL_ERROR "The README could not be rendered as plain text (packaging/readme_text.py)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md
                                                               ${CMAKE_CURRENT_SOURCE_DIR}/readme_text.py)
install(FILES ${STB_README_TXT} DESTINATION .)

set(CPACK_PACKAGE_INSTALL_DIRECTORY "STB Downloader")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "STB Downloader")
# The name in the installer's title, of the Start-menu folder, and in the list of installed
# programs (the version beside it).
set(CPACK_NSIS_PACKAGE_NAME "STB Serial DownLoader")
set(CPACK_NSIS_DISPLAY_NAME "STB Serial DownLoader")
set(CPACK_NSIS_CONTACT "STB tools maintainers <maintainers@stbx.example>")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# An older installation goes first (silently too: the question's default is yes).
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)

# The Start-menu entries: the programs (in bin\), and the README.
set(CPACK_PACKAGE_EXECUTABLES downloader "STB Serial DownLoader" downloader-legacy
                              "STB Serial DownLoader for older boxes")
set(CPACK_NSIS_MENU_LINKS README.txt "Read me")
# "Upgrade report": the report of the record folder, written to the temporary folder and opened in
# the default browser (downloader-report --open; its console hidden, minimized from the start).
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "  CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\Upgrade report.lnk' '$INSTDIR\\bin\\downloader-report.exe' '--open' '$INSTDIR\\bin\\downloader.exe' 0 SW_SHOWMINIMIZED")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "  Delete '$SMPROGRAMS\\$MUI_TEMP\\Upgrade report.lnk'")

# Explorer's verbs: on a folder, and on the background of an open folder, "Upgrade a box with
# downloader" and "Upgrade a box with downloader-legacy" start the program with that folder. For
# all users when installed for all users (SHCTX is then HKLM), else for the user who installs
# (HKCU); the uninstaller removes them. The Start-menu entries start the programs in the
# installation folder, which holds no operator's files: the programs then ask for the folder.
set(STB_EXPLORER_VERBS_INSTALL "")
set(STB_EXPLORER_VERBS_UNINSTALL "")
# Where each verb shows, and what stands for the folder there: the folder clicked, the folder open.
set(STB_VERB_PLACES "Directory\\shell" "Directory\\Background\\shell")
set(STB_VERB_FOLDERS "%1" "%V")
foreach(program downloader downloader-legacy)
  foreach(place IN ZIP_LISTS STB_VERB_PLACES STB_VERB_FOLDERS)
    set(key "Software\\Classes\\${place_0}\\stb-${program}")
    string(APPEND STB_EXPLORER_VERBS_INSTALL
           "  WriteRegStr SHCTX \"${key}\" \"\" \"Upgrade a box with ${program}\"\n"
           "  WriteRegStr SHCTX \"${key}\" \"Icon\" \"$INSTDIR\\bin\\${program}.exe\"\n"
           "  WriteRegStr SHCTX \"${key}\\command\" \"\" '\"$INSTDIR\\bin\\${program}.exe\" \"${place_1}\"'\n")
    string(APPEND STB_EXPLORER_VERBS_UNINSTALL "  DeleteRegKey SHCTX \"${key}\"\n")
  endforeach()
endforeach()
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "${STB_EXPLORER_VERBS_INSTALL}")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "${STB_EXPLORER_VERBS_UNINSTALL}")

# The installer's icons and the one in the list of installed programs: downloader's.
set(STB_INSTALLER_ICON ${PROJECT_BINARY_DIR}/apps/resources/downloader/downloader.ico)
set(CPACK_NSIS_MUI_ICON ${STB_INSTALLER_ICON})
set(CPACK_NSIS_MUI_UNIICON ${STB_INSTALLER_ICON})
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\downloader.exe")

# The README is the page the installer shows before the folder is chosen: read, not agreed to.
set(CPACK_RESOURCE_FILE_LICENSE ${STB_README_TXT})
# The installer is a 64-bit program, as the programs are (Wine without its 32-bit part runs it too).
# The page's header is the first page header defined (the welcome page has none).
set(CPACK_NSIS_DEFINES
    "Target amd64-unicode
  !define MUI_PAGE_HEADER_TEXT \"Read me\"
  !define MUI_PAGE_HEADER_SUBTEXT \"About STB Serial DownLoader, before it is installed.\"
  !define MUI_LICENSEPAGE_TEXT_TOP \"What the programs do, and how to use them:\"
  !define MUI_LICENSEPAGE_BUTTON \"$(^NextBtn)\"
  !define MUI_LICENSEPAGE_TEXT_BOTTOM \"Click Next to go on; README.txt in the installation folder keeps it.\"")
