#!/usr/bin/env bash
# Starts every test server on loopback and writes their settings, as
# "export NAME=value" lines, into the file given as the first argument.
# Each server has a script tests/servers/<name>.sh with "start ENVFILE" and "stop".
set -euo pipefail
cd "$(dirname "$0")"
envfile=$(realpath -m "${1:?usage: up.sh ENVFILE}")
mkdir -p "$(dirname "$envfile")"
: > "$envfile"
for s in postgres mariadb sshd; do
  if [ -f "$s.sh" ]; then
    bash "$s.sh" start "$envfile"
  fi
done
