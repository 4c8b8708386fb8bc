#!/usr/bin/env bash
# The Windows release package is complete and installs as its README says:
# the zip holds geturl.dll, curl's licence and README.txt and nothing else,
# and geturl.dll alone in a plug-in folder of its own, apart from the host
# (om-host.exe with om.dll) and from the folder the host is started in,
# with neither folder on PATH, loads by its full path and downloads over
# file:// and http:// under wine. Windows does not look for a DLL's imports
# in that DLL's folder, so a module that needed a DLL beside it fails here.
# Usage: package_test.sh CPACK BUILD_DIR PACKAGE_NAME OM_DLL OM_HOST_EXE
# Environment: GETURL_SERVERS, and WINE_RUN, the command that runs a
# Windows program.
. "$(dirname "$0")/om_host_env.sh"
cpack=$1 build=$2 name=$3 om_dll=$4 om_host_exe=$5
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || fail "cpack: $(cat "$scratch/cpack.log")"
zip="$scratch/out/$name.zip"
[ -f "$zip" ] || fail "no $name.zip made"
contents=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
expected="$name/COPYING-curl.txt $name/README.txt $name/geturl.dll "
[ "$contents" = "$expected" ] || fail "the zip holds: $contents"

mkdir "$scratch/unpacked" "$scratch/host" "$scratch/plugins" "$scratch/elsewhere"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip") || fail "cannot unpack"
folder="$scratch/unpacked/$name"
grep -q "built against the ${name##*-} C run-time" "$folder/README.txt" \
  || fail "README.txt does not name the run-time: $(head -n 1 "$folder/README.txt")"
grep -q "^Upgrading from 1.0.0" "$folder/README.txt" || fail "README.txt says nothing of upgrading"
cp "$folder/geturl.dll" "$scratch/plugins/"
cp "$om_dll" "$om_host_exe" "$scratch/host/"

# download URL: the host in its folder, started from another, loads the
# module from the plug-in folder.
download() {
  rm -f "$scratch/got.bin"
  (cd "$scratch/elsewhere" &&
   $WINE_RUN "$scratch/host/om-host.exe" --quiet --module "$scratch/plugins/geturl.dll" \
     "URL=$1" "LocalFile=$scratch/got.bin" >"$scratch/out.txt" 2>&1 </dev/null)
  code=$?
  [ "$code" -eq 0 ] || fail "$1: exit $code: $(cat "$scratch/out.txt")"
  cmp -s "$scratch/got.bin" "$DOCROOT/500.bin" || fail "$1: downloaded file differs"
}
case ":${PATH}:" in
  *":$scratch/host:"* | *":$scratch/plugins:"*) fail "a test folder is on PATH" ;;
esac
download "file://$DOCROOT/500.bin"
download "http://127.0.0.1:$HTTP_PORT/500.bin"
echo "ok: $name.zip, geturl.dll alone in a plug-in folder"
