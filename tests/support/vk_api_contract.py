# SPDX-License-Identifier: MIT
"""VK's API as its documentation describes it today, for the tests' loopback stand-ins: the JSON
form of utils.resolveScreenName wants an access key in an Authorization: Bearer field and a
version of 5.81 or later, and VK refuses in JSON with an error object."""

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
