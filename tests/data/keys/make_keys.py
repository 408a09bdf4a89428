#!/usr/bin/env python3
"""Regenerates the fixture key pairs in this directory with the openssl command-line tool.

For each actor it writes NAME-private.pem (PKCS #1 "RSA PRIVATE KEY"), NAME-public.pem (PKCS #1
"RSA PUBLIC KEY"), and the key files NAME-private.key (both halves) and NAME-public.key (public half) in
the styled JSON layout: three-space indentation, members in ascending name order, "name" : value, a final
line feed. The layout is written out here by hand, not by the library, so the tests can compare the
library's output with it byte for byte.

Run from anywhere: python3 tests/data/keys/make_keys.py
"""

import json
import pathlib
import subprocess

HERE = pathlib.Path(__file__).resolve().parent

ACTORS = {
    "protocol": {"serverUUID": "3b241101-e2bb-4255-8caf-4136c566a962", "type": "protocol"},
    "user": {
        "serverUUID": "3b241101-e2bb-4255-8caf-4136c566a962",
        "type": "user",
        "userUUID": "7c9e6679-7425-40de-944b-e07fc1f90ae7",
    },
}


def openssl(*arguments, data=None):
    return subprocess.run(["openssl", *arguments], input=data, check=True, capture_output=True).stdout


def styled_value(value, level):
    if isinstance(value, dict):
        return "{\n" + styled_members(value, level + 1) + "   " * level + "}"
    if isinstance(value, bool):
        return "true" if value else "false"
    # json.dumps escapes as JsonCpp does for ASCII text: quote, backslash and control characters, "/" unescaped.
    return json.dumps(value)


def styled_members(members, level):
    names = sorted(members)
    return "".join(
        "   " * level + json.dumps(name) + " : " + styled_value(members[name], level) + ("," if i < len(names) - 1 else "") + "\n"
        for i, name in enumerate(names)
    )


def styled(document):
    return styled_value(document, 0) + "\n"


def main():
    for name, owner in ACTORS.items():
        key = openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:4096",
                      "-pkeyopt", "rsa_keygen_pubexp:65537")
        private_pem = openssl("rsa", "-traditional", data=key).decode("ascii")
        public_pem = openssl("rsa", "-RSAPublicKey_out", data=key).decode("ascii")
        assert private_pem.startswith("-----BEGIN RSA PRIVATE KEY-----\n")
        assert public_pem.startswith("-----BEGIN RSA PUBLIC KEY-----\n")

        (HERE / f"{name}-private.pem").write_text(private_pem)
        (HERE / f"{name}-public.pem").write_text(public_pem)
        (HERE / f"{name}-private.key").write_text(styled({
            "keyowner": owner,
            "privatekey": private_pem,
            "publickey": public_pem,
            "requirespassphrase": False,
        }))
        (HERE / f"{name}-public.key").write_text(styled({"keyowner": owner, "publickey": public_pem}))


if __name__ == "__main__":
    main()
