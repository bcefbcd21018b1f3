#!/usr/bin/python3
"""Throwaway SMTP server for the mail tests, on loopback, over Debian's python3-aiosmtpd
(run with /usr/bin/python3; tests/support/SmtpServer.h starts it).

  /usr/bin/python3 smtp-server.py --dir DIR --port 11025 [--tls-port 11465] [--user tester:secret]...
                                  [--auth-required] [--no-starttls] [--no-login]

- PORT: plain SMTP with STARTTLS (unless --no-starttls); TLS-PORT: implicit TLS (smtps).
- AUTH PLAIN, LOGIN and CRAM-MD5, allowed without TLS (loopback tests); --no-login leaves LOGIN
  out (AUTH LOGIN is answered 504, as some servers do); --auth-required
  makes MAIL FROM answer 530 until AUTH succeeds.
- Every accepted message is written to DIR/messages/NNNN.eml (the DATA bytes as received,
  without the dot-stuffing) plus NNNN.json (peer, helo, auth login, mail from, rcpt to).
- Recipients starting "reject" get 550, "tempfail" get 451 (to test error paths).
- Writes DIR/smtp.pid, then prints "smtp PID" once the ports accept; stops on SIGTERM/SIGINT
  or when the program that started it has gone.
- Serves DIR/cert.pem + DIR/key.pem; makes them (CN and SAN 127.0.0.1) with openssl if absent.
"""
import argparse, asyncio, hmac, json, logging, os, secrets, signal, ssl, subprocess, sys, threading, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword, MISSING

ap = argparse.ArgumentParser()
ap.add_argument("--dir", required=True)
ap.add_argument("--host", default="127.0.0.1")
ap.add_argument("--port", type=int, required=True)
ap.add_argument("--tls-port", type=int)
ap.add_argument("--user", action="append", default=[], help="login:password (repeatable)")
ap.add_argument("--auth-required", action="store_true")
ap.add_argument("--no-starttls", action="store_true")
ap.add_argument("--no-login", action="store_true")
a = ap.parse_args()
logging.basicConfig(level=logging.ERROR,  # aiosmtpd 1.4 warns about its own login_data at WARNING
                    format="%(asctime)s %(name)s %(levelname)s %(message)s")
if not a.host.startswith("127."):
    sys.exit("loopback addresses only")
users = {u.split(":", 1)[0]: u.split(":", 1)[1] for u in (a.user or ["tester:secret"])}
os.makedirs(os.path.join(a.dir, "messages"), exist_ok=True)
cert, key = os.path.join(a.dir, "cert.pem"), os.path.join(a.dir, "key.pem")
if not os.path.exists(cert):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(cert, key)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and \
        users.get(auth_data.login.decode()) == auth_data.password.decode()
    # handled=False: a failure is answered "535 5.7.8 Authentication credentials invalid"
    # (aiosmtpd's default handled=True would send nothing and leave the client waiting)
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


class Handler:
    counter = 0
    lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("reject"):
            return "550 5.1.1 Mailbox unavailable"
        if address.startswith("tempfail"):
            return "451 4.3.0 Try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with Handler.lock:
            Handler.counter += 1
            n = Handler.counter
        base = os.path.join(a.dir, "messages", f"{n:04d}")
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"peer": list(session.peer), "helo": session.host_name,
                       "tls": bool(server._tls_protocol) or server.transport.get_extra_info("ssl_object") is not None,
                       "auth": (session.auth_data.login.decode()
                                if isinstance(session.auth_data, LoginPassword) else None),
                       "mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, f)
        os.rename(base + ".eml.tmp", base + ".eml")   # .eml appears last: a test can wait for it
        return "250 2.0.0 Message accepted"

    async def auth_CRAM__MD5(self, server, args):
        challenge = f"<{secrets.randbelow(10**9)}.{int(time.time())}@127.0.0.1>".encode()
        resp = await server.challenge_auth(challenge)
        if resp is MISSING:
            return AuthResult(success=False, handled=True)
        try:
            login, digest = resp.decode().rsplit(" ", 1)
        except ValueError:
            return AuthResult(success=False, handled=False)
        pw = users.get(login)
        ok = pw is not None and hmac.compare_digest(
            hmac.new(pw.encode(), challenge, "md5").hexdigest(), digest.lower())
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(login.encode(), b""))


common = dict(authenticator=authenticator, auth_require_tls=False, auth_required=a.auth_required,
              auth_exclude_mechanism=["LOGIN"] if a.no_login else None)
controllers = [Controller(Handler(), hostname=a.host, port=a.port,
                          tls_context=None if a.no_starttls else tls, **common)]
if a.tls_port:
    controllers.append(Controller(Handler(), hostname=a.host, port=a.tls_port, ssl_context=tls, **common))
for c in controllers:
    c.start()
with open(os.path.join(a.dir, "smtp.pid"), "w") as f:
    f.write(f"{os.getpid()}\n")
print(f"smtp {os.getpid()}", flush=True)
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
signal.signal(signal.SIGINT, lambda *_: stop.set())
parent = os.getppid()
# A test program that ended without stopping us (a crash) leaves no server behind.
while not stop.wait(0.5):
    if os.getppid() != parent:
        break
for c in controllers:
    c.stop()
