# Sourced by the om-host test scripts. Environment: OM_HOST, the command
# that runs om-host (it may start with an emulator); GETURL_SERVERS, the
# servers.env written by servers.sh. Sets om_host (an array) and scratch (a
# directory removed on exit) and the servers' variables.
set -uo pipefail
. "$GETURL_SERVERS"
read -r -a om_host <<<"$OM_HOST"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
