#!/usr/bin/env bash
# A program that wine cannot start says why, whatever WINEDEBUG says: run
# through the wine runner with every debug channel off, om-host.exe alone in
# a folder without om.dll fails and names the DLL it lacks.
# Usage: wine_loader_test.sh WINE_RUN OM_HOST_EXE
set -uo pipefail
wine_run=$1 exe=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$exe" "$scratch/"
WINEDEBUG=-all "$wine_run" "$scratch/${exe##*/}" --version >"$scratch/out" 2>"$scratch/err" </dev/null
code=$?
[ "$code" -ne 0 ] || { echo "FAIL: started without its DLLs" >&2; exit 1; }
grep -q "om.dll.*not found" "$scratch/err" || { echo "FAIL: exit $code, and no reason: $(cat "$scratch/err")" >&2; exit 1; }
echo "ok: exit $code, and said: $(grep -m1 'not found' "$scratch/err")"
