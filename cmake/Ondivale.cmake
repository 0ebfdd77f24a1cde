# Shared build settings and helpers for every folder of the tree.

add_library(ondivale_options INTERFACE)
if(MSVC)
  target_compile_options(ondivale_options INTERFACE /W4)
else()
  target_compile_options(ondivale_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough)
  if(ONDIVALE_WERROR)
    target_compile_options(ondivale_options INTERFACE -Werror)
  endif()
endif()

if(WIN32)
  # Wide-character Windows API by default; no min/max macros from <windows.h>; Windows 10 API.
  target_compile_definitions(ondivale_options INTERFACE UNICODE _UNICODE NOMINMAX
    WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
endif()

if(ONDIVALE_SANITIZE)
  add_compile_options(-fsanitize=${ONDIVALE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ONDIVALE_SANITIZE})
endif()

# Fuzzing: every library gets libFuzzer's coverage instrumentation, the targets in fuzz/ link the
# fuzzer itself.
if(ONDIVALE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ONDIVALE_FUZZ needs clang: configure with CC=clang-14 CXX=clang++-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Cross-built, the tests need GoogleTest for the target system: build it from the sources that
# Debian's googletest package ships (it defines GTest::gtest, GTest::gmock and their _main).
if(CMAKE_CROSSCOMPILING AND ONDIVALE_TESTS AND NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found: install the Debian package 'googletest'")
  endif()
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
endif()

# ondivale_require_pkg(<imported-target> <pkg-config module> <Debian package>)
# Finds a pkg-config module or stops with the package to install.
function(ondivale_require_pkg target module debian)
  if(TARGET PkgConfig::${target})
    return()
  endif()
  pkg_check_modules(${target} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${target}_FOUND AND CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "${module} not found for the target system in ${ONDIVALE_MINGW_DEPS}: "
      "run scripts/build-mingw-deps.sh")
  elseif(NOT ${target}_FOUND)
    message(FATAL_ERROR "${module} not found: install the Debian package '${debian}' (sudo apt-get install ${debian})")
  endif()
endfunction()

# ondivale_library(<target> [DEPS <public deps>...] [PRIVATE_DEPS <deps>...])
# A static library of every .cpp in the calling folder; includes are rooted at the
# top of the tree ("engine/biquad.h").
function(ondivale_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ondivale_options ${A_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# ondivale_test_folder(<executable> LIBS <libs>... [LABELS <label>] [MODULE] [XVFB] [TIMEOUT <s>])
# One GoogleTest executable of every .cpp in the calling folder. Natively each test case
# becomes its own CTest test; cross-built (run through an emulator) the executable is one test.
# Every test program sets XDG_DATA_HOME to a folder in the build tree and points the update feed
# at a closed local port before main (cmake/test_environment.cpp; GoogleTest's discovery cannot
# pass a list-valued ENVIRONMENT), so no test touches the real home folder or the network.
# MODULE tests use the built bundle: they get ONDIVALE_BUNDLE_PATH (the Ondivale.vst3 folder) and
# build after the module. XVFB tests of the Windows build open windows: they run under a private
# Xvfb with a Wine prefix of their own (tests/editor_windows/run_under_xvfb.sh).
function(ondivale_test_folder name)
  cmake_parse_arguments(A "MODULE;XVFB" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # GoogleTest's discovery flattens list-valued properties, so a second label would silently
  # become a property of its own: one label per folder.
  list(LENGTH A_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "${name}: give one label (got ${A_LABELS}); split the folder instead")
  endif()
  if(NOT TARGET GTest::gtest)
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${PROJECT_SOURCE_DIR}/cmake/test_environment.cpp)
  if(A_LABELS STREQUAL "threads")
    set_property(GLOBAL APPEND PROPERTY ONDIVALE_THREADS_TESTS ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
    Threads::Threads ondivale_options)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(data_home ${CMAKE_CURRENT_BINARY_DIR}/${name}-data)
  file(MAKE_DIRECTORY ${data_home})
  target_compile_definitions(${name} PRIVATE ONDIVALE_TEST_DATA_HOME="${data_home}")
  if(A_MODULE AND TARGET Ondivale)
    add_dependencies(${name} Ondivale)
    target_compile_definitions(${name} PRIVATE ONDIVALE_BUNDLE_PATH="$<TARGET_FILE_DIR:Ondivale>/../..")
  endif()
  if(CMAKE_CROSSCOMPILING)
    if(A_XVFB)
      add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/editor_windows/run_under_xvfb.sh
        ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    else()
      add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
  endif()
endfunction()
