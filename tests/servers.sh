#!/usr/bin/env bash
# Starts or stops the servers the tests talk to, all on 127.0.0.1:
#   nginx over HTTP and over HTTPS (a self-signed certificate, which libcurl
#   must refuse), serving generated files, the scripted server, and
#   tinyproxy, a proxy that wants Basic credentials (geturl, s3cret-pw).
# Usage: servers.sh start DIR | servers.sh stop DIR
# The servers also end, by themselves, when the process that started them
# (ctest) ends, however it ends: a run stopped with Ctrl-C never gets to
# its clean-up step.
# `start` writes DIR/servers.env: HTTP_PORT, HTTPS_PORT, SCRIPTED_PORT,
# FTP_421_PORT (the scripted server's FTP greeting of 421), PROXY_PORT
# (tinyproxy) and DOCROOT (the
# document root, holding 500.bin, empty.bin, big.bin, throttled.bin and
# folder/; nginx answers /no-content with 204, and sends the first 2 MiB
# of throttled.bin at once and its last 800 KiB at 100 KiB/s).
set -euo pipefail
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

# stop [DOCROOT]: stops the servers of DIR; with DOCROOT, only if they are
# still the ones that serve it (not a later run's).
stop() {
  if [ -n "${1:-}" ] && [ "$(sed -n 's/^DOCROOT=//p' "$dir/servers.env" 2>/dev/null)" != "$1" ]; then
    return 0
  fi
  if [ -f "$dir/nginx.pid" ]; then
    kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
  fi
  local server
  for server in scripted tinyproxy; do
    if [ -f "$dir/$server.pid" ]; then
      kill "$(cat "$dir/$server.pid")" 2>/dev/null || true
    fi
  done
  if [ -f "$dir/servers.env" ]; then
    docroot=$(sed -n 's/^DOCROOT=//p' "$dir/servers.env")
    case "$docroot" in */geturl-www.*) rm -rf "$docroot" ;; esac
  fi
  rm -f "$dir/nginx.pid" "$dir/scripted.pid" "$dir/tinyproxy.pid" "$dir/servers.env"
}

free_ports() {
  python3 - "$1" <<'PY'
import socket, sys
socks = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
}

start() {
  stop
  # nginx's workers may run as another user: the document root and its
  # parents must be readable by anyone, so it lives in the temp directory.
  docroot=$(mktemp -d "${TMPDIR:-/tmp}/geturl-www.XXXXXX")
  chmod 755 "$docroot"
  head -c 500 /dev/urandom >"$docroot/500.bin"
  : >"$docroot/empty.bin"
  mkdir "$docroot/folder"  # /folder is answered with a redirect to /folder/
  echo "an index" >"$docroot/folder/index.html"
  head -c $((8 * 1024 * 1024 + 123)) /dev/urandom >"$docroot/big.bin"
  head -c $((2 * 1024 * 1024 + 800 * 1024)) /dev/urandom >"$docroot/throttled.bin"
  chmod 644 "$docroot"/*.bin "$docroot/folder/index.html"
  chmod 755 "$docroot/folder"

  mkdir -p "$dir/tmp"
  if [ ! -f "$dir/cert.pem" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=127.0.0.1 \
      -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
  fi

  local tries=0 ports http https
  while :; do
    ports=$(free_ports 2)
    http=${ports% *}
    https=${ports#* }
    cat >"$dir/nginx.conf" <<CONF
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  server {
    listen 127.0.0.1:$http;
    listen 127.0.0.1:$https ssl;
    ssl_certificate $dir/cert.pem;
    ssl_certificate_key $dir/key.pem;
    root $docroot;
    location = /no-content { return 204; }
    location = /throttled.bin { limit_rate_after 2m; limit_rate 100k; }
  }
}
CONF
    if nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/nginx-error.log" 2>"$dir/nginx-start.log"; then
      break
    fi
    tries=$((tries + 1))
    if [ "$tries" -ge 10 ]; then
      cat "$dir/nginx-start.log" >&2
      rm -rf "$docroot"
      exit 1
    fi
  done

  rm -f "$dir/scripted.port"
  setsid python3 "$here/scripted_server.py" "$dir/scripted.port" \
    </dev/null >"$dir/scripted.log" 2>&1 &
  echo $! >"$dir/scripted.pid"
  for _ in $(seq 100); do
    [ -s "$dir/scripted.port" ] && break
    sleep 0.05
  done
  [ -s "$dir/scripted.port" ] || { echo "scripted server did not start" >&2; exit 1; }

  # tinyproxy, in the foreground of a session of its own; a port taken in
  # between is tried again with another.
  local proxy
  tries=0
  while :; do
    proxy=$(free_ports 1)
    cat >"$dir/tinyproxy.conf" <<CONF
Port $proxy
Listen 127.0.0.1
Timeout 60
Allow 127.0.0.1
BasicAuth geturl s3cret-pw
ConnectPort $https
LogLevel Critical
MaxClients 20
CONF
    setsid tinyproxy -d -c "$dir/tinyproxy.conf" </dev/null >"$dir/tinyproxy.log" 2>&1 &
    echo $! >"$dir/tinyproxy.pid"
    for _ in $(seq 100); do
      python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $proxy), 0.1)" \
        2>/dev/null && break
      kill -0 "$(cat "$dir/tinyproxy.pid")" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$(cat "$dir/tinyproxy.pid")" 2>/dev/null && break
    tries=$((tries + 1))
    [ "$tries" -lt 10 ] || { cat "$dir/tinyproxy.log" >&2; exit 1; }
  done

  cat >"$dir/servers.env" <<ENV
HTTP_PORT=$http
HTTPS_PORT=$https
$(cat "$dir/scripted.port")
PROXY_PORT=$proxy
DOCROOT=$docroot
ENV
  # A watcher of its own session, its output nowhere, that ctest's end
  # stops these servers.
  setsid "$here/servers.sh" watch "$dir" "$PPID" "$docroot" </dev/null >/dev/null 2>&1 &
}

# watch OWNER DOCROOT: waits for the process OWNER to end, then stops the
# servers that serve DOCROOT, if they are still running.
watch() {
  while kill -0 "$1" 2>/dev/null; do sleep 0.5; done
  stop "$2"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  watch) watch "$3" "$4" ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
