#!/usr/bin/env bash
# geturl.dll and om-host.exe carry version resources that Windows reads
# back (GetFileVersionInfo, under wine): the project's version, the file's
# own name, and in Comments the libcurl they carry, which must be the one
# om-host reports at run time (curl_version(): its version and TLS
# back-end), by the Debian version of its source, and the tree's C
# run-time; om-host -V says the same of itself.
# Usage: version_resource_test.sh WINE_RUN VERSION_INFO_EXE OM_HOST_EXE VERSION CRT LINKED SOURCE_VERSION BINARY...
#   LINKED is ON when libcurl is linked in, OFF when it is loaded as a DLL.
#   A BINARY given as FILE::COMMENTS carries those Comments instead (om.dll,
#   which holds no libcurl).
set -uo pipefail
wine_run=$1 version_info=$2 om_host=$3 version=$4 crt=$5 linked=$6 source_version=$7
shift 7
fail() { echo "FAIL: $*" >&2; exit 1; }

said=$($wine_run "$om_host" --version </dev/null | tr -d '\r')
curl=$(sed -n 's|^libcurl/\([^ ]*\) \([^ ]*\).*|\1 \2|p' <<<"$said")
[ -n "$curl" ] || fail "om-host --version names no libcurl"
curl_version=${curl% *} tls=${curl#* }
[[ $source_version == "$curl_version"* ]] || fail "source $source_version is not of libcurl $curl_version"
if [ "$linked" = ON ]; then
  comments="libcurl $source_version ($tls) linked in; $crt C run-time"
else
  comments="built for libcurl $source_version ($tls), loaded from its DLL; $crt C run-time"
fi
grep -qxF "om-host $version ($comments)" <<<"$said" || fail "om-host -V does not say '$comments': $said"

for given in "$@"; do
  binary=${given%%::*} says=$comments
  [ "$binary" = "$given" ] || says=${given#*::}
  shown=$($wine_run "$version_info" "$binary" </dev/null 2>&1 | tr -d '\r') \
    || fail "$binary: $shown"
  name=${binary##*/}
  for line in "fixed: $version.0" "ProductName: geturl" "ProductVersion: $version" \
              "FileVersion: $version" "OriginalFilename: $name" "Comments: $says"; do
    grep -qxF "$line" <<<"$shown" || fail "$name: no '$line' in:"$'\n'"$shown"
  done
  for field in FileDescription LegalCopyright; do
    grep -q "^$field: ." <<<"$shown" || fail "$name: no $field in:"$'\n'"$shown"
  done
  echo "$name: $(grep '^Comments' <<<"$shown")"
done
