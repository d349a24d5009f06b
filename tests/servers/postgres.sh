#!/usr/bin/env bash
# A PostgreSQL server for the tests, on a free loopback port, in a temp dir.
#   postgres.sh start ENVFILE   start it, seed the fixtures, append KS_PG_* exports
#   postgres.sh stop            stop it and delete its temp dir
# PostgreSQL refuses to run as root: as root, the server runs as "postgres".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
statedir="$here/../../build/test-servers"
state="$statedir/postgres.state"
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The scan account's password holds the characters that a connection URL
# would need escaped, and a space.
scan_password='p@ss w:rd/1'

seed() {
  local psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$1" -p "$2" -U postgres)
  as_owner "${psql[@]}" -d postgres <<SQL
CREATE ROLE ks_scan LOGIN PASSWORD '$scan_password';
CREATE DATABASE ksdata;
CREATE DATABASE ksempty;
SQL
  as_owner "${psql[@]}" -d ksdata <<'SQL'
CREATE SCHEMA sales;
CREATE TABLE public.customers (
  id integer, name text, email varchar(100), phone bigint, card_big bigint,
  card_dbl double precision, ratio real, amount numeric(20,2), active boolean,
  note text, code text, photo bytea, created timestamp, seen timestamptz, born date,
  small smallint);
INSERT INTO public.customers VALUES
  (1, 'Alice', 'alice@example.com', 9876543210, 4111111111111111, 4111111111111111, 1.1,
   9876543210.00, true, E'first line\nsecond bob@example.org', 'ab',
   '\x006361726f6c2e62696e406578616d706c652e6e657400'::bytea,
   '2024-01-02 03:04:05.5', '2024-01-02 03:04:05.123+05:30', '1990-05-17', 42),
  (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (3, 'Dave', 'dave@example.com', NULL, NULL, 9876543210, NULL, NULL, false, NULL, 'xy', NULL,
   NULL, NULL, NULL, NULL);
CREATE TABLE public."odd""name" (id integer, contact text);
INSERT INTO public."odd""name" VALUES (1, 'eve@example.com');
CREATE TABLE sales.orders (id integer, card text);
INSERT INTO sales.orders VALUES (1, 'paid with 4111111111111111');
CREATE TABLE public.secrets (id integer, secret text);
INSERT INTO public.secrets VALUES (1, 'mallory@example.com');
CREATE TABLE public.many (n integer, email text);
INSERT INTO public.many SELECT n, 'user' || n || '@example.com' FROM generate_series(1, 250) n;
GRANT USAGE ON SCHEMA sales TO ks_scan;
GRANT SELECT ON public.customers, public."odd""name", public.many, sales.orders TO ks_scan;
-- Listed in the catalogue (a column is readable) but not readable as a whole.
GRANT SELECT (id) ON public.secrets TO ks_scan;
SQL
}

start() {
  local envfile=$1
  [ -f "$state" ] && stop
  mkdir -p "$statedir"
  local dir port
  dir=$(mktemp -d /tmp/ks-postgres.XXXXXX)
  chmod 0755 "$dir"
  [ "$(id -u)" = 0 ] && chown postgres: "$dir"
  port=$(free_port)
  echo "dir=$dir" > "$state"
  as_owner "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --no-locale --no-sync \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1
  # A self-signed certificate, so that clients preferring TLS get it.
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=127.0.0.1 -keyout "$dir/server.key" -out "$dir/server.crt" >/dev/null 2>&1
  chmod 0600 "$dir/server.key"
  [ "$(id -u)" = 0 ] && chown postgres: "$dir/server.key" "$dir/server.crt"
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off \
        -c ssl=on -c ssl_cert_file=$dir/server.crt -c ssl_key_file=$dir/server.key" \
    >/dev/null
  seed "$dir" "$port"
  {
    echo "export KS_PG_HOST=127.0.0.1"
    echo "export KS_PG_PORT=$port"
    echo "export KS_PG_USER=ks_scan"
    echo "export KS_PG_PASSWORD='$scan_password'"
    echo "export KS_PG_DB=ksdata"
    echo "export KS_PG_EMPTY_DB=ksempty"
  } >>"$envfile"
}

stop() {
  [ -f "$state" ] || return 0
  local dir
  dir=$(sed -n 's/^dir=//p' "$state")
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  [ -n "$dir" ] && rm -rf "$dir"
  rm -f "$state"
}

case "${1:-}" in
  start) start "${2:?usage: postgres.sh start ENVFILE}" ;;
  stop) stop ;;
  *) echo "usage: postgres.sh start ENVFILE | stop" >&2; exit 2 ;;
esac
