#!/usr/bin/env python3
#!/usr/bin/env python3
"""Makes the Windows release from a built tree, into OUT_DIR:

  NAME.zip            geturl.dll (stripped), geturl.h, HOST-INTERFACE.txt,
                      LICENSE.txt, SECURITY.txt, THIRD-PARTY-NOTICES.txt,
                      NAME.cdx.json, README.txt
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
which must be this version's), {{upgrading}} (every entry's "Upgrading
from" item, newest first; this version's must have one), the zip's and
its bill's names, where it runs and whether it is signed.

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

The work is split by what it makes: facts.py reads the tree and the
machine, notices.py writes the notices, bill.py the bill of materials,
zips.py the zips; this file runs them.

Usage: make_release.py BUILD_DIR/package/release-facts.json OUT_DIR
(CMake writes release-facts.json, what only the build knows: the release's
name, version and C run-time, the source and build folders, whether
om-host was built, libcurl's versions, TLS back-end, prefix, licence and
record of its source, the linker's folders, objdump and strip; see
CMakeLists.txt.)
"""
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree

import json
import os
import tempfile

from facts import fail
from zips import (ZIPS, MANIFEST, windows_text, signing, write_zip, newest_changes, upgrading,
                  make_zip)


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
                                             facts["version"]),
                   "upgrading": upgrading(os.path.join(source_dir, "CHANGES.md"),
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
