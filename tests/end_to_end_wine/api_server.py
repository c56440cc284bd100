#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A loopback stand-in for VK's API, for the end-to-end tests of the Windows program and of the
program's accessibility.

Makes a CA and a certificate for api.vk.com with openssl in DIRECTORY, serves
utils.resolveScreenName over TLS on a free loopback port with canned answers by screen name
(one name is never answered),
writes "PORT" and "ca.pem" into DIRECTORY once it listens, and appends every request line to
DIRECTORY/requests.log. Runs until it is killed.

    api_server.py DIRECTORY
"""

import http.server
import os
import ssl
import subprocess
import sys
import time
import urllib.parse

ANSWERS = {
    "durov": "<response><type>user</type><object_id>1</object_id></response>",
    "клуб": "<response><type>group</type><object_id>42</object_id></response>",
    "straße": "<response/>",
}
# A name whose answer never comes while the test runs.
SILENT = "silent"


def openssl(directory, *arguments):
    subprocess.run(["openssl", *arguments], cwd=directory, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(directory):
    openssl(directory, "req", "-x509", "-newkey", "ec", "-pkeyopt",
            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=Quorbel end-to-end CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    with open(os.path.join(directory, "server.ext"), "w") as extensions:
        extensions.write("subjectAltName=DNS:api.vk.com\nextendedKeyUsage=serverAuth\n"
                         "keyUsage=critical,digitalSignature\nbasicConstraints=CA:FALSE\n")
    openssl(directory, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=api.vk.com")
    openssl(directory, "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(os.path.join(self.server.directory, "requests.log"), "a") as log:
            log.write(self.requestline + "\n")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query,
                                      keep_blank_values=True)
        name = query.get("screen_name", [""])[0]
        if name == SILENT:
            time.sleep(120)
            return
        body = ('<?xml version="1.0" encoding="utf-8"?>\n' +
                ANSWERS.get(name, "<response/>")).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


def main():
    directory = sys.argv[1]
    make_certificates(directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.directory = directory
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, "server.pem"),
                            os.path.join(directory, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(directory, "PORT.part"), "w") as port:
        port.write(str(server.server_address[1]))
    os.rename(os.path.join(directory, "PORT.part"), os.path.join(directory, "PORT"))
    server.serve_forever()


if __name__ == "__main__":
    main()
