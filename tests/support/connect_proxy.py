#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An HTTP CONNECT proxy on loopback, for the fetch's tests through a proxy.

It tunnels only to the loopback ports it is given, by the CONNECT target's "host:port" (the
tests name api.vk.ru:443, which leads to their "good" server); it never connects anywhere else.
Only CONNECT is served: any other method gets 405. Once tunnelled, it relays bytes both ways until
either side closes.

Imported, start_proxy(routes, ...) starts one on a thread of its own and returns it: its .port,
its .log() of what it saw (each CONNECT's request line and the Proxy-Authorization it came with,
or None), .clear_log(), and .mode, which may be changed between requests. Credentials the tests
give it are made up; the log holds those alone.

Modes: "tunnel" (the proxy at work), "refuse" (403 to every CONNECT), "always-407" (407 whatever
the credentials), "silent" (reads the CONNECT and never answers, holding the connection until
the client closes it) and "bare-lf" (tunnels, its answer's lines ended by line feeds alone).

Alone, it runs until interrupted and prints its port, then each CONNECT it sees:

    connect_proxy.py --route=api.vk.ru:443=8443 [--route=...] [--credentials=USER:PASSWORD]
                     [--mode=tunnel|refuse|always-407|silent|bare-lf] [--port=N]
"""

import argparse
import base64
import select
import socket
import sys
import threading

TUNNEL = "tunnel"
REFUSE = "refuse"
ALWAYS_407 = "always-407"
SILENT = "silent"
BARE_LF = "bare-lf"
MODES = (TUNNEL, REFUSE, ALWAYS_407, SILENT, BARE_LF)

# A CONNECT's head is a line and a few fields; anything longer is no client of ours.
MAX_HEAD = 16384
REALM = "quorbel-test"


def status(code, reason, fields=()):
    head = "HTTP/1.1 %d %s\r\n" % (code, reason)
    for name, value in fields:
        head += "%s: %s\r\n" % (name, value)
    return (head + "Content-Length: 0\r\n\r\n").encode("ascii")


def read_head(connection):
    """The request's head and the bytes after it, or (None, b"") when it ends before its end."""
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > MAX_HEAD:
            return None, b""
        chunk = connection.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def relay(client, upstream):
    """Both ways until either side closes or fails."""
    sockets = [client, upstream]
    try:
        while True:
            readable, _, _ = select.select(sockets, [], [])
            for source in readable:
                chunk = source.recv(65536)
                if not chunk:
                    return
                (upstream if source is client else client).sendall(chunk)
    except OSError:
        return


def hold_until_closed(connection):
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass


class ConnectProxy:
    def __init__(self, routes, credentials=None, mode=TUNNEL, port=0):
        self.routes = {target.lower(): upstream for target, upstream in routes.items()}
        self.expected = None
        if credentials is not None:
            self.expected = "Basic " + base64.b64encode(credentials.encode("utf-8")).decode("ascii")
        self.mode = mode
        self.printing = False
        self._log = []
        self._lock = threading.Lock()
        self._listener = socket.create_server(("127.0.0.1", port))
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._accept_forever, daemon=True).start()

    def log(self):
        """[(CONNECT request line, Proxy-Authorization value or None), ...] in order."""
        with self._lock:
            return list(self._log)

    def clear_log(self):
        with self._lock:
            self._log.clear()

    def close(self):
        self._listener.close()

    def _accept_forever(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        with client:
            try:
                self._answer(client)
            except OSError:
                pass

    def _answer(self, client):
        head, rest = read_head(client)
        if head is None:
            return
        lines = head.split("\r\n")
        request_line = lines[0]
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            fields[name.strip().lower()] = value.strip()
        parts = request_line.split(" ")
        if len(parts) != 3 or parts[0] != "CONNECT":
            client.sendall(status(405, "Method Not Allowed", [("Allow", "CONNECT")]))
            return
        authorization = fields.get("proxy-authorization")
        with self._lock:
            self._log.append((request_line, authorization))
        if self.printing:
            print(request_line, authorization, flush=True)

        mode = self.mode
        if mode == SILENT:
            hold_until_closed(client)
            return
        if mode == REFUSE:
            client.sendall(status(403, "Forbidden"))
            return
        if mode == ALWAYS_407 or (self.expected is not None and authorization != self.expected):
            client.sendall(status(407, "Proxy Authentication Required",
                                  [("Proxy-Authenticate", 'Basic realm="%s"' % REALM)]))
            return
        upstream_port = self.routes.get(parts[1].lower())
        if upstream_port is None:
            client.sendall(status(502, "Bad Gateway"))
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", upstream_port))
        except OSError:
            client.sendall(status(502, "Bad Gateway"))
            return
        with upstream:
            ending = b"\n" if mode == BARE_LF else b"\r\n"
            client.sendall(b"HTTP/1.1 200 Connection established" + ending + ending)
            if rest:
                upstream.sendall(rest)
            relay(client, upstream)


def start_proxy(routes, credentials=None, mode=TUNNEL, port=0):
    """A running proxy: routes maps a CONNECT target "host:port" to the loopback port it reaches;
    with credentials ("user:password"), a CONNECT without them as Basic gets 407."""
    return ConnectProxy(routes, credentials, mode, port)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--route", action="append", default=[], metavar="HOST:PORT=LOOPBACK_PORT")
    parser.add_argument("--credentials", metavar="USER:PASSWORD")
    parser.add_argument("--mode", choices=MODES, default=TUNNEL)
    parser.add_argument("--port", type=int, default=0)
    arguments = parser.parse_args()
    routes = {}
    for route in arguments.route:
        target, _, upstream = route.rpartition("=")
        if not target or not upstream.isdigit():
            parser.error("a route is HOST:PORT=LOOPBACK_PORT: %s" % route)
        routes[target] = int(upstream)
    proxy = start_proxy(routes, arguments.credentials, arguments.mode, arguments.port)
    proxy.printing = True
    print(proxy.port, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
