#!/usr/bin/python3
"""An independent implementation of the sealed vault envelope, for cross-checks.

Reads one JSON request on stdin and writes one JSON answer on stdout:
  {"op": "derive", "password": str, "salt": b64, "iterations": int}            -> {"key": hex}
  {"op": "seal", "plaintext": b64, "vaultID": str, "iterations": int, "salt": b64,
   "password": str | "key": hex}                                             -> {"envelope": str}
  {"op": "open", "envelope": str, "password": str | "key": hex}                -> {"plaintext": b64, "key": hex}
A refused envelope or a failed authentication answers {"error": "invalidFormat" | "wrongPassword"}.
Uses only python3-cryptography (OpenSSL) and the standard library.
"""
import base64
import binascii
import json
import os
import sys
import uuid

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

TAG = b"ORVESS1|"
MAX_ENVELOPE = 52428800


class Refused(Exception):
    pass


def derive(password, salt, iterations):
    if len(salt) != 32 or not 600000 <= iterations <= 2000000:
        raise Refused("invalidFormat")
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=iterations)
    return kdf.derive(password.encode("utf-8"))


def associated_data(vault_id, iterations, salt):
    return TAG + str(uuid.UUID(vault_id)).upper().encode("ascii") + b"|" + str(iterations).encode("ascii") + b"|" + salt


def b64strict(text):
    if not isinstance(text, str):
        raise Refused("invalidFormat")
    try:
        return base64.b64decode(text.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError, ValueError):
        raise Refused("invalidFormat")


def decode_envelope(text):
    raw = text.encode("utf-8")
    if len(raw) > MAX_ENVELOPE:
        raise Refused("invalidFormat")
    try:
        env = json.loads(raw)
        fmt, vault_id, iterations = env["format"], env["vaultID"], env["iterations"]
        salt, ciphertext = b64strict(env["salt"]), b64strict(env["ciphertext"])
        if len(vault_id) != 36:
            raise ValueError
        uuid.UUID(vault_id)
    except (ValueError, KeyError, TypeError):
        raise Refused("invalidFormat")
    if type(fmt) is not int or fmt != 1 or type(iterations) is not int:
        raise Refused("invalidFormat")
    if len(salt) != 32 or len(ciphertext) < 28 or not 600000 <= iterations <= 2000000:
        raise Refused("invalidFormat")
    return vault_id, iterations, salt, ciphertext


def key_of(request, salt, iterations):
    if "key" in request:
        return bytes.fromhex(request["key"])
    return derive(request["password"], salt, iterations)


def handle(request):
    op = request["op"]
    if op == "derive":
        key = derive(request["password"], base64.b64decode(request["salt"]), request["iterations"])
        return {"key": key.hex()}
    if op == "seal":
        salt = base64.b64decode(request["salt"])
        iterations = request["iterations"]
        vault_id = str(uuid.UUID(request["vaultID"])).upper()
        key = key_of(request, salt, iterations)
        nonce = os.urandom(12)
        sealed = AESGCM(key).encrypt(nonce, base64.b64decode(request["plaintext"]),
                                     associated_data(vault_id, iterations, salt))
        envelope = {
            "format": 1,
            "vaultID": vault_id,
            "iterations": iterations,
            "salt": base64.b64encode(salt).decode("ascii"),
            "ciphertext": base64.b64encode(nonce + sealed).decode("ascii"),
        }
        return {"envelope": json.dumps(envelope, separators=(",", ":"))}
    if op == "open":
        vault_id, iterations, salt, ciphertext = decode_envelope(request["envelope"])
        key = key_of(request, salt, iterations)
        nonce, body = ciphertext[:12], ciphertext[12:]
        try:
            plaintext = AESGCM(key).decrypt(nonce, body, associated_data(vault_id, iterations, salt))
        except (InvalidTag, ValueError):
            raise Refused("wrongPassword")
        return {"plaintext": base64.b64encode(plaintext).decode("ascii"), "key": key.hex()}
    raise SystemExit("unknown op " + op)


def main():
    request = json.loads(sys.stdin.buffer.read())
    try:
        answer = handle(request)
    except Refused as refused:
        answer = {"error": str(refused)}
    sys.stdout.write(json.dumps(answer))


if __name__ == "__main__":
    main()
