# SPDX-License-Identifier: MIT
"""VK's API as its documentation describes it today, for the tests' loopback stand-ins: the JSON
form of utils.resolveScreenName wants an access key in an Authorization: Bearer field and a
version of 5.81 or later, and VK refuses in JSON with an error object. Its "execute" runs up to
25 calls of a script, and a key makes at most three requests a second."""

import json
import re
import threading
import time

NO_TOKEN = "User authorization failed: no access_token passed."
INVALID_TOKEN = "User authorization failed: invalid access_token (4)."
OLD_VERSION = ("Invalid request: versions below 5.81 are deprecated. Version param should be "
               "passed as \"v\". Current version is 5.199")


def vk_error(code, message, query):
    """VK's refusal, echoing the request's parameters as VK does."""
    params = [{"key": key, "value": values[0]} for key, values in query.items()]
    return {"error": {"error_code": code, "error_msg": message, "request_params": params}}


def version_below_581(version):
    try:
        major, _, minor = version.partition(".")
        return (int(major), int(minor or 0)) < (5, 81)
    except ValueError:
        return True


def refusal(query, authorization, access_key):
    """VK's refusal of a JSON request (query as parse_qs gives it), or None when it is served."""
    if not authorization.startswith("Bearer "):
        return vk_error(5, NO_TOKEN, query)
    if authorization[len("Bearer "):] != access_key:
        return vk_error(5, INVALID_TOKEN, query)
    if version_below_581(query.get("v", [""])[0]):
        return vk_error(8, OLD_VERSION, query)
    return None


TOO_MANY = "Too many requests per second"
CALL = re.compile(r'API\.utils\.resolveScreenName\(\{"screen_name":"((?:[^"\\\n]|\\.)*)"\}\)')


class RequestsPerSecond:
    """VK's three requests a second for a key: exceeded() is True for a request beyond them."""

    def __init__(self, limit=3):
        self.limit = limit
        self.lock = threading.Lock()
        self.recent = []

    def exceeded(self):
        with self.lock:
            now = time.monotonic()
            self.recent = [at for at in self.recent if now - at < 1.0]
            if len(self.recent) >= self.limit:
                return True
            self.recent.append(now)
            return False


def script_names(code):
    """The names of an execute script's utils.resolveScreenName calls, their literals read as
    JSON reads them, as both VKScript and JSON must read them alike; None when one cannot be
    read (VK's error 12)."""
    try:
        return [json.loads('"' + literal + '"') for literal in CALL.findall(code)]
    except json.JSONDecodeError:
        return None


def execute_answer(names, answer_for, query):
    """VK's answer to an execute script of these calls: an array of each call's response, false
    with an entry of execute_errors for a call that failed; error 13 past 25 calls. answer_for
    gives a name's answer as the JSON form would, {"response": ...} or {"error": ...}."""
    if len(names) > 25:
        return vk_error(13, "Runtime error occurred during code invocation: Too many API calls",
                        query)
    results, errors = [], []
    for name in names:
        answer = answer_for(name)
        if "error" in answer:
            results.append(False)
            errors.append(dict(answer["error"], method="utils.resolveScreenName"))
        else:
            results.append(answer["response"])
    body = {"response": results}
    if errors:
        body["execute_errors"] = errors
    return body
