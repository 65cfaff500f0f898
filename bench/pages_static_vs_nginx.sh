#!/usr/bin/env bash
# Requests per second and 99% latency of static files served by the page
# object through kest-webhost (a 4 KB image and a 200 KB script), beside
# nginx serving the same files, with the same wrk connections in the same
# run.
#
#   bash bench/pages_static_vs_nginx.sh [BUILD-DIR] [SECONDS] [CONNECTIONS] [THREADS] [ROUNDS]
#
# BUILD-DIR defaults to build/normal (kest-webhost and kest_pages_test_module
# must be built there). The two servers take turns for ROUNDS rounds
# (default 3) and the medians are compared. Needs wrk, nginx and curl
# (tools/install-deps).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
seconds=${2:-10}
connections=${3:-64}
threads=${4:-8}
rounds=${5:-3}
host_bin=$build/platform/webhost/kest-webhost
module=$build/tests/web/pages/libkest_pages_test_module.so
for f in "$host_bin" "$module"; do
  [ -e "$f" ] || { echo "missing $f: build kest-webhost and kest_pages_test_module first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/pages-bench.XXXXXX)
chmod 755 "$work"  # nginx workers run as another user
host_pid=""
nginx_pid=""
cleanup() {
  set +e  # every step runs, whatever the one before it answered
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT

# 1. The same two files for both servers.
files=$work/files
mkdir -p "$files/images" "$files/js"
head -c 4096 /dev/urandom >"$files/images/bench.gif"
head -c 204800 /dev/urandom >"$files/js/bench.js"

# 2. The host with the page test application, its web root in the private
#    root's installation directory.
install=$work/root/opt/velmora/kest
mkdir -p "$install/tmp"
cp -r "$files/images" "$files/js" "$install/"
TORVANE_ROOT=$work/root "$host_bin" --port 0 --module "$module" --threads "$threads" \
  --max-connections 4096 >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
for _ in $(seq 50); do grep -q listening "$work/host.out" 2>/dev/null && break; sleep 0.1; done
host_port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/host.out")

# 3. nginx over the same files.
nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/logs"
chmod -R a+rX "$files"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $threads;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $files;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g "daemon off;" &
nginx_pid=$!
sleep 0.5
for url in "http://127.0.0.1:$host_port/kest/images/bench.gif" "http://127.0.0.1:$nginx_port/images/bench.gif"; do
  cmp -s <(curl -s "$url") "$files/images/bench.gif" || { echo "wrong bytes from $url" >&2; exit 1; }
done

# A session, as a browser has one by the time it loads a page's files.
cookie=$(curl -s -D - -o /dev/null "http://127.0.0.1:$host_port/kest/images/bench.gif" |
  sed -n 's/^Set-Cookie: \(sessionkey=[a-z]*\).*/\1/p' | tr -d '\r')
curl -s -o /dev/null -H "Cookie: $cookie" "http://127.0.0.1:$host_port/kest/images/bench.gif"

run() {  # run URL [HEADER]
  if [ $# -gt 1 ]; then
    wrk -t4 -c"$connections" -d"${seconds}s" --latency -H "$2" "$1"
  else
    wrk -t4 -c"$connections" -d"${seconds}s" --latency "$1"
  fi
}
rps() { sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$1"; }
p99() { sed -n 's/^ *99% *\([0-9.]*[a-z]*\).*/\1/p' "$1"; }
errors() { grep -E "Socket errors|Non-2xx" "$1" || true; }
median() {  # median NAME: the file of that round
  for f in "$work/$1".*.wrk; do echo "$(rps "$f") $f"; done |
    sort -n | awk '{ line[NR] = $2 } END { print line[int((NR + 1) / 2)] }'
}

echo "$connections connections, ${seconds}s a run, $rounds rounds, host threads and nginx workers: $threads"
for file in images/bench.gif js/bench.js; do
  name=$(basename "$file")
  for round in $(seq "$rounds"); do
    run "http://127.0.0.1:$host_port/kest/$file" "Cookie: $cookie" >"$work/host-$name.$round.wrk"
    run "http://127.0.0.1:$nginx_port/$file" >"$work/nginx-$name.$round.wrk"
  done
  hf=$(median "host-$name")
  nf=$(median "nginx-$name")
  h=$(rps "$hf")
  n=$(rps "$nf")
  echo "$file ($(stat -c %s "$files/$file") bytes)"
  echo "  kest-webhost: $h requests/s, 99% latency $(p99 "$hf") $(errors "$hf")"
  echo "  nginx:        $n requests/s, 99% latency $(p99 "$nf") $(errors "$nf")"
  awk -v h="$h" -v n="$n" 'BEGIN { printf "  ratio host/nginx (medians): %.2f\n", h / n }'
done
