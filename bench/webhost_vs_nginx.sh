#!/usr/bin/env bash
# Requests per second and latency of a small page of the test application
# served through kest-webhost, beside nginx serving a static file of the
# same size, with the same wrk connections in the same run.
#
#   bash bench/webhost_vs_nginx.sh [BUILD-DIR] [SECONDS] [CONNECTIONS] [THREADS] [ROUNDS]
#
# BUILD-DIR defaults to build/normal (kest-webhost and kest_test_module must
# be built there). The two servers take turns for ROUNDS rounds (default 3)
# and the medians are compared, so that a change in the machine's load
# falls on both. Needs wrk, nginx and curl (tools/install-deps).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
seconds=${2:-10}
connections=${3:-64}
threads=${4:-8}
rounds=${5:-3}
host_bin=$build/platform/webhost/kest-webhost
module=$build/tests/web/framework/libkest_test_module.so
for f in "$host_bin" "$module"; do
  [ -e "$f" ] || { echo "missing $f: build kest-webhost and kest_test_module first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/webhost-bench.XXXXXX)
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

# 1. The host with the test application, its port from its first line.
mkdir -p "$work/root/opt/velmora/kest/tmp"
TORVANE_ROOT=$work/root "$host_bin" --port 0 --module "$module" --threads "$threads" \
  --max-connections 4096 >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
for _ in $(seq 50); do grep -q listening "$work/host.out" 2>/dev/null && break; sleep 0.1; done
host_port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/host.out")
page=http://127.0.0.1:$host_port/kest/bench
# A session, so every measured request finds it by its cookie.
cookie=$(curl -s -D - -o /dev/null "$page" | sed -n 's/^Set-Cookie: \(sessionkey=[a-z]*\).*/\1/p' | tr -d '\r')
curl -s -o /dev/null -H "Cookie: $cookie" "$page"
size=$(curl -s -H "Cookie: $cookie" "$page" | wc -c)

# 2. nginx with a static file of the same size.
nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/html" "$work/nginx/logs"
head -c "$size" /dev/zero | tr '\0' 'x' >"$work/nginx/html/page.html"
chmod -R a+rX "$work/nginx/html"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $threads;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/html;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g "daemon off;" &
nginx_pid=$!
sleep 0.5

# 3. Both under the same load, one after the other.
run() {  # run URL [HEADER]
  if [ $# -gt 1 ]; then
    wrk -t4 -c"$connections" -d"${seconds}s" --latency -H "$2" "$1"
  else
    wrk -t4 -c"$connections" -d"${seconds}s" --latency "$1"
  fi
}
for round in $(seq "$rounds"); do
  run "$page" "Cookie: $cookie" >"$work/host.$round.wrk"
  run "http://127.0.0.1:$nginx_port/page.html" >"$work/nginx.$round.wrk"
done

# The round with the median requests per second of each server.
median() {  # median NAME: the file of that round
  for f in "$work/$1".*.wrk; do
    echo "$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$f") $f"
  done | sort -n | awk '{ line[NR] = $2 } END { print line[int((NR + 1) / 2)] }'
}
rps() { sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$1"; }
p99() { sed -n 's/^ *99% *\([0-9.]*[a-z]*\).*/\1/p' "$1"; }
errors() { grep -E "Socket errors|Non-2xx" "$1" || true; }
hf=$(median host)
nf=$(median nginx)
h=$(rps "$hf")
n=$(rps "$nf")
echo "page of $size bytes, $connections connections, ${seconds}s a run, $rounds rounds, host threads and nginx workers: $threads"
echo "kest-webhost: $h requests/s, 99% latency $(p99 "$hf") $(errors "$hf")"
echo "nginx:        $n requests/s, 99% latency $(p99 "$nf") $(errors "$nf")"
awk -v h="$h" -v n="$n" 'BEGIN { printf "ratio host/nginx (medians): %.2f\n", h / n }'
