"""The zips of the release: which binaries and texts go into which (ZIPS),
the binaries as they ship (stripped, signed where a key is given), the
READMEs filled from their templates and CHANGES.md, Windows text files,
and zips whose bytes depend on nothing but their contents and
SOURCE_DATE_EPOCH."""
import hashlib
import json
import os
import re
import textwrap
import time
import zipfile

from facts import fail, run, merged, parts_of, imports
from notices import notices
from bill import bill


# The zips that ship binaries, in the order they are made, each named NAME
# and its suffix. Each holds its binaries (from the build tree, by the same
# name; the first is the zip's own component in its bill), LICENSE.txt,
# SECURITY.txt, THIRD-PARTY-NOTICES.txt of what the binaries contain, its
# bill (also written beside the zip) and README.txt from its template. Of
# each binary: whether its link map must show libcurl, and what is compiled
# into it from headers alone (a name and Debian's copyright file), which no
# map shows. Of each file from the source tree ("sources": its name in the
# zip, its path in the tree, and whether it goes as Windows text or byte
# for byte): the module's zip carries the header a host builds against,
# the very file the module is built from, and the host interface's text.
# The om-host zip only comes from a tree with om-host. After them comes
# NAME-symbols.zip, the PDB of every binary they shipped.
ZIPS = [
    {"suffix": "", "readme": "README.txt.in", "needs_om_host": False,
     "binaries": [{"file": "geturl.dll", "libcurl": True, "headers": []}],
     "sources": [("geturl.h", "host/geturl.h", False),
                 ("HOST-INTERFACE.txt", "docs/host-interface.md", True)]},
    {"suffix": "-om-host", "readme": "om-host-README.txt.in", "needs_om_host": True,
     "sources": [],
     "binaries": [{"file": "om-host.exe", "libcurl": True,
                   "headers": [("nlohmann-json (JSON for Modern C++)",
                                "/usr/share/doc/nlohmann-json3-dev/copyright")]},
                  {"file": "om.dll", "libcurl": False, "headers": []}]},
]


# Beside the zips: every file made, one name a line (what CI compares
# between two builds, and the package test checks against the folder).
MANIFEST = "release-manifest.txt"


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


def upgrading(changes_file, version):
    """What README.txt says under UPGRADING: every release's "Upgrading
    from X: ..." item of CHANGES.md, newest first, as "From X to Y: ...",
    so that it follows CHANGES.md and never goes stale. The entry of
    `version` (after any "## Unreleased") must have one, or the release
    stops here."""
    entries = re.split(r"\n(?=## )", open(changes_file, encoding="utf-8").read())[1:]
    if entries and entries[0].startswith("## Unreleased\n"):
        entries = entries[1:]
    steps = []
    for entry in entries:
        heading, _, body = entry.partition("\n")
        release = heading[3:].split()[0]
        items = re.split(r"\n- ", "\n" + body.strip())
        found = None
        for item in items:
            found = re.match(r"Upgrading from (\S+?):\s+(.*)", " ".join(item.split()), re.S)
            if found:
                steps.append(textwrap.fill(f"From {found.group(1)} to {release}: {found.group(2)}",
                                           width=74, initial_indent="  ",
                                           subsequent_indent="  ", break_on_hyphens=False))
                break
        if release == version and not found:
            fail(f"{changes_file}: the entry of {version} says nothing of upgrading: add an item "
                 f"\"- Upgrading from <the release before>: ...\" to it (README.txt's UPGRADING)")
    return "\n\n".join(steps)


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
                         facts["link_dirs"], needs_curl=binary["libcurl"],
                         runtime_prefix=facts["runtime"].get("prefix"))
        shipped.append((binary["file"], data, parts))
    files = [file for file, _, _ in shipped]
    # Their parts together, each file once; the notices of a zip of
    # several binaries also say which part is in which.
    parts = merged(*(p for _, _, p in shipped))
    zip_notices = notices(parts, curl["licence"],
                          extra=[(name, copyright_file, binary["file"])
                                 for binary in entry["binaries"]
                                 for name, copyright_file in binary["headers"]],
                          binaries=[(f, p) for f, _, p in shipped] if len(shipped) > 1 else None,
                          runtime_prefix=facts["runtime"].get("prefix"))
    bom = json.dumps(bill(facts, parts, [(f, hashlib.sha256(d).hexdigest(), p)
                                         for f, d, p in shipped], epoch), indent=2) + "\n"
    readme = filled(open(os.path.join(facts["source_dir"], "package", entry["readme"]),
                         encoding="utf-8").read(), dict(texts["readme"], **{
        "bill": f"{zip_name}.cdx.json", "zip": f"{zip_name}.zip",
        "signature": signature_text(sign, listed(files)),
        "windows_versions": windows_versions(
            imports(facts["objdump"], os.path.join(build_dir, files[0])), files[0])}))
    sources = []
    for name, source, as_text in entry["sources"]:
        path = os.path.join(facts["source_dir"], source)
        if as_text:
            text = windows_text(open(path, encoding="utf-8").read(), f"{name} of {zip_name}.zip",
                                headings=True)
            sources.append((name, text.encode()))
        else:
            sources.append((name, open(path, "rb").read()))
    made = write_zip(os.path.join(out_dir, f"{zip_name}.zip"), zip_name, [
        (file, data) for file, data, _ in shipped] + sources + [
        ("LICENSE.txt", texts["licence"]),
        ("SECURITY.txt", texts["security"]),
        ("THIRD-PARTY-NOTICES.txt", crlf(zip_notices)),
        (f"{zip_name}.cdx.json", bom.encode()),
        ("README.txt", windows_text(readme, f"README.txt of {zip_name}.zip").encode()),
    ], epoch)
    with open(os.path.join(out_dir, f"{zip_name}.cdx.json"), "w", newline="\n") as out:
        out.write(bom)
    return made + [f"{zip_name}.cdx.json"]
