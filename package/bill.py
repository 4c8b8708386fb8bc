"""The bill of materials of a zip (CycloneDX 1.5): geturl's own binaries,
libcurl with its pedigree (its upstream release and every patch), each
Debian package linked in with its hashes and licences, what builds on
what, and a statement for each CVE that Debian's changelog names."""
import os
import re
import time
import uuid
from urllib.parse import quote

from facts import (package_facts, deb_sha256, debian_release, described, is_gcc, is_winpthreads,
                   sha256_of, curl_source, pc_variable, debian_source_files, patch_cves,
                   is_mingw_runtime, copyright_file, runtime_source, RUNTIME)
from notices import copyright_lines, dep5, stanzas_for, licence_expression
import vex


SUPPLIER = {"name": "the geturl developers"}


def pedigree(source, debian_files=(), patch_cves=None):
    """libcurl's pedigree: the upstream release it comes from (its tarball
    as Debian has it, the .orig.tar.gz, with that file's SHA-256), and each
    patch applied to it, as a bill records them: each of Debian's patches
    that fixes a CVE (by its name or the changelog's item for it, in
    `patch_cves`) a backport that names it."""
    upstream, debian = source["upstream"], source["debian"]
    tarball = f"https://curl.se/download/curl-{upstream}.tar.gz"
    orig = [f for f in debian_files if f["name"].endswith(".orig.tar.gz")]
    reference = {"type": "distribution", "url": tarball}
    if orig:
        reference["hashes"] = [{"alg": "SHA-256", "content": orig[0]["sha256"]}]
        reference["comment"] = f"as Debian's {orig[0]['name']}, which is this tarball"
    out = {"ancestors": [{
        "type": "library", "name": "curl", "version": upstream,
        "supplier": {"name": "the curl project", "url": ["https://curl.se/"]},
        "purl": f"pkg:generic/curl@{quote(upstream, safe='')}?download_url="
                + quote(tarball, safe=""),
        "externalReferences": [reference]}]}
    if source["patches"] is None:
        out["notes"] = (f"curl {upstream} as Debian's curl source package {debian} patches it "
                        "(its debian/patches/series); this build did not record the patches.")
        return out
    patches = []
    for name in source["patches"]:
        ours = "/" in name
        cves = (patch_cves or {}).get(name) or re.findall(r"CVE-\d{4}-\d{4,}", name)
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


def runtime_component(prefix, files, main):
    """The C run-time built with the guard (scripts/build-mingw-crt-windows)
    as a component: Debian 13's mingw-w64 source package by its purl, and
    as its pedigree the upstream release, each file of the source package
    by its SHA-256, and Debian's patches; each archive it gave members
    from, with its SHA-256."""
    source = runtime_source(os.path.join(prefix, "share", "geturl", "mingw-w64-source.txt"))
    upstream, debian = source["upstream"], source["debian"]
    pool = "https://deb.debian.org/debian/pool/main/m/mingw-w64/"
    copyright = copyright_file(RUNTIME, prefix)
    return {
        "type": "library", "bom-ref": RUNTIME, "name": "mingw-w64 run-time", "version": debian,
        "supplier": {"name": "Debian"},
        "description": "mingw-w64's C run-time code (start-up code, libmingw32, libmingwex, "
                       "import libraries) and winpthreads, built from Debian's mingw-w64 "
                       "source package with clang and Control Flow Guard, linked into "
                       f"{main}",
        "purl": purl("mingw-w64", debian, distro=debian_release(debian, "debian-13")),
        "hashes": [{"alg": "SHA-256", "content": sha256_of(files[0]["path"])}],
        "licenses": [{"expression": licence_expression(stanzas_for(RUNTIME, files, copyright)[0])}],
        "copyright": copyright_lines(copyright),
        "pedigree": {
            "ancestors": [{
                "type": "library", "name": "mingw-w64", "version": upstream,
                "supplier": {"name": "the mingw-w64 project",
                             "url": ["https://www.mingw-w64.org/"]},
                "purl": f"pkg:generic/mingw-w64@{quote(upstream, safe='')}"}],
            "patches": [{"type": "unofficial", "diff": {
                "url": f"https://sources.debian.org/src/mingw-w64/{quote(debian, safe='')}"
                       f"/debian/patches/{quote(name, safe='')}/"}} for name in source["patches"]],
            "notes": f"mingw-w64 {upstream} with the {len(source['patches'])} patches of "
                     f"Debian's mingw-w64 source package {debian} (its debian/patches/series); "
                     f"built by geturl's build: {source['built']}."},
        "externalReferences": [{"type": "distribution", "url": pool + name,
                                "comment": "a file of the Debian source package it is built from",
                                "hashes": [{"alg": "SHA-256", "content": digest}]}
                               for name, digest in source["files"]],
        "properties": [{"name": "debian:source", "value": "mingw-w64"},
                       {"name": "debian:source-version", "value": debian},
                       {"name": "upstream:version", "value": upstream},
                       {"name": "linked-in", "value": "; ".join(described(f) for f in files)}],
        "components": [{"type": "file", "bom-ref": f"{RUNTIME}:{f['file']}", "name": f["file"],
                        "version": debian, "supplier": {"name": "Debian"},
                        "purl": purl("mingw-w64", debian, distro=debian_release(debian, "debian-13")),
                        "hashes": [{"alg": "SHA-256", "content": sha256_of(f["path"])}],
                        "properties": [{"name": "linked-in", "value": described(f)}]}
                       for f in files]}


def purl(source, version, arch="source", distro="debian-12"):
    return f"pkg:deb/debian/{source}@{quote(version, safe='')}?arch={arch}&distro={distro}"


def bill(facts, parts, shipped, epoch):
    """The CycloneDX 1.5 bill of materials of a zip: `shipped` is the
    [(file name, SHA-256, its parts)] of its binaries, the first of them
    the zip's own component (geturl.dll, or om-host.exe with om.dll beside
    it); `parts` is what their maps show linked in, together."""
    curl = facts["curl"]
    main, main_sha256 = shipped[0][:2]
    pc = os.path.join(curl["prefix"], "lib", "pkgconfig", "libcurl.pc")
    changelog = os.path.join(curl["prefix"], "debian-changelog")
    source = curl_source(curl["source"], curl["version"], curl["source_version"])
    debian_files = debian_source_files(curl["prefix"], curl["source_version"])
    components = [{
        "type": "library", "bom-ref": "libcurl", "name": "libcurl",
        "version": curl["source_version"], "supplier": {"name": "Debian"},
        "description": f"libcurl from Debian's curl source package, linked into {main}",
        "licenses": [{"license": {"id": "curl"}}],
        "copyright": copyright_lines(curl["licence"]),
        "hashes": [{"alg": "SHA-256", "content": sha256_of(p["path"])}
                   for p in parts["libcurl"]][:1],
        "purl": purl("curl", curl["source_version"], distro=debian_release(curl["source_version"])),
        "pedigree": pedigree(source, debian_files,
                             patch_cves(changelog, source["patches"] or [])),
        # Debian's source package, file by file, as its archive lists it.
        "externalReferences": [{"type": "distribution", "url": f["url"],
                                "comment": "Debian's source package: " + f["name"],
                                "hashes": [{"alg": "SHA-256", "content": f["sha256"]}]}
                               for f in debian_files],
        "properties": [
            {"name": "upstream:version", "value": curl["version"]},
            {"name": "libcurl:tls", "value": curl["tls"]},
            {"name": "libcurl:features", "value": " ".join(pc_variable(pc, "supported_features"))},
            {"name": "libcurl:protocols", "value": " ".join(pc_variable(pc, "supported_protocols"))},
        ]}]
    packages = sorted(p for p in parts if p != "libcurl")
    winpthreads = any(is_winpthreads(f) for p in packages for f in parts[p])
    for package in packages:
        if package == RUNTIME:
            components.append(runtime_component(facts["runtime"]["prefix"], parts[package], main))
            if winpthreads:
                components.append(dict(components[-1], **{
                    "bom-ref": "winpthreads", "name": "winpthreads",
                    "licenses": [{"license": {"id": "MIT"}}], "components": []}))
            continue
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
                                 "name": f["file"], "version": pkg["source_version"],
                                 "supplier": {"name": "Debian"},
                                 "purl": purl(pkg["source"], pkg["source_version"]),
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
    # A statement for every CVE of the curl project's table that affects the
    # release inside, and for each that Debian's changelog names (vex.py).
    vulnerabilities = vex.statements(changelog, curl["version"], curl["source_version"])
    # The project's own line, as LICENSE gives it: geturl's, and om.dll's.
    project_copyright = next(line.strip() for line in
                             open(os.path.join(facts["source_dir"], "LICENSE"), encoding="utf-8")
                             if line.startswith("Copyright"))
    def ours(file, sha256, kind):
        """A binary of geturl's own, as it ships."""
        return {"type": kind, "bom-ref": os.path.splitext(file)[0],
                "name": "geturl" if file == "geturl.dll" else os.path.splitext(file)[0],
                "version": facts["version"], "supplier": SUPPLIER,
                "purl": f"pkg:generic/{'geturl' if file == 'geturl.dll' else os.path.splitext(file)[0]}"
                        f"@{facts['version']}?arch=x86_64&os=windows&crt={facts['crt']}",
                "description": f"{file} for 64-bit Windows, {facts['crt']} C run-time",
                "hashes": [{"alg": "SHA-256", "content": sha256}],
                "licenses": [{"license": {"id": "MIT"}}],
                "copyright": project_copyright}
    top = ours(main, main_sha256, "library" if main.endswith(".dll") else "application")
    # What each part builds on: a binary on what its map shows linked in
    # (om-host.exe also on om.dll, which it imports); libcurl and GCC's
    # libraries on the C start-up code and GCC's run-time; a file of a
    # part on nothing.
    mingw = [c["bom-ref"] for c in components if is_mingw_runtime(c["bom-ref"])]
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
                     "properties": [{"name": "vex:curl-vuln-table",
                                     "value": f"the curl project's vulnerability table "
                                              f"(docs/vuln.pm) as of {vex.TABLE_DATE}"}],
                     "tools": {"components": [{"type": "application", "name": "make_release.py",
                                               "version": facts["version"]}]}},
        "components": components,
        "dependencies": dependencies,
        "vulnerabilities": vulnerabilities,
    }
