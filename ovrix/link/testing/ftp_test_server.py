#!/usr/bin/env python3
"""A real FTP server on 127.0.0.1 for the tests of the FTP client library.

pyftpdlib with one user, the server folders under their backslash names
("\\strande\\edv\\in", "...\\out", "...\\work" as folders of the root), an
ephemeral port, and two switches:
  - a file whose name starts with "drop" is sent in part, then its data
    connection is closed (the client sees the transfer end early, 426);
  - an upload whose name starts with "refu" is refused (550);
  - --reset also listens on a second port that resets every connection;
  - --answers names a folder (outside the root) of prepared answer files: the
    server then plays the scale. Each request file that arrives in the in
    folder stays there, and after --answer-delay seconds the answer prepared
    for its table prefix and command letter appears in the out folder under
    the request's name with the answer letter at position 9. An answer is
    prepared as "<prefix>_<letter>.<answer letter>", blanks of the prefix
    written as "_" ("uhr__N.e" answers "uhr __01.N07" as "uhr __01.e07").
    A request without a prepared answer goes unanswered.
Prints "PORT <ftp port> RESET <reset port or 0>" once it listens, and ends by
itself after --lifetime seconds.
"""
import argparse
import glob
import os
import shutil
import socket
import struct
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

FOLDERS = ("\\strande\\edv\\in", "\\strande\\edv\\out", "\\strande\\edv\\work")


class DroppingDTP(DTPHandler):
    def initiate_send(self):
        name = os.path.basename(getattr(self.file_obj, "name", "") or "")
        if not self.receive and name.startswith("drop") and self.tot_bytes_sent > 0:
            self.handle_close()  # with data still queued: "426 Transfer aborted"
            return
        DTPHandler.initiate_send(self)


class ScaleHandler(FTPHandler):
    answers = None
    delay = 0.0
    staging = None

    def ftp_STOR(self, file, mode="w"):
        if os.path.basename(file).startswith("refu"):
            self.respond("550 Refused by the test server.")
            return
        return FTPHandler.ftp_STOR(self, file, mode)

    def on_file_received(self, file):
        folder, name = os.path.split(file)
        if ScaleHandler.answers is None or not folder.endswith(FOLDERS[0]) or len(name) != 12:
            return
        key = name[0:4].replace(" ", "_") + "_" + name[9]
        found = sorted(glob.glob(os.path.join(glob.escape(ScaleHandler.answers), glob.escape(key) + ".?")))
        if not found:
            return
        template = found[0]
        answer = name[:9] + template[-1] + name[10:]
        # The folders are single folders of the root, backslashes and all.
        out = os.path.join(os.path.dirname(folder), FOLDERS[1])

        def write():
            # The answer appears whole: written beside the root, then moved in.
            staged = os.path.join(ScaleHandler.staging, answer)
            shutil.copyfile(template, staged)
            os.replace(staged, os.path.join(out, answer))

        timer = threading.Timer(ScaleHandler.delay, write)
        timer.daemon = True
        timer.start()


def reset_listener():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(8)

    def serve():
        while True:
            conn, _ = s.accept()
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()

    threading.Thread(target=serve, daemon=True).start()
    return s.getsockname()[1]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--reset", action="store_true")
    p.add_argument("--lifetime", type=float, default=300)
    p.add_argument("--answers")
    p.add_argument("--answer-delay", type=float, default=0.05)
    a = p.parse_args()

    for folder in FOLDERS:
        os.makedirs(os.path.join(a.root, folder), exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    handler = ScaleHandler
    if a.answers:
        ScaleHandler.answers = a.answers
        ScaleHandler.delay = a.answer_delay
        ScaleHandler.staging = os.path.join(a.answers, "staging")
        os.makedirs(ScaleHandler.staging, exist_ok=True)
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0.05  # a refused login answers at once
    handler.dtp_handler = DroppingDTP
    handler.use_sendfile = False
    handler.passive_ports = None
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), handler)
    reset_port = reset_listener() if a.reset else 0

    timer = threading.Timer(a.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    print("PORT %d RESET %d" % (server.address[1], reset_port), flush=True)
    # A short poll: the server wakes promptly for the data connections of
    # lists that follow each other quickly.
    server.serve_forever(timeout=0.005)


if __name__ == "__main__":
    sys.exit(main())
