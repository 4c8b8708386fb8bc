#!/usr/bin/env bash
# Prints the compiler and linker flags that make mingw-w64 build against the
# chosen C run-time, writing what they refer to into DIR first.
#   ucrt    the Universal CRT (ucrtbase.dll), as Visual C++ 2015 and later
#           use it: a specs file derived from the compiler's own, which
#           links ucrtbase instead of msvcrt and drops msvcrt's old-name
#           library, plus the headers' switches for the UCRT.
#   msvcrt  the system's msvcrt.dll, the compiler's default: no flags.
# One flag a line, so that a path with blanks stays one flag.
# Usage: mingw-crt-flags.sh CRT COMPILER DIR
set -euo pipefail
crt=$1 compiler=$2 dir=$3
case "$crt" in
  ucrt)
    mkdir -p "$dir"
    "$compiler" -dumpspecs \
      | sed -e 's/-lmsvcrt\b/-lucrtbase/g' -e 's/-lmoldname\b *//g' >"$dir/ucrt.specs.new"
    grep -q -- -lucrtbase "$dir/ucrt.specs.new" \
      || { echo "mingw-crt-flags: no -lmsvcrt in $compiler's specs" >&2; exit 1; }
    mv "$dir/ucrt.specs.new" "$dir/ucrt.specs"
    printf '%s\n' "-specs=$dir/ucrt.specs" -D_UCRT -D__MSVCRT_VERSION__=0xE00 ;;
  msvcrt) ;;
  *)
    echo "mingw-crt-flags: unknown C run-time '$crt' (ucrt or msvcrt)" >&2
    exit 1 ;;
esac
