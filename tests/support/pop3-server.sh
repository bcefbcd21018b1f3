#!/bin/bash
# Throwaway Dovecot POP3 server (Debian dovecot-core + dovecot-pop3d) on loopback.
#
#   pop3-server.sh start DIR PORT [TLSPORT]   write DIR/dovecot.conf (if new) and start dovecot;
#                                             prints "dovecot PID"
#   pop3-server.sh add-user DIR USER PASS     add a user (password stored {PLAIN}, so APOP works)
#   pop3-server.sh deliver DIR USER < msg     drop one message into USER's maildir (new/)
#   pop3-server.sh stop DIR                   stop it (by PID)
#
# PORT: plain POP3 with STLS; TLSPORT: implicit TLS (pop3s). Mechanisms: USER/PASS, APOP,
# AUTH PLAIN/LOGIN/CRAM-MD5. Self-signed certificate DIR/cert.pem for the address 127.0.0.1 only
# (a client asking for "localhost" meets a certificate for another host).
# Mail is owned by the system user "mail" (uid 8); the users file is DIR/users.
# Test settings: a failed login is answered at once, with no per-IP penalty afterwards.
set -euo pipefail
cmd=${1:-}; D=${2:-}
[ -n "$cmd" ] && [ -n "$D" ] || { sed -n '2,14p' "$0"; exit 2; }
mkdir -p "$D"; D=$(cd "$D" && pwd)

alive() { local st; st=$(ps -o stat= -p "$1" 2>/dev/null) || return 1; [ -n "$st" ] && [ "${st#Z}" = "$st" ]; }
wait_port() {
  for _ in $(seq 300); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.1; done
  echo "port $1 did not open; see $D/log/dovecot.log" >&2; return 1
}

setup() {
  local port=$1 tlsport=${2:-}
  mkdir -p "$D"/{run,state,log,mail}
  touch "$D/users"
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=127.0.0.1" \
      -addext "subjectAltName=IP:127.0.0.1" \
      -keyout "$D/key.pem" -out "$D/cert.pem" 2>/dev/null
  chmod 600 "$D/key.pem"
  cat > "$D/dovecot.conf" <<CONF
# Self-contained: nothing from /etc/dovecot is read.
protocols = pop3
listen = 127.0.0.1
base_dir = $D/run
state_dir = $D/state
instance_name = dovecot-test-$port
log_path = $D/log/dovecot.log
info_log_path = $D/log/dovecot.log
auth_verbose = yes
default_internal_user = dovecot
default_login_user = dovenull
first_valid_uid = 8
first_valid_gid = 8
mail_location = maildir:~/Maildir
disable_plaintext_auth = no
auth_mechanisms = plain login cram-md5 apop
# tests: answer a failed login at once (default 2 s) ...
auth_failure_delay = 0
ssl = yes
ssl_cert = <$D/cert.pem
ssl_key = <$D/key.pem
ssl_dh = </usr/share/dovecot/dh.pem
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $D/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $D/users
}
# ... and no per-IP penalty (2 s, 4 s, ... before the next login after a failure)
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = ${tlsport:-0}
    ssl = yes
  }
}
protocol pop3 {
  pop3_uidl_format = %08Xu%08Xv
}
CONF
}

case $cmd in
start)
  port=${3:?port}; tlsport=${4:-}
  [ -f "$D/dovecot.conf" ] || setup "$port" "$tlsport"
  chmod o+x "$D"   # login and mail processes run as dovenull / mail
  runuser -u mail -- test -x "$D" || { echo "user mail cannot enter $D (a parent folder is not o+x)" >&2; exit 1; }
  dovecot -F -c "$D/dovecot.conf" >>"$D/log/stdout.log" 2>&1 &
  pid=$!
  echo "$pid" > "$D/dovecot.pid"
  # Both ports must open: Dovecot ends when it cannot bind one.
  wait_port "$port" && { [ -z "$tlsport" ] || wait_port "$tlsport"; } || exit 1
  echo "dovecot $pid"
  ;;
add-user)
  u=${3:?user}; p=${4:?password}
  mkdir -p "$D/mail/$u/Maildir"/{cur,new,tmp}
  chown -R mail:mail "$D/mail"
  echo "$u:{PLAIN}$p:8:8::$D/mail/$u::" >> "$D/users"
  ;;
deliver)
  u=${3:?user}; md="$D/mail/$u/Maildir"
  # Dovecot numbers the messages of one second by their file names, as
  # text: the nanoseconds (one reading of the clock, fixed width) keep them
  # in delivery order; a process ID would not (9999 sorts after 10000, and
  # IDs wrap around).
  f="$(date +%s.%N)_$$_$RANDOM.$(hostname)"
  cat > "$md/tmp/$f"; chown mail:mail "$md/tmp/$f"; mv "$md/tmp/$f" "$md/new/$f"
  ;;
stop)
  [ -f "$D/dovecot.pid" ] || exit 0
  pid=$(cat "$D/dovecot.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do alive "$pid" || break; sleep 0.1; done
  alive "$pid" && kill -9 "$pid" 2>/dev/null || true
  rm -f "$D/dovecot.pid"
  ;;
*) sed -n '2,14p' "$0"; exit 2 ;;
esac
