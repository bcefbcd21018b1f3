#!/bin/bash
# Starts and stops a throwaway INN (Debian inn2) for the network tests, on
# 127.0.0.1 only, with everything inside one folder.
#
#   inn-server.sh start DIR PORT READER_PORT TLS_PORT AUTH_PORT
#       innd on PORT; nnrpd daemons: a reader on READER_PORT, implicit TLS
#       on TLS_PORT, and on AUTH_PORT one that answers 480 until AUTHINFO
#       USER/PASS succeeds (user "tester", password "secret").  The TLS
#       certificate (for IP 127.0.0.1 only) is signed by a CA made here,
#       DIR/etc/ca.pem, which the tests trust through a setting.  Creates
#       the group alt.test.
#   inn-server.sh groups DIR FILE
#       creates every group named in FILE (one a line) in one batch
#   inn-server.sh stop DIR
set -euo pipefail
B=/usr/lib/news/bin
cmd=${1:-}; D=${2:-}
[ -n "$cmd" ] && [ -n "$D" ] || { sed -n '2,15p' "$0"; exit 2; }
mkdir -p "$D"; D=$(cd "$D" && pwd)
export INNCONF=$D/etc/inn.conf

setup() {
  local port=$1
  mkdir -p "$D"/{etc,db,run,log,tmp,http,spool/{articles,overview,incoming/tmp,incoming/bad,outgoing,archive}}
  cp -a /etc/news/. "$D/etc/"
  sed -E -e '/^#?(path[a-z]+|port|bindaddress6?|domain|pathhost|server|mta|pgpverify|doinnwatch|htmlstatus|status|timer|maxartsize|localmaxartsize|artcutoff|nnrpdpostport|runasuser|runasgroup|nnrpdloadlimit|tls[a-z]+):/d' \
      /etc/news/inn.conf > "$D/etc/inn.conf"
  cat >> "$D/etc/inn.conf" <<CONF
pathnews: /usr/lib/news
pathbin: /usr/lib/news/bin
pathcontrol: /usr/lib/news/bin/control
pathetc: $D/etc
pathfilter: $D/etc/filter
pathdb: $D/db
pathrun: $D/run
pathlog: $D/log
pathtmp: $D/tmp
pathhttp: $D/http
pathspool: $D/spool
patharticles: $D/spool/articles
pathoverview: $D/spool/overview
pathincoming: $D/spool/incoming
pathoutgoing: $D/spool/outgoing
patharchive: $D/spool/archive
port: $port
nnrpdpostport: $port
bindaddress: 127.0.0.1
server: 127.0.0.1
domain: localdomain
pathhost: test.invalid
mta: "/bin/true %s"
pgpverify: false
doinnwatch: false
htmlstatus: false
status: 0
timer: 0
maxartsize: 0
localmaxartsize: 0
artcutoff: 0
nnrpdloadlimit: 0
runasuser: news
runasgroup: news
tlscapath: $D/etc
tlscertfile: $D/etc/cert.pem
tlskeyfile: $D/etc/key.pem
CONF
  echo 'ME:*::' > "$D/etc/newsfeeds"
  echo "tester:$(openssl passwd -5 secret)" > "$D/etc/newsusers"
  cat > "$D/etc/readers.conf" <<CONF
auth "localhost" {
    hosts: "localhost, 127.0.0.1, ::1, stdin"
    auth: "ckpasswd -f $D/etc/newsusers"
    default: "<localhost>"
}
access "open" {
    users: "*"
    newsgroups: "*"
    access: RPA
}
CONF
  cat > "$D/etc/readers-auth.conf" <<CONF
auth "users" {
    hosts: "*"
    auth: "ckpasswd -f $D/etc/newsusers"
}
access "users" {
    users: "tester"
    newsgroups: "*"
    access: RPA
}
CONF
  # A CA of the tests' own, and a server certificate for 127.0.0.1 only.
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnholt Test CA" \
      -keyout "$D/etc/ca.key" -out "$D/etc/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
      -keyout "$D/etc/key.pem" -out "$D/etc/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$D/etc/server.ext"
  openssl x509 -req -in "$D/etc/server.csr" -CA "$D/etc/ca.pem" -CAkey "$D/etc/ca.key" -CAcreateserial \
      -days 30 -extfile "$D/etc/server.ext" -out "$D/etc/cert.pem" 2>/dev/null
  chmod 600 "$D/etc/key.pem" "$D/etc/ca.key"
  printf 'control 0000000000 0000000001 n\ncontrol.cancel 0000000000 0000000001 n\njunk 0000000000 0000000001 n\n' > "$D/db/active"
  : > "$D/db/newsgroups"; : > "$D/db/active.times"; : > "$D/db/history"
  chown -R news:news "$D"
  (cd "$D/db" && "$B/makedbz" -i -o)
}

alive() {
  local st; st=$(ps -o stat= -p "$1" 2>/dev/null) || return 1; [ -n "$st" ] && [ "${st#Z}" = "$st" ]
}

# Waits until a daemon of ours serves its port: it is alive, its pid file is
# written and the port takes connections.  A daemon whose port another
# program took ends, and a connection alone could reach that other program.
wait_daemon() {
  local port=$1 pid=$2 pidfile=$3
  for _ in $(seq 600); do
    alive "$pid" || { echo "the daemon on port $port ended; see $D/log" >&2; return 1; }
    if [ -f "$pidfile" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      sleep 0.2
      alive "$pid" && return 0
      echo "the daemon on port $port ended; see $D/log" >&2; return 1
    fi
    sleep 0.05
  done
  echo "port $port did not open; see $D/log" >&2; return 1
}


case $cmd in
start)
  port=${3:?port}; reader=${4:?reader port}; tls=${5:?tls port}; auth=${6:?auth port}
  chmod o+x "$D"
  runuser -u news -- test -x "$D" || { echo "user news cannot enter $D" >&2; exit 1; }
  [ -f "$D/etc/inn.conf" ] || setup "$port"
  "$B/innd" -f -P "$port" >>"$D/log/innd.out" 2>&1 &
  wait_daemon "$port" $! "$D/run/innd.pid" || exit 1
  "$B/ctlinnd" -s newgroup alt.test y tester >/dev/null 2>&1 || true
  "$B/nnrpd" -D -f -b 127.0.0.1 -p "$reader" >>"$D/log/nnrpd-$reader.out" 2>&1 &
  reader_pid=$!
  "$B/nnrpd" -D -f -b 127.0.0.1 -p "$tls" -S >>"$D/log/nnrpd-$tls.out" 2>&1 &
  tls_pid=$!
  "$B/nnrpd" -D -f -b 127.0.0.1 -p "$auth" -c readers-auth.conf >>"$D/log/nnrpd-$auth.out" 2>&1 &
  auth_pid=$!
  # Every daemon must serve its own port.
  wait_daemon "$reader" $reader_pid "$D/run/nnrpd-$reader.pid" &&
    wait_daemon "$tls" $tls_pid "$D/run/nnrpd-$tls.pid" &&
    wait_daemon "$auth" $auth_pid "$D/run/nnrpd-$auth.pid"
  ;;
groups)
  file=${3:?file of group names}
  sed 's/^/ctlinnd newgroup /; s/$/ y tester/' "$file" > "$D/tmp/newgroups.cmd"
  chown news:news "$D/tmp/newgroups.cmd"
  runuser -u news -- env INNCONF="$INNCONF" "$B/mod-active" "$D/tmp/newgroups.cmd" >/dev/null
  ;;
stop)
  pids=()
  for f in "$D"/run/nnrpd-*.pid; do
    [ -f "$f" ] || continue
    pids+=("$(cat "$f")"); kill "${pids[-1]}" 2>/dev/null || true; rm -f "$f"
  done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do alive "$p" || break; sleep 0.1; done
    alive "$p" && kill -9 "$p" 2>/dev/null || true
  done
  if [ -f "$D/run/innd.pid" ]; then
    pid=$(cat "$D/run/innd.pid")
    "$B/ctlinnd" -s -t 10 shutdown "test done" 2>/dev/null || kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do alive "$pid" || break; sleep 0.1; done
    alive "$pid" && kill -9 "$pid" 2>/dev/null || true
    rm -f "$D/run/innd.pid"
  fi
  ;;
*) sed -n '2,15p' "$0"; exit 2 ;;
esac
