#!/usr/bin/env bash
# host/geturl.h as a host and the module compile it: a C host (C99,
# pedantic, warnings as errors) and a C++ one (C++98 on) include it
# cleanly; and a definition of geturl that departs from its prototype in
# any way the host would notice (result, flags, the object's passing) is
# refused by the compiler, while the module's own form compiles.
# Usage: header_test.sh C_COMPILER CXX_COMPILER HEADER_DIR
set -uo pipefail
cc=$1 cxx=$2 headers=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf '#include "geturl.h"\nint main(void) { geturl_function f = 0; return f != 0; }\n' >"$scratch/host.c"
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror -I"$headers" -fsyntax-only "$scratch/host.c" 2>"$scratch/err" \
  || fail "a C99 host: $(cat "$scratch/err")"
for std in c++98 c++17; do
  "$cxx" -std=$std -pedantic -Wall -Wextra -Werror -I"$headers" -fsyntax-only -x c++ "$scratch/host.c" 2>"$scratch/err" \
    || fail "a $std host: $(cat "$scratch/err")"
done

# definition|compiles (yes or no)
while IFS='|' read -r definition compiles; do
  printf '#define GETURL_BUILDING_MODULE\n#include "geturl.h"\nextern "C" %s { (void)flags; return 1; }\n' \
    "$definition" >"$scratch/module.cpp"
  if "$cxx" -std=c++17 -I"$headers" -fsyntax-only "$scratch/module.cpp" 2>"$scratch/err"; then
    [ "$compiles" = yes ] || fail "a definition unlike the prototype compiled: $definition"
  else
    [ "$compiles" = no ] || fail "the module's own form did not compile: $definition: $(cat "$scratch/err")"
    grep -q "geturl" "$scratch/err" || fail "refused for another reason than geturl: $(cat "$scratch/err")"
  fi
done <<'TABLE'
int32_t geturl(object_id object, int32_t flags)|yes
int64_t geturl(object_id object, int32_t flags)|no
int32_t geturl(object_id object, uint32_t flags)|no
int32_t geturl(object_id *object, int32_t flags)|no
int32_t geturl(const object_id &object, int32_t flags)|no
int32_t geturl(object_id object, int32_t flags, int32_t more)|no
TABLE
echo "geturl.h: C99, C++98 and C++17 hosts; a definition unlike it refused"
