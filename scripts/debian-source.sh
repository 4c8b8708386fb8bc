# Sourced by the scripts that build from a Debian source package
# (build-curl-windows, build-mingw-crt-windows): fetches one through apt
# configurations of the cache's own (deb-src lists for SUITE-security,
# tried first, and for SUITE, on the mirrors of the machine's own deb
# entries, and their own package lists), so that the machine's apt set-up
# is left as it was. The caller holds the cache's lock and defines fail.
# Usage: fetch_debian_source CACHE SUITE PACKAGE VERSION DIR   puts the
# source package's files (.dsc, .orig, .debian) into DIR

# apt-get with one of the cache's own configurations (DIR): its sources
# and lists.
private_apt() {
  local dir=$1
  shift
  apt-get -o Dir::Etc::SourceList="$dir/sources.list" \
    -o Dir::Etc::SourceParts="$dir/sources.list.d" \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" \
    -o Debug::NoLocking=1 "$@"
}
# mirrors: "security URI SIGNED-BY" and "main URI SIGNED-BY", from the
# machine's deb entries (one-line lists and deb822 .sources alike): the
# mirror of its -security suite, and that of its release.
mirrors() {
  python3 - /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources <<'PY'
import os, re, sys
found = {}
def take(uri, suites, signed_by):
    for suite in suites:
        kind = "security" if suite.endswith("-security") else "main" if "-" not in suite else None
        if kind and kind not in found:
            found[kind] = (uri.rstrip("/"), signed_by or "-")
for path in sys.argv[1:]:
    if not os.path.isfile(path):
        continue
    text = open(path, encoding="utf-8", errors="replace").read()
    if path.endswith(".sources"):
        for paragraph in re.split(r"\n\s*\n", text):
            fields = dict(re.findall(r"^([A-Za-z-]+):[ \t]*(.*)$", paragraph, re.M))
            if "deb" in fields.get("Types", "").split() and fields.get("Enabled", "yes") != "no":
                for uri in fields.get("URIs", "").split():
                    take(uri, fields.get("Suites", "").split(), fields.get("Signed-By", ""))
    else:
        for line in text.split("\n"):
            m = re.match(r"\s*deb\s+(?:\[([^]]*)\]\s+)?(\S+)\s+(\S+)", line)
            if m:
                signed = re.search(r"signed-by=(\S+)", m.group(1) or "")
                take(m.group(2), [m.group(3)], signed.group(1) if signed else "")
for kind in ("security", "main"):
    if kind in found:
        print(kind, *found[kind])
PY
}
# update_private_apt APT_DIR SUITE: a configuration APT_DIR/security and
# APT_DIR/main each, with the deb-src entry of SUITE's security updates or
# of SUITE. (One list with both had apt take the main mirror's address for
# files that only the security mirror has.)
update_private_apt() {
  local apt_dir=$1 release=$2 kind uri signed_by found=
  rm -rf "$apt_dir"
  while read -r kind uri signed_by; do
    local dir=$apt_dir/$kind suite=$release
    [ "$kind" = security ] && suite=$release-security
    mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
    local options=
    [ "$signed_by" = - ] || options="[signed-by=$signed_by] "
    echo "deb-src $options$uri $suite main" >"$dir/sources.list"
    private_apt "$dir" update -qq >"$dir/update.log" 2>&1 \
      || fail "fetching the source lists of $uri $suite failed: $(tail -n 5 "$dir/update.log")"
    found+=" $kind"
  done < <(mirrors)
  [ -n "$found" ] || fail "no Debian mirror among the machine's deb entries (/etc/apt/sources.list, /etc/apt/sources.list.d/)"
}

# The source package: from the security suite, where the newest update is,
# else from the release.
fetch_debian_source() {
  local cache=$1 suite=$2 package=$3 version=$4 dest=$5 kind_of_suite
  local apt_dir=$cache/apt
  update_private_apt "$apt_dir" "$suite"
  for kind_of_suite in security main; do
    [ -d "$apt_dir/$kind_of_suite" ] || continue
    if (cd "$dest" && private_apt "$apt_dir/$kind_of_suite" source -qq --download-only "$package=$version") \
         >>"$dest/source.log" 2>&1; then
      return 0
    fi
  done
  local available
  available=$(for dir in "$apt_dir"/*/; do private_apt "$dir" showsrc "$package" 2>/dev/null; done \
              | sed -n 's/^Version: //p' | sort -u | tr '\n' ' ')
  fail "apt-get source $package=$version failed: $(tail -n 5 "$dest/source.log")
the mirrors offer $package ${available:-in no version}: set its version in $0 to the newest"
}
