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
source bench/host_and_nginx.sh
bench_args 64 8 "$@"
host_bin=$build/platform/webhost/kest-webhost
module=$build/tests/web/pages/libkest_pages_test_module.so
bench_require "kest-webhost and kest_pages_test_module" "$host_bin" "$module"

bench_start_work pages-bench

# 1. The same two files for both servers.
files=$work/files
mkdir -p "$files/images" "$files/js"
head -c 4096 /dev/urandom >"$files/images/bench.gif"
head -c 204800 /dev/urandom >"$files/js/bench.js"

# 2. The host with the page test application, its web root in the private
#    root's installation directory, and nginx over the same files.
bench_start_host "$host_bin" "$module" "$threads"
cp -r "$files/images" "$files/js" "$work/root/opt/velmora/kest/"
bench_start_nginx "$files" "$threads"
for url in "http://127.0.0.1:$host_port/kest/images/bench.gif" "http://127.0.0.1:$nginx_port/images/bench.gif"; do
  cmp -s <(curl -s "$url") "$files/images/bench.gif" || { echo "wrong bytes from $url" >&2; exit 1; }
done

# A session, as a browser has one by the time it loads a page's files.
cookie=$(bench_session "http://127.0.0.1:$host_port/kest/images/bench.gif")

echo "$connections connections, ${seconds}s a run, $rounds rounds, host threads and nginx workers: $threads"
for file in images/bench.gif js/bench.js; do
  name=$(basename "$file")
  for round in $(seq "$rounds"); do
    bench_run "http://127.0.0.1:$host_port/kest/$file" "Cookie: $cookie" >"$work/host-$name.$round.wrk"
    bench_run "http://127.0.0.1:$nginx_port/$file" >"$work/nginx-$name.$round.wrk"
  done
  hf=$(bench_median "host-$name")
  nf=$(bench_median "nginx-$name")
  h=$(bench_rps "$hf")
  n=$(bench_rps "$nf")
  echo "$file ($(stat -c %s "$files/$file") bytes)"
  echo "  kest-webhost: $h requests/s, 99% latency $(bench_p99 "$hf") $(bench_errors "$hf")"
  echo "  nginx:        $n requests/s, 99% latency $(bench_p99 "$nf") $(bench_errors "$nf")"
  awk -v h="$h" -v n="$n" 'BEGIN { printf "  ratio host/nginx (medians): %.2f\n", h / n }'
done
