#!/usr/bin/env bash
# A program that cannot start for want of om.dll says why, whatever
# WINEDEBUG says, run through the wine runner with every debug channel off,
# alone in a folder of its own:
# - om-host.exe, which loads om.dll itself from its own folder, first
#   thing: without om.dll there, or with a file there that is no DLL, it
#   prints one line of its own that names the file and says to keep om.dll
#   beside it, and ends with the status Windows gives a program whose DLL
#   is missing (STATUS_DLL_NOT_FOUND, 0xC0000135: wine's exit status is its
#   low byte, 53), as when om.dll was among its imports;
# - a program that imports om.dll (the test program), which wine's loader
#   does not start: the runner prints the loader's reason.
# Usage: wine_loader_test.sh WINE_RUN OM_HOST_EXE IMPORTING_EXE
set -uo pipefail
wine_run=$1 om_host=$2 importing=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# expect CASE PROGRAM OM_DLL LINES TEXT: PROGRAM in folder CASE, beside a
# file om.dll that holds OM_DLL ("-": none), ends with 53 and prints LINES
# lines on stderr ("any": one or more), one of them holding TEXT (in it,
# FOLDER stands for the folder's Windows name), and nothing on stdout.
expect() {
  local folder=$scratch/$1 program=$2 om_dll=$3 lines=$4 text=$5
  mkdir "$folder"
  cp "$program" "$folder/"
  [ "$om_dll" = - ] || printf '%s' "$om_dll" >"$folder/om.dll"
  WINEDEBUG=-all "$wine_run" "$folder/${program##*/}" --version \
    >"$folder.out" 2>"$folder.err" </dev/null
  local code=$? said
  said=$(tr -d '\r' <"$folder.err")
  [ "$code" -eq 53 ] || fail "$1: exit $code, not 53 (0xC0000135): $said"
  [ ! -s "$folder.out" ] || fail "$1: printed on stdout: $(cat "$folder.out")"
  [ "$lines" = any ] || [ "$(grep -c . <<<"$said")" -eq "$lines" ] \
    || fail "$1: not $lines line(s) on stderr: $said"
  grep -qF "${text//FOLDER/Z:${folder//\//\\}}" <<<"$said" || fail "$1: no \"$text\" in: $said"
  echo "ok: $1: exit $code, and said: $(grep -m1 -F "${text%%FOLDER*}" <<<"$said")"
}

expect no-om-dll "$om_host" - 1 \
  "om-host: FOLDER\\om.dll not found: keep om.dll beside om-host.exe, as om-host's zip ships it"
expect om-dll-no-dll "$om_host" "not a DLL" 1 \
  "om-host: FOLDER\\om.dll cannot be loaded ("
expect importer-alone "$importing" - any "Library om.dll (which is needed by"
