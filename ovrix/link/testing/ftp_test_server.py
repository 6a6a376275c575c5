#!/usr/bin/env python3
"""A real FTP server on 127.0.0.1 for the tests of the FTP client library.

pyftpdlib with one user, the server folders under their backslash names
("\\strande\\edv\\in", "...\\out", "...\\work" as folders of the root), an
ephemeral port, and two switches:
  - a file whose name starts with "drop" is sent in part, then its data
    connection is closed (the client sees the transfer end early, 426);
  - --reset also listens on a second port that resets every connection.
Prints "PORT <ftp port> RESET <reset port or 0>" once it listens, and ends by
itself after --lifetime seconds.
"""
import argparse
import os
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
    a = p.parse_args()

    for folder in FOLDERS:
        os.makedirs(os.path.join(a.root, folder), exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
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
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
