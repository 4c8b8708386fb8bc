#!/usr/bin/env bash
# Server faults and odd answers: for each URL, om-host's outcome must match
# what `curl -s -f -o FILE URL` does for the same URL: the same result code
# (libcurl's code in "status", curl's exit code) and the same file, or no
# file for both. Answers that curl stores but that are not the resource (a
# redirect, a 206, a 204 over a file) part from curl by design: the
# GoogleTest suite's AnswerTest holds those.
. "$(dirname "$0")/om_host_env.sh"
scripted="http://127.0.0.1:$SCRIPTED_PORT"
failures=0

check() { # check NAME URL [not-under-wine]
  local name=$1 url=$2 curl_code module_code json
  if [ -n "${3:-}" ] && [[ ${om_host[0]} == *wine* ]]; then
    echo "skipped: $name: $3"
    return
  fi
  curl -s -f -o "$scratch/curl" "$url"
  curl_code=$?
  json=$("${om_host[@]}" --json --quiet "URL=$url" "LocalFile=$scratch/module" </dev/null 2>/dev/null)
  module_code=$(python3 -c '
import json, re, sys
status = json.loads(sys.argv[1])["status"]
match = re.search(r"\(error: (-?\d+)\)$", status)
print(match.group(1) if match else (0 if status.startswith("Successful") else "?"))' "$json")
  local same_file=yes
  if [ -e "$scratch/curl" ] || [ -e "$scratch/module" ]; then
    cmp -s "$scratch/curl" "$scratch/module" || same_file=no
  fi
  if [ "$module_code" = "$curl_code" ] && [ $same_file = yes ]; then
    echo "ok: $name: code $curl_code"
  else
    echo "FAIL: $name: module $module_code, curl $curl_code, same file: $same_file ($json)"
    failures=$((failures + 1))
  fi
  rm -f "$scratch/curl" "$scratch/module"
}

check "connection reset mid-body" "$scripted/reset/100/1000" \
  "wine reports a reset after data as an orderly close (code 18)"
check "stall, then close mid-body" "$scripted/stall/100/1000/300"
check "announced length longer than the body" "$scripted/broken/100/1000"
check "announced length shorter than the body" "$scripted/broken/2000/1000"
check "no length announced" "$scripted/chunked/100000"
check "500 with a large body" "$scripted/status/500/100000"
check "404 with a large body" "$scripted/status/404/100000"
check "nginx: not found" "http://127.0.0.1:$HTTP_PORT/missing"
check "nginx: a file" "http://127.0.0.1:$HTTP_PORT/big.bin"
check "nginx: an empty file" "http://127.0.0.1:$HTTP_PORT/empty.bin"
check "refused" "http://127.0.0.1:1/"
[ $failures -eq 0 ]
