# Shared steps of the benchmarks that compare kest-webhost with nginx under
# wrk; sourced by them. Needs wrk, nginx, curl and python3.
#
#   bench_args CONNS THREADS ARGS   $build, $seconds, $connections, $threads and $rounds
#                                   from the command line, with these defaults
#   bench_require WHAT FILE...      stops unless every FILE is built (WHAT: what to build)
#   bench_start_work NAME           a work folder $work, removed at exit with both servers
#   bench_start_host HOST MODULE T  the host on a free port ($host_port), root $work/root
#   bench_session URL               a session cookie the host issued and opened
#   bench_start_nginx ROOT T        nginx over ROOT on a free port ($nginx_port)
#   bench_run URL [HEADER]          one wrk run with $connections and $seconds
#   bench_rps, bench_p99, bench_errors FILE; bench_median PREFIX (the median round's file)

bench_args() {
  local default_connections=$1 default_threads=$2
  shift 2
  build=${1:-build/normal}
  seconds=${2:-10}
  connections=${3:-$default_connections}
  threads=${4:-$default_threads}
  rounds=${5:-3}
}

bench_require() {
  local what=$1 f
  shift
  for f in "$@"; do
    [ -e "$f" ] || { echo "missing $f: build $what first" >&2; exit 1; }
  done
}

bench_start_work() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  chmod 755 "$work"  # nginx workers run as another user
  host_pid=""
  nginx_pid=""
  trap bench_cleanup EXIT
}

bench_cleanup() {
  set +e  # every step runs, whatever the one before it answered
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
  sleep 0.2
  rm -rf "$work"
}

bench_start_host() {  # HOST-PROGRAM MODULE THREADS
  mkdir -p "$work/root/opt/velmora/kest/tmp"
  TORVANE_ROOT=$work/root "$1" --port 0 --module "$2" --threads "$3" \
    --max-connections 4096 >"$work/host.out" 2>"$work/host.err" &
  host_pid=$!
  for _ in $(seq 50); do grep -q listening "$work/host.out" 2>/dev/null && break; sleep 0.1; done
  host_port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/host.out")
}

bench_session() {  # URL: so every measured request finds its session by the cookie
  local cookie
  cookie=$(curl -s -D - -o /dev/null "$1" | sed -n 's/^Set-Cookie: \(sessionkey=[a-z]*\).*/\1/p' | tr -d '\r')
  curl -s -o /dev/null -H "Cookie: $cookie" "$1"
  echo "$cookie"
}

bench_start_nginx() {  # ROOT THREADS
  nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/nginx/logs"
  chmod -R a+rX "$1"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $2;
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
    root $1;
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g "daemon off;" &
  nginx_pid=$!
  sleep 0.5
}

bench_run() {  # URL [HEADER]
  if [ $# -gt 1 ]; then
    wrk -t4 -c"$connections" -d"${seconds}s" --latency -H "$2" "$1"
  else
    wrk -t4 -c"$connections" -d"${seconds}s" --latency "$1"
  fi
}

bench_rps() { sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$1"; }
bench_p99() { sed -n 's/^ *99% *\([0-9.]*[a-z]*\).*/\1/p' "$1"; }
bench_errors() { grep -E "Socket errors|Non-2xx" "$1" || true; }
bench_median() {  # PREFIX: the round file with the median requests per second
  for f in "$work/$1".*.wrk; do echo "$(bench_rps "$f") $f"; done |
    sort -n | awk '{ line[NR] = $2 } END { print line[int((NR + 1) / 2)] }'
}
