#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Loopback TLS servers for the fetch's tests and benchmarks, then the program itself.

Makes a test CA and server certificates with openssl, starts the servers on free loopback ports,
writes their ports and the CA's file into a fixture file, and runs the given program with
--fixture=<that file>, through the emulator where one is given (as Wine sees the file then).
Its exit status is the program's.

    fetch_test_server.py [--round-trip=MS ...] [--emulator=EMULATOR] PROGRAM [ARGUMENTS...]

Servers: "good" (api.vk.ru, elsewhere.test, the IDN host IDN_HOST and the IPv6 literal ::1, by
the test CA), "wrong-name" (other.test, by the test CA), "address" (address.test and the loopback
addresses 127.0.0.1 and ::1 as iPAddress entries, by the test CA), "address-as-name" (the same
addresses as DNS names alone, by the test CA), "foreign-ca" (api.vk.ru, by a CA the
test never hands over), "no-intermediate" and "with-intermediate" (api.vk.ru, by an intermediate
CA under the test CA that only the second sends; its certificate names where the intermediate
can be fetched, and a fetch of it is logged), "held-handshake" (the good server, its first TLS
bytes held HANDSHAKE_HOLD), "slow-connect" (the same, after a TCP connect that takes about a
second: its accept queue is kept full from each reset until RELEASE_AFTER later, so the first SYN
is dropped and only the one the client sends again a second later gets in), "silent" (TCP that
never speaks), "refused" (a port nobody listens on), the CONNECT proxies of connect_proxy.py
("proxy", "proxy-with-credentials" wanting PROXY_CREDENTIALS, "proxy-refusing",
"proxy-always-407", "proxy-silent" and "proxy-bare-lf"), each tunnelling api.vk.ru:443 and
elsewhere.test:443 to "good", and "control" (plain TCP: "log" lists what the TLS servers and the proxies saw, "reset"
closes the servers' connections and forgets it; each TLS client hello is logged with the server
name it asked for, empty without SNI). Each --round-trip adds
"delay-MS", a proxy to "good" that gives its connections that round trip, and "echo-MS", the
same in front of a server that echoes, whose round trip is the yardstick. A lookup's address
gets a user's answer from the TLS servers, or for a screen name of HOSTILE (listed in the
fixture) that answer, or for REFUSED_WITHOUT_KEY VK's JSON refusal. The JSON form of the
lookup answers as VK does today: it wants ACCESS_KEY in an Authorization: Bearer field (error 5
without it or with another) and a version of 5.81 or later (error 8).
"""

import collections
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from vk_api_contract import (NO_TOKEN, TOO_MANY, RequestsPerSecond,  # beside this script
                             execute_answer, refusal, script_names, vk_error)
from connect_proxy import ALWAYS_407, BARE_LF, REFUSE, SILENT, hold_until_closed, start_proxy  # noqa: E402

HOST = "api.vk.ru"
# Another origin on the "good" server, where a redirect may lead.
OTHER_HOST = "elsewhere.test"
# The ASCII form of a host that a redirect names in Unicode, "тест.рф": served, so that a fetch
# that followed such a redirect would succeed rather than fail for want of a server.
IDN_HOST = "тест.рф".encode("idna").decode()
HANDSHAKE_HOLD = 1.0
RELEASE_AFTER = 0.5
# A fatal alert in the clear, where the server's records are encrypted: a TLS failure.
TLS_ALERT = b"\x15\x03\x03\x00\x02\x02\x50"
OK_BODY = b"<?xml version=\"1.0\" encoding=\"utf-8\"?><response><ok/></response>"
LARGE_BODY = b"0123456789" * 6000
CHUNKS = [b"<?xml version=\"1.0\"?>", b"<response>", b"<chunked/>", b"</response>"]
USER_ANSWER = (b"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               b"<response><type>user</type><object_id>1</object_id></response>")

# Made up: the one key the stand-in takes. No test ever holds a real key.
ACCESS_KEY = "vk1.a.made-up-test-key"
REFUSED_WITHOUT_KEY = "refused-without-key"

OK_HEAD = b"HTTP/1.1 200 OK\r\n"
CHUNKED_HEAD = OK_HEAD + b"Transfer-Encoding: chunked\r\n\r\n"
# Hostile answers to a lookup, by screen name: (start, filler repeated without end or None,
# seconds between fillers or 0 for as fast as the client reads).
HOSTILE = {
    "status-line-without-end": (b"HTTP/1.1 200 ", b"a", 0),
    "header-field-without-end": (OK_HEAD + b"X-A: ", b"a", 0),
    "header-lines-without-end": (OK_HEAD, b"X-A: 1\r\n", 0),
    "interim-answers-without-end": (b"", b"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n", 0),
    "one-byte-chunks-without-end": (CHUNKED_HEAD, b"1\r\nx\r\n", 0),
    "close-delimited-body-without-end": (OK_HEAD + b"\r\n<r>", b"x", 0),
    "declared-length-endless-body": (OK_HEAD + b"Content-Length: 65536\r\n\r\n<r>", b"x", 0),
    "invalid-chunk-size": (CHUNKED_HEAD + b"zz\r\n<r/>\r\n0\r\n\r\n", None, 0),
    "overflowing-chunk-size":
        (CHUNKED_HEAD + b"ffffffffffffffffffff\r\n<r/>\r\n0\r\n\r\n", None, 0),
    "chunk-without-its-crlf": (CHUNKED_HEAD + b"4\r\n<r/>0\r\n\r\n", None, 0),
    "two-different-lengths":
        (OK_HEAD + b"Content-Length: 4\r\nContent-Length: 5\r\n\r\n<r/>", None, 0),
    "no-content": (b"HTTP/1.1 204 No Content\r\n\r\n<r/>", None, 0),
    "http2-settings-and-ping-frames":
        (b"\0\0\0\4\0\0\0\0\0", b"\0\0\x08\x06\0\0\0\0\x0012345678", 0),
    "xml-of-endless-attributes": (OK_HEAD + b"\r\n<r", b" a=''", 0),
    "one-byte-chunks-dripped": (CHUNKED_HEAD, b"1\r\nx\r\n", 0.05),
    "header-lines-dripped": (OK_HEAD, b"X-A: 1\r\n", 0.05),
}


def openssl(*arguments, cwd):
    subprocess.run(["openssl", *arguments], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# What signs a certificate holds an RSA key, what serves one an EC key. Wine's crypt32 refuses an
# ECDSA signature whose r or s is shorter than the curve's size, as one in 128 are, so an
# EC-signed chain would fail its check there at random; an RSA signature has one length.
SIGNER_KEY = ("-newkey", "rsa:2048")
SERVER_KEY = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1")


def make_ca(directory, name):
    openssl("req", "-x509", *SIGNER_KEY, "-nodes", "-keyout", f"{name}.key",
            "-out", f"{name}.pem", "-days", "2",
            "-subj", f"/CN=Quorbel {name}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)


def make_certificate(directory, name, ca, subject, extensions, key):
    with open(os.path.join(directory, f"{name}.ext"), "w") as out:
        out.write("".join(line + "\n" for line in extensions))
    openssl("req", *key, "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
            "-subj", subject, cwd=directory)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
            "-CAcreateserial", "-out", f"{name}.pem", "-days", "2",
            "-extfile", f"{name}.ext", cwd=directory)


def make_intermediate_ca(directory, name, ca):
    make_certificate(directory, name, ca, f"/CN=Quorbel {name}",
                     ["basicConstraints=critical,CA:TRUE,pathlen:0",
                      "keyUsage=critical,keyCertSign,cRLSign"], SIGNER_KEY)


def make_server_certificate(directory, name, ca, names, issuer_address=None):
    """names: "DNS:..." and "IP:..." entries, the first DNS one also the subject's CN."""
    extensions = ["subjectAltName=" + ",".join(names),
                  "extendedKeyUsage=serverAuth",
                  "keyUsage=critical,digitalSignature",
                  "basicConstraints=CA:FALSE"]
    if issuer_address:
        extensions.append(f"authorityInfoAccess=caIssuers;URI:{issuer_address}")
    common_name = next(each for each in names if each.startswith("DNS:"))[len("DNS:"):]
    make_certificate(directory, name, ca, f"/CN={common_name}", extensions, SERVER_KEY)


# The recorder of the connection whose handshake the thread is reading.
HELLO = threading.local()


def note_server_name(_connection, server_name, _context):
    # Noted as the client's hello is read, before the server answers it: a client that then
    # refuses the server's certificate may ask for the log before the handshake has ended here.
    HELLO.recorder.hello(server_name or "")


class Recorder:
    def __init__(self):
        self.lock = threading.Lock()
        self.events = []
        self.connections = set()
        self.next_id = 1
        self.on_reset = []

    def hello(self, server_name):
        with self.lock:
            self.events.append(f"hello\t{server_name}")

    def connected(self, connection):
        with self.lock:
            number = self.next_id
            self.next_id += 1
            self.events.append(f"connect\t{number}\t{connection.version()}")
            self.connections.add(connection)
            return number

    def note(self, event):
        with self.lock:
            self.events.append(event)

    def request(self, number, line, headers, body=b""):
        with self.lock:
            fields = [headers.get(name, "") for name in
                      ("host", "user-agent", "accept-encoding", "connection", "authorization",
                       "content-type")]
            self.events.append("\t".join(["request", str(number), line, *fields,
                                          body.decode("latin-1")]))

    def closed(self, connection):
        with self.lock:
            self.connections.discard(connection)

    def log(self):
        with self.lock:
            return "".join(event + "\n" for event in self.events)

    def reset(self):
        with self.lock:
            connections = list(self.connections)
            self.connections.clear()
            self.events.clear()
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for hook in self.on_reset:
            hook()


def read_request(connection):
    """A request's line, its fields and its body (by Content-Length); None when the connection
    ends first."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(4096)
        if not piece:
            return None
        data += piece
        if len(data) > 65536:
            return None
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for field in lines[1:]:
        name, _, value = field.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0") or "0")
    while len(body) < length:
        piece = connection.recv(65536)
        if not piece:
            return None
        body += piece
    return lines[0], headers, body[:length]


def answer(status, body=b"", fields=()):
    reason = {200: "OK", 204: "No Content", 302: "Found", 307: "Temporary Redirect",
              404: "Not Found", 413: "Content Too Large", 414: "URI Too Long",
              500: "Internal Server Error"}.get(status, "Status")
    head = f"HTTP/1.1 {status} {reason}\r\n"
    for field in fields:
        head += field + "\r\n"
    if status != 204:
        head += f"Content-Length: {len(body)}\r\n"
    return head.encode() + b"\r\n" + body


def json_answer(answer_object):
    body = json.dumps(answer_object).encode()
    return answer(200, body, ["Content-Type: application/json; charset=utf-8"])


RATE = RequestsPerSecond()
FORM_TYPE = "application/x-www-form-urlencoded"
# The longest request line VK's front end takes, as common front ends bound it; past it, 414.
MAX_REQUEST_LINE = 8192
USER = {"response": {"object_id": 1, "type": "user"}}


def vk_json_answer(parameters, authorization, execute=False):
    refused = refusal(parameters, authorization, ACCESS_KEY)
    if refused:
        return json_answer(refused)
    if RATE.exceeded():
        return json_answer(vk_error(6, TOO_MANY, parameters))
    if execute:
        names = script_names(parameters.get("code", [""])[0])
        if names is None:
            return json_answer(vk_error(12, "Unable to compile code", parameters))
        return json_answer(execute_answer(names, lambda name: USER, parameters))
    return json_answer(USER)


def serve_hostile(connection, start, filler, interval):
    """Sends start, then filler without end until the client gives up; or, with no filler,
    holds the connection until the client closes it."""
    try:
        connection.sendall(start)
        if filler is None:
            hold_until_closed(connection)
            return
        block = filler * max(1, 16384 // len(filler)) if interval == 0 else filler
        while True:
            connection.sendall(block)
            if interval:
                time.sleep(interval)
    except (OSError, ssl.SSLError):
        pass


def serve_requests(connection, number, recorder):
    """Returns when the connection is to close."""
    index = 0
    while True:
        request = read_request(connection)
        if request is None:
            return
        line, headers, body = request
        recorder.request(number, line, headers, body)
        target = line.split(" ")[1] if line.count(" ") == 2 else "/"
        path, _, query = target.partition("?")
        parameters = urllib.parse.parse_qs(query, keep_blank_values=True)
        if line.startswith("POST ") and headers.get("content-type") == FORM_TYPE:
            parameters.update(urllib.parse.parse_qs(body.decode("ascii"), keep_blank_values=True))
        reused = index > 0
        index += 1

        if len(line) > MAX_REQUEST_LINE:
            connection.sendall(answer(414, b"<error/>"))
            continue
        if path == "/method/utils.resolveScreenName.xml":
            name = parameters.get("screen_name", [""])[0]
            if name in HOSTILE:
                serve_hostile(connection, *HOSTILE[name])
                return
            if name == REFUSED_WITHOUT_KEY:
                connection.sendall(json_answer(vk_error(5, NO_TOKEN, parameters)))
                continue
            connection.sendall(answer(200, USER_ANSWER, ["Content-Type: text/xml"]))
        elif path == "/method/utils.resolveScreenName":
            connection.sendall(vk_json_answer(parameters, headers.get("authorization", "")))
        elif path == "/method/execute":
            connection.sendall(vk_json_answer(parameters, headers.get("authorization", ""), True))
        elif path == "/ok":
            connection.sendall(answer(200, OK_BODY, ["Content-Type: text/xml"]))
        elif path == "/large":
            connection.sendall(answer(200, LARGE_BODY))
        elif path == "/chunked":
            connection.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            for chunk in CHUNKS:
                connection.sendall(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            connection.sendall(b"0\r\n\r\n")
        elif path == "/close-delimited":
            connection.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + OK_BODY)
            # close_notify, then the TCP end without waiting for the client's close_notify
            connection.settimeout(0.2)
            try:
                connection.unwrap()
            except (OSError, ssl.SSLError):
                pass
            return
        elif path == "/echo-form":
            echoed = line.split(" ")[0].encode() + b" " + body
            connection.sendall(answer(200, echoed, ["Content-Type: text/plain"]))
        elif path.endswith("/redirect-307") and "to" in parameters:
            connection.sendall(answer(307, b"", ["Location: " + parameters["to"][0]]))
        elif path.startswith("/status/"):
            connection.sendall(answer(int(path[len("/status/"):]), b"<error/>"))
        elif path == "/big-header":
            connection.sendall(answer(200, OK_BODY, ["X-Filler: " + "a" * 70000]))
        elif path == "/many-headers":
            connection.sendall(answer(200, OK_BODY, [f"X-Field-{i}: {i}" for i in range(101)]))
        elif path == "/big-body":
            connection.sendall(answer(200, b"b" * 70000))
        elif path.endswith("/redirect") and "to" in parameters:
            # Any folder, so that a relative Location has a path to resolve against.
            connection.sendall(answer(302, b"", ["Location: " + parameters["to"][0]]))
        elif path == "/redirect-loop":
            connection.sendall(answer(302, b"", ["Location: /redirect-loop"]))
        elif path == "/stall":
            hold_until_closed(connection)
            return
        elif path == "/stall-body":
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
            hold_until_closed(connection)
            return
        elif path == "/trickle":
            connection.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            for _ in range(600):
                time.sleep(0.1)
                connection.sendall(b"1\r\nx\r\n")
            return
        elif path == "/drop-if-reused":
            if reused:
                return
            connection.sendall(answer(200, OK_BODY))
        elif path == "/reset-if-reused":
            if reused:
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                connection.close()
                return
            connection.sendall(answer(200, OK_BODY))
        elif path == "/tls-error-if-reused":
            if reused:
                os.write(connection.fileno(), TLS_ALERT)
                return
            connection.sendall(answer(200, OK_BODY))
        elif path == "/cut-after-a-byte-if-reused":
            connection.sendall(answer(200, OK_BODY)[:1 if reused else None])
            if reused:
                return
        elif path == "/drop":
            return
        elif path == "/close-after":
            connection.sendall(answer(200, OK_BODY))
            return
        else:
            connection.sendall(answer(404))


def serve_tls(raw, context, recorder):
    try:
        raw.settimeout(30)
        HELLO.recorder = recorder
        connection = context.wrap_socket(raw, server_side=True)
    except (OSError, ssl.SSLError):
        raw.close()
        return
    number = recorder.connected(connection)
    try:
        serve_requests(connection, number, recorder)
    except (OSError, ssl.SSLError, ValueError):
        pass
    finally:
        recorder.closed(connection)
        try:
            connection.close()
        except OSError:
            pass


def serve_issuer(certificate_der):
    """Plain HTTP: the intermediate CA's certificate, to whoever asks, as its address says."""

    def serve(raw, _context, recorder):
        with raw:
            if read_head(raw) is not None:
                recorder.note("issuer-fetched")
                raw.sendall(answer(200, certificate_der, ["Content-Type: application/pkix-cert"]))

    return serve


def relay(source, sink):
    try:
        while piece := source.recv(65536):
            sink.sendall(piece)
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def held_link(upstream_port, hold):
    """To the upstream server once the connection has waited `hold`: the client's first TLS
    bytes wait unanswered that long."""

    def link(client, _context, _recorder):
        time.sleep(hold)
        try:
            upstream = socket.create_connection(("127.0.0.1", upstream_port))
        except OSError:
            client.close()
            return
        threading.Thread(target=relay, args=(upstream, client), daemon=True).start()
        relay(client, upstream)

    return link


class SlowConnect:
    """A listener whose accept queue, of one place, a connection of its own fills from each reset
    until RELEASE_AFTER later: a client's SYN in that time is dropped, and its connect ends only
    when the SYN sent again (Linux waits a second) finds the place free."""

    def __init__(self, handler, recorder):
        self.handler, self.recorder = handler, recorder
        self.lock = threading.Lock()
        self.filler = None
        self.release_at = 0
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.listener.setblocking(False)
        self.port = self.listener.getsockname()[1]
        recorder.on_reset.append(self.arm)
        threading.Thread(target=self.accept_forever, daemon=True).start()

    def arm(self):
        with self.lock:
            self.release_at = time.monotonic() + RELEASE_AFTER
            if self.filler is None:
                self.filler = socket.create_connection(("127.0.0.1", self.port))

    def accept_forever(self):
        while True:
            time.sleep(0.005)
            with self.lock:
                if self.filler is not None and time.monotonic() < self.release_at:
                    continue
                try:
                    raw, peer = self.listener.accept()
                except BlockingIOError:
                    continue
                if self.filler is not None and peer == self.filler.getsockname():
                    raw.close()
                    self.filler.close()
                    self.filler = None
                    continue
            raw.setblocking(True)
            threading.Thread(target=self.handler, args=(raw, None, self.recorder),
                             daemon=True).start()


def serve_silent(raw, _context, _recorder):
    hold_until_closed(raw)
    raw.close()


# The CONNECT proxies beside the servers, by name; what they saw goes into the control's log.
PROXIES = {}
# Made up, as every test's credentials are.
PROXY_CREDENTIALS = "quorbel:made-up-password"


def proxy_log():
    lines = ""
    for name, proxy in PROXIES.items():
        for request_line, authorization in proxy.log():
            lines += f"proxy\t{name}\t{request_line}\t{authorization or ''}\n"
    return lines


def serve_control(raw, _context, recorder):
    with raw:
        command = raw.makefile("r").readline().strip()
        if command == "log":
            raw.sendall((recorder.log() + proxy_log()).encode("latin-1"))
        elif command == "reset":
            recorder.reset()
            raw.sendall(b"ok\n")


class DelayDirection:
    """Bytes from one socket to another, each piece held for half the round trip."""

    def __init__(self, source, sink, one_way, not_before):
        self.source, self.sink, self.one_way = source, sink, one_way
        self.not_before = not_before
        self.queue = collections.deque()
        self.ready = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()
        threading.Thread(target=self.deliver, daemon=True).start()

    def read(self):
        while True:
            try:
                piece = self.source.recv(65536)
            except OSError:
                piece = b""
            with self.ready:
                self.queue.append((max(time.monotonic(), self.not_before) + self.one_way, piece))
                self.ready.notify()
            if not piece:
                return

    def deliver(self):
        while True:
            with self.ready:
                while not self.queue:
                    self.ready.wait()
                at, piece = self.queue.popleft()
            delay = at - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            try:
                if not piece:
                    self.sink.shutdown(socket.SHUT_WR)
                    return
                self.sink.sendall(piece)
            except OSError:
                return


def delay_proxy(upstream_port, round_trip):
    """The first bytes of a connection wait one round trip more, as the TCP handshake that
    loopback makes instant would cost."""

    def link(client, _context, _recorder):
        upstream = socket.create_connection(("127.0.0.1", upstream_port))
        for end in (client, upstream):
            end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        now = time.monotonic()
        DelayDirection(client, upstream, round_trip / 2, now + round_trip)
        DelayDirection(upstream, client, round_trip / 2, now)

    return link


def serve_echo(raw, _context, _recorder):
    with raw:
        while True:
            piece = raw.recv(65536)
            if not piece:
                return
            raw.sendall(piece)


def listen(handler, context, recorder):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)

    def accept_forever():
        while True:
            raw, _ = server.accept()
            threading.Thread(target=handler, args=(raw, context, recorder), daemon=True).start()

    threading.Thread(target=accept_forever, daemon=True).start()
    return server.getsockname()[1]


def tls_context(directory, name, chain=None):
    """chain: the file of the certificate and the CAs sent with it, if it is not the name's own."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, chain or f"{name}.pem"),
                            os.path.join(directory, f"{name}.key"))
    context.sni_callback = note_server_name
    return context


def concatenate(directory, target, *sources):
    with open(os.path.join(directory, target), "w") as out:
        for source in sources:
            with open(os.path.join(directory, source)) as each:
                out.write(each.read())


def der_of(directory, name):
    path = os.path.join(directory, f"{name}.pem")
    subprocess.run(["openssl", "x509", "-in", path, "-outform", "DER", "-out", path + ".der"],
                   check=True)
    with open(path + ".der", "rb") as der:
        return der.read()


# Bound and never listening, for the life of the servers: a connect to it is refused, and no
# other process (nor a client's own ephemeral port, which would connect to itself) can take it.
REFUSING = []


def refused_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    REFUSING.append(probe)
    return probe.getsockname()[1]


def main():
    arguments = sys.argv[1:]
    round_trips = []
    emulator = []
    while arguments and arguments[0].startswith("--"):
        option, _, value = arguments.pop(0).partition("=")
        if option == "--round-trip":
            round_trips.append(int(value))
        elif option == "--emulator":
            emulator = [value]
        else:
            sys.exit(__doc__)
    if not arguments:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="quorbel-fetch-") as directory:
        recorder = Recorder()
        make_ca(directory, "ca")
        make_ca(directory, "foreign-ca")
        make_intermediate_ca(directory, "intermediate", "ca")
        issuer = listen(serve_issuer(der_of(directory, "intermediate")), None, recorder)
        make_server_certificate(directory, "good", "ca", [f"DNS:{HOST}", f"DNS:{OTHER_HOST}",
                                                          f"DNS:{IDN_HOST}", "IP:::1"])
        make_server_certificate(directory, "wrong-name", "ca", ["DNS:other.test"])
        make_server_certificate(directory, "address", "ca",
                                ["DNS:address.test", "IP:127.0.0.1", "IP:::1"])
        make_server_certificate(directory, "address-as-name", "ca",
                                ["DNS:127.0.0.1", "DNS:::1"])
        make_server_certificate(directory, "foreign", "foreign-ca", [f"DNS:{HOST}"])
        make_server_certificate(directory, "chained", "intermediate", [f"DNS:{HOST}"],
                                f"http://127.0.0.1:{issuer}/intermediate.cer")
        concatenate(directory, "chained-with-intermediate.pem", "chained.pem", "intermediate.pem")

        ports = {
            "good": listen(serve_tls, tls_context(directory, "good"), recorder),
            "wrong-name": listen(serve_tls, tls_context(directory, "wrong-name"), recorder),
            "address": listen(serve_tls, tls_context(directory, "address"), recorder),
            "address-as-name": listen(serve_tls, tls_context(directory, "address-as-name"),
                                      recorder),
            "foreign-ca": listen(serve_tls, tls_context(directory, "foreign"), recorder),
            "no-intermediate": listen(serve_tls, tls_context(directory, "chained"), recorder),
            "with-intermediate": listen(
                serve_tls, tls_context(directory, "chained", "chained-with-intermediate.pem"),
                recorder),
            "silent": listen(serve_silent, None, recorder),
            "control": listen(serve_control, None, recorder),
            "refused": refused_port(),
        }
        # Through a proxy the tests name the API's own host, which leads to the good server.
        routes = {f"{HOST}:443": ports["good"], f"{OTHER_HOST}:443": ports["good"]}
        PROXIES.update({
            "proxy": start_proxy(routes),
            "proxy-with-credentials": start_proxy(routes, credentials=PROXY_CREDENTIALS),
            "proxy-refusing": start_proxy(routes, mode=REFUSE),
            "proxy-always-407": start_proxy(routes, mode=ALWAYS_407),
            "proxy-silent": start_proxy(routes, mode=SILENT),
            "proxy-bare-lf": start_proxy(routes, mode=BARE_LF),
        })
        for name, proxy in PROXIES.items():
            ports[name] = proxy.port
        recorder.on_reset.append(lambda: [proxy.clear_log() for proxy in PROXIES.values()])
        held = held_link(ports["good"], HANDSHAKE_HOLD)
        ports["held-handshake"] = listen(held, None, recorder)
        ports["slow-connect"] = SlowConnect(held, recorder).port
        echo = listen(serve_echo, None, recorder)
        for milliseconds in round_trips:
            ports[f"delay-{milliseconds}"] = listen(
                delay_proxy(ports["good"], milliseconds / 1000), None, recorder)
            ports[f"echo-{milliseconds}"] = listen(
                delay_proxy(echo, milliseconds / 1000), None, recorder)
        # Wine sees the host's files on drive Z:.
        def as_seen(path):
            return "Z:" + path.replace("/", "\\") if emulator else path

        fixture = os.path.join(directory, "fixture.txt")
        with open(fixture, "w") as out:
            out.write(f"ca {as_seen(os.path.join(directory, 'ca.pem'))}\n")
            for name, port in ports.items():
                out.write(f"{name} {port}\n")
            for name in HOSTILE:
                out.write(f"hostile {name}\n")
        command = [*emulator, arguments[0], f"--fixture={as_seen(fixture)}", *arguments[1:]]
        sys.exit(subprocess.run(command).returncode)


if __name__ == "__main__":
    main()
