#!/usr/bin/env python3
"""The bill's vulnerability statements against the curl project's table
(package/data/curl-vuln.pm) and the build they speak of.

  vex_test.py [--changelog DEBIAN-CHANGELOG] [--upstream VERSION] [BILL.cdx.json...]

Every CVE of the library whose affected range holds the upstream release
has one statement, and so has every CVE of Debian's changelog; each has a
CycloneDX state, a justification where it is not_affected, and a detail.
A fault of code that is not built is never called resolved, and what a
statement says is not built is not: each --disable/--without it names is
in scripts/build-curl-windows's configure line, and each option it says
the module never sets is not set in download/geturl.cpp. No range names
an Ubuntu upload. A BILL given holds exactly these statements, names the
table's date, and gives every component a supplier, version, purl and
copyright (nested ones a supplier, version and purl). Prints the counts
by state."""
import argparse
import collections
import json
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "package"))
sys.dont_write_bytecode = True
import vex  # noqa: E402

STATES = {"resolved", "resolved_with_pedigree", "exploitable", "in_triage", "false_positive",
          "not_affected"}
JUSTIFICATIONS = {"code_not_present", "code_not_reachable", "requires_configuration",
                  "requires_dependency", "requires_environment", "protected_by_compiler",
                  "protected_at_runtime", "protected_at_perimeter", "protected_by_mitigation"}
# Areas and words of a fault whose code this libcurl has not: never resolved.
ABSENT = re.compile(r"\b(ssh|sftp|scp|libssh2?|wolfssh|ldaps?|http/2|http/3|quic|websocket|smb|"
                    r"starttls|openssl|gnutls|wolfssl|mbedtls|rustls|sectrust|sasl)\b", re.I)

# ... but a fault of one of these and of something built ("TLS and SSH
# connection too eager reuse") may well be resolved.
BUILT = re.compile(r"\bTLS\b(?! *- *SRP)|\bHTTPS?\b(?!/[23])|\bFTPS?\b|\bcookies?\b", re.I)

parser = argparse.ArgumentParser()
parser.add_argument("--changelog")
parser.add_argument("--upstream", default="8.14.1")
parser.add_argument("--debian", default="8.14.1-2+deb13u7")
parser.add_argument("bills", nargs="*")
args = parser.parse_args()

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


rows = vex.read_table()
check(len(rows) > 150, f"only {len(rows)} rows read from the table")
by_cve = {r["cve"]: r for r in rows}
statements = vex.statements(args.changelog, args.upstream, args.debian)
ids = [s["id"] for s in statements]
check(len(ids) == len(set(ids)), "a CVE with two statements")
made = {s["id"]: s for s in statements}
affecting = vex.affecting(rows, args.upstream)
check(len(affecting) > 0, f"no CVE of the table affects {args.upstream}")
for row in affecting:
    check(row["cve"] in made, f"{row['cve']} ({row['name']}) has no statement")
if args.changelog:
    named = set(re.findall(r"CVE-\d{4}-\d{4,}", open(args.changelog, encoding="utf-8").read()))
    for cve in named:
        check(cve in made, f"{cve} of Debian's changelog has no statement")

configure = open(os.path.join(root, "scripts", "build-curl-windows"), encoding="utf-8").read()
configure = configure[configure.index("./configure"):]
configure = configure[:configure.index("configure.log")]
options_set = set(re.findall(r"curl_easy_setopt\(curl, (CURLOPT_\w+)",
                             open(os.path.join(root, "download", "geturl.cpp")).read()))
check(len(options_set) == 8, f"the module's options: {sorted(options_set)}")
for s in statements:
    a, cve = s["analysis"], s["id"]
    check(a["state"] in STATES, f"{cve}: state {a['state']}")
    check(bool(a.get("detail")) and "\n" not in a["detail"], f"{cve}: no one-line detail")
    if a["state"] == "not_affected":
        check(a.get("justification") in JUSTIFICATIONS, f"{cve}: justification {a.get('justification')}")
    row = by_cve.get(cve)
    said = (row["area"] + " " + row["name"]) if row else ""
    if row and row["scope"] in ("lib", "both") and ABSENT.search(said) and \
            not BUILT.search(said):
        check(a.get("justification") == "code_not_present",
              f"{cve} ({row['area']}: {row['name']}) is of code not built, yet {a['state']}")
    for flag in re.findall(r"--(?:disable|without|with)-[a-z0-9-]*[a-z0-9]", a["detail"]):
        check(flag in configure, f"{cve}: '{flag}' is not in scripts/build-curl-windows's configure")
    if "without nghttp2" in a["detail"]:
        check("--without-nghttp2" in configure, f"{cve}: nghttp2")
    if "without libssh, libssh2 and wolfSSH" in a["detail"]:
        check(all(f in configure for f in ("--without-libssh ", "--without-libssh2", "--without-wolfssh")),
              f"{cve}: SSH libraries")
    if "Schannel's alone" in a["detail"]:
        check("--with-schannel" in configure and not re.search(
            r"--with-(openssl|gnutls|wolfssl|mbedtls|rustls|secure-transport)\b", configure),
            f"{cve}: another TLS library is configured")
    if "without a QUIC library" in a["detail"]:
        check(not re.search(r"--with-(ngtcp2|quiche|msh3|openssl-quic|nghttp3)\b", configure),
              f"{cve}: a QUIC library is configured")
    if a.get("justification") == "requires_configuration":
        for option in re.findall(r"CURLOPT_\w+", a["detail"]):
            check(option not in options_set, f"{cve}: says {option} is never set, and it is")
    for affects in s["affects"]:
        for v in affects["versions"]:
            check("ubuntu" not in v.get("range", ""), f"{cve}: a range of Ubuntu's: {v}")
    check(s["properties"] == [{"name": "vex:curl-vuln-table", "value": vex.TABLE_DATE}],
          f"{cve}: the table's date")

counts = collections.Counter(
    s["analysis"]["state"] + ("/" + s["analysis"]["justification"]
                              if "justification" in s["analysis"] else "")
    for s in statements)
affecting_counts = collections.Counter(
    made[r["cve"]]["analysis"]["state"] + ("/" + made[r["cve"]]["analysis"]["justification"]
                                           if "justification" in made[r["cve"]]["analysis"] else "")
    for r in affecting if r["cve"] in made)
print(f"{len(statements)} statements: " + ", ".join(f"{n} {k}" for k, n in sorted(counts.items())))
print(f"of the {len(affecting)} CVEs of the table that affect {args.upstream}: "
      + ", ".join(f"{n} {k}" for k, n in sorted(affecting_counts.items())))

for path in args.bills:
    bom = json.load(open(path, encoding="utf-8"))
    name = os.path.basename(path)
    check(bom["vulnerabilities"] == statements, f"{name}: its statements are not the table's and "
          "the changelog's as vex.py makes them")
    check({"name": "vex:curl-vuln-table",
           "value": f"the curl project's vulnerability table (docs/vuln.pm) as of {vex.TABLE_DATE}"}
          in bom["metadata"].get("properties", []), f"{name}: the table's date is not named")
    for c in [bom["metadata"]["component"]] + bom["components"]:
        for key in ("supplier", "version", "purl", "copyright"):
            check(bool(c.get(key)), f"{name}: {c['name']} has no {key}")
        for f in c.get("components", []):
            for key in ("supplier", "version", "purl"):
                check(bool(f.get(key)), f"{name}: {c['name']}'s {f['name']} has no {key}")

if failures:
    print("\n".join(f"FAIL: {f}" for f in failures[:40]), file=sys.stderr)
    sys.exit(1)
