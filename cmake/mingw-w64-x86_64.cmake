# Cross-build for Windows x64 with Debian's mingw-w64 (the posix thread model, so std::thread and
# std::mutex work) and run the built programs under Wine.
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Everything is linked statically: the module and the test programs need no MinGW runtime DLL
# (libgcc, libstdc++, libwinpthread) beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ONDIVALE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ONDIVALE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ONDIVALE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ONDIVALE_MINGW_TRIPLE}-windres)

# Static third-party libraries cross-built by scripts/build-mingw-deps.sh.
get_filename_component(_ondivale_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT ONDIVALE_MINGW_DEPS)
  set(ONDIVALE_MINGW_DEPS "${_ondivale_root}/build/mingw-deps")
endif()
set(ONDIVALE_MINGW_DEPS "${ONDIVALE_MINGW_DEPS}" CACHE PATH "Prefix of the cross-built static libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${ONDIVALE_MINGW_TRIPLE} ${ONDIVALE_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross-built prefix, never the build machine's own .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${ONDIVALE_MINGW_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest runs every Windows program through Wine; the wrapper gives each build tree its own
# prefix, turns off Wine's crash dialog and bounds the run time.
set(CMAKE_CROSSCOMPILING_EMULATOR "${_ondivale_root}/scripts/wine-run.sh")
