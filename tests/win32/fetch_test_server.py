#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Loopback TLS servers for the Windows fetch test, then the test itself.

Makes a test CA and server certificates with openssl, starts the servers on free loopback ports,
writes their ports and the CA's file into a fixture file, and runs the given command with
--fixture=<that file, as Wine sees it>. Its exit status is the command's.

    fetch_test_server.py [--round-trip=MS ...] EMULATOR PROGRAM [ARGUMENTS...]

Servers: "good" (api.vk.ru and elsewhere.test, by the test CA), "wrong-name" (other.test, by the test CA),
"foreign-ca" (api.vk.ru, by a CA the test never hands over), "silent" (TCP that never speaks),
"refused" (a port nobody listens on) and "control" (plain TCP: "log" lists what the TLS servers
saw, "reset" closes their connections and forgets it). Each --round-trip adds "delay-MS", a
proxy to "good" that gives its connections that round trip, and "echo-MS", the same in front of
a server that echoes, whose round trip is the yardstick. A lookup's address gets a user's answer
from the TLS servers, or for a screen name of HOSTILE (listed in the fixture) that answer, or
for REFUSED_WITHOUT_KEY VK's JSON refusal. The JSON form of the lookup answers as VK does
today: it wants ACCESS_KEY in an Authorization: Bearer field (error 5 without it or with another)
and a version of 5.81 or later (error 8).
"""

import collections
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vk_api_contract import NO_TOKEN, refusal, vk_error  # noqa: E402

HOST = "api.vk.ru"
# Another origin on the "good" server, where a redirect may lead.
OTHER_HOST = "elsewhere.test"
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


def make_ca(directory, name):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2",
            "-subj", f"/CN=Quorbel {name}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)


def make_server_certificate(directory, name, ca, dns_name, *other_names):
    names = ",".join(f"DNS:{each}" for each in (dns_name, *other_names))
    with open(os.path.join(directory, f"{name}.ext"), "w") as extensions:
        extensions.write(f"subjectAltName={names}\n"
                         "extendedKeyUsage=serverAuth\n"
                         "keyUsage=critical,digitalSignature\n"
                         "basicConstraints=CA:FALSE\n")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={dns_name}",
            cwd=directory)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
            "-CAcreateserial", "-out", f"{name}.pem", "-days", "2",
            "-extfile", f"{name}.ext", cwd=directory)


class Recorder:
    def __init__(self):
        self.lock = threading.Lock()
        self.events = []
        self.connections = set()
        self.next_id = 1

    def connected(self, connection):
        with self.lock:
            number = self.next_id
            self.next_id += 1
            self.events.append(f"connect\t{number}")
            self.connections.add(connection)
            return number

    def request(self, number, line, headers):
        with self.lock:
            fields = [headers.get(name, "") for name in
                      ("host", "user-agent", "accept-encoding", "connection", "authorization")]
            self.events.append("\t".join(["request", str(number), line, *fields]))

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


def read_head(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(4096)
        if not piece:
            return None
        data += piece
        if len(data) > 65536:
            return None
    head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
    lines = head.split("\r\n")
    headers = {}
    for field in lines[1:]:
        name, _, value = field.partition(":")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers


def answer(status, body=b"", fields=()):
    reason = {200: "OK", 204: "No Content", 302: "Found", 404: "Not Found",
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


def vk_json_answer(parameters, authorization):
    return json_answer(refusal(parameters, authorization, ACCESS_KEY) or
                       {"response": {"object_id": 1, "type": "user"}})


def hold_until_closed(connection):
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass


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
        request = read_head(connection)
        if request is None:
            return
        line, headers = request
        recorder.request(number, line, headers)
        target = line.split(" ")[1] if line.count(" ") == 2 else "/"
        path, _, query = target.partition("?")
        parameters = urllib.parse.parse_qs(query, keep_blank_values=True)
        reused = index > 0
        index += 1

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
        elif path.startswith("/status/"):
            connection.sendall(answer(int(path[len("/status/"):]), b"<error/>"))
        elif path == "/big-header":
            connection.sendall(answer(200, OK_BODY, ["X-Filler: " + "a" * 70000]))
        elif path == "/many-headers":
            connection.sendall(answer(200, OK_BODY, [f"X-Field-{i}: {i}" for i in range(101)]))
        elif path == "/big-body":
            connection.sendall(answer(200, b"b" * 70000))
        elif path == "/redirect":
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


def serve_silent(raw, _context, _recorder):
    hold_until_closed(raw)
    raw.close()


def serve_control(raw, _context, recorder):
    with raw:
        command = raw.makefile("r").readline().strip()
        if command == "log":
            raw.sendall(recorder.log().encode("latin-1"))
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


def tls_context(directory, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, f"{name}.pem"),
                            os.path.join(directory, f"{name}.key"))
    return context


def refused_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def main():
    arguments = sys.argv[1:]
    round_trips = []
    while arguments and arguments[0].startswith("--round-trip="):
        round_trips.append(int(arguments.pop(0).split("=", 1)[1]))
    if len(arguments) < 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="quorbel-fetch-") as directory:
        make_ca(directory, "ca")
        make_ca(directory, "foreign-ca")
        make_server_certificate(directory, "good", "ca", HOST, OTHER_HOST)
        make_server_certificate(directory, "wrong-name", "ca", "other.test")
        make_server_certificate(directory, "foreign", "foreign-ca", HOST)

        recorder = Recorder()
        ports = {
            "good": listen(serve_tls, tls_context(directory, "good"), recorder),
            "wrong-name": listen(serve_tls, tls_context(directory, "wrong-name"), recorder),
            "foreign-ca": listen(serve_tls, tls_context(directory, "foreign"), recorder),
            "silent": listen(serve_silent, None, recorder),
            "control": listen(serve_control, None, recorder),
            "refused": refused_port(),
        }
        echo = listen(serve_echo, None, recorder)
        for milliseconds in round_trips:
            ports[f"delay-{milliseconds}"] = listen(
                delay_proxy(ports["good"], milliseconds / 1000), None, recorder)
            ports[f"echo-{milliseconds}"] = listen(
                delay_proxy(echo, milliseconds / 1000), None, recorder)
        fixture = os.path.join(directory, "fixture.txt")
        with open(fixture, "w") as out:
            out.write("ca Z:" + os.path.join(directory, "ca.pem").replace("/", "\\") + "\n")
            for name, port in ports.items():
                out.write(f"{name} {port}\n")
            for name in HOSTILE:
                out.write(f"hostile {name}\n")
        windows_fixture = "Z:" + fixture.replace("/", "\\")
        command = [arguments[0], arguments[1], f"--fixture={windows_fixture}", *arguments[2:]]
        sys.exit(subprocess.run(command).returncode)


if __name__ == "__main__":
    main()
