"""The mail server of the notifier's tests, and the smtplib baseline of its
benchmark.

  smtp_sink.py serve DIR [DELAY]
      An SMTP server (aiosmtpd) on 127.0.0.1 at a free port. It writes the
      port to DIR/port once it listens, appends one line to DIR/connections
      for every connection, and writes every mail it takes as DIR/mail-N.txt
      (whole: written aside, then renamed), read by Python's email parser:
        from<TAB>envelope sender
        rcpt<TAB>one envelope recipient (a line each)
        date<TAB>the Date header as an ISO time in UTC, or "invalid"
        to<TAB>display name<TAB>address (a line each address of every To)
        group<TAB>group name<TAB>addresses joined by "," (a line each group)
        sender<TAB>display name<TAB>address (the From header)
        subject<TAB>the Subject header, its encoded words decoded
        charset<TAB>the body's declared character set
        text<TAB>the body decoded, its line ends written as "\n"
        received<TAB>seconds since 1970 when the mail was taken
        content
        the mail as received, after the line above
      With DELAY (seconds), every reply, the greeting included, comes that
      late.
  smtp_sink.py send PORT COUNT SENDER RECIPIENT SUBJECT TEXT
      Sends the same mail COUNT times with smtplib, one connection a mail,
      and prints the mean seconds of one mail.
"""
import asyncio
import datetime
import email
import email.policy
import email.utils
import os
import smtplib
import sys
import time

from aiosmtpd.smtp import SMTP


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        received = time.time()
        content = envelope.original_content or b""
        message = email.message_from_bytes(content)
        lines = ["from\t" + str(envelope.mail_from)]
        lines += ["rcpt\t" + r for r in envelope.rcpt_tos]
        try:
            date = email.utils.parsedate_to_datetime(message["Date"])
            if date is None or date.tzinfo is None:
                raise ValueError("no zone")
            lines.append("date\t" + date.astimezone(datetime.timezone.utc).isoformat())
        except (TypeError, ValueError, IndexError):
            lines.append("date\tinvalid")
        for name, address in email.utils.getaddresses(message.get_all("To", [])):
            lines.append("to\t" + name + "\t" + address)
        parsed = email.message_from_bytes(content, policy=email.policy.default)
        for group in parsed["To"].groups if parsed["To"] is not None else ():
            lines.append("group\t" + (group.display_name or "") + "\t" +
                         ",".join(a.addr_spec for a in group.addresses))
        for address in parsed["From"].addresses if parsed["From"] is not None else ():
            lines.append("sender\t" + address.display_name + "\t" + address.addr_spec)
        lines.append("subject\t" + str(parsed.get("Subject", "")))
        lines.append("charset\t" + str(parsed.get_content_charset()))
        lines.append("text\t" + parsed.get_content().replace("\r\n", "\n").replace("\n", "\\n"))
        lines.append("received\t%.6f" % received)
        lines.append("content")
        self.count += 1
        name = os.path.join(self.folder, "mail-%d.txt" % self.count)
        with open(name + ".part", "wb") as out:
            out.write(("\n".join(lines) + "\n").encode("utf-8", "replace"))
            out.write(content)
        os.rename(name + ".part", name)
        return "250 Message accepted"


class CountingSMTP(SMTP):
    def __init__(self, handler, folder, delay):
        super().__init__(handler, hostname="sink.test")
        self.folder = folder
        self.delay = delay

    async def push(self, status):
        if self.delay > 0:
            await asyncio.sleep(self.delay)
        await super().push(status)

    def connection_made(self, transport):
        with open(os.path.join(self.folder, "connections"), "a") as out:
            out.write("%.6f\n" % time.time())
        super().connection_made(transport)


async def serve(folder, delay):
    handler = Recorder(folder)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: CountingSMTP(handler, folder, delay), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(os.path.join(folder, "port.part"), "w") as out:
        out.write("%d\n" % port)
    os.rename(os.path.join(folder, "port.part"), os.path.join(folder, "port"))
    async with server:
        await server.serve_forever()


def send(port, count, sender, recipient, subject, text):
    body = "Date: %s\r\nFrom: %s\r\nTo: <%s>\r\nSubject: %s\r\n\r\n%s\r\n" % (
        email.utils.formatdate(usegmt=True), sender, recipient, subject, text)
    start = time.perf_counter()
    for _ in range(count):
        with smtplib.SMTP("127.0.0.1", port) as client:
            client.helo()
            client.sendmail(sender, [recipient], body.encode("utf-8"))
    print("%.9f" % ((time.perf_counter() - start) / count))


if __name__ == "__main__":
    if len(sys.argv) in (3, 4) and sys.argv[1] == "serve":
        asyncio.run(serve(sys.argv[2], float(sys.argv[3]) if len(sys.argv) == 4 else 0.0))
    elif len(sys.argv) == 8 and sys.argv[1] == "send":
        send(int(sys.argv[2]), int(sys.argv[3]), *sys.argv[4:])
    else:
        sys.exit(__doc__)
