# Sourced by the other scripts: installs the Debian packages the build and
# the tests need when they are missing, and builds a tree.

# Every build, test and release runs in one locale, whatever the caller's
# (a machine or a container may set none, which is ASCII): UTF-8 text
# under C's rules. wine takes the Linux side of every file name in the
# locale's character set, so only there does a Windows name in any
# script (the tests' Cyrillic and Japanese names) map to a Linux name.
export LC_ALL=C.UTF-8

# Usage: as_root COMMAND...   runs COMMAND as root: directly when we are
# root, else through sudo where that needs no password; fails otherwise.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo "$@"
  else
    return 1
  fi
}

# Services that packages here bring in and start on a machine with systemd
# (nginx: port 80 on every interface, and at every boot). The tests run
# servers of their own, so one that an install step brought is stopped and
# disabled again; one that was there before is kept as it was.
PACKAGE_SERVICES=(nginx)
has_service() { [ -e "/lib/systemd/system/$1.service" ] || [ -e "/etc/init.d/$1" ]; }
# (systemctl disable also turns off the init script's links.)
quiet_service() {
  if command -v systemctl >/dev/null; then
    as_root systemctl disable --quiet "$1" >/dev/null 2>&1 || true
    if [ -d /run/systemd/system ]; then as_root systemctl stop "$1" >/dev/null 2>&1 || true; fi
  else
    as_root update-rc.d "$1" disable >/dev/null 2>&1 || true
    as_root "/etc/init.d/$1" stop >/dev/null 2>&1 || true
  fi
}

# Usage: need_packages PACKAGE...   (each checked with dpkg, installed once)
need_packages() {
  local missing=() new_services=() service
  for package in "$@"; do
    [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == 'install ok installed' ]] \
      || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! as_root true; then
    echo "Please install: ${missing[*]} (apt-get install ${missing[*]})" >&2
    return 1
  fi
  for service in "${PACKAGE_SERVICES[@]}"; do
    has_service "$service" || new_services+=("$service")
  done
  echo "Installing ${missing[*]}" >&2
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  for service in "${new_services[@]}"; do
    if has_service "$service"; then quiet_service "$service"; fi
  done
}

# How many build and test jobs run at once: JOBS, else one a core.
JOBS=${JOBS:-$(nproc)}

# What building om-host and the module alone needs (scripts/demo).
DEMO_PACKAGES=(cmake make g++ libcurl4-openssl-dev nlohmann-json3-dev python3)
# What building and testing the Linux module needs.
LINUX_PACKAGES=(cmake make g++ libcurl4-openssl-dev libgtest-dev nlohmann-json3-dev nginx-light curl
                openssl python3 binutils clang libclang-rt-14-dev devscripts tinyproxy-bin)

# Usage: build_tree DIR [CMAKE_ARGS...]   configures and builds into DIR.
build_tree() {
  local dir=$1
  shift
  mkdir -p "$dir"
  if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j "$JOBS"; } \
      >"$dir/build.log" 2>&1; then
    tail -n 40 "$dir/build.log" >&2
    return 1
  fi
}

# What cross-building for Windows and testing under wine adds.
# The binaries that ship are LLVM's (clang, lld) for the mingw-w64 target,
# on gcc-mingw-w64's C++ library; GCC itself builds the module-only tree.
# (python3-pefile: the check of the binaries' guard tables.)
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 clang-19 lld-19 llvm-19
                  wine wine64 dpkg-dev autoconf automake libtool patch osslsigncode python3-pefile)

# What the MSVC-dialect lane adds: clang-cl, lld-link and LLVM's tools,
# wine's MSVC-compatible headers and import libraries, and Ninja.
MSVC_DIALECT_PACKAGES=(clang-tools-14 lld-14 llvm-14 libwine-dev ninja-build)

# Usage: build_windows_tree CRT [DIR [CMAKE_ARGS...]]   cross-builds DIR
# (build-windows-CRT) for the C run-time CRT (ucrt or msvcrt), with a
# libcurl built for the same one: its static library, or its DLL when
# CMAKE_ARGS hold -DGETURL_STATIC_CURL=OFF. With LLVM, on mingw-w64's C
# run-time code built with Control Flow Guard (scripts/build-mingw-crt-windows),
# or with GCC where WINDOWS_COMPILER=gcc, on the system's.
build_windows_tree() {
  local crt=$1 dir=${2:-build-windows-$1} curl_prefix kind=static library=libcurl.a
  shift $(($# < 2 ? $# : 2))
  if [[ " $* " == *" -DGETURL_STATIC_CURL=OFF "* ]]; then
    kind=shared library=libcurl.dll.a
  fi
  local toolchain=cmake/llvm-mingw-x86_64.cmake runtime=()
  if [ "${WINDOWS_COMPILER:-llvm}" = gcc ]; then
    toolchain=cmake/mingw-w64-x86_64.cmake
  else
    runtime=(-DGETURL_MINGW_RUNTIME="$(scripts/build-mingw-crt-windows "$crt" | tail -n 1)")
  fi
  curl_prefix=$(scripts/build-curl-windows "$crt" "$kind" | tail -n 1)
  echo "== $dir (libcurl from $curl_prefix/lib/$library${runtime:+, the C run-time from ${runtime#*=}})"
  # A tree configured with another compiler starts again: CMake keeps the
  # compiler it first found, whatever the toolchain file says later.
  if [ -f "$dir/CMakeCache.txt" ] && [ "$(cat "$dir/toolchain" 2>/dev/null)" != "$toolchain" ]; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  mkdir -p "$dir"
  echo "$toolchain" >"$dir/toolchain"
  build_tree "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DGETURL_WINDOWS_CRT="$crt" \
    -DCURL_INCLUDE_DIR="$curl_prefix/include" \
    -DCURL_LIBRARY="$curl_prefix/lib/$library" "${runtime[@]}" "$@"
}

# Usage: start_wine PREFIX   makes PREFIX the wine prefix of this shell and
# boots it, its server and services started with stdio detached so that no
# test's output pipe stays open behind them. Stops that server on exit.
start_wine() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  trap stop_wine EXIT
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1 || true
}

# Usage: stop_wine   stops the server of this shell's wine prefix and
# removes the folder it meets its programs in, which Debian's wineserver
# makes in TMPDIR (its name kept in the prefix) and does not remove.
stop_wine() {
  local name
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || return 0
  [[ $name == wine-?????? ]] && rm -rf "${TMPDIR:-/tmp}/$name"
  return 0
}
