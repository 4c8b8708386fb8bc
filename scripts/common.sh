# Sourced by the other scripts: installs the Debian packages the build and
# the tests need when they are missing, and builds a tree.
# Usage: need_packages PACKAGE...   (each checked with dpkg, installed once)
need_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
      sudo=sudo
    else
      echo "Please install: ${missing[*]} (apt-get install ${missing[*]})" >&2
      return 1
    fi
  fi
  echo "Installing ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# What building and testing the Linux module needs.
LINUX_PACKAGES=(cmake make g++ libcurl4-openssl-dev libgtest-dev nlohmann-json3-dev nginx-light curl
                openssl python3 binutils)

# Usage: build_tree DIR [CMAKE_ARGS...]   configures and builds into DIR.
build_tree() {
  local dir=$1
  shift
  mkdir -p "$dir"
  if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j "$(nproc)"; } \
      >"$dir/build.log" 2>&1; then
    tail -n 40 "$dir/build.log" >&2
    return 1
  fi
}

# What cross-building for Windows and testing under wine adds.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine
                  wine64 dpkg-dev autoconf automake libtool patch)

# Usage: build_windows_tree CRT   cross-builds build-windows-CRT for the C
# run-time CRT (ucrt or msvcrt), with a libcurl built for the same one.
build_windows_tree() {
  local crt=$1 curl_prefix
  curl_prefix=$(scripts/build-curl-windows "$crt" | tail -n 1)
  echo "== build-windows-$crt (libcurl from $curl_prefix)"
  build_tree "build-windows-$crt" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DGETURL_WINDOWS_CRT="$crt" \
    -DCURL_INCLUDE_DIR="$curl_prefix/include" \
    -DCURL_LIBRARY="$curl_prefix/lib/libcurl.dll.a"
}

# Usage: start_wine PREFIX   makes PREFIX the wine prefix of this shell and
# boots it, its server and services started with stdio detached so that no
# test's output pipe stays open behind them. Stops that server on exit.
start_wine() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1 || true
}
