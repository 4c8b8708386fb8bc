#!/usr/bin/env bash
# The Windows release is complete, can be approved, and installs as its
# README says. package/make_release.py makes it from this tree; then:
# - the module's zip holds geturl.dll, geturl.h (the module's own, byte
#   for byte), HOST-INTERFACE.txt (docs/host-interface.md as Windows
#   text, every line of it), LICENSE.txt, THIRD-PARTY-NOTICES.txt
#   (libcurl's, mingw-w64's and winpthreads' texts, GCC's exception), the
#   bill of materials and README.txt, and nothing else; om-host's zip
#   holds om-host.exe, om.dll, its notices and README.txt;
# - the bill parses as CycloneDX 1.5, names libcurl by Debian's version of
#   its source, holds the SHA-256 of the geturl.dll in the zip, and lists
#   as resolved every CVE that the changelog the build used names, read
#   here on its own; it names its authors, a purl for the top component, a
#   hash for every component, what each component builds on, libcurl's
#   copyright whole, GCC by its own version, and libcurl's pedigree (from
#   the record of its source the build left, here also a made-up one);
# - release-manifest.txt names every file made there and nothing else;
#   each zip has its .sha256, which checks;
# - each README.txt is plain Windows text: CRLF, no Markdown, under 80
#   columns; the module's tells CHANGES.md's entry of this version, also
#   under an "## Unreleased" one, and a version without an entry makes
#   no release; the facts CMake hands make_release.py parse as JSON when
#   a folder's name holds a quote;
# - the version resource of the geturl.dll in the zip names Debian's
#   libcurl version;
# - under wine, om-host.exe and om.dll from their zip, in a folder of
#   their own, load the zip's geturl.dll from a plug-in folder of its own
#   (neither on PATH), started from a third, and download over file://
#   and http://. Windows does not look for a DLL's imports in that DLL's
#   folder, so a module that needed a DLL beside it fails here.
# - every binary as shipped keeps Control Flow Guard, and the symbols'
#   zip holds the PDB that each one names;
#   and the loader draws the stack cookie that each one's load
#   configuration names (under wine, as Windows does);
# Usage: package_test.sh BUILD_DIR PACKAGE_NAME SOURCE_VERSION VERSION_INFO_EXE SECURITY_COOKIE_EXE
# Environment: GETURL_SERVERS; WINE_RUN, the command that runs a Windows
# program; LLVM, the folder of LLVM's tools.
. "$(dirname "$0")/om_host_env.sh"
build=$1 name=$2 source_version=$3 version_info=$4 security_cookie=$5
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

SOURCE_DATE_EPOCH=1700000000 "$here/../package/make_release.py" \
  "$build/package/release-facts.json" "$scratch/out" >"$scratch/made.log" 2>&1 \
  || fail "make_release: $(cat "$scratch/made.log")"
zip="$scratch/out/$name.zip" host_zip="$scratch/out/$name-om-host.zip"
symbols_zip="$scratch/out/$name-symbols.zip"
# The manifest names every file made and nothing else; each zip has its
# checksum, which checks, and a bill beside a zip is the one inside it.
mapfile -t made <"$scratch/out/release-manifest.txt" || fail "no release-manifest.txt: $(cat "$scratch/made.log")"
[ "$(printf '%s\n' "${made[@]}" release-manifest.txt | sort)" = "$(ls -A "$scratch/out" | sort)" ] \
  || fail "release-manifest.txt names ${made[*]}; the folder holds $(ls -A "$scratch/out")"
zips=()
for file in "${made[@]}"; do
  case $file in
    *.zip) zips+=("$scratch/out/$file")
           [[ " ${made[*]} " == *" $file.sha256 "* ]] || fail "release-manifest.txt names no $file.sha256" ;;
    *.zip.sha256) (cd "$scratch/out" && sha256sum -c --quiet "$file") || fail "$file does not check" ;;
    *.cdx.json) bill_name=${file%.cdx.json}
      cmp -s "$scratch/out/$file" <(python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' "$scratch/out/$bill_name.zip" "$bill_name/$file") \
        || fail "the bill beside $bill_name.zip is not the one inside" ;;
    *) fail "release-manifest.txt names $file: not a zip, a checksum or a bill" ;;
  esac
done
# (the zips whose contents this test checks, below)
[ "${zips[*]}" = "$zip $host_zip $symbols_zip" ] || fail "the release's zips are ${made[*]}"

listing() { python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$1"; }
expected="$name/HOST-INTERFACE.txt $name/LICENSE.txt $name/README.txt $name/SECURITY.txt $name/THIRD-PARTY-NOTICES.txt $name/$name.cdx.json $name/geturl.dll $name/geturl.h"
[ "$(listing "$zip")" = "$expected" ] || fail "the zip holds: $(listing "$zip")"
h="$name-om-host"
expected="$h/LICENSE.txt $h/README.txt $h/SECURITY.txt $h/THIRD-PARTY-NOTICES.txt $h/$h.cdx.json $h/om-host.exe $h/om.dll"
[ "$(listing "$host_zip")" = "$expected" ] || fail "om-host's zip holds: $(listing "$host_zip")"
s="$name-symbols"
[ "$(listing "$symbols_zip")" = "$s/geturl.pdb $s/om-host.pdb $s/om.pdb" ] \
  || fail "the symbols' zip holds: $(listing "$symbols_zip")"

mkdir "$scratch/unpacked" "$scratch/host" "$scratch/plugins" "$scratch/elsewhere"
for each in "${zips[@]}"; do
  python3 -m zipfile -e "$each" "$scratch/unpacked" || fail "cannot unpack ${each##*/}"
done
folder="$scratch/unpacked/$name" host_folder="$scratch/unpacked/$h"

# Each binary as shipped: Control Flow Guard, its load configuration and
# the rest of the hardening, as built; and the PDB of the symbols' zip
# that its debug directory names, by file name alone, GUID and age.
# geturl.dll has the guard, and every function it holds the address of
# is in its table of valid targets (as shipped: without its symbols, by
# its unwind table); om-host.exe and om.dll, which carry GCC's unguarded
# C++ library, are not marked for it at all, as their README.txt says.
for binary in "$folder/geturl.dll" "$host_folder/om-host.exe" "$host_folder/om.dll"; do
  file=${binary##*/}
  config=$("$LLVM/llvm-readobj" --coff-load-config "$binary")
  targets=$(/usr/bin/python3 "$(dirname "$0")/check_guard_targets.py" "$binary" 2>&1) \
    || fail "$file as shipped: $targets"
  if [ "$file" = geturl.dll ]; then
    [[ $config =~ GuardCFFunctionCount:\ [1-9] ]] && [[ $targets == *"GUARD_CF; "* ]] \
      || fail "$file as shipped: no Control Flow Guard table: $targets"
  else
    [[ $targets == *"not marked GUARD_CF"* ]] || fail "$file as shipped: marked GUARD_CF: $targets"
    grep -q "om.dll are built without Control Flow Guard" "$host_folder/README.txt" \
      || fail "om-host's README.txt does not say that $file is built without Control Flow Guard"
  fi
  debug=$("$LLVM/llvm-readobj" --coff-debug-directory "$binary")
  pdb=$("$LLVM/llvm-pdbutil" dump --summary "$scratch/unpacked/$s/${file%.*}.pdb")
  want="$(sed -n 's/^ *PDBGUID: //p' <<<"$debug") age $(sed -n 's/^ *PDBAge: //p' <<<"$debug")"
  got="$(sed -n 's/^ *GUID: //p' <<<"$pdb") age $(sed -n 's/^ *Age: //p' <<<"$pdb")"
  [[ $want == {*}" age "[0-9]* ]] && [ "$want" = "$got" ] || fail "$file names the PDB $want, and ${file%.*}.pdb is $got"
  grep -qE "PDBFileName: ${file%.*}\.pdb$" <<<"$debug" || fail "$file names its PDB by a path: $debug"
done

# The symbols of the libcurl linked in: geturl.pdb holds its modules
# (libcurl.a's members, each one of its sources), and their lines. Every
# source checksum in each PDB is SHA-256: none is MD5 or SHA-1 (clang
# leaves a few C++ headers of the GCC run-time with none).
upstream=${source_version%%-*}
modules=$("$LLVM/llvm-pdbutil" dump --modules "$scratch/unpacked/$s/geturl.pdb")
curl_modules=$(grep -c '^ *Mod [0-9]* | `libcurl_la-.*\.o`' <<<"$modules")
[ "$curl_modules" -ge 100 ] || fail "geturl.pdb holds $curl_modules of libcurl's modules"
for pdb in geturl om-host om; do
  lines=$("$LLVM/llvm-pdbutil" dump -l "$scratch/unpacked/$s/$pdb.pdb")
  if grep -E '^/.*\((MD5|SHA-1|SHA1)' <<<"$lines"; then fail "$pdb.pdb: checksums that are not SHA-256"; fi
done
lines=$("$LLVM/llvm-pdbutil" dump -l "$scratch/unpacked/$s/geturl.pdb")
curl_sources=$(grep -cE "^/geturl/curl-$upstream/lib/.*\.c \(SHA-256: [0-9A-F]{64}\)$" <<<"$lines")
[ "$curl_sources" -ge 100 ] || fail "geturl.pdb has lines of $curl_sources of libcurl's sources"
if grep -E "^/geturl/curl-$upstream/.* \(no checksum\)" <<<"$lines"; then fail "libcurl's sources without a checksum"; fi
# libcurl's version as a scanner reads it: om-host.exe, which prints
# curl_version(), names this one, and neither binary names another.
# (geturl.dll names it in its version resource, checked below.)
for binary in "$folder/geturl.dll:" "$host_folder/om-host.exe:libcurl/$upstream"; do
  versions=$(strings -a "${binary%:*}" | grep -oE 'libcurl/[0-9][0-9.]*' | sort -u | paste -sd ' ')
  [ "$versions" = "${binary#*:}" ] || fail "${binary%:*} names ${versions:-no libcurl}, not ${binary#*:}"
done

# The notices: for each part the link took in, the paragraphs of its
# copyright file that cover those members and nothing else; the GCC
# Runtime Library Exception in full; om-host's zip covering om.dll too.
for notices in "$folder/THIRD-PARTY-NOTICES.txt" "$host_folder/THIRD-PARTY-NOTICES.txt"; do
  for text in "COPYRIGHT AND PERMISSION NOTICE" "Upstream-Name: mingw-w64" "mingw-w64-crt/crt/*" \
              "GCC RUNTIME LIBRARY EXCEPTION" "2. No Weakening of GCC Copyleft."; do
    grep -qF "$text" "$notices" || fail "${notices#$scratch/unpacked/}: no '$text'"
  done
  # Nothing of what is not in a binary: headers, tools, tests.
  if grep -nE '^Files: .*(mingw-w64-headers|mingw-w64-tools|widl|gendef|tests?/|tools/)' "$notices"; then
    fail "${notices#$scratch/unpacked/}: paragraphs for what is not linked in"
  fi
done
# (om-host's own code takes in mingw-w64's gdtoa; libcurl 8 does not, nor
# strtok_r, which 7.88.1 did.)
for text in "Files: mingw-w64-libraries/winpthreads/*" "Niels Lohmann" "Files: mingw-w64-crt/gdtoa/*"; do
  grep -qF "$text" "$host_folder/THIRD-PARTY-NOTICES.txt" || fail "om-host's notices: no '$text'"
done
# om-host's notices say which part is in which binary: libcurl and
# nlohmann-json in om-host.exe alone, the run-times in both.
python3 - "$host_folder/THIRD-PARTY-NOTICES.txt" <<'PY' || fail "om-host's notices do not say which part is in which binary"
import re, sys
text = open(sys.argv[1]).read().replace("\r\n", "\n")
overview = {m.group(1): " ".join(m.group(2).split())
            for m in re.finditer(r"^- (\S+): (.*?\.)\n(?=- |\n)", text, re.M | re.S)}
assert sorted(overview) == ["om-host.exe", "om.dll"], overview
for part in ("libcurl", "nlohmann-json", "the mingw-w64 run-time", "libgcc"):
    assert part in overview["om-host.exe"], (part, overview)
assert "libcurl" not in overview["om.dll"] and "nlohmann" not in overview["om.dll"], overview
assert "libgcc" in overview["om.dll"], overview
assert re.search(r"^  in om-host\.exe:\n    libcurl\.a: ", text, re.M), "libcurl's files by binary"
assert re.search(r"^  in om\.dll:\n    dllcrt2\.o: ", text, re.M), "om.dll's start-up code"
PY
# README.txt names each part the notices cover (GCC's libraries by name),
# says which file:// URLs are refused (the user's sign-in) and how to allow
# a host (both READMEs), and holds no
# remark that concerns Linux alone.
for archive in $(sed -n 's/^  \(lib[a-z_+]*\)\.a: [0-9]* members\{0,1\}$/\1/p' "$folder/THIRD-PARTY-NOTICES.txt" \
                 | grep -E '^lib(gcc|ssp|stdc)' | tr -d '\r' | sort -u); do
  grep -qw -- "${archive%_eh}" "$folder/README.txt" || fail "README.txt does not name $archive, which the notices cover"
done
for readme in "$folder/README.txt" "$host_folder/README.txt"; do
  grep -qF 'GETURL_FILE_HOSTS' "$readme" && grep -qF "code 9" "$readme" && grep -qF "sign-in" "$readme" \
    || fail "${readme#$scratch/unpacked/} does not say which file:// URLs are refused and how to allow a host"
done
for said in "/sys" "by that signal" "Ready for a Windows security review"; do
  if grep -nF -- "$said" "$folder/README.txt"; then fail "README.txt: '$said'"; fi
done
# Every member the notices name is one the link map shows taken in.
python3 - "$folder/THIRD-PARTY-NOTICES.txt" "$build/geturl.map" <<'PY' || fail "the notices and the link map disagree"
import re, sys
notices, linked = open(sys.argv[1]).read(), open(sys.argv[2]).read()
named = re.findall(r"^  (\S+\.a)\((\S+?)\): ", notices, re.M)
assert named, "no member named"
for archive, member in named:
    # GNU ld's layout, ARCHIVE(MEMBER), or lld-link's, LIBRARY:MEMBER
    assert re.search(re.escape(archive) + r"\((?:lib64_\S+?-)?" + re.escape(member) + r"\)", linked) or \
        re.search(r"\s" + re.escape(archive[:-2]) + r":(?:lib64_\S+?-)?" + re.escape(member) + "$",
                  linked, re.M), (archive, member)
PY
grep -qF "Copyright (c) 2026 the geturl developers" "$folder/LICENSE.txt" || fail "LICENSE.txt: $(head -n 3 "$folder/LICENSE.txt")"

# Each failure path of the stack protector is ours (stack_check_fail.cpp,
# a fast fail), and nothing of libssp's ssp.o is linked in.
for map in geturl om-host om; do
  for failure in __stack_chk_fail __chk_fail; do
    grep -qE " $failure +[0-9a-f]{16} +objects:stack_check_fail\.cpp\.obj$" "$build/$map.map" \
      || fail "$map.map: $failure is not stack_check_fail.cpp's: $(grep -E " $failure " "$build/$map.map")"
  done
  if grep -q "libssp:ssp.o" "$build/$map.map"; then fail "$map.map: libssp's ssp.o is linked in"; fi
done

# Every CVE of the changelog the build used (a fix of an older upstream
# release is in this one too).
curl_prefix=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1], encoding="utf-8"))["curl"]["prefix"])' \
  "$build/package/release-facts.json")
changelog=$curl_prefix/debian-changelog
grep -oE 'CVE-[0-9]{4}-[0-9]{4,}' "$changelog" | sort -u >"$scratch/cves"
[ -s "$scratch/cves" ] || fail "no CVE in $changelog"
python3 - "$scratch/out/$name.cdx.json" "$folder/geturl.dll" "$source_version" "$scratch/cves" \
  "$folder/THIRD-PARTY-NOTICES.txt" <<'PY' || fail "the bill of materials"
import hashlib, json, re, sys
bom = json.load(open(sys.argv[1]))
assert bom["bomFormat"] == "CycloneDX" and bom["specVersion"] == "1.5", bom["specVersion"]
geturl = bom["metadata"]["component"]
dll = hashlib.sha256(open(sys.argv[2], "rb").read()).hexdigest()
assert geturl["hashes"] == [{"alg": "SHA-256", "content": dll}], (geturl["hashes"], dll)
curl = {c["name"]: c for c in bom["components"]}["libcurl"]
assert curl["version"] == sys.argv[3], curl["version"]
assert curl["purl"] == "pkg:deb/debian/curl@" + sys.argv[3].replace("+", "%2B") + \
    "?arch=source&distro=debian-13", curl["purl"]
names = {c["name"] for c in bom["components"]}
assert {"mingw-w64 run-time", "GCC run-time libraries"} <= names, names
# The mingw-w64 run-time's licences are those of the members linked in:
# gdtoa's (Lucent's) exactly when the notices hold its paragraph.
mingw = {c["name"]: c for c in bom["components"]}["mingw-w64 run-time"]
expression = mingw["licenses"][0]["expression"]
assert "ZPL-2.1" in expression, expression
gdtoa = "Files: mingw-w64-crt/gdtoa/*" in open(sys.argv[5]).read()
assert ("LicenseRef-Lucent" in expression) == gdtoa, (expression, gdtoa)
# A statement for every CVE of the changelog (and of the curl project's
# table: tests/vex_test.py, below), each on libcurl; a resolved one
# affected before the version that fixed it, as a range a scanner reads,
# and the version inside not.
want = set(open(sys.argv[4]).read().split())
got = {v["id"] for v in bom["vulnerabilities"]}
assert want <= got, want - got
assert all(v["affects"][0]["ref"] == "libcurl" for v in bom["vulnerabilities"])
for v in bom["vulnerabilities"]:
    versions = v["affects"][0]["versions"]
    if v["analysis"]["state"] == "resolved":
        assert versions[0]["range"].startswith("vers:deb/<") and versions[0]["status"] == "affected", v
        assert versions[-1] == {"version": sys.argv[3], "status": "unaffected"}, v
# Who made it, where to report a vulnerability (SECURITY.txt, in the zip),
# and one version a component, the one its purl names.
assert bom["metadata"]["supplier"]["name"] == "the geturl developers"
assert [(r["type"], r["url"]) for r in geturl["externalReferences"]] == \
    [("security-contact", "SECURITY.txt")], geturl["externalReferences"]
assert geturl["supplier"]["name"] == "the geturl developers"
for c in bom["components"]:
    assert c["supplier"]["name"] and ("@" + c["version"].replace("+", "%2B") + "?") in c["purl"], c
    assert c["copyright"], c["name"]
    # A SHA-256 of each component (libcurl's archive, a Debian package's
    # .deb) and of each archive a package gave members from.
    for part in [c] + c.get("components", []):
        assert [h["alg"] for h in part["hashes"]] == ["SHA-256"], part
        assert re.fullmatch("[0-9a-f]{64}", part["hashes"][0]["content"]), part
assert bom["metadata"]["authors"] == [{"name": "the geturl developers"}], bom["metadata"]
assert geturl["purl"].startswith("pkg:generic/geturl@%s?" % geturl["version"]), geturl["purl"]
# A dependency graph: an entry for every component, nested ones too, each
# naming only components of the bill; geturl on libcurl, libcurl on the
# C start-up code.
refs = [geturl["bom-ref"]]
for c in bom["components"]:
    refs += [c["bom-ref"]] + [f["bom-ref"] for f in c.get("components", [])]
graph = {d["ref"]: d["dependsOn"] for d in bom["dependencies"]}
assert sorted(graph) == sorted(refs), set(graph) ^ set(refs)
assert all(set(on) <= set(refs) for on in graph.values()), graph
assert "libcurl" in graph["geturl"] and "mingw-w64-runtime" in graph["libcurl"], graph
# The C run-time: built from Debian 13's mingw-w64 source package, by its
# purl, with the SHA-256 of each of that package's files (.dsc, .orig,
# .debian) and Debian's patches as its pedigree.
runtime = {c["bom-ref"]: c for c in bom["components"]}["mingw-w64-runtime"]
assert runtime["purl"] == "pkg:deb/debian/mingw-w64@%s?arch=source&distro=debian-13" % \
    runtime["version"], runtime["purl"]
kinds = sorted(re.sub(r"^mingw-w64_[^_]+?(\.dsc|\.orig\.tar|\.debian\.tar).*", r"\1", r["url"].rsplit("/", 1)[1])
               for r in runtime["externalReferences"])
assert kinds == [".debian.tar", ".dsc", ".orig.tar"], kinds
assert all(re.fullmatch("[0-9a-f]{64}", r["hashes"][0]["content"]) for r in runtime["externalReferences"])
assert runtime["pedigree"]["ancestors"][0]["name"] == "mingw-w64" and runtime["pedigree"]["patches"], runtime
# libcurl's copyright as its licence gives it, whole.
assert curl["copyright"].endswith("and many contributors, see the THANKS file."), curl["copyright"]
assert "BSD-2-Clause-NetBSD" not in json.dumps(bom), "a deprecated SPDX id"
# GCC's libraries by GCC's own version, Debian's packaging as qualifiers.
for c in bom["components"]:
    if c["name"].startswith("GCC"):
        debian = {p["name"]: p["value"] for p in c["properties"]}["debian:package-version"]
        assert re.fullmatch(r"\d+\.\d+\.\d+", c["version"]) and debian.startswith(c["version"] + "-"), c
        assert c["purl"].startswith("pkg:generic/gcc@" + c["version"] + "?") and \
            "&debian-version=" in c["purl"], c["purl"]
# libcurl's pedigree: the upstream release it comes from.
ancestor = curl["pedigree"]["ancestors"][0]
assert (ancestor["name"], ancestor["version"]) == ("curl", sys.argv[3].split("-")[0]), ancestor
PY
# The statements against the curl project's table and the build, in both
# bills.
python3 "$here/vex_test.py" --changelog "$changelog" --upstream "${source_version%%-*}" \
  --debian "$source_version" "$scratch/out/$name.cdx.json" "$scratch/out/$name-om-host.cdx.json" \
  >"$scratch/vex.log" 2>&1 || fail "the bill's vulnerability statements: $(cat "$scratch/vex.log")"
# And against CycloneDX 1.5's JSON schema, as the CycloneDX project's own
# library ships it, installed once into the cache.
validator=${GETURL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/geturl}/cyclonedx-10.5.1
if [ ! -f "$validator/installed" ]; then
  mkdir -p "$validator"
  (cd "$validator" && npm install --no-audit --no-fund --silent @cyclonedx/cyclonedx-library@10.5.1 \
     ajv@8.20.0 ajv-formats@3.0.1 ajv-formats-draft2019@1.6.1 >"$scratch/npm.log" 2>&1) \
    || fail "cannot install the CycloneDX validator: $(tail -n 5 "$scratch/npm.log")"
  touch "$validator/installed"
fi
for bill in "$name" "$name-om-host"; do
  NODE_PATH=$validator/node_modules node "$here/validate_bom.js" "$scratch/out/$bill.cdx.json" >"$scratch/valid.log" 2>&1 \
    || fail "$bill.cdx.json does not validate against CycloneDX 1.5's schema: $(head -c 2000 "$scratch/valid.log")"
done
# With a record of libcurl's source (lines "upstream X", "debian Y",
# "patch NAME", as the libcurl build leaves it), the pedigree lists the
# patches in their order, Debian's by its archive, ours by their path, a
# CVE's patch as resolving it. A made-up record here. And with an entry
# "## Unreleased" above this version's in CHANGES.md (a source folder of
# links, but for CHANGES.md), README.txt tells what changed in this
# version, not what the next will bring.
printf 'upstream 9.8.7\ndebian 9.8.7-1+deb13u2\npatch 04_workaround_as_needed_bug.patch\npatch CVE-2099-12345.patch\npatch scripts/curl-patches/tls-1.2-at-least.patch\n' \
  >"$scratch/curl-source.txt"
mkdir "$scratch/source"
for file in "$here/.."/*; do
  [ "${file##*/}" = CHANGES.md ] || ln -s "$file" "$scratch/source/"
done
awk '/^## Unreleased$/ { skip = 1; next }
     /^## / { skip = 0; if (!done) print "## Unreleased\n\n- What the next release brings.\n"; done = 1 }
     !skip { print }' "$here/../CHANGES.md" >"$scratch/source/CHANGES.md"
# facts.py FACTS [KEY=VALUE...]: the release's facts with KEY (curl.source
# for a member of curl) set to VALUE.
cat >"$scratch/facts.py" <<'PY'
import json, sys
facts = json.load(open(sys.argv[1], encoding="utf-8"))
for setting in sys.argv[2:]:
    key, value = setting.split("=", 1)
    *outer, last = key.split(".")
    inner = facts
    for name in outer:
        inner = inner[name]
    inner[last] = value
print(json.dumps(facts))
PY
python3 "$scratch/facts.py" "$build/package/release-facts.json" "curl.source=$scratch/curl-source.txt" \
  "source_dir=$scratch/source" >"$scratch/release-facts.json"
SOURCE_DATE_EPOCH=1700000000 "$here/../package/make_release.py" "$scratch/release-facts.json" "$scratch/pedigree" \
  >"$scratch/made.log" 2>&1 || fail "make_release, with a record of libcurl's source: $(cat "$scratch/made.log")"
python3 - "$scratch/pedigree/$name.cdx.json" <<'PY' || fail "libcurl's pedigree from the record of its source"
import json, sys
bom = json.load(open(sys.argv[1]))
pedigree = {c["name"]: c for c in bom["components"]}["libcurl"]["pedigree"]
assert pedigree["ancestors"][0]["version"] == "9.8.7", pedigree
got = [(p["type"], p["diff"]["url"], [i["id"] for i in p.get("resolves", [])]) for p in pedigree["patches"]]
debian = "https://sources.debian.org/src/curl/9.8.7-1%2Bdeb13u2/debian/patches/"
assert got == [("unofficial", debian + "04_workaround_as_needed_bug.patch/", []),
               ("backport", debian + "CVE-2099-12345.patch/", ["CVE-2099-12345"]),
               ("unofficial", "scripts/curl-patches/tls-1.2-at-least.patch", [])], got
PY
NODE_PATH=$validator/node_modules node "$here/validate_bom.js" "$scratch/pedigree/$name.cdx.json" >"$scratch/valid.log" 2>&1 \
  || fail "the bill with patches does not validate: $(head -c 2000 "$scratch/valid.log")"
python3 - "$scratch/pedigree/$name.zip" "$name" "$here/../CHANGES.md" <<'PY' || fail "README.txt under an Unreleased entry"
import re, sys, zipfile
readme = zipfile.ZipFile(sys.argv[1]).read(sys.argv[2] + "/README.txt").decode()
changes = readme.split("WHAT CHANGED IN THIS RELEASE\r\n", 1)[1].lstrip("\r\n")
assert "next release" not in changes, changes[:200]
version = sys.argv[2].split("-")[1]
entry = re.search(r"^## " + re.escape(version) + r"\n\n(- .*?)\n", open(sys.argv[3]).read(), re.M)
words = lambda text: re.sub(r"[^\w ]", "", text)  # (README.txt is plain text, CHANGES.md Markdown)
assert words(changes.split("\r\n", 1)[0]) == words(entry.group(1)), (changes[:200], entry.group(1))
PY
# A version that CHANGES.md's newest entry is not for makes no release,
# and the message says which file to mend.
python3 "$scratch/facts.py" "$build/package/release-facts.json" version=0.0.1 >"$scratch/unlisted.json"
if SOURCE_DATE_EPOCH=1700000000 "$here/../package/make_release.py" "$scratch/unlisted.json" "$scratch/unlisted" \
     >"$scratch/made.log" 2>&1; then
  fail "made a release of 0.0.1, which CHANGES.md has no entry for"
fi
grep -qF 'CHANGES.md: the newest entry (after any "## Unreleased") is not for 0.0.1' "$scratch/made.log" \
  || fail "make_release of a version CHANGES.md lacks says: $(cat "$scratch/made.log")"
[ -z "$(ls -A "$scratch/unlisted")" ] || fail "a release that failed left $(ls -A "$scratch/unlisted")"
# Nor does a newest entry that says nothing of upgrading: README.txt's
# UPGRADING is taken from CHANGES.md.
mkdir "$scratch/no-step"
for file in "$here/.."/*; do
  [ "${file##*/}" = CHANGES.md ] || ln -s "$file" "$scratch/no-step/"
done
awk '/^## / { entries += 1 } entries == 1 && /^- Upgrading from / { skip = 1; next }
     skip && /^  / { next } { skip = 0; print }' "$here/../CHANGES.md" >"$scratch/no-step/CHANGES.md"
python3 "$scratch/facts.py" "$build/package/release-facts.json" "source_dir=$scratch/no-step" >"$scratch/no-step.json"
if SOURCE_DATE_EPOCH=1700000000 "$here/../package/make_release.py" "$scratch/no-step.json" "$scratch/no-step-out" \
     >"$scratch/made.log" 2>&1; then
  fail "made a release whose CHANGES.md entry says nothing of upgrading"
fi
grep -qF "says nothing of upgrading: add an item" "$scratch/made.log" \
  || fail "make_release without an upgrading step says: $(cat "$scratch/made.log")"
# The facts are JSON whatever the folders' names: configured with its
# libcurl reached through a folder whose name holds a quote (CMake itself
# takes none in the source or build folder, nor a backslash anywhere), a
# tree's facts parse and name that folder.
quoted="$scratch/a \"quoted\" libcurl"
ln -s "$curl_prefix" "$quoted"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
cmake -S "$here/.." -B "$scratch/quoted-build" -DCMAKE_TOOLCHAIN_FILE="$(cached CMAKE_TOOLCHAIN_FILE)" \
  -DGETURL_WINDOWS_CRT="$(cached GETURL_WINDOWS_CRT)" -DGETURL_TESTS=OFF \
  -DCURL_INCLUDE_DIR="$quoted/include" -DCURL_LIBRARY="$quoted/lib/libcurl.a" >"$scratch/quoted.log" 2>&1 \
  || fail "configuring with libcurl in $quoted: $(tail -n 20 "$scratch/quoted.log")"
python3 - "$scratch/quoted-build/package/release-facts.json" "$quoted" <<'PY' || fail "the facts of a tree on $quoted"
import json, sys
curl = json.load(open(sys.argv[1], encoding="utf-8"))["curl"]
assert curl["prefix"] == sys.argv[2] and curl["source"].startswith(sys.argv[2] + "/"), curl
PY

# om-host's bill names both its binaries as they are in its zip.
python3 - "$scratch/out/$name-om-host.cdx.json" "$host_folder" <<'PY' || fail "om-host's bill"
import hashlib, json, os, sys
bom = json.load(open(sys.argv[1]))
of = lambda f: hashlib.sha256(open(os.path.join(sys.argv[2], f), "rb").read()).hexdigest()
assert bom["metadata"]["component"]["hashes"][0]["content"] == of("om-host.exe")
om = {c["name"]: c for c in bom["components"]}["om"]
assert om["hashes"][0]["content"] == of("om.dll"), om
assert "libcurl" in {c["name"] for c in bom["components"]}
graph = {d["ref"]: d["dependsOn"] for d in bom["dependencies"]}
assert "om" in graph["om-host"] and "libcurl" not in graph["om"], graph
PY

# A host developer's two files: the header the module was built from, and
# the host interface's text, its every line in order, headings in capitals.
cmp -s "$folder/geturl.h" "$here/../host/geturl.h" || fail "the zip's geturl.h is not host/geturl.h"
python3 - "$folder/HOST-INTERFACE.txt" "$here/../docs/host-interface.md" <<'PY' || fail "HOST-INTERFACE.txt is not docs/host-interface.md"
import re, sys
shipped = open(sys.argv[1], "rb").read().decode().split("\r\n")
source = open(sys.argv[2], encoding="utf-8").read().strip("\n").split("\n")
want = [line.lstrip("#").strip().upper() if re.match(r"#+ ", line) else line.rstrip() for line in source]
assert shipped[:-1] == want and shipped[-1] == "", next(
    (f"line {i + 1}: {a!r} for {b!r}" for i, (a, b) in enumerate(zip(shipped, want)) if a != b), "length")
PY

release=${name#geturl-}
grep -q "^- ${release%.*-win64-*}.x, the newest release: fixed" "$folder/SECURITY.txt" \
  || fail "SECURITY.txt names not this release as the one that gets fixes"
for readme in "$folder/README.txt" "$host_folder/README.txt" "$folder/SECURITY.txt" "$folder/HOST-INTERFACE.txt"; do
  python3 - "$readme" <<'PY' || fail "${readme#$scratch/unpacked/} is not plain Windows text"
import re, sys
data = open(sys.argv[1], "rb").read()
assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""), "not CRLF throughout"
for line in data.decode().split("\r\n"):
    assert len(line) < 80, line
    assert "`" not in line and not re.match(r"#+ ", line) and "**" not in line, line
PY
done
grep -q "for the ${name##*-} C run-time" "$folder/README.txt" \
  || fail "README.txt does not name the run-time: $(head -n 1 "$folder/README.txt")"
grep -q "^UPGRADING" "$folder/README.txt" || fail "README.txt says nothing of upgrading"
# UPGRADING holds every release's step of CHANGES.md, newest first.
python3 - "$folder/README.txt" "$here/../CHANGES.md" <<'PY' || fail "UPGRADING is not CHANGES.md's"
import re, sys
readme = open(sys.argv[1], newline="").read().split("\r\nUPGRADING\r\n", 1)[1]
readme = readme.split("\r\n\r\n" + re.search(r"\r\n\r\n([A-Z][A-Z :,]+)\r\n", readme).group(1), 1)[0]
changes = open(sys.argv[2]).read()
words = lambda text: " ".join(re.sub(r"[`*\"]", "", text).split())
wanted = [(found.group(1), before, words(found.group(2))) for before, found in
          ((b, re.search(r"^- Upgrading from (\S+): (.*?)(?=\n- |\n\n|\Z)", e, re.M | re.S))
           for b, e in re.findall(r"^## (\S+)\n(.*?)(?=^## |\Z)", changes, re.M | re.S)) if found]
assert wanted and wanted[0][1] == re.search(r"^## (\d\S*)", changes, re.M).group(1), wanted[:1]
got = [(m.group(1), m.group(2), words(m.group(3))) for m in
       re.finditer(r"^  From (\S+) to (\S+): (.*?)(?=\r\n\r\n|\Z)", readme, re.M | re.S)]
assert got == wanted, (got, wanted)
PY
grep -q "^NEVER COPY THIS om.dll" "$host_folder/README.txt" || fail "om-host's README.txt does not warn of om.dll"
# Both READMEs: how to check the zip on any Windows, where it runs, and no
# word of a template left in them.
for readme in "$folder/README.txt" "$host_folder/README.txt"; do
  for said in "certutil -hashfile $(basename "$(dirname "$readme")").zip SHA256" \
              "PowerShell 4 or later" "^WHERE IT RUNS" "support for Windows 7 and 8.1 has ended"; do
    grep -q -- "$said" "$readme" || fail "${readme#$scratch/unpacked/}: no '$said'"
  done
  if grep -nE '\{\{|@[A-Z_]+@|NAME\.cdx|-CRT\b|\bCRT is' "$readme"; then
    fail "${readme#$scratch/unpacked/}: template words left"
  fi
done
# om-host.exe's manifest: this release, Windows 7 to 11, no elevation.
manifest=$(strings "$host_folder/om-host.exe" | sed -n '/<assembly/,/<\/assembly>/p')
for said in "name=\"geturl.om-host\" version=\"${name#geturl-}" "35138b9a-5d96-4fbd-8e2d-a2440225f93a" \
            "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a" 'level="asInvoker"'; do
  grep -qF -- "${said%%-win64*}" <<<"$manifest" || fail "om-host.exe's manifest lacks ${said%%-win64*}: $manifest"
done

comments=$($WINE_RUN "$version_info" "$folder/geturl.dll" </dev/null 2>&1 | tr -d '\r' | sed -n 's/^Comments: //p')
[[ $comments == "libcurl $source_version ("*") linked in; ${name##*-} C run-time" ]] \
  || fail "the zip's geturl.dll says: $comments"

cp "$folder/geturl.dll" "$scratch/plugins/"
cp "$host_folder/om-host.exe" "$host_folder/om.dll" "$scratch/host/"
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
# (beside om.dll, which geturl.dll imports)
cp "$security_cookie" "$scratch/host/"
$WINE_RUN "$scratch/host/${security_cookie##*/}" "$scratch/plugins/geturl.dll" "$scratch/host/om.dll" \
  </dev/null >"$scratch/cookie.txt" 2>&1 || fail "the stack cookie: $(tr -d '\r' <"$scratch/cookie.txt")"
case ":${PATH}:" in
  *":$scratch/host:"* | *":$scratch/plugins:"*) fail "a test folder is on PATH" ;;
esac
download "file://$DOCROOT/500.bin"
download "http://127.0.0.1:$HTTP_PORT/500.bin"
grep -qF "are not signed" "$folder/README.txt" || fail "README.txt does not say the binaries are unsigned"

# Signed with a certificate of the test's own: every binary verifies
# against it, the READMEs say so, and the signed module downloads.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=geturl test signing" \
  -addext extendedKeyUsage=codeSigning -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null \
  || fail "no test certificate"
echo "a test password" >"$scratch/password"
openssl pkcs12 -export -inkey "$scratch/key.pem" -in "$scratch/cert.pem" -passout "file:$scratch/password" \
  -out "$scratch/signing.p12" || fail "no .p12"
GETURL_SIGN_PKCS12=$scratch/signing.p12 GETURL_SIGN_PASSWORD_FILE=$scratch/password \
  SOURCE_DATE_EPOCH=1700000000 "$here/../package/make_release.py" \
  "$build/package/release-facts.json" "$scratch/signed" >"$scratch/made.log" 2>&1 \
  || fail "make_release, signing: $(cat "$scratch/made.log")"
mkdir "$scratch/signed/unpacked"
python3 -m zipfile -e "$scratch/signed/$name.zip" "$scratch/signed/unpacked" &&
  python3 -m zipfile -e "$scratch/signed/$h.zip" "$scratch/signed/unpacked" || fail "cannot unpack the signed zips"
for binary in "$name/geturl.dll" "$h/om-host.exe" "$h/om.dll"; do
  osslsigncode verify -CAfile "$scratch/cert.pem" -in "$scratch/signed/unpacked/$binary" >"$scratch/verify.log" 2>&1 \
    || fail "$binary: the signature does not verify: $(tail -n 5 "$scratch/verify.log")"
done
for readme in "$name/README.txt" "$h/README.txt"; do
  grep -qF "Get-AuthenticodeSignature" "$scratch/signed/unpacked/$readme" || fail "$readme: no word of the signature"
done
cp "$scratch/signed/unpacked/$name/geturl.dll" "$scratch/plugins/"
download "http://127.0.0.1:$HTTP_PORT/500.bin"
echo "ok: $name.zip and $h.zip: complete, with notices and a bill of $(wc -l <"$scratch/cves") fixes; geturl.dll alone in a plug-in folder, unsigned and signed"
