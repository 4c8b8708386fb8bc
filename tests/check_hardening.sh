#!/usr/bin/env bash
# Checks a Windows binary's hardening, as built (not stripped): its header
# asks for address randomisation (DYNAMIC_BASE, with 64-bit addresses,
# HIGH_ENTROPY_VA), a stack that cannot run code (NX_COMPAT) and Control
# Flow Guard (GUARD_CF), whose load configuration names the check and
# dispatch pointers, the table of valid targets and the stack cookie, and
# whose table names every function the binary holds the address of
# (check_guard_targets.py), or, where GUARD says none, no GUARD_CF at all
# (a binary that carries code built without the guard: om-host.exe and
# om.dll, with GCC's C++ library) and still the stack cookie; it is
# marked for the CPU's shadow stack (CET_COMPAT); its load configuration
# has the loader take the DLLs it imports from System32 alone
# (DependentLoadFlags LOAD_LIBRARY_SEARCH_SYSTEM32, 0x800), and so an
# executable imports at start no DLL that lies beside it, as om.dll lies
# beside om-host.exe (it delay-loads that one); a failed stack
# check ends the process by fast fail (int 0x29 with 2,
# FAST_FAIL_STACK_COOKIE_CHECK_FAILURE, in __stack_chk_fail and
# __chk_fail), not by an exception a handler could catch; and both
# the module's own functions and the libcurl linked in carry the stack
# protector's check (a call to __stack_chk_fail), told apart by symbol:
# the module's are those its own object files define, libcurl's the rest
# (but the compiler's run-time, whose names begin with "__"); and it names
# the oldest Windows it runs on, 7 (6.1), as its OS and subsystem version.
# Usage: check_hardening.sh OBJDUMP NM READOBJ BINARY MIN_OWN MIN_CURL "OBJECT;..." [GUARD]
# (READOBJ: LLVM's llvm-readobj; GUARD: cf, the default, or none)
set -euo pipefail
objdump=$1 nm=$2 readobj=$3 binary=$4 min_own=$5 min_curl=$6
IFS=';' read -r -a objects <<<"$7"
guard=${8:-cf}
name=$(basename "$binary")
fail() { echo "FAIL: $name: $*" >&2; exit 1; }

# The flags' names, listed under the DllCharacteristics line.
characteristics=$("$objdump" -p "$binary" | sed -n '/^DllCharacteristics/,/^[A-Z]/p' \
  | grep -oE '\b[A-Z][A-Z_]+\b' | grep -v '^DllCharacteristics$' | tr '\n' ' ')
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT $([ "$guard" = cf ] && echo GUARD_CF); do
  grep -qw "$flag" <<<"$characteristics" || fail "no $flag in its header: $characteristics"
done
if [ "$guard" = none ] && grep -qw GUARD_CF <<<"$characteristics"; then
  fail "GUARD_CF in its header, though it carries code whose functions are no valid call targets of its"
fi

# The load configuration: each field that Control Flow Guard and the
# stack cookie need is set (GuardFlags: CF_INSTRUMENTED 0x100 and
# CF_FUNCTION_TABLE_PRESENT 0x400).
config=$("$readobj" --coff-load-config "$binary")
field() { sed -n "s/^ *$1: //p" <<<"$config"; }
items=(SecurityCookie)
[ "$guard" = cf ] && items+=(GuardCFCheckFunction GuardCFCheckDispatch GuardCFFunctionTable GuardCFFunctionCount)
for item in "${items[@]}"; do
  value=$(field "$item")
  [ -n "$value" ] && (( value != 0 )) || fail "the load configuration's $item is ${value:-missing}"
done
if [ "$guard" = cf ]; then
  guard_flags=$(sed -n 's/^ *GuardFlags \[ (\(0x[0-9A-Fa-f]*\))$/\1/p' <<<"$config")
  [ -n "$guard_flags" ] && (( (guard_flags & 0x500) == 0x500 )) \
    || fail "the load configuration's guard flags: ${guard_flags:-none}"
  # Every function whose address it holds is a valid target (Debian's
  # python3, which has python3-pefile).
  targets=$(/usr/bin/python3 "$(dirname "$0")/check_guard_targets.py" "$binary" 2>&1) \
    || fail "functions whose address it holds are missing from its table of valid call targets:
$targets"
fi
load_flags=$(field DependentLoadFlags)
[ "$load_flags" = 0x800 ] || fail "the load configuration's DependentLoadFlags is ${load_flags:-missing}, not 0x800 (System32 only)"
# An executable (no DLL flag in its header) would not start with one of
# its folder's DLLs among its imports at start: Windows 10 1607 and later
# do not look there for them. (A DLL's imports resolve to the DLLs its
# host has loaded already.)
header=$("$objdump" -p "$binary")
characteristics=$(sed -n '/^Characteristics/,/^$/p' <<<"$header")
if ! grep -qx '[[:space:]]*DLL' <<<"$characteristics"; then
  beside=$(ls "$(dirname "$binary")")
  for dll in $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$header"); do
    ! grep -qixF "$dll" <<<"$beside" \
      || fail "imports $dll at start, which lies beside it, where Windows does not look for it: delay-load it"
  done
fi
debug=$("$readobj" --coff-debug-directory "$binary")
[[ $debug == *CET_COMPAT* ]] || fail "not marked compatible with the CPU's shadow stack (CET_COMPAT)"

for field in MajorOSystemVersion:6 MinorOSystemVersion:1 MajorSubsystemVersion:6 MinorSubsystemVersion:1; do
  got=$(awk -v f="${field%%:*}" '$1 == f { print $2 }' <<<"$header")
  [ "$got" = "${field##*:}" ] || fail "${field%%:*} is $got, not ${field##*:}"
done

code=$("$objdump" -d "$binary")
# Each failure path, up to the next function: a fast fail.
for failure in __stack_chk_fail __chk_fail; do
  body=$(awk -v f="<$failure>:" '$2 == f { inside = 1; next } /^[0-9a-f]+ <.*>:$/ { inside = 0 } inside' <<<"$code")
  [ -n "$body" ] || fail "no $failure"
  # (it may call a helper of its own file, which holds the fast fail)
  callee=$(sed -n 's/.*call *[0-9a-f]* <\([^>+]*\)>.*/\1/p;T;q' <<<"$body")
  if [ -n "$callee" ]; then
    body+=$'\n'$(awk -v f="<$callee>:" '$2 == f { inside = 1; next } /^[0-9a-f]+ <.*>:$/ { inside = 0 } inside' <<<"$code")
  fi
  grep -qE 'mov +\$0x2,%ecx' <<<"$body" && grep -qE 'int +\$0x29' <<<"$body" \
    || fail "$failure does not end the process by fast fail (int 0x29 with ecx 2): $(head -n 12 <<<"$body")"
done

# The functions whose code calls __stack_chk_fail, one name a line.
protected=$(awk '
  /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3) }
  /call.*<__stack_chk_fail>/ && name != "" { print name; name = "" }' <<<"$code")
defined=$("$nm" --defined-only "${objects[@]}" | awk '$2 ~ /^[Tt]$/ { print $3 }' | sort -u)
own=$(comm -12 <(sort -u <<<"$protected") <(echo "$defined") | grep -c . || true)
curl=$(comm -23 <(sort -u <<<"$protected") <(echo "$defined") | grep -vc '^__' || true)
echo "$name: ${characteristics}CET_COMPAT; imports from System32; stack checks fail fast;" \
     "$([ "$guard" = cf ] && echo "$(field GuardCFFunctionCount) valid call targets, every held function among them" || echo "no Control Flow Guard");" \
     "the stack check in $own of its own functions, $curl of libcurl's"
[ "$own" -ge "$min_own" ] || fail "the stack protector's check in $own of its own functions (want $min_own or more)"
[ "$curl" -ge "$min_curl" ] || fail "the stack protector's check in $curl of libcurl's functions (want $min_curl or more)"
