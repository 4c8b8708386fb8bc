#!/usr/bin/env bash
# Runs a Windows program under wine with wine's heap checks on: the
# emulator for every test of the Windows build. A block freed by another C
# run-time than the one that allocated it (a module and a host on different
# run-times), a block freed twice, or a pointer freed that is no heap block
# fails the run with exit status 86, whatever the program returned, and the
# warning is printed. wine's own debug lines are taken out of the program's
# stderr (appended to $GETURL_WINE_LOG when that is set); everything else
# passes through unchanged.
#
# wine runs with address-space randomisation off (setarch -R). Debian's
# wine64 ships no preloader, the part that reserves the fixed addresses a
# wine process needs before anything else is mapped there; with
# randomisation on, a new process now and then finds its shared user data
# page taken and never starts ("failed to map the shared user data:
# c0000018", STATUS_CONFLICTING_ADDRESSES), a silent exit 1.
#
# wine's loader errors (a process that could not start, a DLL not found)
# are kept whatever WINEDEBUG says, and printed when the program fails, so
# that a failure always names its cause.
#
# On a terminal (the progress-bar test) stderr must stay the terminal, so
# the program runs there unchecked, with only the loader errors on: other
# debug lines could not be told from the program's output.
# Usage: wine_run.sh PROGRAM ARGS...
loader_channels=err+module,err+virtual
wine=(setarch "$(uname -m)" -R wine)
if [ -t 2 ]; then
  WINEDEBUG=-all,$loader_channels exec "${wine[@]}" "$@"
fi
export WINEDEBUG=${WINEDEBUG:--all},warn+heap,$loader_channels
# stderr goes to a file, not a pipe: wine's own service processes, when
# this run starts them, keep a copy of it open long after the program ends.
err=$(mktemp) faults=$(mktemp) loader=$(mktemp)
trap 'rm -f "$err" "$faults" "$loader"' EXIT
"${wine[@]}" "$@" 2>"$err"
status=$?
awk -v faults="$faults" -v loader="$loader" -v wine_log="${GETURL_WINE_LOG:-}" '
  /^([0-9a-f]+:)?(err|warn|fixme|trace):/ {
    if (/:heap:/ && /mismatching heap|delayed freed block|invalid block type/)
      print > faults
    if (/^([0-9a-f]+:)?err:(module|virtual):/)
      print > loader
    if (wine_log != "") print >> wine_log
    next
  }
  { print > "/dev/stderr" }' "$err"
if [ -s "$faults" ]; then
  echo "wine_run: heap fault in $*:" >&2
  head -n 20 "$faults" >&2
  exit 86
fi
if [ "$status" -ne 0 ] && [ -s "$loader" ]; then
  echo "wine_run: exit $status; wine's loader said:" >&2
  head -n 20 "$loader" >&2
fi
exit "$status"
