#!/usr/bin/env bash
# Runs the masking's fuzz target from seeds: the URL forms of
# password_forms.txt. A fixed run (RUNS inputs, always the same ones) for
# the test suite; scripts/fuzz runs it for a time instead.
# Usage: fuzz_test.sh TARGET RUNS|SECONDs   e.g. 20000, or 600s
set -euo pipefail
target=$(realpath "$1") amount=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/corpus"
i=0
grep -v '^#' "$here/password_forms.txt" | cut -d'|' -f1 | sed 's/HOST/127.0.0.1:1/g' |
  while IFS= read -r url; do
    i=$((i + 1))
    printf '%s' "$url" >"$scratch/corpus/seed$i"
  done
case "$amount" in
  *s) limit=(-max_total_time="${amount%s}") ;;
  *) limit=(-runs="$amount" -seed=1) ;;
esac
# Crashes are written into the scratch folder and shown, not left behind.
cd "$scratch"
if ! "$target" "${limit[@]}" -max_len=256 -print_final_stats=1 corpus >fuzz.log 2>&1; then
  tail -n 30 fuzz.log >&2
  for crash in crash-*; do [ -f "$crash" ] && { echo "input: $(cat -v "$crash")" >&2; }; done
  exit 1
fi
grep -E '^stat::number_of_executed_units|^Done' fuzz.log || tail -n 3 fuzz.log
