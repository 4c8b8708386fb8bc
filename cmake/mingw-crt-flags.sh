#!/usr/bin/env bash
# Prints the compiler's (WHAT=compile) or the linker's (WHAT=link) flags that
# make a mingw-w64 build use the chosen C run-time, writing what they refer
# to into DIR first.
#   ucrt    the Universal CRT (ucrtbase.dll), as Visual C++ 2015 and later
#           use it: the headers' switches for the UCRT, and
#           - GCC: a specs file derived from the compiler's own, which links
#             ucrtbase instead of msvcrt and drops msvcrt's old-name library
#           - clang: ucrtbase named on the link, which stops its driver from
#             adding msvcrt (the old-name library it still adds comes later,
#             so ucrtbase's names win)
#   msvcrt  the system's msvcrt.dll, the compilers' default: no flags.
# One flag a line, so that a path with blanks stays one flag.
# Usage: mingw-crt-flags.sh CRT COMPILER DIR compile|link
set -euo pipefail
crt=$1 compiler=$2 dir=$3 what=$4
case "$what" in
  compile|link) ;;
  *) echo "mingw-crt-flags: say compile or link, not '$what'" >&2; exit 1 ;;
esac
case "$crt" in
  ucrt)
    if [[ $("$compiler" --version 2>/dev/null) == *clang* ]]; then
      if [ "$what" = compile ]; then printf '%s\n' -D_UCRT -D__MSVCRT_VERSION__=0xE00
      else printf '%s\n' -lucrtbase; fi
      exit 0
    fi
    mkdir -p "$dir"
    "$compiler" -dumpspecs \
      | sed -e 's/-lmsvcrt\b/-lucrtbase/g' -e 's/-lmoldname\b *//g' >"$dir/ucrt.specs.new"
    grep -q -- -lucrtbase "$dir/ucrt.specs.new" \
      || { echo "mingw-crt-flags: no -lmsvcrt in $compiler's specs" >&2; exit 1; }
    mv "$dir/ucrt.specs.new" "$dir/ucrt.specs"
    printf '%s\n' "-specs=$dir/ucrt.specs"
    if [ "$what" = compile ]; then printf '%s\n' -D_UCRT -D__MSVCRT_VERSION__=0xE00; fi ;;
  msvcrt) ;;
  *)
    echo "mingw-crt-flags: unknown C run-time '$crt' (ucrt or msvcrt)" >&2
    exit 1 ;;
esac
