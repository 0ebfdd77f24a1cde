#!/usr/bin/env bash
# build-mingw-deps.sh [prefix]
# Cross-builds static libraries for x86_64-w64-mingw32 from Debian's own source packages, so that
# the Windows build uses the same libraries and versions as the Linux one. Installs into <prefix>
# (default build/mingw-deps, the prefix the Windows configuration looks in). Two sets:
#
# - sound files: libsndfile with FLAC and MP3 (mpg123). libsndfile only enables FLAC together
#   with Ogg, Vorbis and Opus, and MP3 only together with LAME, so those are built too.
# - drawing: cairo with pixman, FreeType, libpng and zlib, and cairo's script interpreter (the
#   logo is replayed from a cairo script). Only what the editor draws with: image surfaces,
#   FreeType outlines, PNG and scripts; no X, no GL, no fontconfig, no PDF/PS/SVG output.
# - benchmarks: Google Benchmark, so that the editor's frame benchmark runs under Wine too
#   (Debian ships the library for the build machine only).
#
# Every library is static, without programs, tests or docs.
#
# Cached: each set in a finished prefix carries a stamp of its own recipe, the toolchain file and
# the compiler; a rerun with the same stamps returns at once. A changed sound-file stamp rebuilds
# the prefix from scratch; another changed stamp rebuilds its own set over the prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-${ONDIVALE_MINGW_DEPS:-$root/build/mingw-deps}}
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
jobs=${JOBS:-$(nproc)}
host=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
work=$prefix.work

# Debian source packages of each set, in build order (each needs only those before it).
sound_packages=(libogg opus lame mpg123 libvorbis flac libsndfile)
drawing_packages=(zlib pixman libpng1.6 freetype cairo)
bench_packages=(benchmark)
# Source packages whose Debian revision changes nothing but the packaging (pixman 0.42.2-1 has no
# patches): when a mirror lacks their Debian part, the upstream tarball the .dsc lists (checked
# against its sum) is the same source.
packaging_only=(pixman)

# --- Debian's source packages -------------------------------------------------------------
# `apt-get source` needs deb-src entries; add our own list beside Debian's when there is none.
have_deb_src() {
  grep -rqsE '^\s*(deb-src\s|Types:.*\bdeb-src\b)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
ensure_deb_src() {
  have_deb_src && return 0
  local list=/etc/apt/sources.list.d/ondivale-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | as_root tee "$list" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    list=/etc/apt/sources.list.d/ondivale-deb-src.list
    sed -nE 's/^\s*deb\s/deb-src /p' /etc/apt/sources.list | as_root tee "$list" >/dev/null
  else
    echo "no Debian package sources configured: cannot fetch source packages" >&2
    exit 1
  fi
  echo "Added $list"
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
}

# dsc_files <dsc>: "sum file" for every file the .dsc lists.
dsc_files() {
  awk '/^Checksums-Sha256:/ {on=1; next} on && /^ / {print $1, $3; next} {on=0}' "$1"
}

# A .dsc whose files are all here and match their sums (a missing signature may be absent, and
# so may the Debian part of a packaging-only package: $2 = 1).
dsc_complete() {
  local dsc=$1 optional_debian=$2 sum file
  while read -r sum file; do
    if [ ! -f "$file" ]; then
      case $file in *.asc) continue ;; esac
      if [ "$optional_debian" = 1 ] && [[ $file != *.orig.tar.* ]]; then continue; fi
      return 1
    fi
    echo "$sum  $file" | sha256sum -c --quiet - >/dev/null 2>&1 || {
      echo "$dsc: $file does not match its .dsc" >&2
      exit 1
    }
  done < <(dsc_files "$dsc")
}

# fetch_sources <packages...>: downloads, checks and unpacks each package into $work/src/<pkg>.
# The newest version that the mirror serves whole is taken (a security update may be listed
# before the mirror carries it).
fetch_sources() {
  local pkg versions version dsc optional p
  cd "$work/src"
  for pkg in "$@"; do
    optional=0
    for p in "${packaging_only[@]}"; do [ "$p" = "$pkg" ] && optional=1; done
    versions=$(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -u | sort -r -V)
    dsc=
    for version in $versions; do
      # A mirror may lack an optional upstream signature (.asc) that a .dsc lists, which makes
      # apt-get report failure although every file we need arrived; the checksums decide.
      apt-get source --download-only -qq "$pkg=$version" >>"$work/logs/apt-source.log" 2>&1 || true
      local candidate
      candidate=${pkg}_${version#*:}.dsc
      if [ -f "$candidate" ] && dsc_complete "$candidate" "$optional"; then
        dsc=$candidate
        break
      fi
    done
    if [ -z "$dsc" ]; then
      echo "could not fetch the source package $pkg whole:" >&2
      cat "$work/logs/apt-source.log" >&2
      exit 1
    fi
    # Unpack and apply Debian's patches (signature and checksums were checked above).
    if ! dpkg-source --no-check -x "$dsc" "$pkg" >"$work/logs/$pkg-unpack.log" 2>&1; then
      if [ "$optional" = 1 ]; then
        rm -rf "$pkg" && mkdir "$pkg"
        tar -xf "$(dsc_files "$dsc" | awk '$2 ~ /\.orig\.tar\./ {print $2; exit}')" -C "$pkg" --strip-components=1
      else
        echo "unpacking $pkg failed:" >&2
        cat "$work/logs/$pkg-unpack.log" >&2
        exit 1
      fi
    fi
  done
}

# --- Builds ---------------------------------------------------------------------------------
cmake_build() {
  local pkg=$1; shift
  local log=$work/logs/$pkg.log src=$work/src/$pkg
  # mpg123 keeps its CMake build in a subfolder.
  if [ -f "$src/ports/cmake/CMakeLists.txt" ]; then src=$src/ports/cmake; fi
  if ! { cmake -S "$src" -B "$work/build/$pkg" -G Ninja \
           -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DONDIVALE_MINGW_DEPS="$prefix" \
           -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
           -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
           -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" &&
         cmake --build "$work/build/$pkg" -j "$jobs" &&
         cmake --install "$work/build/$pkg"; } >"$log" 2>&1; then
    echo "building $pkg failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# autotools_build <pkg> [configure args...]; $make_targets (default: all) and $install_targets
# (default: install) narrow what is built and installed.
autotools_build() {
  local pkg=$1; shift
  local log=$work/logs/$pkg.log
  mkdir -p "$work/build/$pkg"
  if ! { cd "$work/build/$pkg" &&
         "$work/src/$pkg/configure" --host=$host --prefix="$prefix" --disable-shared \
           --enable-static CC=$host-gcc-posix CFLAGS="-O2" CPPFLAGS="-I$prefix/include" \
           LDFLAGS="-L$prefix/lib" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= "$@" &&
         make -j "$jobs" ${make_targets:-} && make ${install_targets:-install}; } >"$log" 2>&1; then
    echo "building $pkg failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

wait_all() {
  local failed=0 pid
  for pid in "$@"; do wait "$pid" || failed=1; done
  [ "$failed" -eq 0 ] || exit 1
}

build_sound_libraries() {
  # The first four depend on nothing, so they build side by side.
  cmake_build libogg -DINSTALL_DOCS=OFF &
  p1=$!
  # Opus 1.3.1's release tarball lacks a file its CMake build includes: use its configure script.
  # Its configure adds _FORTIFY_SOURCE and -fstack-protector unless told otherwise; both need
  # libssp, which a static mingw link does not bring in.
  autotools_build opus --disable-doc --disable-extra-programs --disable-stack-protector \
    CPPFLAGS=-D_FORTIFY_SOURCE=0 &
  p2=$!
  autotools_build lame --disable-frontend --disable-decoder --disable-gtktest --disable-analyzer-hooks &
  p3=$!
  cmake_build mpg123 -DBUILD_PROGRAMS=OFF -DBUILD_LIBOUT123=OFF -DNETWORK=OFF -DIPV6=OFF &
  p4=$!
  wait_all $p1 $p2 $p3 $p4

  cmake_build libvorbis &
  p1=$!
  cmake_build flac -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF &
  p2=$!
  wait_all $p1 $p2

  # libsndfile finds FLAC through pkg-config, which does not say that FLAC is static.
  cmake_build libsndfile -DCMAKE_C_FLAGS=-DFLAC__NO_DLL -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF \
    -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DINSTALL_MANPAGES=OFF

  fold_private_dependencies
  sed -i -E '/^Cflags:/ s/$/ -DFLAC__NO_DLL/' "$prefix/lib/pkgconfig/flac.pc"
  # mpg123's wide-character file names use the shell path helpers; its .pc does not say so.
  sed -i -E '/^Libs:/ s/$/ -lshlwapi/' "$prefix/lib/pkgconfig/libmpg123.pc"
  check_modules sndfile flac libmpg123
}

build_drawing_libraries() {
  # zlib's configure builds in its source folder and knows the target from CHOST.
  { cd "$work/src/zlib" &&
    CHOST=$host CC=$host-gcc-posix CFLAGS=-O2 ./configure --static --prefix="$prefix" &&
    make -j "$jobs" libz.a && make install; } >"$work/logs/zlib.log" 2>&1 || {
    echo "building zlib failed; the end of $work/logs/zlib.log:" >&2
    tail -n 40 "$work/logs/zlib.log" >&2
    exit 1
  } &
  p1=$!
  autotools_build pixman --disable-gtk --disable-libpng --disable-openmp &
  p2=$!
  wait_all $p1 $p2

  autotools_build libpng1.6 &
  p1=$!
  # Roboto is plain TrueType: no compressed (bzip2, brotli) or colour (PNG) glyphs, no shaping.
  autotools_build freetype --with-zlib=yes --with-bzip2=no --with-png=no --with-harfbuzz=no \
    --with-brotli=no &
  p2=$!
  wait_all $p1 $p2

  # No autoreconf here: Debian's patches touch the Makefile.am files only where the build
  # machine's perf tools and symbol exports are concerned, so mark the shipped generated
  # files current instead of letting make regenerate them.
  local src=$work/src/cairo
  touch "$src/aclocal.m4" && sleep 1 && touch "$src/configure" && sleep 1 &&
    find "$src" -name Makefile.in -exec touch {} + && touch "$src/config.h.in"
  # cairo 1.16 calls its UTF-16 helper in _cairo_fopen on Windows but declares it only with the
  # Win32 fonts or PDF: declare it for this build too. Its configure adds _FORTIFY_SOURCE among
  # its warning flags, which needs libssp (not in a static mingw link): undone after them.
  make_targets="-C src" install_targets="-C src install" \
    autotools_build cairo CPPFLAGS="-I$prefix/include -DCAIRO_HAS_UTF8_TO_UTF16=1" CFLAGS="-O2 -Wp,-U_FORTIFY_SOURCE" \
    --enable-png=yes --enable-ft=yes --disable-fc --enable-script=yes --enable-interpreter=yes \
    --disable-xlib --disable-xlib-xrender --disable-xcb --disable-xlib-xcb --disable-xcb-shm \
    --disable-qt --disable-quartz --disable-quartz-font --disable-quartz-image --disable-win32 \
    --disable-win32-font --disable-os2 --disable-beos --disable-drm --disable-gallium --disable-gl \
    --disable-glesv2 --disable-glesv3 --disable-cogl --disable-directfb --disable-vg --disable-egl \
    --disable-glx --disable-wgl --disable-ps --disable-pdf --disable-svg --disable-test-surfaces \
    --disable-tee --disable-xml --disable-gobject --disable-trace --disable-symbol-lookup \
    --disable-valgrind --disable-gtk-doc
  { make -C "$work/build/cairo/util/cairo-missing" -j "$jobs" &&
    make -C "$work/build/cairo/util/cairo-script" -j "$jobs" libcairo-script-interpreter.la &&
    make -C "$work/build/cairo/util/cairo-script" install-libLTLIBRARIES install-cairoincludeHEADERS
  } >>"$work/logs/cairo.log" 2>&1 || {
    echo "building cairo's script interpreter failed; the end of $work/logs/cairo.log:" >&2
    tail -n 40 "$work/logs/cairo.log" >&2
    exit 1
  }
  # cairo installs no pkg-config module for its interpreter.
  cat >"$prefix/lib/pkgconfig/cairo-script-interpreter.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: cairo-script-interpreter
Description: script surface interpreter for cairo
Version: $(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --modversion cairo)
Requires: cairo zlib
Libs: -L\${libdir} -lcairo-script-interpreter
Cflags: -I\${includedir}/cairo
PC
  fold_private_dependencies
  check_modules cairo cairo-ft cairo-script cairo-script-interpreter freetype2 pixman-1 libpng zlib
}

build_bench_libraries() {
  # Without its own tests (they would need GoogleTest for the target) and without -Werror: the
  # cross compiler warns where the native one does not. Debian's patch reads no git tag; the
  # version is then the project's own.
  cmake_build benchmark -DGIT_VERSION=0.0.0 -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF
  check_modules benchmark
}

# --- A static-only prefix -------------------------------------------------------------------
# Nothing here is a DLL, so a consumer always needs the private dependencies too: fold
# Requires.private and Libs.private into Requires and Libs (a folded file stays as it is).
fold_private_dependencies() {
  local pc
  for pc in "$prefix"/lib/pkgconfig/*.pc; do
    awk '
      /^Requires\.private:/ { sub(/^Requires\.private:/, ""); req = req " " $0; next }
      /^Libs\.private:/     { sub(/^Libs\.private:/, "");     libs = libs " " $0; next }
      { lines[++n] = $0 }
      END {
        for (i = 1; i <= n; ++i) {
          line = lines[i]
          if (line ~ /^Requires:/) { line = line req; req = "" }
          if (line ~ /^Libs:/)     { line = line libs; libs = "" }
          print line
        }
        if (req != "")  print "Requires:" req
        if (libs != "") print "Libs:" libs
      }' "$pc" >"$pc.tmp"
    mv "$pc.tmp" "$pc"
  done
}

check_modules() {
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --exists "$@" || {
    echo "the cross-built prefix is incomplete: one of $* has no pkg-config module" >&2
    exit 1
  }
}

# --- The sets -------------------------------------------------------------------------------
# A set's stamp covers its recipe (the functions that build it), its package list, the
# toolchain file and the compiler.
common=$( { cat "$toolchain"; "$host-gcc-posix" --version; declare -f fetch_sources dsc_complete \
  cmake_build autotools_build fold_private_dependencies; } | sha256sum | cut -c1-32)
stamp_of() { { echo "$common"; echo "$2"; declare -f "$1"; } | sha256sum | cut -c1-32; }
sound_stamp=$(stamp_of build_sound_libraries "${sound_packages[*]}")
drawing_stamp=$(stamp_of build_drawing_libraries "${drawing_packages[*]} ${packaging_only[*]}")
bench_stamp=$(stamp_of build_bench_libraries "${bench_packages[*]}")

current() { [ -f "$prefix/$1" ] && [ "$(cat "$prefix/$1")" = "$2" ]; }
if current .stamp "$sound_stamp" && current .stamp-drawing "$drawing_stamp" && current .stamp-bench "$bench_stamp"; then
  exit 0
fi

started=$SECONDS
rm -rf "$work"
mkdir -p "$work/src" "$work/logs"
ensure_deb_src
if ! current .stamp "$sound_stamp"; then
  rm -rf "$prefix"
  mkdir -p "$prefix"
  echo "Cross-building libsndfile, FLAC and mpg123 for $host into $prefix"
  fetch_sources "${sound_packages[@]}"
  build_sound_libraries
  echo "$sound_stamp" >"$prefix/.stamp"
fi
if ! current .stamp-drawing "$drawing_stamp"; then
  rm -f "$prefix/.stamp-drawing"
  echo "Cross-building cairo, pixman, FreeType, libpng and zlib for $host into $prefix"
  fetch_sources "${drawing_packages[@]}"
  build_drawing_libraries
  echo "$drawing_stamp" >"$prefix/.stamp-drawing"
fi
if ! current .stamp-bench "$bench_stamp"; then
  rm -f "$prefix/.stamp-bench"
  echo "Cross-building Google Benchmark for $host into $prefix"
  fetch_sources "${bench_packages[@]}"
  build_bench_libraries
  echo "$bench_stamp" >"$prefix/.stamp-bench"
fi
rm -rf "$work"
echo "Cross-built libraries ready in $((SECONDS - started)) s"
