"""The bill's vulnerability statements (CycloneDX VEX) for the libcurl
inside a zip: one for every CVE of the curl project's own table
(data/curl-vuln.pm) whose affected range holds the upstream release
inside, and one for every CVE that Debian's changelog names as fixed.

Each statement says what holds for this build, in that order:
- not_affected / code_not_present: the fault is in the curl tool or a
  script, not the library; or in a protocol, feature or TLS library that
  this libcurl is built without (scripts/build-curl-windows builds only
  HTTP/1.1, FTP and FILE, with Schannel);
- resolved: a patch of Debian's fixes it (from the changelog);
- not_affected / requires_configuration: it needs something the module
  never does (its eight options and one transfer per easy handle), named
  in one line a reviewer can check;
- in_triage: none of these is known to hold. Nothing is hidden."""
import os
import re

from facts import changelog_cves, fixed_cves

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "curl-vuln.pm")
# The day the table was taken from the curl project (data/README.md).
TABLE_DATE = "2026-08-22"

# What this libcurl is built without, by the table's area (lower case).
NOT_BUILT = {
    "ssh": "SSH (SCP, SFTP): built without libssh, libssh2 and wolfSSH",
    "ldap": "LDAP: built with --disable-ldap --disable-ldaps",
    "http/2": "HTTP/2: built without nghttp2",
    "http/3": "HTTP/3: built without a QUIC library",
    "quic": "QUIC: built without a QUIC library",
    "websocket": "WebSocket: built with --disable-websockets",
    "smb": "SMB: built with --disable-smb",
    "telnet": "TELNET: built with --disable-telnet",
    "tftp": "TFTP: built with --disable-tftp",
    "mqtt": "MQTT: built with --disable-mqtt",
    "rtsp": "RTSP: built with --disable-rtsp",
    "dict": "DICT: built with --disable-dict",
    "gopher": "Gopher: built with --disable-gopher",
    "imap": "IMAP: built with --disable-imap",
    "pop3": "POP3: built with --disable-pop3",
    "smtp": "SMTP: built with --disable-smtp",
    "sasl": "SASL, which only IMAP, POP3, SMTP and LDAP use: built with --disable-imap "
            "--disable-pop3 --disable-smtp --disable-ldap",
    "mail": "IMAP, POP3 and SMTP: built with --disable-imap --disable-pop3 --disable-smtp",
    "ipfs": "IPFS: built with --disable-ipfs",
}
# ... and by a word of the CVE's name: the TLS and SSH libraries it has
# not, and the protocols a reuse fault is of.
NOT_BUILT_NAMED = [
    (r"\bOpenSSL\b", "OpenSSL: the TLS is Schannel's alone"),
    (r"\bGnuTLS\b", "GnuTLS: the TLS is Schannel's alone"),
    (r"\bwolfSSL\b", "wolfSSL: the TLS is Schannel's alone"),
    (r"\bmbedTLS\b", "mbedTLS: the TLS is Schannel's alone"),
    (r"\brustls\b", "rustls: the TLS is Schannel's alone"),
    (r"\bSecTrust\b|\bApple\b", "Apple's TLS: the TLS is Schannel's alone"),
    (r"\bwolfSSH\b|\blibssh2?\b|\bSFTP\b|\bSCP\b", "SSH: built without libssh, libssh2 and wolfSSH"),
    (r"^(?!.*\bTLS\b).*\bSSH\b", "SSH: built without libssh, libssh2 and wolfSSH"),
    (r"\bSASL\b", "SASL, which only IMAP, POP3, SMTP and LDAP use: built with --disable-imap "
                  "--disable-pop3 --disable-smtp --disable-ldap"),
    (r"\bSMB\b", "SMB: built with --disable-smb"),
    (r"\bSTARTTLS\b", "STARTTLS, which IMAP, POP3 and SMTP use: built with --disable-imap "
                      "--disable-pop3 --disable-smtp (FTP's upgrade to TLS needs "
                      "CURLOPT_USE_SSL, which the module never sets)"),
    (r"\bQUIC\b", "QUIC: built without a QUIC library"),
    (r"\bWebSocket\b|\bWS\b", "WebSocket: built with --disable-websockets"),
    (r"\bLDAPS?\b", "LDAP: built with --disable-ldap --disable-ldaps"),
    (r"\bHTTP/2\b", "HTTP/2: built without nghttp2"),
    (r"\bHTTP/3\b", "HTTP/3: built without a QUIC library"),
]
# What the module never does, by area (lower case): the one line that
# says so, which download/geturl.cpp shows (eight options: error buffer,
# fail on error, write function and data, progress on, function and data,
# URL; one easy handle a call, for one curl_easy_perform, then cleaned up).
NEVER_DONE = {
    "netrc": "needs CURLOPT_NETRC; the module never sets it (its eight options are "
             "listed in docs/behaviour.md)",
    "event-based": "needs the event API (curl_multi_socket_action and a socket callback); "
                   "the module runs each transfer with curl_easy_perform",
    "connreuse": "needs a connection kept for a later transfer; the module makes one easy "
                 "handle a call, runs one transfer on it and cleans it up, and shares no "
                 "connection cache",
    "reuse": "needs a connection kept for a later transfer; the module makes one easy "
             "handle a call, runs one transfer on it and cleans it up, and shares no "
             "connection cache",
    "cookie": "needs the cookie engine (CURLOPT_COOKIEFILE, CURLOPT_COOKIE, "
              "CURLOPT_COOKIEJAR or CURLOPT_COOKIELIST); the module sets none of them",
    "cookies": "needs the cookie engine (CURLOPT_COOKIEFILE, CURLOPT_COOKIE, "
               "CURLOPT_COOKIEJAR or CURLOPT_COOKIELIST); the module sets none of them",
    "digest": "needs Digest authentication (CURLOPT_HTTPAUTH or CURLOPT_PROXYAUTH with "
              "CURLAUTH_DIGEST) and a redirect followed (CURLOPT_FOLLOWLOCATION); the "
              "module sets neither: it sends Basic only and follows no redirect",
    "auth": "needs a redirect followed (CURLOPT_FOLLOWLOCATION) with credentials; the "
            "module follows no redirect",
}
# Where the area alone does not say it: by CVE.
NEVER_DONE_BY_CVE = {
    "CVE-2026-9079": "needs an easy handle reused for a later transfer after its proxy "
                     "credentials changed; the module makes one easy handle a call, for "
                     "one transfer",
}


# Faults of scripts that Debian's curl source package carries beside the
# library: the CVE and the script.
SCRIPT_FAULTS = {"CVE-2025-11563": "wcurl"}


def version_key(version):
    return tuple(int(part) for part in re.findall(r"\d+", version))


def read_table(path=TABLE):
    """The table's rows, as dicts: page, first, last, name, cve, area,
    scope (lib, tool or both), severity, report."""
    rows = []
    for line in open(path, encoding="utf-8"):
        match = re.match(r'\s*"([^"]*)",?\s*$', line)
        if not match:
            continue
        fields = match.group(1).split("|")
        if len(fields) < 13:
            continue
        rows.append({"page": fields[0], "first": fields[1], "last": fields[2],
                     "name": fields[3], "cve": fields[4], "area": fields[9],
                     "scope": fields[11], "severity": fields[12],
                     "report": fields[13] if len(fields) > 13 else ""})
    return rows


def affecting(rows, upstream):
    """The rows of the library's CVEs whose affected range holds
    `upstream`."""
    key = version_key(upstream)
    return [r for r in rows if r["scope"] in ("lib", "both")
            and version_key(r["first"]) <= key <= version_key(r["last"])]


def not_built(row):
    """Why the code of `row`'s fault is not in this libcurl, or None."""
    if row["area"].lower() in NOT_BUILT:
        return NOT_BUILT[row["area"].lower()]
    for pattern, why in NOT_BUILT_NAMED:
        if re.search(pattern, row["name"]):
            return why
    return None


def judge(cve, row, fixed, debian_version):
    """(state, justification or None, detail) for `cve`: its table row
    (or None), the Debian version that fixed it (or None)."""
    if row and row["scope"] == "tool":
        return ("not_affected", "code_not_present",
                f"A fault of the curl command-line tool ({row['name']}), not of libcurl; "
                "the tool is not shipped.")
    if cve in SCRIPT_FAULTS:
        return ("not_affected", "code_not_present",
                f"A fault of the {SCRIPT_FAULTS[cve]} script that Debian's curl source "
                f"package carries (fixed there in {fixed}), not of libcurl; the script is "
                "not shipped.")
    why = not_built(row) if row else None
    if why:
        return ("not_affected", "code_not_present",
                f"{row['name']}: the libcurl inside has no {why} (scripts/build-curl-windows; "
                "the bill's libcurl:protocols and libcurl:features list what it has).")
    if fixed:
        return ("resolved", None,
                f"Fixed in Debian's curl {fixed}, from whose source the libcurl inside "
                f"({debian_version}) is built.")
    needs = NEVER_DONE_BY_CVE.get(cve) or (NEVER_DONE.get(row["area"].lower()) if row else None)
    if needs:
        return ("not_affected", "requires_configuration", f"{row['name']}: {needs}.")
    return ("in_triage", None,
            (f"{row['name']}: " if row else "") + "not yet shown to need code or a setting "
            "this build lacks; no fix of Debian's names it.")


def newest_mentions(changelog, cves):
    """{CVE: the newest Debian version whose changelog entry names it}, for
    each of `cves` the changelog names."""
    found = {}
    for version, named in changelog_cves(changelog):
        for cve in named:
            if cve in cves:
                found.setdefault(cve, version)  # the newest entry comes first
    return found


def statements(changelog, upstream, debian_version, table=TABLE):
    """The VEX statements, sorted by CVE; `changelog` may be None (no fix
    of Debian's known)."""
    rows = read_table(table)
    by_cve = {r["cve"]: r for r in rows}
    fixes = fixed_cves(changelog) if changelog else {}
    # A script's fault is fixed where the changelog last names it (wcurl's
    # first patch did not fix it; deb13u2's did).
    if changelog:
        fixes.update(newest_mentions(changelog, SCRIPT_FAULTS))
    cves = set(fixes) | {r["cve"] for r in affecting(rows, upstream)}
    out = []
    for cve in sorted(cves, key=lambda c: (version_key(c), c)):
        row, fixed = by_cve.get(cve), fixes.get(cve)
        state, justification, detail = judge(cve, row, fixed, debian_version)
        analysis = {"state": state, "detail": detail}
        if justification:
            analysis["justification"] = justification
        versions = []
        if fixed and state == "resolved":
            versions.append({"range": f"vers:deb/<{fixed}", "status": "affected"})
        if row:
            versions.append({"range": f"vers:generic/>={row['first']}|<={row['last']}",
                             "status": "affected"})
        versions.append({"version": debian_version,
                         "status": {"resolved": "unaffected", "not_affected": "unaffected",
                                    "exploitable": "affected"}.get(state, "unknown")})
        statement = {
            "bom-ref": f"vex-{cve}", "id": cve,
            "source": {"name": "NVD", "url": f"https://nvd.nist.gov/vuln/detail/{cve}"},
            "analysis": analysis,
            "affects": [{"ref": "libcurl", "versions": versions}],
            "properties": [{"name": "vex:curl-vuln-table", "value": TABLE_DATE}],
        }
        if row:
            statement["description"] = row["name"]
            statement["advisories"] = [{"url": f"https://curl.se/docs/{row['page']}"}]
        out.append(statement)
    return out
