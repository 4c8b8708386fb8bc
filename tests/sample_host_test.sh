#!/usr/bin/env bash
# The sample host of examples/ against the module, as a host developer
# would run it: the module copied alone into a plug-in folder, the sample
# with its own om beside it. Its two calls (a download from nginx, an
# object without a URL) must print what docs/host-interface.md promises,
# line for line, and the file must hold the resource's bytes.
# Usage: sample_host_test.sh SAMPLE_HOST MODULE [EMULATOR...]
set -uo pipefail
sample=$1 module=$2
shift 2
. "$GETURL_SERVERS"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$scratch/plugins"
cp "$module" "$scratch/plugins/"
url=http://127.0.0.1:$HTTP_PORT/500.bin
"$@" "$sample" "$scratch/plugins" "$url" "$scratch/copy.bin" >"$scratch/out" 2>"$scratch/err" </dev/null
code=$?
[ "$code" -eq 0 ] || fail "sample_host exited with $code: $(cat "$scratch/out" "$scratch/err")"
expected="call 1: geturl returned 1
  URL        $url
  LocalFile  $scratch/copy.bin
  captured   1
  OutputFile $scratch/copy.bin
  status     Successfully downloaded 500 bytes
  progress   last 100%
call 2: geturl returned 0
  URL        (none)
  LocalFile  (none)
  captured   (none)
  OutputFile (none)
  status     (none)
  progress   none"
printed=$(tr -d '\r' <"$scratch/out")
[ "$printed" = "$expected" ] || fail "sample_host printed:
$printed
expected:
$expected"
cmp -s "$scratch/copy.bin" "$DOCROOT/500.bin" || fail "the downloaded file differs from 500.bin"
[ "$(ls -A "$scratch/plugins")" = "${module##*/}" ] || fail "the plug-in folder holds $(ls -A "$scratch/plugins")"
echo "sample_host: a download and an object without a URL, as documented"
