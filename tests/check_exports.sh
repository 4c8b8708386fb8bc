#!/usr/bin/env bash
# Checks that the module exports `geturl` and nothing else, and where it
# takes the host's operations from: on Windows the host's library (om.dll),
# on Linux the loading process, without linking a library for them.
# Usage: check_exports.sh MODULE [OBJDUMP]
set -euo pipefail
module=$1
objdump=${2:-}
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ -n "$objdump" ]; then
  # PE export table: the names follow the "[Ordinal/Name Pointer] Table" line.
  dump=$("$objdump" -p "$module")
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" \
    | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
  # The host's operations come from the host's library.
  grep -qx '[[:space:]]*DLL Name: om.dll' <<<"$dump" || fail "does not import from om.dll"
else
  exports=$(nm -D --defined-only "$module" | awk '{print $3}')
  needed=$(readelf -d "$module" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
  if grep -qx 'libom.so' <<<"$needed"; then fail "linked against the host library: $needed"; fi
  undefined=$(nm -D --undefined-only "$module" | awk '{print $2}')
  for op in OMstr_to_name OMget_name_str_val OMset_name_str_val \
            OMget_name_int_val OMset_name_int_val OMstatus_check; do
    grep -qx "$op" <<<"$undefined" || fail "$op is not left for the host"
  done
fi
[ "$exports" = geturl ] || fail "exports are: $(echo $exports)"
echo "exports: $exports"
