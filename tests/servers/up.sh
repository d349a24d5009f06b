#!/usr/bin/env bash
# Starts every test server on loopback and writes their settings, as
# "export NAME=value" lines, into the file given as the first argument.
# Each server has a script tests/servers/<name>.sh with "start ENVFILE" and "stop".
set -euo pipefail
envfile=$(realpath -m "${1:?usage: up.sh ENVFILE}")
cd "$(dirname "$0")"
mkdir -p "$(dirname "$envfile")"
: > "$envfile"
for s in postgres mariadb sshd; do
  if [ -f "$s.sh" ]; then
    bash "$s.sh" start "$envfile"
  fi
done
