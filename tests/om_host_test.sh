#!/usr/bin/env bash
# End-to-end tests of om-host against the test servers.
# Usage: om_host_test.sh CASE     (see the case_ functions below)
. "$(dirname "$0")/om_host_env.sh"
nginx="http://127.0.0.1:$HTTP_PORT"

fail() { echo "FAIL: $*" >&2; exit 1; }
# run ARGS...: runs om-host; sets $code, $out and $err.
run() {
  "${om_host[@]}" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  code=$?
  out=$(tr -d '\r' <"$scratch/out")
  err=$(tr -d '\r' <"$scratch/err")
}
expect_code() { [ "$code" -eq "$1" ] || fail "exit $code, not $1; out: $out; err: $err"; }
expect_out() { grep -qF -- "$1" <<<"$out" || fail "no '$1' in: $out; err: $err"; }
under_wine() { [[ "${om_host[*]}" == *.exe* ]]; }

case_success() {
  run "URL=$nginx/big.bin" "LocalFile=$scratch/big.bin"
  expect_code 0
  cmp -s "$scratch/big.bin" "$DOCROOT/big.bin" || fail "file differs"
  expect_out "status:     Successfully downloaded $(stat -c %s "$DOCROOT/big.bin") bytes"
  expect_out "captured:   1"
  [ -z "$err" ] || fail "stderr not a terminal, yet: $err"
}

case_bare_url_and_flags() {
  run --flags 0 --quiet "$nginx/500.bin" "LocalFile=$scratch/a" captured=4
  expect_code 0
  expect_out "captured:   5"
  cmp -s "$scratch/a" "$DOCROOT/500.bin" || fail "file differs"
  # An address with no scheme, '=' in its query: libcurl guesses http.
  run --quiet "${nginx#http://}/500.bin?a=b" "LocalFile=$scratch/b"
  expect_code 0
  cmp -s "$scratch/b" "$DOCROOT/500.bin" || fail "bare HOST:PORT/path: $err"
  if under_wine; then  # Windows' own way to ask for help
    run "/?"
    expect_code 0
    [[ $out == usage:* ]] || fail "/? printed: $out"
  fi
}

case_failure() {
  run "URL=$nginx/missing" "LocalFile=$scratch/x"
  expect_code 1
  expect_out "status:     The requested URL returned error: 404 (error: 22)"
  [ ! -e "$scratch/x" ] || fail "file created on failure"
  # Without LocalFile, stderr says where part of the body went, only when
  # some of it arrived, and names the generated file itself. (wine takes
  # TMP from its own settings: there only the case that makes no file.)
  TMP=$scratch run "URL=$nginx/missing"
  expect_code 1
  if grep -q "may hold" <<<"$err"; then fail "a hint, though nothing arrived: $err"; fi
  under_wine && return
  TMP=$scratch run "URL=http://127.0.0.1:$SCRIPTED_PORT/broken/100/1000"
  expect_code 1
  local partial
  partial=$(compgen -G "$scratch/QZ_*") || fail "no partial file in $scratch"
  grep -qxF "om-host: the download failed; $partial may hold what had arrived" <<<"$err" \
    || fail "not said: $err"
}

case_usage_errors() {
  # Each is refused with one line naming what is wrong, before anything is
  # downloaded or printed on stdout.
  local bad named
  for bad in Foo=1 captured=x captured=99999999999 noequals --bogus "--flags x" \
             --flags=x --json=1 --module --module= "URL=$nginx/empty.bin" "$nginx/empty.bin" \
             "LocalFile=$scratch/other"; do
    # shellcheck disable=SC2086
    run "URL=$nginx/500.bin" "LocalFile=$scratch/u" $bad
    expect_code 2
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "$bad: not one line: $err"
    [ -z "$out" ] || fail "$bad: something on stdout: $out"
    named=${bad%% *}
    named=${named%%=*}
    grep -qF -- "$named" <<<"$err" || fail "'$bad' not named: $err"
    [ ! -e "$scratch/u" ] || fail "$bad: something was downloaded"
  done
  run --json=1 "URL=$nginx/500.bin"
  grep -qF -- "--json takes no value" <<<"$err" || fail "--json=1: $err"
  # An unknown option inside a cluster is named by itself, not by the
  # argument before it.
  local cluster
  for cluster in -xq -xh; do
    run "URL=http:/bob:secret@127.0.0.1/" "$cluster"
    expect_code 2
    grep -qxF "om-host: unknown option: -x (see om-host --help)" <<<"$err" || fail "$cluster: $err"
  done
  run "LocalFile=$scratch/u"
  expect_code 2
  grep -qF "no URL" <<<"$err" || fail "no URL not said: $err"
  # An empty name names no file and an empty URL no address.
  run "URL=$nginx/500.bin" "LocalFile="
  expect_code 2
  grep -qF "LocalFile is empty" <<<"$err" || fail "empty LocalFile: $err"
  run "URL="
  expect_code 2
  grep -qF "URL is empty" <<<"$err" || fail "empty URL: $err"
  [ -z "$out" ] || fail "no URL, yet on stdout: $out"
  [ ! -e "$scratch/u" ] || fail "no URL, yet a file"
}

case_curl_habits() {
  # curl's options that a curl user types first, and a parameter named in
  # the wrong case: each is refused with one line saying what to type
  # here, before anything is downloaded or printed on stdout.
  local args said
  while IFS='|' read -r args said; do
    # shellcheck disable=SC2086
    run "URL=$nginx/500.bin" $args
    expect_code 2
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "$args: not one line: $err"
    grep -qF -- "$said" <<<"$err" || fail "$args: no '$said' in: $err"
    [ -z "$out" ] || fail "$args: something on stdout: $out"
    [ ! -e "$scratch/o.bin" ] || fail "$args: something was downloaded"
  done <<EOF
-o $scratch/o.bin|-o is curl's option; om-host's is LocalFile=$scratch/o.bin
--output=$scratch/o.bin|--output is curl's option; om-host's is LocalFile=$scratch/o.bin
-o|-o is curl's option; om-host's is LocalFile=FILE
-O|-O is curl's option; om-host's is LocalFile=NAME
--remote-name|--remote-name is curl's option; om-host's is LocalFile=NAME
-L|redirects are not followed, and the status names the target
--location|--location is curl's option; om-host has none: redirects are not followed
-k|certificates are always checked against the system's store
--insecure|--insecure is curl's option; om-host has none: certificates are always checked
-s|-s is curl's option; om-host's is --quiet
--silent|--silent is curl's option; om-host's is --quiet
-sL|-s is curl's option; om-host's is --quiet
localfile=$scratch/o.bin|unknown parameter: localfile=$scratch/o.bin; did you mean LocalFile?
LOCALFILE=$scratch/o.bin|did you mean LocalFile?
outputfile=x|did you mean OutputFile?
Captured=1|did you mean captured?
url=http://user:secret@127.0.0.1:1/|unknown parameter: url=http://user:***@127.0.0.1:1/; did you mean URL?
EOF
}

case_conventions() {
  local option
  for option in -h --help; do
    run "$option"
    expect_code 0
    expect_out "usage: om-host"
  done
  for option in -V --version; do
    run "$option"
    expect_code 0
    expect_out "om-host "
    expect_out "libcurl/"
  done
  # -V names the module om-host would load; on Windows with what its
  # version resource says of the libcurl inside.
  run --module "$MODULE" -V
  if under_wine; then
    grep -qE "^module .*geturl\.dll \([0-9.]+: libcurl .* linked in; .* C run-time\)$" <<<"$out" \
      || fail "-V: $out"
  else
    grep -qxF "module $MODULE (the system's libcurl, as above)" <<<"$out" || fail "-V: $out"
  fi
  # --option=value, and -- before the parameters.
  run --flags=0 --quiet "--module=$MODULE" -- "URL=$nginx/500.bin" "LocalFile=$scratch/c"
  expect_code 0
  cmp -s "$scratch/c" "$DOCROOT/500.bin" || fail "file differs"
}

case_module_not_loadable() {
  local module
  # The way out is named only to one who did not name the module.
  for module in "$scratch/none.so" "$OM_LIBRARY"; do  # missing; no geturl
    run --module "$module" "URL=$nginx/500.bin"
    expect_code 3
    grep -q "cannot load the module: $module: [^;]*[^.;]$" <<<"$err" || fail "no reason, or a hint: $err"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "not one line: $(cat -A "$scratch/err")"
    if grep -q '[[:space:]]$' <<<"$err"; then fail "trailing blanks: $(cat -A "$scratch/err")"; fi
    # -V too says that the module it names cannot be loaded, and describes
    # only om-host and its libcurl, not that module.
    run -V --module "$module"
    expect_code 3
    expect_out "om-host "
    expect_out "libcurl/"
    if grep -qF "module " <<<"$out"; then fail "-V described a module that did not load: $out"; fi
    grep -qF "cannot load the module: $module" <<<"$err" || fail "-V: $err"
  done
  # A file that is no module, under wine: the system's words, no insert
  # left in them and no doubled stop.
  if under_wine; then
    printf 'not a DLL' >"$scratch/fake.dll"
    run --module "$scratch/fake.dll" "URL=$nginx/500.bin"
    expect_code 3
    if grep -qE '%[0-9]|\.;|\.$' <<<"$err"; then fail "raw system text: $err"; fi
    grep -qF "fake.dll: " <<<"$err" || fail "file not named: $err"
  fi
}

case_module_folder_unknown() {
  # Where om-host cannot tell its own path (here: no /proc), it loads no
  # module by a bare name, which the system's library path would resolve.
  under_wine && exit 77
  unshare -m true 2>/dev/null || exit 77  # needs a mount namespace of its own
  local om_host=(unshare -m sh -c 'umount -l /proc && exec "$@"' sh "${om_host[@]}")
  run "URL=$nginx/500.bin" "LocalFile=$scratch/f"
  expect_code 3
  grep -qF "the module's folder is unknown" <<<"$err" || fail "not said: $err"
  grep -qF -- "--module" <<<"$err" || fail "--module not named: $err"
  [ ! -e "$scratch/f" ] || fail "yet a download"
}

case_json() {
  # Valid JSON in a fixed key order, and every name printed exactly. On
  # Linux a name may hold any byte: bytes that are not UTF-8 become U+FFFD.
  # Windows names are text: Cyrillic, CJK and accented letters reach the
  # module and the file system in UTF-8 (om-host.exe's code page) and are
  # printed as they are.
  local names=($'\xff\xfe-caf\xc3\xa9-"\\-\x01') shown=("\ufffd\ufffd-caf\u00e9-\"\\-\x01")
  if under_wine; then
    names=(Дим.bin 日本語.bin café.bin) shown=("\u0414\u0438\u043c.bin" "\u65e5\u672c\u8a9e.bin" "caf\u00e9.bin")
  fi
  local i
  for i in "${!names[@]}"; do
    run --json "URL=$nginx/500.bin" "LocalFile=$scratch/${names[$i]}" captured=2
    expect_code 0
    python3 - "$scratch/out" "$scratch/" "${shown[$i]}" <<'PY' || fail "${names[$i]}: bad JSON: $out"
import json, sys
o = json.loads(open(sys.argv[1], "rb").read().decode("utf-8"))
assert list(o) == ["URL", "LocalFile", "captured", "OutputFile", "status",
                   "result", "code", "progress"], list(o)
assert o["status"] == "Successfully downloaded 500 bytes", o
assert o["LocalFile"] == sys.argv[2] + sys.argv[3].encode().decode("unicode_escape"), o
assert o["captured"] == 3 and o["OutputFile"] == o["LocalFile"], o
assert o["result"] == 1 and o["code"] == 0 and o["progress"]["last"] == 100, o
assert o["progress"]["reports"] >= 1, o
PY
    cmp -s "$scratch/${names[$i]}" "$DOCROOT/500.bin" || fail "${names[$i]}: file differs"
  done
  # "code" is libcurl's result, as "status" ends with it; null without a call.
  local url want
  for url in "$nginx/missing|22" "http://127.0.0.1:1/|7" "$nginx/folder|22"; do
    want=${url#*|} url=${url%|*}
    run --json "URL=$url" "LocalFile=$scratch/none"
    python3 -c 'import json, sys; o = json.loads(sys.argv[1]); assert o["code"] == int(sys.argv[2]) and o["result"] == 1, o' \
      "$out" "$want" || fail "$url: code not $want: $out"
  done
}

case_idn_host() {
  # An international host name reaches the network as its ASCII form. The
  # scripted server, as the proxy, answers with the host name it was asked
  # for, so nothing is looked up outside this machine.
  LC_ALL=C.UTF-8 http_proxy=http://127.0.0.1:$SCRIPTED_PORT run --quiet \
    "URL=http://bücher.invalid/" "LocalFile=$scratch/idn"
  expect_code 0
  [ "$(cat "$scratch/idn")" = xn--bcher-kva.invalid ] || fail "asked for: $(cat "$scratch/idn")"
  expect_out "URL:        http://bücher.invalid/"
}

case_password_masked() {
  # Every form of URL that libcurl takes credentials from, and one it
  # cannot parse: the password shows nowhere, in either output or in a
  # usage error, and file paths are printed as they are.
  local host="127.0.0.1:$HTTP_PORT" url flag shown
  local path_like="$scratch/odd://u:p@name"
  while IFS='|' read -r url shown; do
    for flag in --quiet --json; do
      run "$flag" "URL=$url" "LocalFile=$path_like"
      if grep -q secret <<<"$out$err"; then fail "$url: password shown: $out $err"; fi
      grep -qF -- "$shown" <<<"$out" || fail "$url: no '$shown' in: $out"
      grep -qF -- "$path_like" <<<"$out" || fail "$url: path rewritten: $out"
    done
    run "URL=$url" "Link=$url"  # a usage error names it
    expect_code 2
    if grep -q secret <<<"$err"; then fail "$url: password in usage error: $err"; fi
    run "URL=http://127.0.0.1:1/" "$url"  # given twice, or not NAME=VALUE
    expect_code 2
    if grep -q secret <<<"$err"; then fail "$url: password in usage error: $err"; fi
  done < <(grep -v '^#' "$(dirname "$0")/password_forms.txt" | sed "s/HOST/$host/g")
  # curl's options for credentials are unknown here, and their values are
  # not shown: the option alone is named.
  local given
  for given in --user=bob:secret --proxy-user=bob:secret "--bogus=http://bob:secret@$host/"; do
    run "URL=http://127.0.0.1:1/" "$given"
    expect_code 2
    if grep -q secret <<<"$err"; then fail "$given: password in usage error: $err"; fi
    grep -qF -- "unknown option: ${given%%=*} " <<<"$err" || fail "$given: not named: $err"
  done
  # A password that is one letter is masked in the URL only: libcurl's own
  # words stay readable.
  run --quiet "URL=http://user:e@127.0.0.1:1/"
  expect_out "URL:        http://user:***@127.0.0.1:1/"
  expect_out "status:     Failed to connect to 127.0.0.1 port 1 "
  expect_out "(error: 7)"
}

# has_control TEXT: true when TEXT holds a byte 0x01-0x1F or 0x7F.
has_control() { local LC_ALL=C; [[ $1 == *[[:cntrl:]]* ]]; }

case_no_secret_or_control_byte() {
  # A proxy variable's password, in each shape libcurl refuses to use,
  # shows nowhere; a server's bytes that libcurl quotes (an RTSP CSeq with a
  # terminal's escape in it) and a local path with control characters reach
  # the terminal with no control character: the first as %XX from the
  # module, the path as \xHH from om-host (in JSON, as JSON escapes).
  local proxy flag raw
  for proxy in 'http://user:s3cret@127.0.0.1:99999' 'socks9://user:s3cret@127.0.0.1:9' \
               'http://user:s3 cret@127.0.0.1:9' 'user:s3cret@[::1'; do
    for flag in --quiet --json; do
      http_proxy=$proxy run "$flag" "URL=http://127.0.0.1:1/" "LocalFile=$scratch/p"
      expect_code 1
      if grep -q cret <<<"$out$err"; then fail "$proxy: password shown: $out $err"; fi
    done
  done
  expect_out "***@[::1'"  # libcurl 8 (the Windows DLL's) says why after it
  expect_out "(error: 5)"
  under_wine && return  # the Windows libcurl has no RTSP, a name no control character
  local odd=$scratch/$'\e]0;x\a'
  for flag in --quiet --json; do
    run "$flag" "URL=rtsp://127.0.0.1:$SCRIPTED_PORT/" "LocalFile=$odd"
    expect_code 1
    raw=$(tr -d '\n' <"$scratch/out")
    if has_control "$raw"; then fail "a control character printed: $out"; fi
  done
  expect_out '"status":"Unable to read the CSeq header: [CSeq: %FF%FE%1B]0;owned%07%0D%0A] (error: 85)"'
  run --quiet "URL=$nginx/missing" "LocalFile=$odd"
  expect_out "LocalFile:  $scratch/\\x1B]0;x\\x07"
}

case_messages_printable() {
  # A message that holds text from outside (an argument, a path, the
  # system's words about it) shows its control characters as \xHH, as the
  # outcome on stdout does: the terminal obeys none of them. (Windows names
  # hold no control character: there no file is made by such a name.)
  local odd=$'\e]0;x\a' shown='\x1B]0;x\x07'
  said_plainly() { # said_plainly TEXT WANTED: TEXT holds WANTED, and no control character
    if has_control "$1"; then fail "a control character in: $(cat -v <<<"$1")"; fi
    grep -qF -- "$2" <<<"$1" || fail "no '$2' in: $1"
  }
  run "URL=$nginx/500.bin" "Foo=$odd"
  expect_code 2
  said_plainly "$err" "om-host: unknown parameter: Foo=$shown (see om-host --help)"
  run --module "$scratch/$odd.so" "URL=$nginx/500.bin"
  expect_code 3
  said_plainly "$err" "om-host: cannot load the module: $scratch/$shown.so: "
  under_wine && return
  interrupt_at 1 "http://127.0.0.1:$SCRIPTED_PORT/stall/204800/1048576/8000" "$scratch/$odd"
  said_plainly "$said" "om-host: download interrupted; $scratch/$shown holds the "
}

# on_terminal COMMAND: runs a shell command under a pseudo-terminal; sets
# $screen to what was written there and $tty_code to the command's exit
# status. wine's console adds cursor codes and draws a blank as "erase
# line, move right": both are undone.
on_terminal() {
  script -qec "$1" /dev/null </dev/null >"$scratch/tty" 2>&1
  tty_code=$?
  screen=$(sed -e 's/\x1b\[?25[lh]//g' -e 's/\x1b\[K\x1b\[1C/ /g' -e 's/\x1b\[K//g' "$scratch/tty")
}
om_host_line() { printf '%q ' "${om_host[@]}" "$@"; }

# ctrl_c_on_terminal READY COLUMNS ARGS...: runs om-host with ARGS under a
# pseudo-terminal COLUMNS wide, and types Ctrl-C there once the shell
# command READY has returned. What was written to the terminal goes to
# $scratch/tty; sets $tty_code to om-host's exit status (128 + N: ended by
# signal N). om-host replaces the shell that script starts: a typed Ctrl-C
# sends SIGINT to the terminal's whole foreground group, and a
# non-interactive dash (/bin/sh, where SHELL is unset) dies of it at once,
# before it could say how om-host ended.
ctrl_c_on_terminal() {
  local ready=$1 cols=$2
  shift 2
  { eval "$ready"; printf '\003'; } |
    timeout 90 script -qec "stty cols $cols; exec $(om_host_line "$@")" /dev/null >"$scratch/tty" 2>&1
  tty_code=$?
}

case_progress_bar() {
  # The bar shows the module's percentages as they are, in order, reaches
  # 100 and is cleared before the outcome is printed; with no size
  # announced it says so. (/slow's pieces make 0, 25, 75, 99 and 100; ones
  # that reach the socket together are read together, and a report that
  # comes within a tenth of a second of a redraw waits for the next one, so
  # not every step need be drawn.)
  on_terminal "$(om_host_line "URL=http://127.0.0.1:$SCRIPTED_PORT/slow" "LocalFile=$scratch/s")"
  local drawn
  drawn=$(grep -oE $'\rgeturl +[0-9]+%' <<<"$screen" | tr -dc '0-9%\n' | tr -d % | uniq | paste -sd ' ')
  [[ "$drawn" =~ ^(0 )?(25 )?(75 )?(99 )?100$ ]] \
    || fail "drawn: '$drawn', not steps of 0 25 75 99 100 (exit $tty_code): $(cat -v <<<"$screen")"
  grep -qE '100% \[#{4,30}\]' <<<"$screen" || fail "no 100%: $(cat -v <<<"$screen")"
  grep -qE $'\r +\rURL:' <<<"$screen" || fail "bar not cleared: $(cat -v <<<"$screen")"
  # The file is in sight: the bytes, the time and what is left, with a
  # rate or not yet: the rate is drawn once the file has grown for half a
  # second since the bar started, which a slow start (under wine, say)
  # reaches sooner in this body than a quick one.
  grep -qE $'\rgeturl +[0-9]+% \\[[#.]+\\]  0:0[0-9] +[1-9][0-9]* B( +[0-9.]+ (B|KiB)/s)? +0:0[0-9] left' <<<"$screen" \
    || fail "no bytes and time left: $(cat -v <<<"$screen")"
  # The time left is rounded up: 99 % after most of a second is not "0:00".
  if grep -qF '0:00 left' <<<"$screen"; then fail "0:00 left while bytes remain: $(cat -v <<<"$screen")"; fi
  # The file lags what the module received, but the last line before the
  # bar is cleared shows the finished download: all 200 bytes, at 100 %.
  local last
  last=$(tr '\r' '\n' <<<"${screen%%URL:*}" | grep -a '^geturl' | tail -n 1)
  [[ "$last" =~ ^geturl\ 100%\ \[#+\]\ +[0-9]+:[0-9]{2}\ +200\ B( |$) ]] \
    || fail "last line '$last', not 100 % and 200 B: $(cat -v <<<"$screen")"
  # One layout throughout: the time starts, and the bytes and the rate
  # end, in the same column on every line drawn.
  python3 - "$scratch/tty" <<'PY' || fail "fields moved: $(cat -v <<<"$screen")"
import re, sys
lines = [l for l in open(sys.argv[1], encoding="utf-8", errors="replace", newline="").read().split("\r")
         if l.startswith("geturl")]
places = {"time": set(), "bytes": set(), "rate": set()}
for line in lines:
    for name, pattern, end in (("time", r"\]  \d+:\d\d", False),
                               ("bytes", r"\d[\d.]* (B|KiB|MiB)(?!/s)", True),
                               ("rate", r"B/s", True)):
        m = re.search(pattern, line)
        if m:
            places[name].add(m.end() if end else m.start())
assert all(len(p) <= 1 for p in places.values()), places
PY
  # No size announced, and the module reports nothing: om-host's own look
  # at the file moves the line, the bytes, the rate and the time, every
  # second. (The module puts what arrived into the file once a second.)
  # Before the first byte the bar says that no reply has come yet. Pieces
  # 0.9 s apart are a live link: never called stalled.
  local trickle="http://127.0.0.1:$SCRIPTED_PORT/trickle/1200000/300000/900"
  on_terminal "$(om_host_line "URL=$trickle" "LocalFile=$scratch/c")"
  grep -qF 'geturl   ?% [' <<<"$screen" && grep -qF 'size unknown' <<<"$screen" \
    || fail "unknown size not said (exit $tty_code): $(cat -v <<<"$screen")"
  local second
  for second in 1 2; do
    grep -qE "size unknown\.*\]  0:0$second +[1-9][0-9.]* KiB +[1-9][0-9.]* KiB/s" <<<"$screen" \
      || fail "no bytes at second $second: $(cat -v <<<"$screen")"
  done
  local lines
  lines=$(tr '\r' '\n' <<<"$screen")
  [[ "$(grep -a -m 1 '^geturl' <<<"$lines")" == *'[.no reply yet.]'* ]] \
    || fail "the first frame does not say no reply came: $(cat -v <<<"$screen")"
  if grep -aE '[0-9] (B|KiB|MiB)' <<<"$lines" | grep -cF 'no reply yet' >/dev/null; then
    fail "no reply said with bytes in the file: $(cat -v <<<"$screen")"
  fi
  if grep -qF stalled <<<"$screen"; then fail "a live link called stalled: $(cat -v <<<"$screen")"; fi
  # The rate is the current one, over the last few seconds: nginx sends
  # the first 2 MiB of throttled.bin at once and the last 800 KiB at 100
  # KiB/s. In the sixth and seventh seconds, with the burst more than three
  # seconds back, each rate shown is well below what the line's bytes make
  # over the whole time (what a rate counted from the start would show).
  on_terminal "$(om_host_line "URL=$nginx/throttled.bin" "LocalFile=$scratch/r")"
  local frames
  frames=$(tr '\r' '\n' <<<"$screen" | grep -aE '\]  0:0[56] +[0-9.]+ MiB +[0-9.]+ KiB/s') \
    || fail "no rate in the sixth second: $(cat -v <<<"$screen")"
  awk '
    { for (i = 1; i < NF && $i !~ /^0:0[0-9]$/; i++) {}  # the time, the bytes in MiB, the rate in KiB/s
      c = substr($i, 3) + 0; b = $(i + 1) * 1024; r = $(i + 3)
      if (!(r > 0 && r < 0.5 * b / c)) { print "rate off: " $0; bad = 1 } }
    END { exit bad }' <<<"$frames" || fail "not the current rate: $(cat -v <<<"$screen")"
  # Nor is a pause of 2 s, shorter than a stall, called one.
  on_terminal "$(om_host_line "URL=http://127.0.0.1:$SCRIPTED_PORT/trickle/204800/20480/100/1000/2000" "LocalFile=$scratch/p")"
  if grep -qF stalled <<<"$screen"; then fail "a pause of 2 s called a stall: $(cat -v <<<"$screen")"; fi
}

case_bar_names_stall() {
  # A server that sends 1,040,000 of the 2,000,000 bytes it announced, and
  # then nothing for 7 s: once the file has not grown for 3 s (the module
  # puts what arrived into it within a second and a half), the bar says
  # "stalled" and for how long, in place of the rate and the time left, at
  # most 5 s into the download, and the stall's clock runs on. The bytes
  # read 1.0 MiB (1015.6 KiB, in the next unit up). At 40 columns the
  # bytes and the stall are what is kept (wine's console keeps a width of
  # its own: there 80 only).
  local cols widths=(80 40) frames
  if under_wine; then widths=(80); fi
  for cols in "${widths[@]}"; do
    on_terminal "stty cols $cols; $(om_host_line "URL=http://127.0.0.1:$SCRIPTED_PORT/stall/1040000/2000000/7000" "LocalFile=$scratch/h")"
    frames=$(tr '\r' '\n' <<<"${screen%%URL:*}" | grep -a '^geturl' | sed 's/ *$//' | grep -a stalled) \
      || fail "$cols columns: no stall named: $(cat -v <<<"$screen")"
    if grep -avE '^geturl  52% .*  1\.0 MiB +stalled 0:0[3-7]$' <<<"$frames"; then
      fail "$cols columns: a stalled frame not of 1.0 MiB, a stall of 3 s or more, and nothing after: $(cat -v <<<"$screen")"
    fi
    [ "$(grep -oE 'stalled 0:0[0-9]' <<<"$frames" | sort -u | wc -l)" -ge 2 ] \
      || fail "$cols columns: the stall's clock stood still: $(cat -v <<<"$screen")"
    if [ "$cols" = 80 ]; then
      [[ ${frames%%$'\n'*} =~ ^geturl\ \ 52%\ \[[#.]+\]\ \ 0:0[0-5]\  ]] \
        || fail "stall named late: $(cat -v <<<"$screen")"
    fi
  done
}

# widest_line TEXT: the longest piece between carriage returns and newlines.
widest_line() { tr '\r' '\n' <<<"$1" | awk '{ if (length > w) w = length } END { print w + 0 }'; }

case_bar_fits_terminal() {
  # On narrow terminals every redraw stays within the width - 1, and a
  # width change during the download is followed.
  under_wine && exit 77  # wine's console has a width of its own
  local cols bar wide narrow
  for cols in 40 20 8; do
    on_terminal "stty cols $cols; $(om_host_line "URL=http://127.0.0.1:$SCRIPTED_PORT/slow" "LocalFile=$scratch/n")"
    bar=${screen%%URL:*}
    wide=$(widest_line "$bar")
    [ "$wide" -le $((cols - 1)) ] || fail "$cols columns: a line of $wide: $(cat -v <<<"$bar")"
    grep -qF "geturl 100%" <<<"$bar" || [ "$cols" -lt 12 ] || fail "$cols columns: no 100%: $(cat -v <<<"$bar")"
  done
  on_terminal "stty cols 60; $(om_host_line "URL=http://127.0.0.1:$SCRIPTED_PORT/slow" "LocalFile=$scratch/w") & sleep 0.7; stty cols 25; wait"
  narrow=$(tr '\r' '\n' <<<"$screen" | grep -a 'geturl 100%' | tail -n 1)
  [ -n "$narrow" ] && [ "${#narrow}" -le 24 ] || fail "width change not followed: $(cat -v <<<"$screen")"
}

case_interrupt() {
  # An interrupt puts every byte that had arrived into the file, clears the
  # bar, says what the file holds, and ends om-host by that very signal, so
  # that a shell loop around it stops.
  local stall="http://127.0.0.1:$SCRIPTED_PORT/stall/204800/1048576/8000"
  # Under wine a typed Ctrl-C is a console event (Ctrl-C at a terminal is
  # below); a signal sent to wine is not one.
  under_wine || interrupted_by_signals "$stall"
  interrupted_while_writing
  # In a terminal, the bar is cleared; a typed Ctrl-C's "^C" too, and at
  # 40 columns neither wraps nor leaves anything behind. What the terminal
  # shows is worked out from what was written to it (wine's console writes
  # escapes of its own). wine takes a few seconds to start.
  # Without a bar under wine, the "^C" the terminal echoes is outside
  # wine's console, which draws from a screen of its own: nothing written
  # through it can reach those two columns. There the bar is tried alone.
  local quiet quiets=(--quiet --json "") cols wait=1.5
  if under_wine; then wait=5 quiets=(""); fi
  for cols in 80 40; do
    for quiet in "${quiets[@]}"; do
      ctrl_c_on_terminal "sleep $wait" "$cols" $quiet "URL=$stall" "LocalFile=$scratch/t"
      python3 - "$scratch/tty" "$cols" <<'PY' || fail "after Ctrl-C at $cols columns ($quiet): $(cat -v "$scratch/tty")"
import re, sys
cols = int(sys.argv[2])
lines, row, col = [[]], 0, 0
text = open(sys.argv[1], encoding="utf-8", errors="replace", newline="").read()
for token in re.findall(r"\x1b\[[?0-9;]*[A-Za-z]|.", text, re.S):
    line = lines[row]
    if token == "\r": col = 0
    elif token == "\n":
        row += 1; col = 0
        if row == len(lines): lines.append([])
    elif token.startswith("\x1b["):
        if token.endswith("K"): del line[col:]          # erase to the line's end
        elif token.endswith("C"): col += int(token[2:-1] or 1)
    else:
        if col == cols:  # the terminal wraps
            row += 1; col = 0
            if row == len(lines): lines.append([])
            line = lines[row]
        line.extend(" " * (col + 1 - len(line)))
        line[col] = token; col += 1
shown = ["".join(line).rstrip() for line in lines]
said = [line for line in shown if "download interrupted" in line]
assert said and not any("^C" in line or re.search(r"geturl +[0-9?]+%", line) for line in shown), shown
PY
      [ "$(wc -c <"$scratch/t")" -eq 204800 ] || fail "Ctrl-C ($quiet): $(wc -c <"$scratch/t") bytes kept"
      [ "$tty_code" -eq 130 ] || fail "Ctrl-C ($quiet): exit $tty_code, not 130"
    done
  done
}

# interrupt_at BYTES URL FILE: om-host downloads URL into FILE and is
# interrupted once FILE holds BYTES (on Linux by SIGTERM, under wine by a
# Ctrl-C typed at its terminal); sets $said to the line it then printed.
interrupt_at() {
  local bytes=$1 url=$2 file=$3
  grown_to() { # grown_to FILE BYTES: waits, up to 30 s, until FILE holds BYTES
    local tries
    for tries in $(seq 600); do
      [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ] && return 0
      sleep 0.05
    done
    return 1
  }
  if under_wine; then
    ctrl_c_on_terminal "grown_to $(printf %q "$file") $bytes" 250 "URL=$url" "LocalFile=$file"
    said=$(sed -e 's/\x1b\[[?0-9;]*[A-Za-z]//g' "$scratch/tty" | tr '\r' '\n' | grep -a 'download interrupted')
  else
    "${om_host[@]}" "URL=$url" "LocalFile=$file" >/dev/null 2>"$scratch/err" </dev/null &
    local pid=$!
    grown_to "$file" "$bytes" || fail "$url: $file never held $bytes bytes: $(cat "$scratch/err")"
    kill -TERM "$pid"
    wait "$pid"
    [ $? -eq 143 ] || fail "$url: not ended by SIGTERM: $(cat "$scratch/err")"
    said=$(grep 'download interrupted' "$scratch/err")
  fi
}

interrupted_while_writing() {
  # Interrupted while the module writes fast, om-host counts no fewer bytes
  # than the file holds once it has ended. A body of announced size is
  # reported on at every progress call: the download is held still in a
  # report and the count is exact (before, nginx's body at about 1 GB/s
  # was undercounted in 2 runs of 12). A body of no announced size is
  # never reported on, so the module may still write after the look: the
  # line says "at least". (The 4 GiB sources are sparse.)
  truncate -s 4G "$scratch/huge"
  # (A global: the trap runs after this function's locals are gone.)
  served=$DOCROOT/interrupted-$$.bin
  truncate -s 4G "$served"
  trap 'rm -rf "$scratch" "$served"' EXIT
  local case url form size count
  for case in "file://$scratch/huge|exact" "$nginx/${served##*/}|exact" \
              "http://127.0.0.1:$SCRIPTED_PORT/chunked/4000000000|at least"; do
    url=${case%|*} form=${case#*|}
    rm -f "$scratch/copy"
    interrupt_at $((32 << 20)) "$url" "$scratch/copy"
    size=$(stat -c %s "$scratch/copy") || fail "$url: no file"
    [ "$size" -lt 4000000000 ] || fail "$url: the download ended before the interrupt"
    if [ "$form" = exact ]; then
      [[ "$said" =~ "holds the "([0-9]+)" bytes that had arrived"$ ]] || fail "$url: not exact: $said"
      count=${BASH_REMATCH[1]}
      [ "$count" -eq "$size" ] || fail "$url: said $count bytes, the file holds $size: $said"
    else
      [[ "$said" =~ "holds at least "([0-9]+)" bytes of what had arrived"$ ]] || fail "$url: $said"
      count=${BASH_REMATCH[1]}
      [ "$count" -le "$size" ] || fail "$url: said at least $count bytes, the file holds $size: $said"
    fi
  done
  rm -f "$scratch/huge" "$scratch/copy" "$served"
}

# interrupted SIGNAL URL [NAME=VALUE...]: om-host started with the signals
# at their defaults, as from a terminal, sent SIGNAL 2 s in; prints how it
# ended, and its stderr goes to $scratch/err.
interrupted() {
  python3 - "$@" "${om_host[@]}" <<'PY' 2>"$scratch/err"
import signal, socket, subprocess, sys, time
number, url = getattr(signal, sys.argv[1]), sys.argv[2]
params = [a for a in sys.argv[3:] if "=" in a]   # NAME=VALUE
program = [a for a in sys.argv[3:] if "=" not in a]
silent = None
if url == "silent":  # a server that takes the connection and never answers
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen()
    url = "http://127.0.0.1:%d/" % silent.getsockname()[1]
child = subprocess.Popen(program + ["URL=" + url] + params, stdout=subprocess.DEVNULL,
                         restore_signals=True)
time.sleep(2)
child.send_signal(number)
code = child.wait(timeout=10)
print("signal" if code == -number else "exit %d" % code)
PY
}

interrupted_by_signals() {
  local stall=$1
  local how
  for how in SIGINT SIGTERM SIGHUP; do
    rm -f "$scratch/part"
    [ "$(interrupted "$how" "$stall" "LocalFile=$scratch/part")" = signal ] \
      || fail "$how: not ended by it: $(cat "$scratch/err")"
    [ "$(wc -c <"$scratch/part")" -eq 204800 ] || fail "$how: $(wc -c <"$scratch/part") bytes kept, not 204800"
    grep -qFx "om-host: download interrupted; $scratch/part holds the 204800 bytes that had arrived" \
      "$scratch/err" || fail "$how: $(cat "$scratch/err")"
  done
  # No LocalFile: the generated name, in the scratch folder, is named.
  [ "$(TMP=$scratch interrupted SIGTERM "$stall")" = signal ] || fail "generated: $(cat "$scratch/err")"
  local made
  made=$(compgen -G "$scratch/QZ_*") || fail "no partial file in $scratch"
  grep -qFx "om-host: download interrupted; $made holds the 204800 bytes that had arrived" \
    "$scratch/err" || fail "generated: $(cat "$scratch/err")"
  rm -f "$made"
  # Nothing arrived: no file is named as holding part of it.
  rm -f "$scratch/none"
  interrupted SIGINT silent "LocalFile=$scratch/none" >/dev/null
  grep -qFx "om-host: download interrupted; nothing had arrived, and no file was made" \
    "$scratch/err" || fail "silent server: $(cat "$scratch/err")"
  [ ! -e "$scratch/none" ] || fail "silent server: a file was made"
  printf 'kept' >"$scratch/kept"
  interrupted SIGINT silent "LocalFile=$scratch/kept" >/dev/null
  grep -qFx "om-host: download interrupted; nothing had arrived, and $scratch/kept was left as it was" \
    "$scratch/err" || fail "silent server, a file there: $(cat "$scratch/err")"
  [ "$(cat "$scratch/kept")" = kept ] || fail "the file there was changed"
  # A device or a FIFO keeps no count of what went in (/dev/null's size
  # stays 0): the line says only where it went.
  mkfifo "$scratch/drained"
  cat "$scratch/drained" >/dev/null &
  local reader=$! target
  for target in /dev/null "$scratch/drained"; do
    [ "$(interrupted SIGTERM "$stall" "LocalFile=$target")" = signal ] \
      || { kill "$reader"; fail "$target: not ended by SIGTERM: $(cat "$scratch/err")"; }
    grep -qFx "om-host: download interrupted; what had arrived went into $target" "$scratch/err" \
      || { kill "$reader"; fail "$target: $(cat "$scratch/err")"; }
  done
  wait "$reader"  # it read to the end: om-host, the writer, has ended
}

case_interrupt_blocked_writer() {
  # LocalFile is a FIFO whose reader has stopped reading: once the pipe is
  # full the module's write blocks, holding its stream's lock, and no
  # progress report comes. An interrupt still ends om-host, by its signal,
  # and says that only part of what had arrived went in; a second signal
  # while the first is handled ends it at once, by that second signal
  # (SIGINT and SIGTERM sent together: the first taken is SIGINT, the lower
  # number). Before, every signal waited behind the blocked write, and
  # only SIGKILL ended om-host.
  truncate -s 1G "$scratch/source"
  mkfifo "$scratch/fifo"
  if under_wine; then
    # A Ctrl-C typed at its terminal (a signal sent to wine is no console
    # event), once the pipe is full. (wine cannot look at a FIFO's
    # attributes: the line is not what Windows would say of a pipe.) A
    # second Ctrl-C is not tried: typed 0.7 s after the first, wine still
    # let the first one's handler finish and print its line.
    exec 3<>"$scratch/fifo"  # open, and never read
    pipe_full() {
      python3 -c '
import array, fcntl, sys, termios, time
queued = array.array("i", [0])
for _ in range(600):
    fcntl.ioctl(3, termios.FIONREAD, queued)
    if queued[0] >= fcntl.fcntl(3, fcntl.F_GETPIPE_SZ):
        sys.exit(0)
    time.sleep(0.05)
sys.exit("the pipe never filled")' || printf 'not full\n' >"$scratch/late"
    }
    ctrl_c_on_terminal pipe_full 80 "URL=file://$scratch/source" "LocalFile=$scratch/fifo"
    exec 3<&-
    [ ! -e "$scratch/late" ] || fail "the pipe never filled: $(cat -v "$scratch/tty")"
    [ "$tty_code" = 130 ] || fail "not ended by Ctrl-C (exit $tty_code): $(cat -v "$scratch/tty")"
    # A device named as Windows names it: no count, only where it went.
    # (wine takes a few seconds to start; the stall lasts eight.)
    ctrl_c_on_terminal "sleep 5" 80 "URL=http://127.0.0.1:$SCRIPTED_PORT/stall/204800/1048576/8000" LocalFile=NUL
    grep -qaFx "om-host: download interrupted; what had arrived went into NUL" \
      <(sed -e 's/\x1b\[[?0-9;]*[A-Za-z]//g' "$scratch/tty" | tr '\r' '\n') || fail "NUL: $(cat -v "$scratch/tty")"
    return
  fi
  python3 - "$scratch" "${om_host[@]}" <<'PY' || fail "a blocked writer"
import fcntl, os, signal, subprocess, sys, termios, time, array
scratch, program = sys.argv[1], sys.argv[2:]
fifo = os.path.join(scratch, "fifo")
failures = []
for sent, line in ((["SIGTERM"], "om-host: download interrupted; part of what had arrived went "
                                 "into %s; the rest was still being written to it\n" % fifo),
                   (["SIGINT", "SIGTERM"], None)):
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # open, and never read
    child = subprocess.Popen(program + ["URL=file://%s/source" % scratch, "LocalFile=" + fifo],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, restore_signals=True)
    full, queued = fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ), array.array("i", [0])
    for _ in range(600):  # up to 30 s
        fcntl.ioctl(reader, termios.FIONREAD, queued)
        if queued[0] >= full or child.poll() is not None:
            break
        time.sleep(0.05)
    for name in sent:
        child.send_signal(getattr(signal, name))
    try:
        code = child.wait(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        code = "still running"
    said = child.stderr.read().decode()
    os.close(reader)
    if queued[0] < full:
        failures.append("%s: the pipe never filled (%d of %d bytes): %s" % (sent, queued[0], full, said))
    elif code != -signal.SIGTERM:
        failures.append("%s: not ended by SIGTERM: %s; %s" % (sent, code, said))
    elif line and said != line:
        failures.append("%s: said %r" % (sent, said))
if failures:
    sys.exit("\n".join(failures))
PY
}

case_body_on_stdout() {
  # A body sent to standard output goes there alone, and the object is
  # printed on standard error: LocalFile=/dev/stdout (Linux), or the file
  # stdout was sent to, named. (Under wine stderr passes through a filter
  # of wine_run.sh: only the second.)
  local target flag
  local targets=("$scratch/same.bin") flags=("" --json)
  under_wine || targets+=(/dev/stdout)
  for target in "${targets[@]}"; do
    for flag in "${flags[@]}"; do
      rm -f "$scratch/same.bin"
      # shellcheck disable=SC2086
      "${om_host[@]}" $flag "URL=$nginx/big.bin" "LocalFile=$target" >"$scratch/same.bin" 2>"$scratch/err" </dev/null
      code=$?
      expect_code 0
      cmp -s "$scratch/same.bin" "$DOCROOT/big.bin" \
        || fail "$target $flag: not the body alone: $(head -c 300 "$scratch/same.bin" | cat -v)"
      grep -qF "Successfully downloaded $(stat -c %s "$DOCROOT/big.bin") bytes" "$scratch/err" \
        || fail "$target $flag: the object not on stderr: $(cat "$scratch/err")"
    done
  done
  under_wine && return
  # Through a pipe, as curl's body goes to the next program.
  local sum
  sum=$("${om_host[@]}" "URL=$nginx/big.bin" LocalFile=/dev/stdout 2>"$scratch/err" </dev/null | sha256sum)
  [ "$sum" = "$(sha256sum <"$DOCROOT/big.bin")" ] || fail "through a pipe: $(cat "$scratch/err")"
  # A body that would go where the messages go is refused, and the file
  # sent there holds that one line only.
  for target in /dev/stderr "$scratch/messages"; do
    "${om_host[@]}" "URL=$nginx/big.bin" "LocalFile=$target" >"$scratch/out" 2>"$scratch/messages" </dev/null
    code=$?
    expect_code 2
    [ ! -s "$scratch/out" ] || fail "$target: something on stdout: $(cat "$scratch/out")"
    [ "$(cat "$scratch/messages")" = "om-host: LocalFile=$target is where om-host's messages go (standard error): give LocalFile a file of its own, or send standard error elsewhere (2>FILE)" ] \
      || fail "$target: $(head -c 300 "$scratch/messages" | cat -v)"
  done
}

case_output_lost() {
  # An outcome that cannot be written is a failure, with a message.
  [ -w /dev/full ] || exit 77  # no device that refuses every write
  local args
  for args in "--json URL=$nginx/500.bin LocalFile=$scratch/o" \
              "--quiet URL=$nginx/500.bin LocalFile=$scratch/o" --version; do
    # shellcheck disable=SC2086
    "${om_host[@]}" $args >/dev/full 2>"$scratch/err" </dev/null
    code=$?
    [ "$code" -eq 4 ] || fail "$args: exit $code, not 4"
    grep -q "could not be written: " "$scratch/err" || fail "$args: $(cat "$scratch/err")"
  done
}

case_success_without_progress() {
  # An empty body, or one whose size is not announced: no report, and the
  # progress line says why there may be none.
  local url
  for url in "$nginx/empty.bin" "http://127.0.0.1:$SCRIPTED_PORT/chunked/1000"; do
    run --quiet "URL=$url" "LocalFile=$scratch/e"
    expect_code 0
    grep -qx "progress:   0 reports (no size announced, or 0)" <<<"$out" || fail "$url: $out"
  done
}

case_options_documented() {
  # The help text and README.md's table of options name the same options,
  # with the same values, and om-host takes each one its help names.
  local readme helped documented option value
  readme=$(dirname "$0")/../README.md
  run --help
  expect_code 0
  helped=$(sed -n '/^options:$/,$p' <<<"$out" | awk -F'  ' '/^  -/ { print $2 }' |
           sed 's/, /\n/g' | sort)
  documented=$(sed -n '/^| option | what it does |$/,/^$/p' "$readme" | awk -F'|' '/^\| `/ { print $2 }' |
               sed -e 's/^ *//' -e 's/ *$//' -e 's/`//g' -e 's/, /\n/g' | sort)
  [ -n "$helped" ] || fail "no options in the help: $out"
  [ -n "$documented" ] || fail "no table under '| option | what it does |' in README.md"
  [ "$helped" = "$documented" ] \
    || fail "the help and README.md differ: $(diff <(echo "$helped") <(echo "$documented") | grep '^[<>]')"
  while read -r option value; do
    case $value in "") ;; N) value=0 ;; *) value=x ;; esac  # a number, or a word
    # shellcheck disable=SC2086
    run "$option" $value --help
    [ "$code" -ne 2 ] || fail "$option, which the help names, is refused: $err"
  done <<<"$helped"
  # Every exit status the help lists is in README.md's table, and none of
  # the table's is missing from the help but Windows' own; under wine,
  # every one is in om-host's README.txt too, with the numbers a prompt
  # shows. Each proxy variable the help names is named in both.
  run --help
  if under_wine; then  # Windows' own way to ask for it gives the same text
    local helped_text=$out
    run "/?"
    [ "$out" = "$helped_text" ] || fail "/? and --help differ: $(diff <(echo "$out") <(echo "$helped_text"))"
  fi
  python3 - "$out" "$readme" "$(dirname "$0")/../package/om-host-README.txt.in" "$(under_wine && echo windows)" \
    <<'PY' || fail "the help, README.md and om-host's README.txt disagree"
import re, sys
helped, readme, zipped, windows = sys.argv[1], open(sys.argv[2]).read(), open(sys.argv[3]).read(), sys.argv[4]
def block(text, heading):  # the indented lines under a heading line
    lines = text.split("\n")[text.split("\n").index(heading) + 1:]
    return [l for l in __import__("itertools").takewhile(lambda l: l.startswith("  ") or not l, lines) if l]
statuses = {l.split()[0]: l for l in block(helped, "exit status:") if not l.startswith("    ")}
table = readme.split("| status | meaning |", 1)[1].split("\n\n", 1)[0]
documented = set(re.findall(r"^\| ([0-9A-Fx+N]+) \|", table, re.M))
problems = []
if not statuses:
    problems.append("no exit statuses in the help")
if set(statuses) - documented:
    problems.append("not in README.md's table: %s" % sorted(set(statuses) - documented))
if documented - set(statuses) - ({"0xC0000135"} if not windows else set()):
    problems.append("not in the help: %s" % sorted(documented - set(statuses)))
proxies = [l.split()[0] for l in block(helped, next(l for l in helped.split("\n") if l.startswith("proxies")))
           if re.match(r"^  [A-Za-z_]+_PROXY ", l, re.I)]
if len(proxies) < 4:
    problems.append("the help names %s of the proxy variables" % proxies)
problems += ["%s not in README.md" % p for p in proxies if p not in readme]
if windows:
    listed = zipped.split("\nEXIT STATUS\n", 1)[1].lstrip("\n").split("\n\n", 1)[0]
    wanted = [s for s in statuses if s != "128+N"] + re.findall(
        r"\b1[2-5][0-9]\b", statuses.get("128+N", "").split(None, 1)[-1])
    problems += ["exit status %s not in om-host's README.txt" % s for s in wanted
                 if not re.search(r"(^|\W)%s\b" % re.escape(s), listed)]
    if "-1073741515" not in listed:
        problems.append("om-host's README.txt does not give 0xC0000135 as cmd shows it")
    problems += ["%s not in om-host's README.txt" % p for p in proxies if p.upper() not in zipped]
if problems:
    sys.exit("\n".join(problems))
PY
}

case_readme_demo() {
  # What README.md shows scripts/demo printing is what om-host prints for
  # the same download: one mebibyte over file://.
  under_wine && exit 77
  local shown
  shown=$(sed -n '/^    \$ scripts\/demo$/,/^$/p' "$(dirname "$0")/../README.md" | sed 's/^    //')
  [ -n "$shown" ] || fail "no demo in README.md"
  head -c 1048576 /dev/zero >"$scratch/source.bin"
  run "URL=file://$scratch/source.bin" "LocalFile=$scratch/copy.bin"
  expect_code 0
  local line
  for line in captured status progress; do
    [ "$(grep "^$line:" <<<"$shown")" = "$(grep "^$line:" <<<"$out")" ] \
      || fail "README.md shows $(grep "^$line:" <<<"$shown"); om-host printed $(grep "^$line:" <<<"$out")"
  done
}

case_failure_without_progress() {
  # A failed transfer with no progress says only that.
  run "URL=http://127.0.0.1:1/" "LocalFile=$scratch/f"
  expect_code 1
  grep -qx "progress:   0 reports" <<<"$out" || fail "progress line: $out"
}

case_schemes_left_out() {
  # The Windows DLL's libcurl has only HTTP, HTTPS, FTP, FTPS and FILE: a
  # URL of any other scheme fails as unsupported (code 1) before anything
  # is sent. A listener on TCP and UDP at the URLs' port hears whether any
  # connection or datagram came; what was sent reaches it before om-host
  # exits. On Linux the system's libcurl decides which schemes there are.
  under_wine || exit 77
  python3 - "$scratch" "${om_host[@]}" <<'PY' || fail "a left-out scheme"
import errno, json, os, socket, subprocess, sys
scratch, program = sys.argv[1], sys.argv[2:]
for attempt in range(20):  # a TCP port whose UDP twin is free too
    tcp = socket.socket()
    tcp.bind(("127.0.0.1", 0))
    port = tcp.getsockname()[1]
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        udp.bind(("127.0.0.1", port))
        break
    except OSError:
        tcp.close(), udp.close()
else:
    sys.exit("no port free for both TCP and UDP")
tcp.listen(16)
tcp.setblocking(False), udp.setblocking(False)
def heard():
    try:
        tcp.accept()[0].close()
        return "a connection"
    except BlockingIOError:
        pass
    try:
        return "a datagram: %r" % udp.recvfrom(65536)[0]
    except BlockingIOError:
        return None
at = "127.0.0.1:%d" % port
cases = [  # scheme, URL
    ("gopher", "gopher://%s/_SET%%20owned%%201%%0D%%0AQUIT%%0D%%0A" % at),
    ("dict", "dict://%s/d:word" % at),
    ("telnet", "telnet://%s/" % at),
    ("mqtt", "mqtt://%s/topic" % at),
    ("smb", "smb://%s/share/file" % at),
    ("tftp", "tftp://%s/file" % at),
    ("rtsp", "rtsp://%s/media" % at),
    ("imap", "imap://%s/INBOX" % at),
    ("pop3", "pop3://%s/1" % at),
    ("smtp", "smtp://%s/" % at),
    ("ldap", "ldap://%s/dc=example" % at),
    ("scp", "scp://%s/file" % at),
    ("sftp", "sftp://%s/file" % at),
    ("ws", "ws://%s/socket" % at),
    ("wss", "wss://%s/socket" % at),
]
local = os.path.join(scratch, "never.bin")
failures = []
for scheme, url in cases:
    done = subprocess.run(program + ["--quiet", "--json", "URL=" + url, "LocalFile=" + local],
                          stdin=subprocess.DEVNULL, capture_output=True)
    o = json.loads(done.stdout.decode("utf-8", "replace"))
    want = 'Protocol "%s" not supported (error: 1)' % scheme
    if done.returncode != 1 or o["code"] != 1 or o["status"] != want:
        failures.append("%s: exit %d, %s" % (url, done.returncode, o["status"]))
    said = heard()
    if said:
        failures.append("%s: the listener heard %s" % (url, said))
    if os.path.lexists(local):
        failures.append("%s: made %s" % (url, local))
        os.remove(local)
if failures:
    sys.exit("\n".join(failures))
PY
}

case_tls_below_1_2_refused() {
  # The Windows DLL's libcurl offers TLS 1.2 and later unless told
  # otherwise: a server that speaks only TLS 1.0 or 1.1 (openssl s_server,
  # one connection, answering with the file named) is refused in the
  # handshake, code 35. One of TLS 1.2 gets past it: to code 60 where the
  # self-signed certificate is checked, to the file where it is not (wine's
  # Schannel checks none). (libcurl 8.14.1 without our patch downloaded the
  # file from all three under wine.) On Linux the system's libcurl and
  # OpenSSL decide (Debian 12's take TLS 1.0).
  under_wine || exit 77
  local certs=${GETURL_SERVERS%/*} row version want port server
  printf 'HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok' >"$scratch/answer.txt"
  for row in "tls1 35" "tls1_1 35" "tls1_2 0|60"; do
    version=${row% *} want=${row#* }
    # At security level 0, which TLS 1.0 and 1.1 need with OpenSSL 3.
    (cd "$scratch" && exec openssl s_server "-$version" -cipher 'DEFAULT:@SECLEVEL=0' \
       -accept 127.0.0.1:0 -naccept 1 -cert "$certs/cert.pem" -key "$certs/key.pem" -HTTP \
       </dev/null >"$scratch/s_server.log" 2>&1) &
    server=$!
    port=
    for _ in $(seq 100); do
      port=$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' "$scratch/s_server.log")
      [ -n "$port" ] && break
      sleep 0.1
    done
    [ -n "$port" ] || { kill "$server"; fail "$version: openssl s_server did not start: $(cat "$scratch/s_server.log")"; }
    run --json "URL=https://127.0.0.1:$port/answer.txt" "LocalFile=$scratch/tls.bin"
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    python3 -c 'import json, sys; o = json.loads(sys.argv[1]); assert str(o["code"]) in sys.argv[2].split("|"), o' \
      "$out" "$want" || fail "a server of $version only: not code $want: $out"
    if [ "$want" = 35 ] && [ -e "$scratch/tls.bin" ]; then fail "$version: a file was made"; fi
    rm -f "$scratch/tls.bin"
  done
}

"case_$1"
echo "ok: $1"
