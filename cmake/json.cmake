# JSON through nlohmann-json (Debian's nlohmann-json3-dev, header-only), as the target stb_json.
# The Windows build looks for headers in the mingw-w64 tree only: it is given a folder of its own
# that holds just the library's headers, so no other header of the host comes with them.
if(WIN32)
  find_path(STB_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT STB_NLOHMANN_JSON_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
  endif()
  set(stb_json_include ${CMAKE_BINARY_DIR}/json-include)
  file(MAKE_DIRECTORY ${stb_json_include})
  file(CREATE_LINK ${STB_NLOHMANN_JSON_DIR}/nlohmann ${stb_json_include}/nlohmann SYMBOLIC)
  add_library(stb_json INTERFACE)
  target_include_directories(stb_json SYSTEM INTERFACE ${stb_json_include})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  add_library(stb_json INTERFACE)
  target_link_libraries(stb_json INTERFACE nlohmann_json::nlohmann_json)
endif()
