#!/usr/bin/env bash
# Requests per second and 99% latency of a logged-in session's header frame,
# written by libkest in kest-webhost for every request, beside nginx serving
# the same bytes as a file, with the same wrk connections in the same run.
#
#   bash bench/header_frame_vs_nginx.sh [BUILD-DIR] [SECONDS] [CONNECTIONS] [THREADS] [ROUNDS]
#
# BUILD-DIR defaults to build/normal (kest-webhost, kest_page_test_module and
# the web root must be built there; the module is libkest with the page
# tests' back end, so the login needs no service). The two servers take
# turns for ROUNDS rounds (default 3) and the medians are compared. Needs
# wrk, nginx and curl (tools/install-deps).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/host_and_nginx.sh
bench_args 32 4 "$@"
host_bin=$build/platform/webhost/kest-webhost
module=$build/tests/web/pages/libkest_page_test_module.so
web_root=$build/web/root
bench_require "kest-webhost, kest_page_test_module and kest_web_root" "$host_bin" "$module" "$web_root/etc/kest-strings.db"

bench_start_work header-bench

# 1. The host with libkest over the built web root, and a session logged in
#    the way a browser logs in: fonts measured, the login form posted.
mkdir -p "$work/root/opt/velmora/kest"
cp -r "$web_root/images" "$web_root/styles" "$web_root/js" "$web_root/etc" "$work/root/opt/velmora/kest/"
bench_start_host "$host_bin" "$module" "$threads"
base="http://127.0.0.1:$host_port/kest"
jar=$work/cookies
curl -s -o /dev/null -c "$jar" -b "$jar" "$base"
curl -s -o /dev/null -c "$jar" -b "$jar" "$base?stdfont=10,16,16&smallfont=8,14,14&largefont=12,18,20&btnfont=8,14,14"
curl -s -o /dev/null -c "$jar" -b "$jar" --data "hostname=sys1&username=admin&password=secret&portnum=3513" "$base"
key=$(awk '$6 == "sessionkey" { print $7 }' "$jar")
cookie="Cookie: sessionkey=$key"

# 2. The same bytes as a file for nginx.
files=$work/files
mkdir -p "$files"
curl -s -H "$cookie" "$base?frame=header" >"$files/header.html"
grep -q 'id="sysName"' "$files/header.html" || { echo "no logged-in header frame from $base" >&2; exit 1; }
bench_start_nginx "$files" "$threads"
cmp -s <(curl -s "http://127.0.0.1:$nginx_port/header.html") "$files/header.html" ||
  { echo "wrong bytes from nginx" >&2; exit 1; }

echo "$connections connections, ${seconds}s a run, $rounds rounds, host threads and nginx workers: $threads"
for round in $(seq "$rounds"); do
  bench_run "$base?frame=header" "$cookie" >"$work/host-header.$round.wrk"
  bench_run "http://127.0.0.1:$nginx_port/header.html" >"$work/nginx-header.$round.wrk"
done
hf=$(bench_median "host-header")
nf=$(bench_median "nginx-header")
h=$(bench_rps "$hf")
n=$(bench_rps "$nf")
echo "header frame ($(stat -c %s "$files/header.html") bytes)"
echo "  kest-webhost: $h requests/s, 99% latency $(bench_p99 "$hf") $(bench_errors "$hf")"
echo "  nginx:        $n requests/s, 99% latency $(bench_p99 "$nf") $(bench_errors "$nf")"
awk -v h="$h" -v n="$n" 'BEGIN { printf "  ratio host/nginx (medians): %.2f\n", h / n }'
