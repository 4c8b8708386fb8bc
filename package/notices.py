"""THIRD-PARTY-NOTICES.txt: the copyright and licence of every part a
binary's link took in, from each Debian package's copyright file (the
paragraphs that cover the members linked in, where the file is
machine-readable), libcurl's own licence, and GCC's run-time exception."""
import fnmatch
import os
import re
import subprocess
import textwrap

from facts import (fail, described, is_gcc, is_winpthreads, is_mingw_runtime,
                   copyright_file as copyright_path,
                   RUNTIME)


GCC_LICENCE = (
    "libgcc, libssp and libstdc++ (GCC's run-time libraries) are under the GNU\n"
    "General Public License, version 3 or later\n"
    "(https://www.gnu.org/licenses/gpl-3.0.html), with the GCC Runtime Library\n"
    "Exception, version 3.1, which permits their use in a program of any\n"
    "licence, and the distribution of that program, without further obligation.\n"
    "The exception in full, as Debian's copyright file for the package records it:\n")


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
    its debug information names it (mingw-w64-crt/gdtoa/gdtoa.c), or
    None (an import library's stub, generated from a .def file)."""
    key = (archive, member)
    if key not in cache:
        if archive.endswith(".a"):
            data = subprocess.run(["ar", "p", archive, member], check=True,
                                  capture_output=True).stdout
        else:  # an object file loaded whole
            data = open(archive, "rb").read()
        # (GCC's DWARF names it ./mingw-w64-crt/..., clang's CodeView
        # .\mingw-w64-crt\... or ./mingw-w64-crt/crt\...)
        found = re.search(rb"\.[/\\](mingw-w64-[A-Za-z0-9_./\\+-]+?\.(?:c|cpp|S|s))\x00", data)
        cache[key] = found.group(1).decode().replace("\\", "/") if found else None
    return cache[key]


def stanzas_for(package, files, copyright=None):
    """The paragraphs of `package`'s copyright file that cover the members
    of `files` that were linked in, each with those members:
    [(paragraph, ["libmingwex.a(gdtoa.o): mingw-w64-crt/gdtoa/gdtoa.c"])],
    in the file's order; a member with no source named falls to "Files: *".
    The last paragraph whose Files pattern matches a source wins, as the
    format says."""
    paragraphs = dep5(copyright or copyright_path(package))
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


def part_name(origin, files):
    """What a part is, as the notices' overview names it."""
    if origin == "libcurl":
        return "libcurl"
    if is_gcc(origin):
        return "GCC's " + ", ".join(re.sub(r"\.a$", "", f["file"]) for f in files)
    if is_mingw_runtime(origin):
        threads = any(is_winpthreads(f) for f in files)
        return "the mingw-w64 run-time" + (" and winpthreads" if threads else "")
    return origin


def notices(parts, curl_licence, extra=(), binaries=None, runtime_prefix=None):
    """THIRD-PARTY-NOTICES.txt for a binary made of `parts`, with `extra`
    (name, copyright file, binary) for what is compiled in from headers
    alone. With `binaries` ([(file name, its parts)]), the notices of a zip
    of several: which parts are in which binary, overall and under each
    part. `runtime_prefix`: where the C run-time built with the guard
    keeps its source package's copyright file."""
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
        elif dep5(copyright_path(origin, runtime_prefix)):
            what = ("the mingw-w64 run-time (start-up code, its C library additions and,\n"
                    "where linked, winpthreads)") if is_mingw_runtime(origin) else origin
            whence = (f"built with Control Flow Guard from Debian's mingw-w64 source package "
                      f"{open(os.path.join(runtime_prefix, 'debian-version')).read().strip()}"
                      if origin == RUNTIME else f"from the Debian package {origin}")
            stanzas, paragraphs = stanzas_for(origin, parts[origin],
                                              copyright_path(origin, runtime_prefix))
            head = paragraphs[0]
            out += [rule, f"{what},\n{whence}:", files,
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
