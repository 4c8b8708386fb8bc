#!/usr/bin/env bash
# Checks a Windows binary's hardening, as built (not stripped): its header
# asks for address randomisation (DYNAMIC_BASE, with 64-bit addresses,
# HIGH_ENTROPY_VA) and a stack that cannot run code (NX_COMPAT); and both
# the module's own functions and the libcurl linked in carry the stack
# protector's check (a call to __stack_chk_fail), told apart by symbol:
# the module's are those its own object files define, libcurl's the rest
# (but the compiler's run-time, whose names begin with "__"); and it names
# the oldest Windows it runs on, 7 (6.1), as its OS and subsystem version.
# Usage: check_hardening.sh OBJDUMP NM BINARY MIN_OWN MIN_CURL "OBJECT;..."
set -euo pipefail
objdump=$1 nm=$2 binary=$3 min_own=$4 min_curl=$5
IFS=';' read -r -a objects <<<"$6"
name=$(basename "$binary")
fail() { echo "FAIL: $name: $*" >&2; exit 1; }

# The flags' names, listed under the DllCharacteristics line.
characteristics=$("$objdump" -p "$binary" | sed -n '/^DllCharacteristics/,/^[A-Z]/p' \
  | grep -oE '\b[A-Z][A-Z_]+\b' | grep -v '^DllCharacteristics$' | tr '\n' ' ')
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  grep -qw "$flag" <<<"$characteristics" || fail "no $flag in its header: $characteristics"
done

header=$("$objdump" -p "$binary")
for field in MajorOSystemVersion:6 MinorOSystemVersion:1 MajorSubsystemVersion:6 MinorSubsystemVersion:1; do
  got=$(awk -v f="${field%%:*}" '$1 == f { print $2 }' <<<"$header")
  [ "$got" = "${field##*:}" ] || fail "${field%%:*} is $got, not ${field##*:}"
done

# The functions whose code calls __stack_chk_fail, one name a line.
protected=$("$objdump" -d "$binary" | awk '
  /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3) }
  /call.*<__stack_chk_fail>/ && name != "" { print name; name = "" }')
defined=$("$nm" --defined-only "${objects[@]}" | awk '$2 ~ /^[Tt]$/ { print $3 }' | sort -u)
own=$(comm -12 <(sort -u <<<"$protected") <(echo "$defined") | grep -c . || true)
curl=$(comm -23 <(sort -u <<<"$protected") <(echo "$defined") | grep -vc '^__' || true)
echo "$name: ${characteristics}; the stack check in $own of its own functions, $curl of libcurl's"
[ "$own" -ge "$min_own" ] || fail "the stack protector's check in $own of its own functions (want $min_own or more)"
[ "$curl" -ge "$min_curl" ] || fail "the stack protector's check in $curl of libcurl's functions (want $min_curl or more)"
