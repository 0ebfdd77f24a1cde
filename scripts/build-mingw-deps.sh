#!/usr/bin/env bash
# build-mingw-deps.sh [prefix]
# Cross-builds libsndfile with FLAC and MP3 (mpg123) support as static libraries for
# x86_64-w64-mingw32, from Debian's own source packages, so that the Windows build decodes
# reference files with the same library and versions as the Linux one. Installs into
# <prefix> (default build/mingw-deps, the prefix the Windows configuration looks in).
#
# libsndfile only enables FLAC together with Ogg, Vorbis and Opus, and MP3 only together with
# LAME, so those are built too. Every library is static, without programs, tests or docs.
#
# Cached: a finished prefix carries a stamp of this script, the toolchain file and the compiler;
# a rerun with the same stamp returns at once. Anything else rebuilds the prefix from scratch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-${ONDIVALE_MINGW_DEPS:-$root/build/mingw-deps}}
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
jobs=${JOBS:-$(nproc)}
host=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
# Debian source packages, in build order (each needs only those before it).
packages=(libogg opus lame mpg123 libvorbis flac libsndfile)

stamp=$( { cat "$0" "$toolchain"; "$host-gcc-posix" --version; } | sha256sum | cut -c1-32)
if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp" ]; then
  exit 0
fi

work=$prefix.work
rm -rf "$prefix" "$work"
mkdir -p "$work/src" "$work/logs"
started=$SECONDS
echo "Cross-building libsndfile, FLAC and mpg123 for $host into $prefix"

# --- Debian's source packages -------------------------------------------------------------
# `apt-get source` needs deb-src entries; add our own list beside Debian's when there is none.
have_deb_src() {
  grep -rqsE '^\s*(deb-src\s|Types:.*\bdeb-src\b)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if ! have_deb_src; then
  list=/etc/apt/sources.list.d/ondivale-deb-src.sources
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
fi

cd "$work/src"
# A mirror may lack an optional upstream signature (.asc) that a .dsc lists, which makes
# apt-get report failure although every file we need arrived; the checksums below decide.
apt-get source --download-only -qq "${packages[@]}" >"$work/logs/apt-source.log" 2>&1 || true
for pkg in "${packages[@]}"; do
  dsc=$(ls "${pkg}"_*.dsc 2>/dev/null | head -n 1 || true)
  if [ -z "$dsc" ]; then
    echo "could not fetch the source package $pkg:" >&2
    cat "$work/logs/apt-source.log" >&2
    exit 1
  fi
  # Check every listed file against the .dsc's SHA-256 sums; only a missing signature may be absent.
  awk '/^Checksums-Sha256:/ {on=1; next} on && /^ / {print $1, $3; next} {on=0}' "$dsc" |
  while read -r sum file; do
    if [ ! -f "$file" ]; then
      case $file in *.asc) continue ;; esac
      echo "$pkg: $file is missing" >&2
      exit 1
    fi
    echo "$sum  $file" | sha256sum -c --quiet - || { echo "$pkg: $file does not match its .dsc" >&2; exit 1; }
  done
  # Unpack and apply Debian's patches (signature and checksums were checked above).
  dpkg-source --no-check -x "$dsc" "$pkg" >"$work/logs/$pkg-unpack.log" 2>&1
done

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

autotools_build() {
  local pkg=$1; shift
  local log=$work/logs/$pkg.log
  mkdir -p "$work/build/$pkg"
  if ! { cd "$work/build/$pkg" &&
         "$work/src/$pkg/configure" --host=$host --prefix="$prefix" --disable-shared \
           --enable-static CC=$host-gcc-posix CFLAGS="-O2" "$@" &&
         make -j "$jobs" && make install; } >"$log" 2>&1; then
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

# --- A static-only prefix -------------------------------------------------------------------
# Nothing here is a DLL, so a consumer always needs the private dependencies too: fold
# Requires.private and Libs.private into Requires and Libs, and mark FLAC's headers as static.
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
sed -i -E '/^Cflags:/ s/$/ -DFLAC__NO_DLL/' "$prefix/lib/pkgconfig/flac.pc"
# mpg123's wide-character file names use the shell path helpers; its .pc does not say so.
sed -i -E '/^Libs:/ s/$/ -lshlwapi/' "$prefix/lib/pkgconfig/libmpg123.pc"

PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --exists sndfile flac libmpg123 || {
  echo "the cross-built prefix is incomplete: sndfile, flac or libmpg123 has no pkg-config module" >&2
  exit 1
}
rm -rf "$work"
echo "$stamp" >"$prefix/.stamp"
echo "Cross-built libraries ready in $((SECONDS - started)) s"
