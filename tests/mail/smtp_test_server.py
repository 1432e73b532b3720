#!/usr/bin/env python3
"""SMTP server for the mail tests, on 127.0.0.1 only.

Listens on a free port and prints "READY <port>" once it accepts connections. Every message it
accepts is stored in --out as a folder msg-<n> holding:
  raw.eml          the bytes received after DATA
  summary.txt      "key<TAB>value" lines read back with Python's email package
  body.txt         the decoded text part (UTF-8)
  att-<i>.bin      the decoded bytes of each attachment
It stops by itself after --lifetime seconds.
"""
import argparse
import asyncio
import email
import email.header
import email.policy
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, args):
        self.out = args.out
        self.refuse = set(args.refuse_rcpt or [])
        self.stall_data = args.stall_data
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refuse:
            return '550 5.1.1 Mailbox unavailable'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        if self.stall_data:
            await asyncio.sleep(3600)
        self.count += 1
        folder = os.path.join(self.out, 'msg-%d' % self.count)
        os.makedirs(folder)
        tls = server.transport.get_extra_info('ssl_object') is not None
        write_message(folder, envelope, tls)
        return '250 Message accepted'


def write_message(folder, envelope, tls):
    raw = envelope.original_content
    with open(os.path.join(folder, 'raw.eml'), 'wb') as f:
        f.write(raw)
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    lines = [('tls', 'yes' if tls else 'no'), ('mail-from', envelope.mail_from)]
    lines += [('rcpt', r) for r in envelope.rcpt_tos]
    lines.append(('subject', str(msg['subject'] or '')))
    for name in ('from', 'to', 'cc'):
        if msg[name] is not None:
            for a in msg[name].addresses:
                lines.append((name, '%s <%s>' % (a.display_name, a.addr_spec)))
    lines.append(('bcc-header', 'yes' if 'bcc' in msg else 'no'))
    lines.append(('date', '%d' % msg['date'].datetime.timestamp()))
    lines.append(('message-id', str(msg['message-id'])))
    lines.append(('content-type', msg.get_content_type()))
    for part in msg.walk():
        lines += [('defect', '%s: %s' % (type(d).__name__, d)) for d in part.defects]
        for name, value in part.items():
            lines += [('defect', '%s: %s' % (name, d)) for d in getattr(value, 'defects', ())]
    body = msg.get_body(('plain',))
    with open(os.path.join(folder, 'body.txt'), 'w', encoding='utf-8', newline='') as f:
        f.write(body.get_content() if body is not None else '')
    for i, part in enumerate(msg.iter_attachments()):
        with open(os.path.join(folder, 'att-%d.bin' % i), 'wb') as f:
            f.write(part.get_payload(decode=True))
        name = part['content-type'].params.get('name', '')
        lines.append(('attachment', '%s\t%s\t%s' % (part.get_filename(), part.get_content_type(),
                                                    name)))
    with open(os.path.join(folder, 'summary.txt'), 'w', encoding='utf-8', newline='\n') as f:
        for key, value in lines:
            f.write('%s\t%s\n' % (key, value))


def authenticator(login, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == login.encode()
              and auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False)
    return check


async def serve(args):
    context = None
    if args.mode != 'plain':
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    options = dict(handler=Handler(args), hostname='estampo-test', decode_data=False,
                   timeout=args.lifetime)
    if args.mode == 'starttls':
        options.update(tls_context=context, require_starttls=False)
    if args.auth:
        login, password = args.auth.split(':', 1)
        options.update(authenticator=authenticator(login, password), auth_required=True,
                       auth_require_tls=False)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(**options), '127.0.0.1', 0,
                                      ssl=context if args.mode == 'implicit' else None)
    print('READY %d' % server.sockets[0].getsockname()[1], flush=True)
    try:
        await asyncio.wait_for(server.serve_forever(), args.lifetime)
    except asyncio.TimeoutError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--out', required=True)
    parser.add_argument('--mode', choices=('plain', 'starttls', 'implicit'), default='plain')
    parser.add_argument('--cert')
    parser.add_argument('--key')
    parser.add_argument('--auth', help='login:password required before sending')
    parser.add_argument('--refuse-rcpt', action='append')
    parser.add_argument('--stall-data', action='store_true', help='never answer after DATA')
    parser.add_argument('--lifetime', type=float, default=120)
    asyncio.run(serve(parser.parse_args()))


if __name__ == '__main__':
    sys.exit(main())
