#!/usr/bin/env bash
# A throw-away OpenSSH server on loopback for the remote-scan tests (needs root).
#   sshd.sh start ENVFILE   start it and append its settings as export lines
#   sshd.sh stop            stop it, delete its user and its files
# Two listeners share one host key and one test user: one with the SFTP
# subsystem and one without it. The test user has no home of its own; the
# fixture folder KS_SSH_ROOT is readable by it and writable by root. KS_SSH_HOME
# is a home folder whose .ssh/known_hosts holds both listeners' keys, hashed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=$(realpath -m "$here/../../build/test-servers/sshd")

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_listener NAME PORT WITH_SFTP: writes NAME.conf, starts sshd, waits until it listens.
start_listener() {
  local name=$1 port=$2 with_sftp=$3 dir
  dir=$(cat "$state/dir")
  {
    echo "Port $port"
    echo "ListenAddress 127.0.0.1"
    echo "HostKey $dir/host_ed25519"
    echo "PidFile $dir/$name.pid"
    echo "PasswordAuthentication yes"
    echo "KbdInteractiveAuthentication no"
    echo "PubkeyAuthentication no"
    echo "PermitRootLogin no"
    echo "AllowUsers $(cat "$state/user")"
    echo "UsePAM no"
    echo "StrictModes no"
    echo "MaxStartups 100"
    if [ "$with_sftp" = yes ]; then echo "Subsystem sftp internal-sftp"; fi
  } > "$dir/$name.conf"
  /usr/sbin/sshd -D -e -f "$dir/$name.conf" > "$dir/$name.log" 2>&1 < /dev/null &
  echo $! > "$state/$name.pid"
  for _ in $(seq 100); do
    grep -q "Server listening" "$dir/$name.log" && return 0
    if ! kill -0 "$(cat "$state/$name.pid")" 2> /dev/null; then break; fi
    sleep 0.1
  done
  echo "sshd.sh: sshd ($name) did not start:" >&2
  cat "$dir/$name.log" >&2
  return 1
}

start() {
  local envfile=$1 dir user password port nosftp_port
  [ -d "$state" ] && stop
  mkdir -p "$state"
  install -d -m 0755 /run/sshd
  dir=$(mktemp -d /tmp/kestrune-sshd.XXXXXX)
  chmod 0755 "$dir"
  echo "$dir" > "$state/dir"

  user=ksscan$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
  password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
  useradd -M -d /nonexistent -s /bin/sh "$user"
  echo "$user" > "$state/user"
  echo "$user:$password" | chpasswd

  ssh-keygen -q -t ed25519 -N '' -C '' -f "$dir/host_ed25519"
  install -d -m 0755 "$dir/root"

  port=$(free_port)
  start_listener sftp "$port" yes
  nosftp_port=$(free_port)
  start_listener nosftp "$nosftp_port" no

  install -d -m 0700 "$dir/home/.ssh"
  ssh-keyscan -H -t ed25519 -p "$port" 127.0.0.1 > "$dir/home/.ssh/known_hosts" 2> /dev/null
  ssh-keyscan -H -t ed25519 -p "$nosftp_port" 127.0.0.1 >> "$dir/home/.ssh/known_hosts" 2> /dev/null
  if [ "$(wc -l < "$dir/home/.ssh/known_hosts")" -ne 2 ]; then
    echo "sshd.sh: ssh-keyscan recorded no keys" >&2
    return 1
  fi

  {
    printf 'export KS_SSH_HOST=%q\n' 127.0.0.1
    printf 'export KS_SSH_PORT=%q\n' "$port"
    printf 'export KS_SSH_NOSFTP_PORT=%q\n' "$nosftp_port"
    printf 'export KS_SSH_USER=%q\n' "$user"
    printf 'export KS_SSH_PASSWORD=%q\n' "$password"
    printf 'export KS_SSH_HOME=%q\n' "$dir/home"
    printf 'export KS_SSH_ROOT=%q\n' "$dir/root"
    printf 'export KS_SSH_HOSTKEY=%q\n' "$(cut -d' ' -f1,2 "$dir/host_ed25519.pub")"
  } >> "$envfile"
}

stop() {
  [ -d "$state" ] || return 0
  local name pid user dir
  for name in sftp nosftp; do
    if [ -f "$state/$name.pid" ]; then
      pid=$(cat "$state/$name.pid")
      kill "$pid" 2> /dev/null || true
      for _ in $(seq 50); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
      done
    fi
  done
  if [ -f "$state/user" ]; then
    user=$(cat "$state/user")
    # Session processes of the test user outlive the listeners; one that waits
    # on a FIFO would never end by itself.
    for pid in $(pgrep -u "$user" 2> /dev/null || true); do
      kill "$pid" 2> /dev/null || true
    done
    id "$user" > /dev/null 2>&1 && userdel -f "$user" 2> /dev/null || true
  fi
  if [ -f "$state/dir" ]; then
    dir=$(cat "$state/dir")
    case "$dir" in /tmp/kestrune-sshd.*) rm -rf "$dir" ;; esac
  fi
  rm -rf "$state"
}

case "${1:-}" in
  start) start "${2:?usage: sshd.sh start ENVFILE}" ;;
  stop) stop ;;
  *)
    echo "usage: sshd.sh start ENVFILE | stop" >&2
    exit 2
    ;;
esac
