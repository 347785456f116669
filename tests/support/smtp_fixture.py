#!/usr/bin/python3
"""SMTP server for the tests, driven by tests/support/SmtpFixture.

Listens on 127.0.0.1 at a port the system chooses and prints "PORT <n>" on stdout once it
accepts connections. Offers STARTTLS with --cert/--key and AUTH LOGIN and PLAIN. Each
accepted message is written to --folder/messages as NNNNNN.eml (the data as received) and
NNNNNN.json (envelope and session), the JSON last, so a message is complete once its JSON
file is there.

The behaviour comes from --folder/config.json, read again for every connection:
  {"users": {"login": "password"},   accepted logins
   "auth_require_tls": true,         AUTH offered only after STARTTLS
   "mechanisms": ["LOGIN", "PLAIN"], the AUTH mechanisms offered
   "refuse": ["a@b.pl"],             recipients answered with 550
   "stall": "none" | "mail" | "data",  stop answering at MAIL FROM or after the data
   "stall_seconds": 30,
   "mail_refusal_lines": 0,          MAIL FROM answered with this many "550-" lines before the
                                     last "550 " one; -1: without end, until the client goes
   "max_size": 0}                    a message larger than this many bytes is refused with 552 (0: any size)

With --parse FILE it only reads that message with Python's own e-mail package and prints
it as JSON (decoded headers, addresses, and every leaf part with its decoded content), so
tests check our messages against an independent MIME reader.
"""

import argparse
import asyncio
import base64
import email
import email.policy
import json
import logging
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def read_config(folder):
    try:
        with open(os.path.join(folder, "config.json"), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


class Handler:
    def __init__(self, folder, config):
        self.folder = folder
        self.config = config

    async def stall(self, stage):
        if self.config.get("stall", "none") == stage:
            await asyncio.sleep(float(self.config.get("stall_seconds", 30)))

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        await self.stall("mail")
        lines = int(self.config.get("mail_refusal_lines", 0))
        if lines:
            return await self.long_refusal(server, lines)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def long_refusal(self, server, lines):
        # push() waits while the client has not read the earlier lines, so an endless reply
        # goes at the client's pace and ends when the client closes the connection. Each line
        # gives way to the other connections, which a socket that takes everything would not.
        sent = 0
        try:
            while lines < 0 or sent < lines:
                if server.transport is None or server.transport.is_closing():
                    break
                await server.push("550-5.7.1 Line %d of a refusal that goes on and on" % sent)
                await asyncio.sleep(0)
                sent += 1
        except ConnectionError:
            pass
        return "550 5.7.1 Sender refused"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.config.get("refuse", []):
            return "550 5.1.1 <%s>: Recipient address rejected: no such user" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        await self.stall("data")
        max_size = int(self.config.get("max_size", 0))
        if max_size and len(envelope.original_content) > max_size:
            return "552 Error: Too much mail data"
        messages = os.path.join(self.folder, "messages")
        os.makedirs(messages, exist_ok=True)
        serial = len([n for n in os.listdir(messages) if n.endswith(".eml")]) + 1
        base = os.path.join(messages, "%06d" % serial)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None,
            "authenticated": bool(session.authenticated),
            "login": session.auth_data if session.authenticated else "",
            "mechanism": getattr(session, "velmora_mechanism", ""),
        }
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(base + ".json.tmp", base + ".json")
        return "250 2.0.0 Message accepted"


def make_authenticator(config):
    users = config.get("users", {})

    def authenticate(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        if users.get(login) != password:
            return AuthResult(success=False, handled=False)
        session.velmora_mechanism = mechanism
        return AuthResult(success=True, auth_data=login)

    return authenticate


def parse(path):
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    result = {"content_type": message.get_content_type(), "headers": [], "addresses": {}, "parts": [],
              "defects": [str(d) for d in message.defects]}
    for name, value in message.items():
        result["headers"].append([name, str(value)])
        if name.lower() in ("from", "to", "reply-to"):
            result["addresses"].setdefault(name.lower(), []).extend(
                [a.display_name, a.addr_spec] for a in value.addresses)
    for part in message.walk():
        if part.is_multipart():
            continue
        result["parts"].append({
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset() or "",
            "filename": part.get_filename() or "",
            "disposition": part.get_content_disposition() or "",
            "transfer_encoding": part.get("Content-Transfer-Encoding", ""),
            "content_b64": base64.b64encode(part.get_payload(decode=True) or b"").decode(),
        })
    sys.stdout.write(json.dumps(result))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--parse")
    parser.add_argument("--folder")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    if args.parse:
        parse(args.parse)
        return
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)

    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(args.cert, args.key)

    def factory():
        config = read_config(args.folder)
        return SMTP(
            Handler(args.folder, config),
            hostname="smtp.test",
            tls_context=tls,
            require_starttls=False,
            authenticator=make_authenticator(config),
            auth_require_tls=bool(config.get("auth_require_tls", True)),
            auth_exclude_mechanism={"LOGIN", "PLAIN"} - set(config.get("mechanisms", ["LOGIN", "PLAIN"])),
            decode_data=False,
            data_size_limit=0,
            enable_SMTPUTF8=bool(config.get("smtputf8", True)),
        )

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0))
    sys.stdout.write("PORT %d\n" % server.sockets[0].getsockname()[1])
    sys.stdout.flush()
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
