#!/usr/bin/env bash
# Stops every test server that up.sh started.
cd "$(dirname "$0")"
for s in sshd mariadb postgres; do
  [ -f "$s.sh" ] && bash "$s.sh" stop
done
exit 0
