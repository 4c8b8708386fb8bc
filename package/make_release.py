#!/usr/bin/env python3
"""Makes the Windows release from a built tree, into OUT_DIR:

  NAME.zip            geturl.dll (stripped), LICENSE.txt, SECURITY.txt,
                      THIRD-PARTY-NOTICES.txt, NAME.cdx.json, README.txt
  NAME.zip.sha256     in sha256sum's format
  NAME.cdx.json       the bill of materials (CycloneDX 1.5), also in the zip
  NAME-om-host.zip    om-host.exe and the stand-in om.dll to try the module
                      with, their notices, NAME-om-host.cdx.json (its bill)
                      SECURITY.txt and a README.txt
  NAME-om-host.zip.sha256
  NAME-om-host.cdx.json   its bill, also in that zip
  NAME-symbols.zip    geturl.pdb, om-host.pdb and om.pdb, the symbols
  NAME-symbols.zip.sha256
  release-manifest.txt   the name of each file above, one a line, in the
                      order they were made (ZIPS below says what is in
                      which zip)

A tree built without om-host makes no om-host zip, and its symbols' zip
holds geturl.pdb alone. Each README.txt is its template in package/
(README.txt.in, om-host-README.txt.in) filled in: {{version}}, {{crt}},
{{changes}} (the newest entry of CHANGES.md, after any "## Unreleased",
which must be this version's), the zip's and its bill's names, where it
runs and whether it is signed.

What is linked into each binary is read from the linker's map: the
archives and objects it took in, each traced to the Debian package that
holds it (dpkg -S), whose copyright file gives the notices. libcurl comes
from scripts/build-curl-windows's cache, which keeps Debian's version of
its source and its changelog; the changelog names the security fixes that
the bill records as resolved.

Every file carries the time in SOURCE_DATE_EPOCH and nothing else of the
clock, so two builds of one commit give the same bytes.

With GETURL_SIGN_PKCS12 (a .p12 or .pfx file) and GETURL_SIGN_PASSWORD_FILE
(the file that holds its password) set, and GETURL_SIGN_TIMESTAMP_URL where
a time-stamping service is reachable, every .dll and .exe is signed
(Authenticode, SHA-256, with osslsigncode) after it is stripped and before
the bill, the zips and their checksums are made. A signature holds its
time, so a signed release is not byte for byte the same from build to
build; an unsigned one is.

Usage: make_release.py BUILD_DIR/package/release-facts.json OUT_DIR
(CMake writes release-facts.json, what only the build knows: the release's
name, version and C run-time, the source and build folders, whether
om-host was built, libcurl's versions, TLS back-end, prefix, licence and
record of its source, the linker's folders, objdump and strip; see
CMakeLists.txt.)
"""
import fnmatch
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import time
import uuid
import zipfile
from urllib.parse import quote

GCC_LICENCE = (
    "libgcc, libssp and libstdc++ (GCC's run-time libraries) are under the GNU\n"
    "General Public License, version 3 or later\n"
    "(https://www.gnu.org/licenses/gpl-3.0.html), with the GCC Runtime Library\n"
    "Exception, version 3.1, which permits their use in a program of any\n"
    "licence, and the distribution of that program, without further obligation.\n"
    "The exception in full, as Debian's copyright file for the package records it:\n")


SUPPLIER = {"name": "the geturl developers"}

# The zips that ship binaries, in the order they are made, each named NAME
# and its suffix. Each holds its binaries (from the build tree, by the same
# name; the first is the zip's own component in its bill), LICENSE.txt,
# SECURITY.txt, THIRD-PARTY-NOTICES.txt of what the binaries contain, its
# bill (also written beside the zip) and README.txt from its template. Of
# each binary: whether its link map must show libcurl, and what is compiled
# into it from headers alone (a name and Debian's copyright file), which no
# map shows. The om-host zip only comes from a tree with om-host. After
# them comes NAME-symbols.zip, the PDB of every binary they shipped.
ZIPS = [
    {"suffix": "", "readme": "README.txt.in", "needs_om_host": False,
     "binaries": [{"file": "geturl.dll", "libcurl": True, "headers": []}]},
    {"suffix": "-om-host", "readme": "om-host-README.txt.in", "needs_om_host": True,
     "binaries": [{"file": "om-host.exe", "libcurl": True,
                   "headers": [("nlohmann-json (JSON for Modern C++)",
                                "/usr/share/doc/nlohmann-json3-dev/copyright")]},
                  {"file": "om.dll", "libcurl": False, "headers": []}]},
]

# Beside the zips: every file made, one name a line (what CI compares
# between two builds, and the package test checks against the folder).
MANIFEST = "release-manifest.txt"


def fail(message):
    sys.exit(f"make_release: {message}")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def debian_package(path, cache={}):
    """The Debian package that holds `path`, or None."""
    real = os.path.realpath(path)
    if real not in cache:
        found = subprocess.run(["dpkg", "-S", real], capture_output=True, text=True)
        cache[real] = found.stdout.split(":")[0] if found.returncode == 0 else None
    return cache[real]


def package_facts(package):
    """Version, architecture, source name and source version of a package."""
    text = run("dpkg-query", "-W", "-f=${Version}\t${Architecture}\t${source:Package}\t"
               "${source:Version}", package)
    version, arch, source, source_version = text.split("\t")
    return {"package": package, "version": version, "arch": arch,
            "source": source, "source_version": source_version}


def linked_in(map_path, link_dirs):
    """The files the link took in: {path: sorted member names}. From GNU
    ld's map: the archive members it lists and the objects it loaded whole.
    From lld-link's: the Lib:Object (or object) each symbol came from, the
    library found as LIB.a, and an object, in the linker's folders
    (`link_dirs`, in its order); what is in none of them is the tree's own
    (CMake's archive of a target's objects, an import library of the tree's
    DLLs) or the linker's."""
    taken = {}
    text = open(map_path, encoding="utf-8", errors="replace").read()
    if "Publics by Value" in text:
        def find(name):
            return next((os.path.join(d, name) for d in link_dirs
                         if os.path.isfile(os.path.join(d, name))), None)
        for origin in set(re.findall(r"^ [0-9a-f]{4}:[0-9a-f]{8} +\S+ +[0-9a-f]{16}"
                                     r"(?: +[fi])* +(\S+)$", text, re.M)):
            library, _, member = origin.rpartition(":")
            path = find(library + ".a") if library else find(member)
            if path:
                taken.setdefault(os.path.normpath(path), set()).add(member)
            elif not (origin.startswith("<") or library == "objects" or
                      library.endswith(".dll")):
                fail(f"{map_path}: {origin} is in none of {link_dirs}")
        return {path: sorted(names) for path, names in sorted(taken.items())}
    members = text.split("Archive member included to satisfy reference by file (symbol)", 1)
    if len(members) == 2:
        section = re.split(r"\n(?:Discarded input sections|Allocating common symbols|"
                           r"Memory Configuration)", members[1], 1)[0]
        for archive, member in re.findall(r"^(\S+\.a)\(([^)]+)\)$", section, re.M):
            taken.setdefault(os.path.normpath(archive), set()).add(member)
    for loaded in re.findall(r"^LOAD (\S+\.o)$", text, re.M):
        taken.setdefault(os.path.normpath(loaded), set()).add(os.path.basename(loaded))
    return {path: sorted(names) for path, names in sorted(taken.items())}


def merged(*all_parts):
    """The parts of several binaries together, each file once."""
    together = {}
    for parts in all_parts:
        for origin, files in parts.items():
            known = {f["path"]: f for f in together.setdefault(origin, [])}
            for f in files:
                if f["path"] in known:
                    known[f["path"]]["members"] = sorted(set(known[f["path"]]["members"]) |
                                                         set(f["members"]))
                else:
                    together[origin].append(dict(f))
                    known[f["path"]] = together[origin][-1]
    return together


def parts_of(map_path, curl_prefix, build_dir, link_dirs, needs_curl=True):
    """What a binary is made of, by origin: {"libcurl": [...files],
    PACKAGE: [...files]}, each file {"path", "file", "members"}; the tree's
    own objects and import libraries of its own are left out."""
    parts = {}
    for path, names in linked_in(map_path, [os.path.join(curl_prefix, "lib")] + link_dirs).items():
        real = os.path.realpath(os.path.join(build_dir, path))  # an absolute path stays
        if real.startswith(os.path.realpath(curl_prefix) + os.sep):
            origin = "libcurl"
        elif real.startswith(os.path.realpath(build_dir) + os.sep):
            continue
        else:
            origin = debian_package(real) or fail(f"no Debian package holds {path}")
        parts.setdefault(origin, []).append(
            {"path": real, "file": os.path.basename(path), "members": names})
    # A map read wrongly (another linker's layout) would give notices with
    # nothing under their heading: refuse that.
    if ("libcurl" not in parts and needs_curl) or \
            not any(name.startswith("mingw-w64") for name in parts):
        fail(f"{map_path}: found {sorted(parts) or 'nothing'} linked in, not libcurl and the "
             "C start-up code (mingw-w64's): is this a map of GNU ld's or lld-link's layout?")
    return parts


def described(part):
    """A file a link took in, as the notices and the bill list it."""
    count = len(part["members"])
    return f"{part['file']}: {count} member{'s' if count != 1 else ''}"


def sha256_of(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def copyright_lines(copyright_file):
    """The copyright holders a Debian copyright file (or a COPYING) names
    for the whole: in the machine-readable format, the Copyright field of
    the "Files: *" paragraph; else the lines that begin with "Copyright"."""
    for paragraph in dep5(copyright_file):
        if paragraph.get("Files") == "*" and "Copyright" in paragraph:
            lines = [l.strip() for l in paragraph["Copyright"].split("\n")]
            return "; ".join(l for l in lines if l and l != ".")
    # Each statement whole: a Copyright line and the lines that continue
    # it, up to a blank line ("..., and many" / "contributors, see ...").
    text = open(copyright_file, encoding="utf-8", errors="replace").read()
    statements = [" ".join(l.strip() for l in block.split("\n"))
                  for block in re.findall(r"^[ \t]*(Copyright\b.*?)(?:\n[ \t]*\n|\Z)",
                                          text, re.M | re.S)]
    return "; ".join(dict.fromkeys(statements))  # each once, in order


def dep5(copyright_file):
    """The paragraphs of a Debian copyright file in the machine-readable
    format: [{field: value}], a value's continuation lines kept; [] for a
    file in another format."""
    text = open(copyright_file, encoding="utf-8", errors="replace").read()
    if not text.startswith("Format:"):
        return []
    paragraphs = []
    for block in re.split(r"\n[ \t]*\n", text.strip()):
        fields, name = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def source_of(archive, member, cache={}):
    """The mingw-w64 source file an archive member was compiled from, as
    its debug information names it (./mingw-w64-crt/gdtoa/gdtoa.c), or
    None (an import library's stub, generated from a .def file)."""
    key = (archive, member)
    if key not in cache:
        if archive.endswith(".a"):
            data = subprocess.run(["ar", "p", archive, member], check=True,
                                  capture_output=True).stdout
        else:  # an object file loaded whole
            data = open(archive, "rb").read()
        found = re.search(rb"\./(mingw-w64-[A-Za-z0-9_./+-]+?\.(?:c|cpp|S|s))\x00", data)
        cache[key] = found.group(1).decode() if found else None
    return cache[key]


def stanzas_for(package, files):
    """The paragraphs of `package`'s copyright file that cover the members
    of `files` that were linked in, each with those members:
    [(paragraph, ["libmingwex.a(gdtoa.o): mingw-w64-crt/gdtoa/gdtoa.c"])],
    in the file's order; a member with no source named falls to "Files: *".
    The last paragraph whose Files pattern matches a source wins, as the
    format says."""
    paragraphs = dep5(f"/usr/share/doc/{package}/copyright")
    covering = [p for p in paragraphs if "Files" in p]
    used, stubs = {}, {}
    for part in files:
        for member in part["members"]:
            source = source_of(part["path"], member)
            chosen = None
            for index, paragraph in enumerate(covering):
                patterns = paragraph["Files"].split()
                if (source and any(fnmatch.fnmatchcase(source, p) for p in patterns)) or \
                        (not source and patterns == ["*"]):
                    chosen = index
            if chosen is None:
                fail(f"{package}: no paragraph of its copyright file covers {member}")
            if source:
                short = member.split("-", 1)[1] if member.startswith("lib64_") else member
                used.setdefault(chosen, []).append(f"{part['file']}({short}): {source}")
            else:  # an import library's stubs: counted, not named
                stubs.setdefault(chosen, {}).setdefault(part["file"], 0)
                stubs[chosen][part["file"]] += 1
    for chosen, archives in stubs.items():
        used.setdefault(chosen, []).extend(
            f"{name}: {count} import stub{'s' if count != 1 else ''}, made from its .def file"
            for name, count in archives.items())
    return [(covering[i], used[i]) for i in sorted(used)], paragraphs


def licence_text(paragraph, paragraphs):
    """A Files paragraph's licence: its name, and its text or that of the
    stand-alone License paragraph of that name."""
    name, _, text = paragraph["License"].partition("\n")
    if not text.strip():
        for other in paragraphs:
            if "Files" not in other and other.get("License", "").split("\n")[0] == name:
                text = other["License"].partition("\n")[2]
    return name, text


def paragraph_lines(paragraph, paragraphs, members=()):
    """A Files paragraph as the notices give it: its files, the `members`
    linked in that it covers (where named), its copyright and its licence
    in full."""
    name, text = licence_text(paragraph, paragraphs)
    linked = ["Linked in:"] + ["  " + m for m in members] if members else []
    return ["Files: " + paragraph["Files"]] + linked + \
           ["Copyright: " + paragraph.get("Copyright", ""), "License: " + name, text, ""]


# SPDX names for the licence names of Debian's copyright files.
SPDX = {"zpl-2.1": "ZPL-2.1", "bsd-3-clause": "BSD-3-Clause", "mit": "MIT", "expat": "MIT",
        "isc": "ISC",
        # (SPDX has deprecated BSD-2-Clause-NetBSD: the same text as BSD-2-Clause)
        "bsd-2-clause-netbsd": "BSD-2-Clause"}


def licence_expression(stanzas):
    """The licences of the paragraphs that cover what was linked in, as
    one SPDX expression (LicenseRef- for those SPDX does not name)."""
    names = []
    for paragraph, _ in stanzas:
        for name in re.split(r"\s+and\s+", paragraph["License"].split("\n")[0]):
            spdx = SPDX.get(name.lower(), "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", name))
            if spdx not in names:
                names.append(spdx)
    return " AND ".join(names)


def is_gcc(package):
    return package.startswith(("gcc-mingw-w64", "g++-mingw-w64"))


def is_winpthreads(part):
    """Whether a file linked in is winpthreads (libpthread.a is its other name)."""
    return part["file"].startswith(("libwinpthread", "libpthread."))


def part_name(origin, files):
    """What a part is, as the notices' overview names it."""
    if origin == "libcurl":
        return "libcurl"
    if is_gcc(origin):
        return "GCC's " + ", ".join(re.sub(r"\.a$", "", f["file"]) for f in files)
    if origin == "mingw-w64-x86-64-dev":
        threads = any(is_winpthreads(f) for f in files)
        return "the mingw-w64 run-time" + (" and winpthreads" if threads else "")
    return origin


def notices(parts, curl_licence, extra=(), binaries=None):
    """THIRD-PARTY-NOTICES.txt for a binary made of `parts`, with `extra`
    (name, copyright file, binary) for what is compiled in from headers
    alone. With `binaries` ([(file name, its parts)]), the notices of a zip
    of several: which parts are in which binary, overall and under each
    part."""
    rule = "=" * 76
    out = ["Third-party notices", ""]
    if binaries:
        out += ["The binaries of this zip contain the parts below, as their links took",
                "them in:"]
        for binary, own in binaries:
            names = [part_name(o, own[o]) for o in sorted(own, key=lambda o: (o != "libcurl",
                                                                            is_gcc(o), o))]
            names += [name for name, _, where in extra if where == binary]
            out += textwrap.wrap(f"{binary}: " + "; ".join(names) + ".", 76,
                                 initial_indent="- ", subsequent_indent="  ")
        out.append("")
    else:
        out += ["This binary contains the parts below, as its link took them in.", ""]
    for origin in sorted(parts, key=lambda o: (o != "libcurl", is_gcc(o), o)):
        if binaries:
            files = "\n".join(f"  in {binary}:\n" + "\n".join(
                "    " + described(f) for f in own[origin])
                for binary, own in binaries if origin in own)
        else:
            files = "\n".join("  " + described(f) for f in parts[origin])
        if origin == "libcurl":
            text = open(curl_licence, encoding="utf-8").read()
            out += [rule, "libcurl (https://curl.se/), linked in from:", files, rule, "", text]
        elif is_gcc(origin):
            text = open(f"/usr/share/doc/{origin}/copyright", encoding="utf-8").read()
            exception = re.search(r"GCC RUNTIME LIBRARY EXCEPTION\n.*?\n2\. No Weakening of GCC "
                                  r"Copyleft\.\n.*?\n\n", text, re.S)
            exception or fail(f"no GCC Runtime Library Exception in {origin}'s copyright file")
            out += [rule, f"GCC's run-time libraries, from the Debian package {origin}:",
                    files, rule, "", GCC_LICENCE, exception.group(0)]
        elif dep5(f"/usr/share/doc/{origin}/copyright"):
            what = {"mingw-w64-x86-64-dev": "the mingw-w64 run-time (start-up code, its C "
                    "library additions and,\nwhere linked, winpthreads)"}.get(origin, origin)
            stanzas, paragraphs = stanzas_for(origin, parts[origin])
            head = paragraphs[0]
            out += [rule, f"{what}, from the Debian package {origin}:", files,
                    f"Upstream-Name: {head.get('Upstream-Name', origin)}",
                    f"Source: {head.get('Source', '')}",
                    "Below, each paragraph of Debian's copyright file that covers what was",
                    "linked in, with the members it covers.", rule, ""]
            for paragraph, members in stanzas:
                out += paragraph_lines(paragraph, paragraphs, members)
        else:
            text = open(f"/usr/share/doc/{origin}/copyright", encoding="utf-8").read()
            out += [rule, f"{origin}, from the Debian package {origin}:", files,
                    f"Its licences, as Debian's copyright file for {origin} records them:",
                    rule, "", text]
    for name, copyright_file, binary in extra:
        # Its headers only: the paragraphs for its sources at large and its
        # include/ folder, not those for its tests and tools.
        paragraphs = dep5(copyright_file)
        kept = [p for p in paragraphs if "Files" in p and all(
            f == "*" or f.startswith("include/") for f in p["Files"].split())]
        out += [rule, f"{name}, compiled into {binary} from its headers,",
                "as Debian's copyright file records them:", rule, ""]
        if not kept:
            out.append(open(copyright_file, encoding="utf-8").read())
        for paragraph in kept:
            out += paragraph_lines(paragraph, paragraphs)
    return "\n".join(out)


def fixed_cves(changelog):
    """{CVE id: the Debian version that fixed it}, from every entry of the
    changelog (a fix of an older upstream release is in this one too);
    the oldest mention wins."""
    fixes, version = {}, None
    for line in open(changelog, encoding="utf-8"):
        heading = re.match(r"^\S+ \(([^)]+)\) ", line)
        if heading:
            version = heading.group(1)
        elif version:
            for cve in re.findall(r"CVE-\d{4}-\d{4,}", line):
                fixes[cve] = version  # older entries come later
    return fixes


def curl_source(source_file, upstream, debian):
    """Where the libcurl inside comes from: {"upstream": X, "debian": Y,
    "patches": [NAME, ...]} in the order they were applied, Debian's series
    first, then geturl's own (named by their path in this repository, so
    with a "/"). From the file that scripts/build-curl-windows leaves in
    libcurl's prefix (lines "upstream X", "debian Y", "patch NAME"); a
    build that left none gives the versions it knows and no patches (None:
    not recorded)."""
    if not os.path.isfile(source_file):
        return {"upstream": upstream, "debian": debian, "patches": None}
    found = {"upstream": None, "debian": None, "patches": []}
    for number, line in enumerate(open(source_file, encoding="utf-8"), 1):
        key, _, value = line.strip().partition(" ")
        if not line.strip():
            continue
        if key == "patch" and value:
            found["patches"].append(value.strip())
        elif key in ("upstream", "debian") and value and not found[key]:
            found[key] = value.strip()
        else:
            fail(f"{source_file}:{number}: not \"upstream X\", \"debian Y\" or \"patch NAME\": {line.strip()}")
    if not (found["upstream"] and found["debian"]):
        fail(f"{source_file} names no upstream release or no Debian version")
    return found


def pedigree(source):
    """libcurl's pedigree: the upstream release it comes from, and each
    patch applied to it, as a bill records them."""
    upstream, debian = source["upstream"], source["debian"]
    out = {"ancestors": [{
        "type": "library", "name": "curl", "version": upstream,
        "supplier": {"name": "the curl project", "url": ["https://curl.se/"]},
        "purl": f"pkg:generic/curl@{quote(upstream, safe='')}?download_url="
                + quote(f"https://curl.se/download/curl-{upstream}.tar.xz", safe=""),
        "externalReferences": [{"type": "distribution",
                                "url": f"https://curl.se/download/curl-{upstream}.tar.xz"}]}]}
    if source["patches"] is None:
        out["notes"] = (f"curl {upstream} as Debian's curl source package {debian} patches it "
                        "(its debian/patches/series); this build did not record the patches.")
        return out
    patches = []
    for name in source["patches"]:
        ours = "/" in name
        cves = re.findall(r"CVE-\d{4}-\d{4,}", name)
        patch = {"type": "backport" if cves else "unofficial",
                 "diff": {"url": name if ours else
                          f"https://sources.debian.org/src/curl/{quote(debian, safe='')}"
                          f"/debian/patches/{quote(name, safe='')}/"}}
        if cves:
            patch["resolves"] = [{"type": "security", "id": cve, "name": cve,
                                  "source": {"name": "NVD",
                                             "url": f"https://nvd.nist.gov/vuln/detail/{cve}"}}
                                 for cve in cves]
        patches.append(patch)
    out["patches"] = patches
    ours = sum("/" in name for name in source["patches"])
    out["notes"] = (f"curl {upstream} with the {len(patches) - ours} patches of Debian's curl "
                    f"source package {debian} (its debian/patches/series), then geturl's own "
                    f"{ours}, in that order.")
    return out


def purl(source, version, arch="source", distro="debian-12"):
    return f"pkg:deb/debian/{source}@{quote(version, safe='')}?arch={arch}&distro={distro}"


def debian_release(version, default="debian-12"):
    """The Debian release a package version is of, by its security or
    stable update suffix (+deb13u7 is Debian 13's); else the machine's."""
    match = re.search(r"\+deb(\d+)u\d+", version)
    return f"debian-{match.group(1)}" if match else default


def deb_sha256(package, version, cache={}):
    """The SHA-256 of the Debian package file (.deb) of `package` at
    `version`, and its name in the archive, as apt's index records them:
    what a reviewer checks against Debian's archive (snapshot.debian.org)."""
    key = (package, version)
    if key not in cache:
        shown = subprocess.run(["apt-cache", "show", f"{package}={version}"],
                               capture_output=True, text=True).stdout
        digest = re.search(r"^SHA256: ([0-9a-f]{64})$", shown, re.M)
        filename = re.search(r"^Filename: (\S+)$", shown, re.M)
        if not (digest and filename):
            fail(f"apt knows no package file of {package} {version}: the bill gives the "
                 "SHA-256 of each Debian package it names; run apt-get update, or install "
                 "the version apt's lists name")
        cache[key] = digest.group(1), filename.group(1)
    return cache[key]


def pc_variable(pc_file, name):
    match = re.search(rf'^{name}="?([^"\n]*)"?$', open(pc_file).read(), re.M)
    return match.group(1).split() if match else []


def bill(facts, parts, shipped, epoch):
    """The CycloneDX 1.5 bill of materials of a zip: `shipped` is the
    [(file name, SHA-256, its parts)] of its binaries, the first of them
    the zip's own component (geturl.dll, or om-host.exe with om.dll beside
    it); `parts` is what their maps show linked in, together."""
    curl = facts["curl"]
    main, main_sha256 = shipped[0][:2]
    pc = os.path.join(curl["prefix"], "lib", "pkgconfig", "libcurl.pc")
    components = [{
        "type": "library", "bom-ref": "libcurl", "name": "libcurl",
        "version": curl["source_version"], "supplier": {"name": "Debian"},
        "description": f"libcurl from Debian's curl source package, linked into {main}",
        "licenses": [{"license": {"id": "curl"}}],
        "copyright": copyright_lines(curl["licence"]),
        "hashes": [{"alg": "SHA-256", "content": sha256_of(p["path"])}
                   for p in parts["libcurl"]][:1],
        "purl": purl("curl", curl["source_version"], distro=debian_release(curl["source_version"])),
        "pedigree": pedigree(curl_source(curl["source"], curl["version"], curl["source_version"])),
        "properties": [
            {"name": "upstream:version", "value": curl["version"]},
            {"name": "libcurl:tls", "value": curl["tls"]},
            {"name": "libcurl:features", "value": " ".join(pc_variable(pc, "supported_features"))},
            {"name": "libcurl:protocols", "value": " ".join(pc_variable(pc, "supported_protocols"))},
        ]}]
    packages = sorted(p for p in parts if p != "libcurl")
    winpthreads = any(is_winpthreads(f) for p in packages for f in parts[p])
    for package in packages:
        pkg = package_facts(package)
        deb, deb_file = deb_sha256(package, pkg["version"])
        # One version, the source's, as in the purl: Debian's security
        # data is keyed by it. The binary package's is a property. The
        # hash is that of the Debian package the files came from.
        entry = {"type": "library", "bom-ref": package, "version": pkg["source_version"],
                 "supplier": {"name": "Debian"},
                 "purl": purl(pkg["source"], pkg["source_version"]),
                 "hashes": [{"alg": "SHA-256", "content": deb}],
                 "properties": [{"name": "debian:package", "value": package},
                                {"name": "debian:package-version", "value": pkg["version"]},
                                {"name": "debian:package-file", "value": deb_file},
                                {"name": "debian:source", "value": pkg["source"]},
                                {"name": "linked-in", "value": "; ".join(
                                    described(f) for f in parts[package])}],
                 # GCC's copyright file covers far more than its run-time
                 # libraries, whose every file is the FSF's.
                 "copyright": "Copyright (C) Free Software Foundation, Inc." if is_gcc(package)
                              else copyright_lines(f"/usr/share/doc/{package}/copyright"),
                 # Each archive the link took members from, with its SHA-256.
                 "components": [{"type": "file", "bom-ref": f"{package}:{f['file']}",
                                 "name": f["file"],
                                 "hashes": [{"alg": "SHA-256", "content": sha256_of(f["path"])}],
                                 "properties": [{"name": "linked-in", "value": described(f)}]}
                                for f in parts[package]]}
        if is_gcc(package):
            # GCC's own release (12.2.0, where the package's version begins),
            # which scanners of GCC's advisories match, and Debian's
            # packaging of it (gcc-mingw-w64 25.2) as the purl's qualifiers.
            gcc = pkg["version"].split("-")[0]
            entry.update(name="GCC's C++ library (libstdc++)" if package.startswith("g++")
                         else "GCC run-time libraries", version=gcc,
                         purl=f"pkg:generic/gcc@{quote(gcc, safe='')}?distro=debian-12"
                              f"&debian-source={pkg['source']}"
                              f"&debian-version={quote(pkg['source_version'], safe='')}",
                         cpe=f"cpe:2.3:a:gnu:gcc:{gcc}:*:*:*:*:*:*:*",
                         licenses=[{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}])
        else:
            covered = dep5(f"/usr/share/doc/{package}/copyright")
            entry.update(name="mingw-w64 run-time" if package == "mingw-w64-x86-64-dev" else package,
                         licenses=[{"expression": licence_expression(
                             stanzas_for(package, parts[package])[0])}] if covered else [])
        components.append(entry)
        if package == "mingw-w64-x86-64-dev" and winpthreads:
            components.append(dict(entry, **{"bom-ref": "winpthreads", "name": "winpthreads",
                                             "licenses": [{"license": {"id": "MIT"}}],
                                             "components": []}))
    fixes = fixed_cves(os.path.join(curl["prefix"], "debian-changelog"))
    vulnerabilities = [{
        "bom-ref": f"vex-{cve}", "id": cve,
        "source": {"name": "NVD", "url": f"https://nvd.nist.gov/vuln/detail/{cve}"},
        "analysis": {"state": "resolved",
                     "detail": f"Fixed in Debian's curl {fixed}, from whose source the "
                               f"libcurl inside {main} ({curl['source_version']}) is built."},
        # Affected before the Debian version that fixed it, as a range a
        # scanner reads (vers), and the version inside not.
        "affects": [{"ref": "libcurl", "versions": [
            {"range": f"vers:deb/<{fixed}", "status": "affected"},
            {"version": curl["source_version"], "status": "unaffected"}]}],
    } for cve, fixed in sorted(fixes.items())]
    def ours(file, sha256, kind):
        """A binary of geturl's own, as it ships."""
        return {"type": kind, "bom-ref": os.path.splitext(file)[0],
                "name": "geturl" if file == "geturl.dll" else os.path.splitext(file)[0],
                "version": facts["version"], "supplier": SUPPLIER,
                "purl": f"pkg:generic/{'geturl' if file == 'geturl.dll' else os.path.splitext(file)[0]}"
                        f"@{facts['version']}?arch=x86_64&os=windows&crt={facts['crt']}",
                "description": f"{file} for 64-bit Windows, {facts['crt']} C run-time",
                "hashes": [{"alg": "SHA-256", "content": sha256}],
                "licenses": [{"license": {"id": "MIT"}}]}
    top = ours(main, main_sha256, "library" if main.endswith(".dll") else "application")
    # What each part builds on: a binary on what its map shows linked in
    # (om-host.exe also on om.dll, which it imports); libcurl and GCC's
    # libraries on the C start-up code and GCC's run-time; a file of a
    # part on nothing.
    mingw = [c["bom-ref"] for c in components if c["bom-ref"] == "mingw-w64-x86-64-dev"]
    gcc_c = [c["bom-ref"] for c in components
             if is_gcc(c["bom-ref"]) and not c["bom-ref"].startswith("g++")]
    threads = [c["bom-ref"] for c in components if c["bom-ref"] == "winpthreads"]
    def builds_on(ref):
        if ref == "libcurl":
            return mingw + gcc_c
        if ref.startswith("g++"):
            return gcc_c + mingw + threads
        if is_gcc(ref) or ref == "winpthreads":
            return mingw + (threads if ref != "winpthreads" else [])
        return []
    def linked(binary_parts):
        return sorted(list(binary_parts) + (threads if any(
            is_winpthreads(f) for fs in binary_parts.values() for f in fs)
            else []))
    dependencies = [{"ref": top["bom-ref"], "dependsOn": sorted(
        linked(shipped[0][2]) + [os.path.splitext(f)[0] for f, _, _ in shipped[1:]])}]
    dependencies += [{"ref": os.path.splitext(f)[0], "dependsOn": linked(p)}
                     for f, _, p in shipped[1:]]
    for c in components:
        dependencies.append({"ref": c["bom-ref"], "dependsOn": sorted(builds_on(c["bom-ref"]))})
        dependencies += [{"ref": f["bom-ref"], "dependsOn": []} for f in c.get("components", [])]
    # Where to report a vulnerability: SECURITY.txt, beside this bill in
    # the zip (the project's SECURITY.md).
    top["externalReferences"] = [{
        "type": "security-contact", "url": "SECURITY.txt",
        "comment": "in the zip beside this bill: how to report a vulnerability, "
                   "and which versions get fixes"}]
    components = components + [ours(file, sha256, "library") for file, sha256, _ in shipped[1:]]
    stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))
    return {
        "bomFormat": "CycloneDX", "specVersion": "1.5",
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL,
                                                     f"geturl:{facts['name']}:{main_sha256}")),
        "version": 1,
        "metadata": {"timestamp": stamp, "authors": [SUPPLIER], "component": top,
                     "supplier": SUPPLIER,
                     "tools": {"components": [{"type": "application", "name": "make_release.py",
                                               "version": facts["version"]}]}},
        "components": components,
        "dependencies": dependencies,
        "vulnerabilities": vulnerabilities,
    }


def imports(objdump, binary):
    return [n.lower() for n in re.findall(r"DLL Name: (\S+)", run(objdump, "-p", binary))]


def windows_versions(dlls, binary="geturl.dll"):
    """Where `binary` runs, by the C run-time it imports."""
    if any(d == "ucrtbase.dll" or d.startswith("api-ms-win-crt-") for d in dlls):
        return (f"  {binary} imports ucrtbase.dll, the Universal CRT. It ships with\n"
                "  64-bit Windows 10 and 11 and Windows Server 2016 and later. On\n"
                "  Windows 7 SP1, 8.1, Server 2008 R2 SP1, 2012 and 2012 R2 it comes\n"
                "  as an update (KB2999226), which every Visual C++ 2015-2022\n"
                "  redistributable also installs.")
    if "msvcrt.dll" in dlls:
        return (f"  {binary} imports msvcrt.dll, the C run-time that is part of\n"
                "  Windows itself: it runs on every 64-bit Windows from Windows 7 and\n"
                "  Server 2008 R2 on, with nothing to install.")
    fail(f"{binary} imports no C run-time that is known here: {dlls}")


def windows_text(text, what, headings=False):
    """`text` as a Windows text file: plain (the Markdown of CHANGES.md
    undone), lines under 80 columns, CRLF line ends. A heading goes (the
    section above names it), or with `headings` is kept in capitals."""
    lines = []
    for line in text.replace("\r\n", "\n").split("\n"):
        if re.match(r"^#+ ", line):
            if headings:
                lines.append(line.lstrip("#").strip().upper())
            continue
        line = re.sub(r"\*\*([^*]+)\*\*", r"\1", line).replace("`", '"')
        if len(line) >= 80:
            fail(f"{what}: a line of {len(line)} columns: {line}")
        lines.append(line.rstrip())
    return "\r\n".join(lines).strip("\r\n") + "\r\n"


def crlf(text):
    """`text` with Windows line ends, as bytes."""
    return text.replace("\n", "\r\n").encode()


def signing():
    """osslsigncode's command for signing, from the environment, or None."""
    pkcs12 = os.environ.get("GETURL_SIGN_PKCS12")
    password = os.environ.get("GETURL_SIGN_PASSWORD_FILE")
    if not pkcs12 and not password:
        return None
    if not (pkcs12 and password):
        fail("signing needs both GETURL_SIGN_PKCS12 and GETURL_SIGN_PASSWORD_FILE")
    command = ["osslsigncode", "sign", "-pkcs12", pkcs12, "-readpass", password,
               "-h", "sha256", "-n", "geturl"]
    if os.environ.get("GETURL_SIGN_TIMESTAMP_URL"):
        command += ["-ts", os.environ["GETURL_SIGN_TIMESTAMP_URL"]]
    return command


def stripped(strip, binary, work, sign=None):
    """The binary as it ships: stripped, then signed when `sign` says how."""
    name = os.path.basename(binary)
    copy = os.path.join(work, name)
    run(strip, "--strip-all", "-o", copy, binary)
    if sign:
        run(*sign, "-in", copy, "-out", copy + ".signed")
        copy += ".signed"
    return open(copy, "rb").read()


def signature_text(sign, binaries):
    """What README.txt says of the signature of `binaries`."""
    if not sign:
        return (f"  The binaries ({binaries}) are not signed: the zip's SHA-256\n"
                "  above is the check.")
    return (f"  The binaries ({binaries}) carry an Authenticode signature\n"
            "  (SHA-256). Check it in PowerShell with Get-AuthenticodeSignature\n"
            "  FILE, or with the\n"
            "  Windows SDK's signtool verify /pa FILE; the Digital Signatures\n"
            "  page of the file's Properties shows it too.")


def write_zip(path, folder, files, epoch):
    """A zip of (name, bytes) under `folder`, in name order, each file with
    the same time and permissions: the same bytes from every build. Beside
    it, its SHA-256 in sha256sum's format. Returns the names of the two."""
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip's clock starts in 1980
    with zipfile.ZipFile(path, "w") as out:
        for name, data in sorted(files):
            info = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp)
            info.external_attr = 0o644 << 16
            info.create_system = 3
            info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, data, compresslevel=9)
    digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
    with open(path + ".sha256", "w", newline="\n") as out:
        out.write(f"{digest}  {os.path.basename(path)}\n")
    return [os.path.basename(path), os.path.basename(path) + ".sha256"]


def newest_changes(changes_file, version):
    """CHANGES.md's newest entry, from its heading up to the next one,
    after any "## Unreleased" (what the next release will bring): the
    entry of `version`, or the release stops here."""
    entries = re.split(r"\n(?=## )", open(changes_file, encoding="utf-8").read())[1:]
    if entries and entries[0].startswith("## Unreleased\n"):
        entries = entries[1:]
    if not entries or not re.match(rf"## {re.escape(version)}[ \n]", entries[0]):
        fail(f"{changes_file}: the newest entry (after any \"## Unreleased\") is not for "
             f"{version}: add a \"## {version}\" entry above the older ones")
    return entries[0]


def filled(template, values):
    """`template` with each {{key}} replaced by its value, in order."""
    for key, value in values.items():
        template = template.replace("{{" + key + "}}", value)
    return template


def listed(files):
    """File names as a sentence lists them: "a", "a and b", "a, b and c"."""
    return " and ".join(filter(None, [", ".join(files[:-1]), files[-1]]))


def make_zip(entry, zip_name, facts, texts, sign, work, out_dir, epoch):
    """The zip of a ZIPS entry, named `zip_name`, and its bill beside it;
    `texts` holds LICENSE.txt and SECURITY.txt, and what every README
    fills in. Returns the names of the files made."""
    build_dir, curl = facts["build_dir"], facts["curl"]
    shipped = []  # (file name, its bytes as shipped, its parts)
    for binary in entry["binaries"]:
        path = os.path.join(build_dir, binary["file"])
        data = stripped(facts["strip"], path, work, sign)
        parts = parts_of(os.path.splitext(path)[0] + ".map", curl["prefix"], build_dir,
                         facts["link_dirs"], needs_curl=binary["libcurl"])
        shipped.append((binary["file"], data, parts))
    files = [file for file, _, _ in shipped]
    # Their parts together, each file once; the notices of a zip of
    # several binaries also say which part is in which.
    parts = merged(*(p for _, _, p in shipped))
    zip_notices = notices(parts, curl["licence"],
                          extra=[(name, copyright_file, binary["file"])
                                 for binary in entry["binaries"]
                                 for name, copyright_file in binary["headers"]],
                          binaries=[(f, p) for f, _, p in shipped] if len(shipped) > 1 else None)
    bom = json.dumps(bill(facts, parts, [(f, hashlib.sha256(d).hexdigest(), p)
                                         for f, d, p in shipped], epoch), indent=2) + "\n"
    readme = filled(open(os.path.join(facts["source_dir"], "package", entry["readme"]),
                         encoding="utf-8").read(), dict(texts["readme"], **{
        "bill": f"{zip_name}.cdx.json", "zip": f"{zip_name}.zip",
        "signature": signature_text(sign, listed(files)),
        "windows_versions": windows_versions(
            imports(facts["objdump"], os.path.join(build_dir, files[0])), files[0])}))
    made = write_zip(os.path.join(out_dir, f"{zip_name}.zip"), zip_name, [
        (file, data) for file, data, _ in shipped] + [
        ("LICENSE.txt", texts["licence"]),
        ("SECURITY.txt", texts["security"]),
        ("THIRD-PARTY-NOTICES.txt", crlf(zip_notices)),
        (f"{zip_name}.cdx.json", bom.encode()),
        ("README.txt", windows_text(readme, f"README.txt of {zip_name}.zip").encode()),
    ], epoch)
    with open(os.path.join(out_dir, f"{zip_name}.cdx.json"), "w", newline="\n") as out:
        out.write(bom)
    return made + [f"{zip_name}.cdx.json"]


def main():
    if len(sys.argv) != 3:
        fail(__doc__.rsplit("Usage: ", 1)[1])
    facts = json.load(open(sys.argv[1], encoding="utf-8"))
    out_dir = sys.argv[2]
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or fail("SOURCE_DATE_EPOCH is not set")
    epoch = int(epoch)
    name, source_dir = facts["name"], facts["source_dir"]
    os.makedirs(out_dir, exist_ok=True)
    # A run that fails leaves no manifest of an earlier one.
    if os.path.exists(os.path.join(out_dir, MANIFEST)):
        os.remove(os.path.join(out_dir, MANIFEST))
    texts = {
        "licence": windows_text(open(os.path.join(source_dir, "LICENSE"), encoding="utf-8").read(),
                                "LICENSE").encode(),
        "security": windows_text(open(os.path.join(source_dir, "SECURITY.md"),
                                      encoding="utf-8").read(), "SECURITY.md",
                                 headings=True).encode(),
        "readme": {"version": facts["version"], "crt": facts["crt"],
                   "changes": newest_changes(os.path.join(source_dir, "CHANGES.md"),
                                             facts["version"])}}
    sign = signing()
    made, shipped = [], []
    with tempfile.TemporaryDirectory() as work:
        for entry in ZIPS:
            if entry["needs_om_host"] and not facts["om_host"]:
                continue
            zip_name = name + entry["suffix"]
            made += make_zip(entry, zip_name, facts, texts, sign, work, out_dir, epoch)
            shipped += [binary["file"] for binary in entry["binaries"]]
            print(os.path.join(out_dir, f"{zip_name}.zip"))

        # The symbols of every binary shipped, for a debugger and a crash
        # dump: each PDB the linker wrote beside its binary, which names it
        # (by GUID and age) in its debug directory, kept by stripping and
        # signing alike.
        pdbs = [os.path.join(facts["build_dir"], os.path.splitext(b)[0] + ".pdb") for b in shipped]
        for pdb in pdbs:
            if not os.path.isfile(pdb):
                fail(f"no {pdb}: the release is built with LLVM (cmake/llvm-mingw-x86_64.cmake)")
        made += write_zip(os.path.join(out_dir, f"{name}-symbols.zip"), f"{name}-symbols",
                          [(os.path.basename(p), open(p, "rb").read()) for p in pdbs], epoch)
        print(os.path.join(out_dir, f"{name}-symbols.zip"))
    with open(os.path.join(out_dir, MANIFEST), "w", newline="\n") as out:
        out.write("".join(f"{file}\n" for file in made))


if __name__ == "__main__":
    main()
