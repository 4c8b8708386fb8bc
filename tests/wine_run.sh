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
# On a terminal (the progress-bar test) stderr must stay the terminal, so
# the program runs there unchecked, and with wine's debug lines off: they
# could not be told from the program's output.
# Usage: wine_run.sh PROGRAM ARGS...
if [ -t 2 ]; then
  WINEDEBUG=-all exec wine "$@"
fi
export WINEDEBUG=${WINEDEBUG:--all},warn+heap
# stderr goes to a file, not a pipe: wine's own service processes, when
# this run starts them, keep a copy of it open long after the program ends.
err=$(mktemp) faults=$(mktemp)
trap 'rm -f "$err" "$faults"' EXIT
wine "$@" 2>"$err"
status=$?
awk -v faults="$faults" -v wine_log="${GETURL_WINE_LOG:-}" '
  /^[0-9a-f]+:(err|warn|fixme|trace):/ {
    if (/:heap:/ && /mismatching heap|delayed freed block|invalid block type/)
      print > faults
    if (wine_log != "") print >> wine_log
    next
  }
  { print > "/dev/stderr" }' "$err"
if [ -s "$faults" ]; then
  echo "wine_run: heap fault in $*:" >&2
  head -n 20 "$faults" >&2
  exit 86
fi
exit "$status"
