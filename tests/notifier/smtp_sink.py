"""The mail server of the notifier's tests, and the smtplib baseline of its
benchmark.

  smtp_sink.py serve DIR
      An SMTP server (aiosmtpd) on 127.0.0.1 at a free port. It writes the
      port to DIR/port once it listens, appends one line to DIR/connections
      for every connection, and writes every mail it takes as DIR/mail-N.txt
      (whole: written aside, then renamed), read by Python's email parser:
        from<TAB>envelope sender
        rcpt<TAB>one envelope recipient (a line each)
        date<TAB>the Date header as an ISO time in UTC, or "invalid"
        to<TAB>display name<TAB>address (a line each address of every To)
        subject<TAB>the Subject header
        received<TAB>seconds since 1970 when the mail was taken
        content
        the mail as received, after the line above
  smtp_sink.py send PORT COUNT SENDER RECIPIENT SUBJECT TEXT
      Sends the same mail COUNT times with smtplib, one connection a mail,
      and prints the mean seconds of one mail.
"""
import asyncio
import datetime
import email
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
        lines.append("subject\t" + str(message.get("Subject", "")))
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
    def __init__(self, handler, folder):
        super().__init__(handler, hostname="sink.test")
        self.folder = folder

    def connection_made(self, transport):
        with open(os.path.join(self.folder, "connections"), "a") as out:
            out.write("%.6f\n" % time.time())
        super().connection_made(transport)


async def serve(folder):
    handler = Recorder(folder)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: CountingSMTP(handler, folder), "127.0.0.1", 0)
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
    if len(sys.argv) == 3 and sys.argv[1] == "serve":
        asyncio.run(serve(sys.argv[2]))
    elif len(sys.argv) == 8 and sys.argv[1] == "send":
        send(int(sys.argv[2]), int(sys.argv[3]), *sys.argv[4:])
    else:
        sys.exit(__doc__)
