#!/usr/bin/env bash
# The Windows release package is complete: the zip holds what it should,
# and unpacked into an empty folder with only the stand-in om.dll and a
# loader (om-host.exe) added, it downloads a file under wine. Without its
# libcurl DLL the same folder downloads nothing, so the check would see a
# package that lacks one.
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
expected="$name/COPYING-curl.txt $name/README.txt $name/geturl.dll $name/libcurl-4.dll "
[ "$contents" = "$expected" ] || fail "the zip holds: $contents"

mkdir "$scratch/unpacked" "$scratch/elsewhere"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip") || fail "cannot unpack"
folder="$scratch/unpacked/$name"
grep -q "built against the ${name##*-} C run-time" "$folder/README.txt" \
  || fail "README.txt does not name the run-time: $(head -n 1 "$folder/README.txt")"
cp "$om_dll" "$om_host_exe" "$folder/"

# download FOLDER: runs the loader there from another directory.
download() {
  (cd "$scratch/elsewhere" &&
   $WINE_RUN "$1/om-host.exe" --quiet "URL=http://127.0.0.1:$HTTP_PORT/500.bin" \
     "LocalFile=$scratch/got.bin" >"$scratch/out.txt" 2>&1 </dev/null)
}
download "$folder"
code=$?
[ "$code" -eq 0 ] || fail "exit $code: $(cat "$scratch/out.txt")"
cmp -s "$scratch/got.bin" "$DOCROOT/500.bin" || fail "downloaded file differs"

cp -r "$folder" "$scratch/incomplete"
rm "$scratch/incomplete/libcurl-4.dll"
rm -f "$scratch/got.bin"
download "$scratch/incomplete"
code=$?
[ ! -e "$scratch/got.bin" ] || fail "without libcurl-4.dll, yet a file"
[ "$code" -ne 0 ] || fail "without libcurl-4.dll, yet a download: $(cat "$scratch/out.txt")"
echo "ok: $name.zip"
