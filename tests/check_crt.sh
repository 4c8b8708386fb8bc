#!/usr/bin/env bash
# Checks that each Windows binary imports exactly one C run-time, the one
# the tree was built for: ucrtbase.dll and the api-ms-win-crt-* sets count
# as the Universal CRT, msvcrt.dll as msvcrt; any other C run-time
# (msvcrNN.dll, the Visual C++ vcruntime and msvcp DLLs) is wrong for both.
# Usage: check_crt.sh CRT OBJDUMP BINARY...
set -euo pipefail
crt=$1 objdump=$2
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }

# The run-time each imported DLL belongs to, or nothing for other DLLs.
runtime_of() {
  case "${1,,}" in
    ucrtbase.dll | api-ms-win-crt-*.dll) echo ucrt ;;
    msvcrt.dll) echo msvcrt ;;
    msvcr*.dll | vcruntime*.dll | msvcp*.dll) echo "other ($1)" ;;
  esac
}

case "$crt" in ucrt | msvcrt) ;; *) fail "unknown C run-time '$crt'" ;; esac
for binary in "$@"; do
  [ -f "$binary" ] || fail "$binary: missing"
  dlls=$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
  runtimes=$(for dll in $dlls; do runtime_of "$dll"; done | sort -u)
  [ "$runtimes" = "$crt" ] \
    || fail "$(basename "$binary") uses C run-time '$(echo $runtimes)', not $crt; imports: $(echo $dlls)"
  echo "$(basename "$binary"): $crt ($(echo $dlls))"
done
