#!/usr/bin/env bash
# Shows that check_guard_targets.py sees what Windows would end a process
# for: a guarded DLL (lld, -mguard=cf, cmake/load_config.s) that holds in
# its data the address of a static function of an object compiled by GCC,
# which marks no address-taken functions and names the function's section
# in its relocation, so that the linker leaves the function out of the
# table of valid call targets. The same object compiled by clang with the
# guard must pass, and so must the DLL without its holder. Each case is
# linked without any C run-time (an entry point of its own), so that only
# the object under test differs.
# Usage: guard_targets_test.sh CLANG GCC LOAD_CONFIG_S CHECKER   (GCC: the
# mingw-w64 cross compiler; skipped, 77, where there is none)
set -euo pipefail
clang=$1 gcc=$2 load_config=$3 checker=$4
[ -x "$gcc" ] || { echo "SKIP: no mingw-w64 GCC ($gcc)"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }
target=(--target=x86_64-w64-mingw32)

# The holder: a table in read-only data with the address of a static
# function, and a call through it, so that the table stays.
cat >holder.c <<'EOF'
static int __attribute__((noinline)) held_twice(int x) { return 2 * x; }
int (*const holder_table[])(int) = { held_twice };
int holder_call(int i, int x) { return holder_table[i](x); }
EOF
cat >entry.c <<'EOF'
extern int holder_call(int, int);
int __stdcall entry(void *module, unsigned reason, void *reserved) {
  (void)module; (void)reserved;
  return reason == 0x7fffffff ? holder_call(0, 1) : 1;
}
EOF
cat >empty.c <<'EOF'
int holder_call(int i, int x) { return i + x; }
EOF
"$clang" "${target[@]}" -O2 -mguard=cf -c entry.c -o entry.o
"$clang" "${target[@]}" -c "$load_config" -o load_config.o
"$gcc" -O2 -c holder.c -o holder-gcc.o
"$clang" "${target[@]}" -O2 -mguard=cf -c holder.c -o holder-clang.o
"$clang" "${target[@]}" -O2 -mguard=cf -c empty.c -o holder-none.o

# case: holder object, whether the check must pass, the holder it must
# name (the static function has no symbol left in the DLL)
cases=(
  "gcc   fail holder_table"
  "clang pass holder_table"
  "none  pass -"
)
for case in "${cases[@]}"; do
  read -r kind want name <<<"$case"
  "$clang" "${target[@]}" -fuse-ld=lld -mguard=cf -shared -nostdlib -Wl,-e,entry \
    -Wl,-Xlink=-debug:symtab -o "$kind.dll" entry.o "holder-$kind.o" load_config.o
  config=$(/usr/lib/llvm-19/bin/llvm-readobj --coff-load-config "$kind.dll")
  [[ $config =~ GuardCFFunctionTable:\ 0x[1-9a-f] ]] \
    || fail "$kind.dll: linked without a table of valid call targets, so the case shows nothing"
  if output=$(/usr/bin/python3 "$checker" "$kind.dll" 2>&1); then got=pass; else got=fail; fi
  [ "$got" = "$want" ] || fail "$kind.dll: the check's verdict is $got, not $want:
$output"
  if [ "$want" = fail ]; then
    grep -q "FAIL: $kind.dll: .* held by a pointer in .rdata at 0x[0-9a-f]* ($name)" <<<"$output" \
      || fail "$kind.dll: the check failed without naming $name:
$output"
    grep -q "1 of them not valid targets" <<<"$output" || fail "$kind.dll: not one missing target:
$output"
  elif [ "$name" != - ]; then
    # The clang-built holder's function is held and is a valid target.
    grep -q "0 of them not valid targets" <<<"$output" || fail "$kind.dll: $output"
  fi
  echo "$kind: $got: ${output##*$'\n'}"
done
