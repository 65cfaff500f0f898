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
source bench/host_and_nginx.sh
bench_args 64 8 "$@"
host_bin=$build/platform/webhost/kest-webhost
module=$build/tests/web/framework/libkest_test_module.so
bench_require "kest-webhost and kest_test_module" "$host_bin" "$module"

bench_start_work webhost-bench

# 1. The host with the test application.
bench_start_host "$host_bin" "$module" "$threads"
page=http://127.0.0.1:$host_port/kest/bench
cookie=$(bench_session "$page")
size=$(curl -s -H "Cookie: $cookie" "$page" | wc -c)

# 2. nginx with a static file of the same size.
mkdir -p "$work/nginx/html"
head -c "$size" /dev/zero | tr '\0' 'x' >"$work/nginx/html/page.html"
bench_start_nginx "$work/nginx/html" "$threads"

# 3. Both under the same load, one after the other.
for round in $(seq "$rounds"); do
  bench_run "$page" "Cookie: $cookie" >"$work/host.$round.wrk"
  bench_run "http://127.0.0.1:$nginx_port/page.html" >"$work/nginx.$round.wrk"
done

hf=$(bench_median host)
nf=$(bench_median nginx)
h=$(bench_rps "$hf")
n=$(bench_rps "$nf")
echo "page of $size bytes, $connections connections, ${seconds}s a run, $rounds rounds, host threads and nginx workers: $threads"
echo "kest-webhost: $h requests/s, 99% latency $(bench_p99 "$hf") $(bench_errors "$hf")"
echo "nginx:        $n requests/s, 99% latency $(bench_p99 "$nf") $(bench_errors "$nf")"
awk -v h="$h" -v n="$n" 'BEGIN { printf "ratio host/nginx (medians): %.2f\n", h / n }'
