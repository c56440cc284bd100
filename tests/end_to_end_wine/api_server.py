#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A loopback stand-in for VK's API, for the end-to-end tests of the Windows program and of the
program's accessibility.

Makes a CA and a certificate for api.vk.ru with openssl in DIRECTORY, serves
utils.resolveScreenName over TLS on a free loopback port, writes "PORT" and "ca.pem" into
DIRECTORY once it listens, and appends every request line to DIRECTORY/requests.log (a POSTed
form after it, past a tab), and each name a keyed request had answered, one a line, to
DIRECTORY/names.log. Runs until it is killed.

The form a lookup without a key asks for (.xml) gets canned answers by screen name (one name is
never answered; REFUSED_WITHOUT_KEY gets VK's JSON refusal, as VK answers today). The JSON form
answers as VK documents it: it wants ACCESS_KEY in an Authorization: Bearer field (error 5
without it or with another) and a version of 5.81 or later (error 8), then answers from ANSWERS
in JSON. "execute", by GET or by a POSTed form, answers a script of utils.resolveScreenName calls
as VK does (an array of their results, false with an entry of execute_errors for a failed one,
error 13 past 25 calls, error 12 for a literal that JSON would not read). Like VK it takes at
most three keyed requests a second (error 6 beyond), and like the front ends before it a request
line of at most 8 KiB (414 beyond) and a form of at most 8 KiB (413 beyond); the first script
that asks for BURST gets error 6 too. SLOW is answered a second late, SLOWER four seconds late.
LONG_NAME names are users of their own.

    api_server.py DIRECTORY
"""

import http.server
import json
import os
import re
import ssl
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vk_api_contract import (NO_TOKEN, TOO_MANY, RequestsPerSecond, execute_answer,  # noqa: E402
                             refusal, script_names, vk_error)

ANSWERS = {
    "durov": "<response><type>user</type><object_id>1</object_id></response>",
    "клуб": "<response><type>group</type><object_id>42</object_id></response>",
    "straße": "<response/>",
}
# A name whose answer never comes while the test runs.
SILENT = "silent"
# A name whose lookup without a key VK refuses, as it refuses them all today.
REFUSED_WITHOUT_KEY = "vk_today"
# Made up: the one key the stand-in takes. No test ever holds a real key.
ACCESS_KEY = "vk1.a.made-up-end-to-end-key"
SLOW = "slow"
SLOWER = "slower"
BURST = "burst"
JSON_ANSWERS = {
    "durov": {"response": {"object_id": 1, "type": "user"}},
    "клуб": {"response": {"object_id": 42, "type": "group"}},
    BURST: {"response": {"object_id": 7, "type": "application"}},
    "club1": {"response": {"object_id": 1, "type": "group"}},
    "apiclub": {"response": {"object_id": 2, "type": "group"}},
    "id1": {"response": {"object_id": 1, "type": "user"}},
    "it's": {"response": {"object_id": 3, "type": "user"}},
    "broken": {"error": {"error_code": 100, "error_msg": "One of the parameters specified was "
                                                         "missing or invalid"}},
}
# 78 Cyrillic letters and a number: user 100 and that number.
LONG_NAME = re.compile(r"^ж{78}([0-9]{2})$")
RATE = RequestsPerSecond()
BURST_MET = []
MAX_REQUEST_LINE = 8192
MAX_FORM = 8192


def answer_for(name):
    if LONG_NAME.match(name):
        return {"response": {"object_id": 100 + int(LONG_NAME.match(name).group(1)),
                             "type": "user"}}
    return JSON_ANSWERS.get(name, {"response": []})


def keyed_answer(query, authorization, answered):
    refused = refusal(query, authorization, ACCESS_KEY)
    if refused:
        return refused
    if RATE.exceeded():
        return vk_error(6, TOO_MANY, query)
    names = script_names(query.get("code", [""])[0])
    if names is None:
        return vk_error(12, "Unable to compile code", query)
    if BURST in names and not BURST_MET:
        BURST_MET.append(True)
        return vk_error(6, TOO_MANY, query)
    answered(names)
    return execute_answer(names, answer_for, query)


def json_answer(query, authorization, answered):
    name = query.get("screen_name", [""])[0]
    refused = refusal(query, authorization, ACCESS_KEY)
    if refused:
        return refused
    if RATE.exceeded():
        return vk_error(6, TOO_MANY, query)
    answered([name])
    return answer_for(name)


def openssl(directory, *arguments):
    subprocess.run(["openssl", *arguments], cwd=directory, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(directory):
    # The CA's key is RSA: Wine's crypt32 refuses an ECDSA signature whose r or s is shorter than
    # the curve's size, as one in 128 are, so an EC-signed certificate would fail there at random.
    openssl(directory, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
            "-out", "ca.pem", "-days", "2", "-subj", "/CN=Quorbel end-to-end CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    with open(os.path.join(directory, "server.ext"), "w") as extensions:
        extensions.write("subjectAltName=DNS:api.vk.ru\nextendedKeyUsage=serverAuth\n"
                         "keyUsage=critical,digitalSignature\nbasicConstraints=CA:FALSE\n")
    openssl(directory, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=api.vk.ru")
    openssl(directory, "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        form = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.headers.get("Content-Type") != "application/x-www-form-urlencoded":
            form = b""
        self.do_GET(form.decode("ascii", "replace"))

    def do_GET(self, form=None):
        with open(os.path.join(self.server.directory, "requests.log"), "a") as log:
            log.write(self.requestline + ("" if form is None else "\t" + form) + "\n")
        if len(self.requestline) > MAX_REQUEST_LINE:
            self.send_error(414)
            return
        if form is not None and len(form) > MAX_FORM:
            self.send_error(413)
            return
        address = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(address.query, keep_blank_values=True)
        query.update(urllib.parse.parse_qs(form or "", keep_blank_values=True))
        name = query.get("screen_name", [""])[0]
        if name == SILENT:
            time.sleep(120)
            return
        if name == SLOW:
            time.sleep(1)
        if name == SLOWER:
            time.sleep(4)
        if address.path == "/method/execute":
            answer = keyed_answer(query, self.headers.get("Authorization", ""), self.answered)
        elif address.path == "/method/utils.resolveScreenName":
            answer = json_answer(query, self.headers.get("Authorization", ""), self.answered)
        elif name == REFUSED_WITHOUT_KEY:
            answer = vk_error(5, NO_TOKEN, query)
        else:
            answer = None
        if answer is not None:
            body = json.dumps(answer, ensure_ascii=False).encode()
            content_type = "application/json; charset=utf-8"
        else:
            body = ('<?xml version="1.0" encoding="utf-8"?>\n' +
                    ANSWERS.get(name, "<response/>")).encode()
            content_type = "application/xml; charset=utf-8"
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answered(self, names):
        with open(os.path.join(self.server.directory, "names.log"), "a") as log:
            log.writelines(name + "\n" for name in names)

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
