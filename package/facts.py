"""What the release reads of the built tree and the build machine: what
each binary's link took in (from the linker's map), the Debian package
and version of each file it came from, the record scripts/build-curl-windows
keeps of libcurl's source and changelog, the record
scripts/build-mingw-crt-windows keeps of the C run-time's, and the DLLs a
binary imports.
Also how the release stops: fail() with what went wrong."""
import hashlib
import os
import re
import subprocess
import sys


# The origin of the files of mingw-w64's C run-time code built with the
# guard (scripts/build-mingw-crt-windows), as a part of a binary is named.
RUNTIME = "mingw-w64-runtime"


def is_mingw_runtime(origin):
    """Whether a part is mingw-w64's run-time code: Debian 12's package or
    the build of it from Debian 13's source."""
    return origin in ("mingw-w64-x86-64-dev", RUNTIME)


def copyright_file(origin, runtime_prefix=None):
    """The Debian copyright file of a part's origin: the installed
    package's, or the one of the source package the run-time was built
    from."""
    if origin == RUNTIME:
        return os.path.join(runtime_prefix, "debian-copyright")
    return f"/usr/share/doc/{origin}/copyright"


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


def debian_release(version, default="debian-12"):
    """The Debian release a package version is of, by its security or
    stable update suffix (+deb13u7 is Debian 13's); else the machine's."""
    match = re.search(r"\+deb(\d+)u\d+", version)
    return f"debian-{match.group(1)}" if match else default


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


def parts_of(map_path, curl_prefix, build_dir, link_dirs, needs_curl=True, runtime_prefix=None):
    """What a binary is made of, by origin: {"libcurl": [...files],
    PACKAGE: [...files]}, each file {"path", "file", "members"}; the tree's
    own objects and import libraries of its own are left out. With
    `runtime_prefix` (the C run-time built with the guard, which the link
    searched first), what came from it is RUNTIME's."""
    parts = {}
    first = [os.path.join(curl_prefix, "lib")]
    if runtime_prefix:
        first.append(os.path.join(runtime_prefix, "lib"))
    for path, names in linked_in(map_path, first + link_dirs).items():
        real = os.path.realpath(os.path.join(build_dir, path))  # an absolute path stays
        if real.startswith(os.path.realpath(curl_prefix) + os.sep):
            origin = "libcurl"
        elif runtime_prefix and real.startswith(os.path.realpath(runtime_prefix) + os.sep):
            origin = RUNTIME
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


def is_gcc(package):
    return package.startswith(("gcc-mingw-w64", "g++-mingw-w64"))


def is_winpthreads(part):
    """Whether a file linked in is winpthreads (libpthread.a is its other name)."""
    return part["file"].startswith(("libwinpthread", "libpthread."))


def sha256_of(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def source_record(source_file):
    """What a build script leaves beside what it built, of where that came
    from: lines "upstream X", "debian Y", "patch NAME" (in the order
    applied), "file NAME SHA-256" (of the source package) and "configure
    ..." (how it was built), as {"upstream", "debian", "patches", "files",
    "built"}."""
    found = {"upstream": None, "debian": None, "patches": [], "files": [], "built": None}
    for number, line in enumerate(open(source_file, encoding="utf-8"), 1):
        line = line.strip()
        key, _, value = line.partition(" ")
        if not line:
            continue
        if key == "patch" and value:
            found["patches"].append(value)
        elif key == "file" and len(value.split()) == 2:
            found["files"].append(tuple(value.split()))
        elif key in ("upstream", "debian") and value and not found[key]:
            found[key] = value
        elif key == "configure":
            found["built"] = line
        else:
            fail(f"{source_file}:{number}: not a line of a build's record of its source: {line}")
    if not (found["upstream"] and found["debian"]):
        fail(f"{source_file} names no upstream release or no Debian version")
    return found


def curl_source(source_file, upstream, debian):
    """Where the libcurl inside comes from: {"upstream": X, "debian": Y,
    "patches": [NAME, ...]} in the order they were applied, Debian's series
    first, then geturl's own (named by their path in this repository, so
    with a "/"). From the record that scripts/build-curl-windows leaves in
    libcurl's prefix; a build that left none gives the versions it knows
    and no patches (None: not recorded)."""
    if not os.path.isfile(source_file):
        return {"upstream": upstream, "debian": debian, "patches": None}
    record = source_record(source_file)
    return {key: record[key] for key in ("upstream", "debian", "patches")}


def runtime_source(source_file):
    """Where the C run-time built with the guard comes from, as
    scripts/build-mingw-crt-windows records it: {"upstream": X, "debian":
    Y, "patches": [Debian's, in order], "files": [(NAME, SHA-256)] of the
    source package, "built": how}."""
    record = source_record(source_file)
    if not record["files"]:
        fail(f"{source_file} names no file of the source package")
    return record


def debian_source_files(curl_prefix, debian):
    """Debian's source package `debian` of curl, as the apt lists that
    scripts/build-curl-windows fetched it by (beside the libcurl build in
    its cache, in apt/*/lists) record it: [{"name": FILE, "sha256": HASH,
    "url": ADDRESS}] for its .dsc, .orig.tar.gz and .debian.tar.xz; []
    where no list names that version (a build from elsewhere, or lists
    that moved on)."""
    lists = os.path.join(os.path.dirname(curl_prefix), "apt")
    if not os.path.isdir(lists):
        return []
    for suite in sorted(os.listdir(lists)):
        folder = os.path.join(lists, suite, "lists")
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if not re.search(r"_source_Sources(\.lz4|\.xz|\.gz)?$", name):
                continue
            path = os.path.join(folder, name)
            text = run("/usr/lib/apt/apt-helper", "cat-file", path)
            # The mirror and its suite's folder, from the list's name
            # (deb.debian.org_debian-security_dists_...).
            base = "https://" + name.split("_dists_")[0].replace("_", "/") + "/"
            for paragraph in text.split("\n\n"):
                if not re.search(r"^Package: curl$", paragraph, re.M) or \
                        not re.search(rf"^Version: {re.escape(debian)}$", paragraph, re.M):
                    continue
                directory = re.search(r"^Directory: (\S+)$", paragraph, re.M).group(1)
                sums = re.search(r"^Checksums-Sha256:\n((?: .*\n?)+)", paragraph, re.M).group(1)
                files = []
                for line in sums.splitlines():
                    sha256, _, file = line.split()
                    if re.search(r"\.(dsc|orig\.tar\.gz|debian\.tar\.xz)$", file):
                        files.append({"name": file, "sha256": sha256,
                                      "url": f"{base}{directory}/{file}"})
                return files
    return []


def patch_cves(changelog, patches):
    """{patch: [CVE, ...]} for those of `patches` (names in Debian's
    series) whose name, or the changelog's item that names it, names a
    CVE: "d/p/cookie-...-trailing: import upstream patch to fix
    CVE-2025-9086"."""
    items, item = [], []
    for line in open(changelog, encoding="utf-8"):
        if re.match(r"^\s+[*-] ", line) or not line.strip() or not line.startswith(" "):
            if item:
                items.append(" ".join(item))
            item = [line.strip()] if re.match(r"^\s+[*-] ", line) else []
        elif item:
            item.append(line.strip())
    if item:
        items.append(" ".join(item))
    found = {}
    for patch in patches:
        cves = re.findall(r"CVE-\d{4}-\d{4,}", patch)
        stem = re.sub(r"\.(patch|diff)$", "", patch)
        if not cves:
            for text in items:
                if re.search(rf"(?<![\w-]){re.escape(stem)}(?![\w-])", text):
                    cves = sorted(set(re.findall(r"CVE-\d{4}-\d{4,}", text)))
                    if cves:
                        break
        if cves:
            found[patch] = cves
    return found


def changelog_cves(changelog):
    """[(version, [CVE, ...])]: each entry of a Debian changelog, newest
    first, with the CVEs it names."""
    entries = []
    for line in open(changelog, encoding="utf-8"):
        heading = re.match(r"^\S+ \(([^)]+)\) ", line)
        if heading:
            entries.append((heading.group(1), []))
        elif entries:
            entries[-1][1].extend(re.findall(r"CVE-\d{4}-\d{4,}", line))
    return entries


def fixed_cves(changelog):
    """{CVE id: the Debian version that fixed it}, from every entry of the
    changelog (a fix of an older upstream release is in this one too);
    the oldest mention wins. A range names Debian's versions: a fix that
    the old entries name under an Ubuntu upload counts from the Debian
    version next above it, the first of Debian's to carry it."""
    fixes, debian = {}, None
    for version, cves in changelog_cves(changelog):
        if "ubuntu" not in version:
            debian = version
        for cve in cves if debian else ():
            fixes[cve] = debian  # older entries come later
    return fixes


def pc_variable(pc_file, name):
    match = re.search(rf'^{name}="?([^"\n]*)"?$', open(pc_file).read(), re.M)
    return match.group(1).split() if match else []


def imports(objdump, binary):
    return [n.lower() for n in re.findall(r"DLL Name: (\S+)", run(objdump, "-p", binary))]
