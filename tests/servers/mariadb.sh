#!/usr/bin/env bash
# A MariaDB server for the tests, on a free loopback port, in a temp dir.
#   mariadb.sh start ENVFILE   start it, seed the fixtures, append KS_MY_* exports
#   mariadb.sh stop            stop it and delete its temp dir
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
statedir="$here/../../build/test-servers"
state="$statedir/mariadb.state"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

scan_password='p@ss w:rd/1'

seed() {
  mariadb --no-defaults --socket="$1/mysqld.sock" -u root <<SQL
CREATE DATABASE ksdata;
CREATE DATABASE ksempty;
CREATE DATABASE ksother;
CREATE USER 'ks_scan'@'%' IDENTIFIED BY '$scan_password';
USE ksdata;
CREATE TABLE customers (
  id INT, name TEXT, email VARCHAR(100), phone BIGINT, card_big BIGINT UNSIGNED,
  card_dbl DOUBLE, ratio FLOAT, amount DECIMAL(20,2), active BOOLEAN, note TEXT,
  code VARCHAR(10), photo BLOB, created DATETIME(6), born DATE, small SMALLINT
) CHARACTER SET utf8mb4;
INSERT INTO customers VALUES
  (1, 'Alice', 'alice@example.com', 9876543210, 4111111111111111, 4111111111111111, 1.1,
   9876543210.00, TRUE, 'first line\nsecond bob@example.org', 'ab',
   X'006361726F6C2E62696E406578616D706C652E6E657400',
   '2024-01-02 03:04:05.5', '1990-05-17', 42),
  (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (3, 'Dave', 'dave@example.com', NULL, NULL, 9876543210, NULL, NULL, FALSE, NULL, 'xy', NULL,
   NULL, NULL, NULL);
CREATE TABLE \`odd\`\`name\` (id INT, contact TEXT);
INSERT INTO \`odd\`\`name\` VALUES (1, 'eve@example.com');
CREATE TABLE secrets (id INT, secret TEXT);
INSERT INTO secrets VALUES (1, 'mallory@example.com');
CREATE TABLE many (n INT, email TEXT);
INSERT INTO many SELECT seq, CONCAT('user', seq, '@example.com') FROM seq_1_to_250;
CREATE TABLE ksother.orders (id INT, card TEXT);
INSERT INTO ksother.orders VALUES (1, 'paid with 4111111111111111');
GRANT SELECT ON ksdata.customers TO 'ks_scan'@'%';
GRANT SELECT ON ksdata.\`odd\`\`name\` TO 'ks_scan'@'%';
GRANT SELECT ON ksdata.many TO 'ks_scan'@'%';
-- Listed in the catalogue (a column is readable) but not readable as a whole.
GRANT SELECT (id) ON ksdata.secrets TO 'ks_scan'@'%';
GRANT SELECT ON ksempty.* TO 'ks_scan'@'%';
GRANT SELECT ON ksother.* TO 'ks_scan'@'%';
SQL
}

start() {
  local envfile=$1
  [ -f "$state" ] && stop
  mkdir -p "$statedir"
  local dir port owner
  dir=$(mktemp -d /tmp/ks-mariadb.XXXXXX)
  owner=$(id -un)
  if [ "$(id -u)" = 0 ]; then owner=mysql; chown mysql: "$dir"; fi
  port=$(free_port)
  echo "dir=$dir" > "$state"
  mariadb-install-db --no-defaults --datadir="$dir/data" --user="$owner" --skip-test-db \
    --auth-root-authentication-method=socket >"$dir/install.log" 2>&1
  mariadbd --no-defaults --datadir="$dir/data" --user="$owner" --port="$port" \
    --bind-address=127.0.0.1 --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" \
    --log-error="$dir/error.log" --skip-name-resolve --skip-log-bin \
    --innodb-buffer-pool-size=32M --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0 \
    </dev/null >/dev/null 2>&1 &
  echo "pid=$!" >> "$state"
  for _ in $(seq 1 300); do
    if mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -u root ping >/dev/null 2>&1; then
      break
    fi
    sleep 0.1
  done
  seed "$dir"
  {
    echo "export KS_MY_HOST=127.0.0.1"
    echo "export KS_MY_PORT=$port"
    echo "export KS_MY_USER=ks_scan"
    echo "export KS_MY_PASSWORD='$scan_password'"
    echo "export KS_MY_DB=ksdata"
    echo "export KS_MY_EMPTY_DB=ksempty"
  } >>"$envfile"
}

stop() {
  [ -f "$state" ] || return 0
  local dir pid
  dir=$(sed -n 's/^dir=//p' "$state")
  pid=$(sed -n 's/^pid=//p' "$state")
  if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  [ -n "$dir" ] && rm -rf "$dir"
  rm -f "$state"
}

case "${1:-}" in
  start) start "${2:?usage: mariadb.sh start ENVFILE}" ;;
  stop) stop ;;
  *) echo "usage: mariadb.sh start ENVFILE | stop" >&2; exit 2 ;;
esac
