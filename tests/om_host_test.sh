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
}

case_failure() {
  run "URL=$nginx/missing" "LocalFile=$scratch/x"
  expect_code 1
  expect_out "status:     The requested URL returned error: 404 (error: 22)"
  [ ! -e "$scratch/x" ] || fail "file created on failure"
}

case_usage_errors() {
  local bad
  for bad in Foo=1 captured=x captured=99999999999 noequals --bogus "--flags x" \
             --module; do
    # shellcheck disable=SC2086
    run "URL=$nginx/500.bin" "LocalFile=$scratch/u" $bad
    expect_code 2
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "not one line: $err"
    grep -qF -- "${bad%% *}" <<<"$err" || fail "'$bad' not named: $err"
    [ ! -e "$scratch/u" ] || fail "$bad: something was downloaded"
  done
  run "LocalFile=$scratch/u"
  expect_code 2
  [ ! -e "$scratch/u" ] || fail "no URL, yet a file"
}

case_module_not_loadable() {
  local module
  for module in "$scratch/none.so" "$OM_LIBRARY"; do  # missing; no geturl
    run --module "$module" "URL=$nginx/500.bin"
    expect_code 3
    grep -q "cannot load the module: ." <<<"$err" || fail "no reason: $err"
  done
}

case_json() {
  run --json "URL=$nginx/500.bin" "LocalFile=$scratch/j" captured=2
  expect_code 0
  python3 - "$out" "$scratch/j" <<'PY' || fail "bad JSON: $out"
import json, sys
o = json.loads(sys.argv[1])
assert o["status"] == "Successfully downloaded 500 bytes", o
assert o["captured"] == 3 and o["OutputFile"] == sys.argv[2], o
assert o["result"] == 1 and o["progress"]["last"] == 100, o
assert o["progress"]["reports"] >= 1, o
PY
}

case_password_masked() {
  local flag
  for flag in "" --json; do
    run $flag "URL=http://user:secret@127.0.0.1:$HTTP_PORT/missing" "LocalFile=$scratch/p"
    expect_code 1
    grep -q secret <<<"$out$err" && fail "password shown: $out $err"
    expect_out "user:***@127.0.0.1"
  done
  run "Link=http://user:secret@127.0.0.1:1/"  # a usage error names it
  expect_code 2
  grep -q secret <<<"$out$err" && fail "password shown: $err"
  grep -qF "Link=http://user:***@" <<<"$err" || fail "argument not named: $err"
}

# on_terminal ARGS...: runs om-host under a pseudo-terminal; sets $screen to
# what it wrote there. wine's console adds cursor codes and draws a blank as
# "erase line, move right": both are undone.
on_terminal() {
  script -qec "$(printf '%q ' "${om_host[@]}" "$@")" /dev/null </dev/null >"$scratch/tty" 2>&1
  screen=$(sed -e 's/\x1b\[?25[lh]//g' -e 's/\x1b\[K\x1b\[1C/ /g' "$scratch/tty")
}

case_progress_bar() {
  # The bar is drawn, reaches 100 and is cleared before the outcome is
  # printed; with no size announced it says so.
  on_terminal "URL=http://127.0.0.1:$SCRIPTED_PORT/slow" "LocalFile=$scratch/s"
  grep -qF $'\r\e[Kgeturl  99% [' <<<"$screen" || fail "no 99% drawn: $(cat -v <<<"$screen")"
  grep -qF $'100% [##############################]\r\e[KURL:' <<<"$screen" \
    || fail "bar not cleared: $(cat -v <<<"$screen")"
  on_terminal "URL=http://127.0.0.1:$SCRIPTED_PORT/chunked/1000" "LocalFile=$scratch/c"
  grep -qF 'size unknown' <<<"$screen" || fail "unknown size not said: $(cat -v <<<"$screen")"
}

"case_$1"
echo "ok: $1"
