# What a Windows build (cmake/mingw-w64.cmake) adds to the project: GoogleTest built from source for
# the tests.

if(STB_BUILD_TESTS)
  # GoogleTest from its sources (Debian's googletest package), built with this compiler; the
  # tests' find_package(GTest) finds it.
  set(STB_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources for the Windows build")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  include(FetchContent)
  FetchContent_Declare(GTest SOURCE_DIR ${STB_GTEST_SOURCE} OVERRIDE_FIND_PACKAGE)
  FetchContent_MakeAvailable(GTest)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
