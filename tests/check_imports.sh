#!/usr/bin/env bash
# Checks that each Windows binary stands alone, with libcurl linked in: it
# imports nothing but Windows' own DLLs, a C run-time (check_crt.sh says
# which) and the host's om.dll, whether at start or delay-loaded (as
# om-host.exe loads om.dll), and exports none of libcurl's functions.
# Usage: check_imports.sh OBJDUMP READOBJ BINARY...   (READOBJ: LLVM's llvm-readobj,
# which lists the delay-loaded DLLs too)
set -euo pipefail
objdump=$1 readobj=$2
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }

# True for a DLL that every Windows has, or that the host brings.
provided() {
  case "${1,,}" in
    kernel32.dll | advapi32.dll | bcrypt.dll | crypt32.dll | normaliz.dll | \
      ws2_32.dll | secur32.dll | user32.dll | iphlpapi.dll | version.dll) return 0 ;;
    ucrtbase.dll | api-ms-win-crt-*.dll | msvcrt.dll) return 0 ;;
    om.dll) return 0 ;;
  esac
  return 1
}

for binary in "$@"; do
  dump=$("$objdump" -p "$binary")
  # The DLL each import table names: those loaded at start, then the
  # delay-loaded ones.
  imports=$("$readobj" --coff-imports "$binary")
  dlls=$(awk '/^Import \{/ { take = 1 } /^  Name: / && take { print $2; take = 0 }' <<<"$imports")
  delayed=$(awk '/^DelayImport \{/ { take = 1 } /^  Name: / && take { print $2; take = 0 }' <<<"$imports")
  for dll in $dlls $delayed; do
    provided "$dll" || fail "$(basename "$binary") needs $dll beside it; imports: $(echo $dlls $delayed)"
  done
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" \
    | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
  if grep -q '^curl_' <<<"$exports"; then
    fail "$(basename "$binary") exports libcurl: $(grep -m 3 '^curl_' <<<"$exports" | tr '\n' ' ')..."
  fi
  echo "$(basename "$binary"): $(echo $dlls)${delayed:+; delay-loaded: $(echo $delayed)}"
done
