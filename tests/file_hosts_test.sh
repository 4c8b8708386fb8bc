#!/usr/bin/env bash
# file:// URLs that lead to a share or a device, end to end through
# om-host. Under wine, with wine's file trace on: each spelling is refused
# with code 9, names what it refused, leaves "LocalFile" as it was, and
# nothing opens its path (the module's checks and libcurl's reader alike:
# no file call in the trace names it); a host that GETURL_FILE_HOSTS lists
# is tried (its share is opened); file:///Z:/... and file://localhost/Z:/...
# still copy. On Linux, where no path is a share, libcurl itself refuses
# every spelling that names a host (code 3), and the rest are local paths.
# Environment: as om_host_test.sh (OM_HOST, GETURL_SERVERS).
. "$(dirname "$0")/om_host_env.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
under_wine() { [[ "${om_host[*]}" == *.exe* ]]; }
# run URL [HOSTS]: om-host with GETURL_FILE_HOSTS=HOSTS (unset without),
# wine's file calls traced into $scratch/trace; sets $code and $out.
run() {
  rm -f "$scratch/trace"
  if [ $# -gt 1 ]; then export GETURL_FILE_HOSTS=$2; else unset GETURL_FILE_HOSTS; fi
  WINEDEBUG=trace+file GETURL_WINE_LOG=$scratch/trace \
    "${om_host[@]}" --quiet "URL=$1" "LocalFile=$local" >"$scratch/out" 2>"$scratch/err" </dev/null
  code=$?
  out=$(tr -d '\r' <"$scratch/out")
  unset GETURL_FILE_HOSTS
}
status() { sed -n 's/^status: *//p' <<<"$out"; }
# opened WORD: true when a traced file call named a path holding WORD.
# (The calls are read whole: a grep -q at a pipe's end could stop its
# writer first, and pipefail would take that for no match.)
file_calls() { [ -s "$scratch/trace" ] && grep -i ':file:' "$scratch/trace"; }
opened() {
  local calls
  calls=$(file_calls) || return 1
  grep -qiF -- "$1" <<<"$calls"
}

local=$scratch/local.bin
old="old contents, which must survive"
# Each row: SAID|URL. SAID is what the status names (a host, or "device
# path"); on Linux, a row whose URL names a host is refused by libcurl.
# Every path holds the word "probe", which the trace must never show.
rows=(
  "host 127.0.0.2|file://127.0.0.2/share/probe.txt"
  "host 127.0.0.2|FILE://127.0.0.2/Share/Probe.txt"
  "host 127.0.0.2|file:////127.0.0.2/share/probe.txt"
  "host 127.0.0.2|file://///127.0.0.2/share/probe.txt"
  "host a@127.0.0.2|file://a@127.0.0.2/share/probe.txt"
  "host 127.0.0.2@SSL@443|file://127.0.0.2@SSL@443/share/probe.txt"
  "host fileserver.invalid|file://fileserver.invalid/share/probe.txt"
  "host FileServer.INVALID|File://FileServer.INVALID/share/probe.txt"
  "host 127.0.0.2|file:///%5C%5C127.0.0.2%5Cshare%5Cprobe.txt"
  "host 127.0.0.2|file:///%5c%5c127.0.0.2%5cshare%5cprobe.txt"
  "host 127.0.0.2|file:///%5C%5C%5C127.0.0.2%5Cshare%5Cprobe.txt"
  "host 127.0.0.2|file:///%2F%2F127.0.0.2/share/probe.txt"
  "host 127.0.0.2|file:///%2f%2f127.0.0.2/share/probe.txt"
  "host 127.0.0.2|file:///%5C%2f127.0.0.2/share/probe.txt"
  "host 127.0.0.2|file://localhost/%5C%5C127.0.0.2/share/probe.txt"
  "host 127.0.0.2|file://127.0.0.1//127.0.0.2/share/probe.txt"
  "host 127.0.0.2|file:///%5C%3F%5CUNC%5C127.0.0.2%5Cshare%5Cprobe.txt"
  "host 127.0.0.2|file:///%5c%3f%5cunc%5c127.0.0.2%5cshare%5cprobe.txt"
  "host 127.0.0.2|file:///%2F%3F/UNC/127.0.0.2/share/probe.txt"
  "host 127.0.0.2|file:///%3F%3F/UNC/127.0.0.2/share/probe.txt"
  "device path|file:///%5C.%5Cpipe%5Cprobe"
  "device path|file:///%5C%5C.%5Cpipe%5Cprobe"
  "device path|file:///%2F.%2Fpipe/probe"
  "device path|file:///%2f%2f.%2fpipe/probe"
  "device path|file:///%5C.%5CUNC%5C127.0.0.2%5Cshare%5Cprobe.txt"
  "device path|file:///%5C%5C%3F%5CUNC%5C127.0.0.2%5Cshare%5Cprobe.txt"
  "device path|file:///%5C%3F%5CGLOBALROOT%5CDevice%5CMup%5C127.0.0.2%5Cshare%5Cprobe.txt"
  "device path|file:///%5C%3F%5CVolume%7B0%7D%5Cprobe"
  "device path|file:///%3f%3f/pipe/probe"
)
for row in "${rows[@]}"; do
  said=${row%%|*} url=${row#*|}
  printf '%s' "$old" >"$local"
  run "$url"
  [ "$(cat "$local")" = "$old" ] || fail "$url: LocalFile changed"
  [ "$code" -eq 1 ] || fail "$url: exit $code; $out"
  if under_wine; then
    [[ $(status) == *"$said"*"(error: 9)" ]] || fail "$url: not refused naming '$said': $out"
    [[ $(status) == *"the local file was left as it was"* ]] || fail "$url: $out"
    if opened probe; then
      fail "$url: opened: $(file_calls | grep -iF probe)"
    fi
  elif [[ $url =~ ^[Ff][Ii][Ll][Ee]://[^/]*[^/]/ ]] && [[ ! $url =~ //(localhost|127\.0\.0\.1)/ ]]; then
    [[ $(status) == *"(error: 3)" ]] || fail "$url: libcurl did not refuse the host: $out"
  else
    [[ $(status) != *"(error: 9)" ]] || fail "$url: refused on Linux: $out"
  fi
done

if under_wine; then
  # The trace shows opens: a listed host's share is opened (and is not
  # there), in any case and among other names.
  for hosts in "127.0.0.2" "other, 127.0.0.2" "FILESERVER.invalid"; do
    url=file://127.0.0.2/share/probe.txt
    [[ $hosts == FILE* ]] && url=file://fileserver.invalid/share/probe.txt
    run "$url" "$hosts"
    [[ $(status) != *"(error: 9)" ]] || fail "$url with $hosts listed: refused: $out"
    opened probe || fail "$url with $hosts listed: no open of its share in the trace: $out"
  done
  # The WebDAV spelling is its own name: listing the host alone allows no other.
  run "file://127.0.0.2@SSL@443/share/probe.txt" "127.0.0.2"
  [[ $(status) == *"(error: 9)" ]] || fail "@SSL@443 allowed by its host's name: $out"
  opened probe && fail "@SSL@443: opened with only 127.0.0.2 listed"
  # A drive, written out or after localhost, still copies.
  printf 'the resource' >"$scratch/source.txt"
  for url in "file:///Z:$scratch/source.txt" "file://localhost/Z:$scratch/source.txt" \
             "file://LocalHost/Z%3A$scratch/source.txt"; do
    rm -f "$local"
    run "$url"
    [ "$code" -eq 0 ] || fail "$url: exit $code; $out"
    [ "$(cat "$local")" = "the resource" ] || fail "$url: not copied: $out"
  done
fi
exit 0
