#!/usr/bin/env python3
"""A small HTTP server that misbehaves on cue, for what nginx will not do.

Paths (all numbers in bytes unless said otherwise):
  /broken/SENT/ANNOUNCED    announces ANNOUNCED, sends SENT, then closes
  /reset/SENT/ANNOUNCED     as /broken, but ends with a connection reset
  /stall/SENT/ANNOUNCED/MS  as /broken, after a silence of MS milliseconds
  /chunked/N                N bytes in chunked encoding, no length announced
  /trickle/N/PIECE/MS[/GROUP/PAUSE]
                            as /chunked, in pieces of PIECE bytes, piece
                            k sent k * MS milliseconds after the first;
                            with GROUP and PAUSE, PAUSE milliseconds more
                            after the first piece and after each GROUP
                            pieces that follow it
  /slow                     200 bytes in pieces of 50, 100, 49 and 1, with
                            pauses, so every progress step is seen
  /status/CODE/N            an answer with status CODE and an N-byte body
  /status/206/N             as /status, with the Content-Range of a middle
                            slice of a larger resource
  /redirect/CODE/N[/HOW]    status CODE to http://user:secret@HOST/moved?q=1
                            (HOST: the request's), with an N-byte body; HOW:
                            none     no Location at all
                            endless  a page that never ends, no length
                            cut      N announced, 10 sent, then closed
                            stall    N announced, then silence
                            stallchunked  chunked, then silence
                            stallopen     no length, the connection left
                                     open (no "Connection: close"), then
                                     silence
                            slowhead N announced, the status line 0.3 s
                                     before the rest of the head, then
                                     silence
                            interim  a 103 (Early Hints) first, and the
                                     answer 1.2 s after it
                            (any CODE: a 205's or a 200's page the same way)
                            badchunk a chunk whose size is no number
                            latin1   Location /caf\xe9?q=1, a Latin-1 byte
                            wide     Location / and 1,000 times U+00E9
                            control  Location /mo\x01ved?q=1, a control byte
                            del      Location /mo\x7fved?q=1, a DEL
                            space    Location http://HOST/mo ved?q=1, a space
                                     in an address libcurl would not
                                     resolve against the request's
                            bad      Location http://[::1/x, no address
                            pauseloc N announced, a pause of 1.5 s, then
                                     the Location and the head's end,
                                     then silence
                            pauselocopen  as pauseloc, with no length and
                                     the connection left open
                            nonestall  no Location, N announced, then
                                     silence
                            noneopen no Location, no length, the
                                     connection left open, then silence
                                     for 15 s: a head that never ends
                            options  Location imap://u;AUTH=s3cretopt:
                                     s3cretpw@mail.invalid/, login
                                     options beside the password
                            afterlong  a header of 200 KiB before the
                                     Location, more than libcurl takes
  /longheader               a header line of 200 KiB, more than libcurl takes
  /gzip/N                   N bytes, gzip-compressed, sent with "Transfer-
                            Encoding: gzip, chunked": libcurl decodes it
  rtsp://HOST/              an RTSP reply whose CSeq header is no number but
                            bytes a terminal would obey, which libcurl quotes
  /request                  the request's head as the body
  http://HOST/...           a request for a proxy: the body is HOST as the
                            client sent it; for a HOST that starts with
                            "windows.", a 407 that asks only for NTLM or
                            Negotiate, and with "basic.", one that asks for
                            Basic whatever credentials came
  CONNECT HOST:PORT         a tunnel asked of a proxy: refused with 403, or
                            for a HOST "windows." or "basic." as above;
                            for "stall407." a 407 that asks for Basic, and
                            "stall403." a 403, each with a page of 1000
                            bytes of which 10 come, then silence; for
                            "slow407." a 407 whose status line comes 1.5 s
                            before the rest of its head, which asks for
                            NTLM or Negotiate, then silence
Bodies are pattern(n): byte i is (i * 7 + 3) % 256.

A second port plays an FTP server that turns every client away with a 421
greeting.

Writes SCRIPTED_PORT=... and FTP_421_PORT=... to the file named by the
first argument, then serves until it is killed.
"""
import gzip
import os
import socket
import socketserver
import struct
import sys
import threading
import time


def pattern(n, start=0):
    return bytes(((i * 7 + 3) % 256) for i in range(start, start + n))


def head(code, headers, close=True):
    reason = {407: "Proxy Authentication Required", 101: "Switching Protocols", 200: "OK", 204: "No Content",
              206: "Partial Content", 301: "Moved Permanently", 302: "Found",
              205: "Reset Content", 304: "Not Modified", 403: "Forbidden",
              404: "Not Found"}.get(code, "Status")
    lines = [f"HTTP/1.1 {code} {reason}"] + headers + (["Connection: close"] if close else []) + ["", ""]
    return "\r\n".join(lines).encode()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        request = b""
        while b"\r\n\r\n" not in request:
            data = self.request.recv(4096)
            if not data:
                return
            request += data
        method, path = (p.decode() for p in request.split(b" ")[:2])
        target = path[len("http://"):] if path.startswith("http://") else path
        wanted = {"windows.": ["Proxy-Authenticate: Negotiate", "Proxy-Authenticate: NTLM"],
                  "basic.": ['Proxy-Authenticate: Basic realm="proxy"']}
        for start, challenges in wanted.items():
            if target.startswith(start):
                self.request.sendall(head(407, challenges + ["Content-Length: 0"]))
                return
        if method == "CONNECT":
            stalls = {"stall407.": (407, ['Proxy-Authenticate: Basic realm="proxy"']),
                      "stall403.": (403, []), "slow407.": (407, wanted["windows."])}
            for start, (code, challenges) in stalls.items():
                if target.startswith(start):
                    top = head(code, challenges + ["Content-Length: 1000"], close=False)
                    if start == "slow407.":
                        line = top.index(b"\r\n") + 2
                        self.request.sendall(top[:line])
                        time.sleep(1.5)
                        top = top[line:]
                    self.request.sendall(top + pattern(10))
                    time.sleep(12)  # far longer than the client may wait
                    return
            self.request.sendall(head(403, ["Content-Length: 0"]))
            return
        if request.split(b"\r\n")[0].endswith(b" RTSP/1.0"):  # asks for "*"
            self.request.sendall(b"RTSP/1.0 200 OK\r\nCSeq: \xff\xfe\x1b]0;owned\x07\r\n\r\n")
            return
        if path.startswith("http://"):
            host = path[len("http://"):].split("/")[0].encode()
            self.request.sendall(head(200, [f"Content-Length: {len(host)}"]) + host)
            return
        parts = [p for p in path.split("/") if p]
        send = self.request.sendall
        kind = parts[0]
        args = [int(p) for p in parts[1:] if p.isdigit()]
        if kind in ("broken", "reset", "stall"):
            sent, announced = args[0], args[1]
            send(head(200, [f"Content-Length: {announced}"]) + pattern(sent))
            if kind == "stall":
                time.sleep(args[2] / 1000.0)
            if kind == "reset":  # close at once, with no orderly shutdown
                self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                        struct.pack("ii", 1, 0))
                self.request.close()
        elif kind == "chunked":
            send(head(200, ["Transfer-Encoding: chunked"]))
            n, done = args[0], 0
            while done < n:
                piece = min(1000, n - done)
                send(b"%x\r\n" % piece + pattern(piece, done) + b"\r\n")
                done += piece
            send(b"0\r\n\r\n")
        elif kind == "trickle":
            send(head(200, ["Transfer-Encoding: chunked"]))
            n, done, start = args[0], 0, time.monotonic()
            group, pause = (args[3], args[4]) if len(args) > 4 else (1, 0)
            while done < n:  # piece k at its time from the first: no drift
                k = done // args[1]
                at = k * args[2] + (k + group - 1) // group * pause
                time.sleep(max(0.0, start + at / 1000.0 - time.monotonic()))
                piece = min(args[1], n - done)
                send(b"%x\r\n" % piece + pattern(piece, done) + b"\r\n")
                done += piece
            send(b"0\r\n\r\n")
        elif kind == "gzip":
            packed = gzip.compress(pattern(args[0]), mtime=0)
            send(head(200, ["Transfer-Encoding: gzip, chunked"]))
            send(b"%x\r\n" % len(packed) + packed + b"\r\n0\r\n\r\n")
        elif kind == "slow":
            send(head(200, ["Content-Length: 200"]))
            done = 0
            for piece in (50, 100, 49, 1):
                time.sleep(0.3)
                send(pattern(piece, done))
                done += piece
        elif kind == "status":
            code, n = args[0], args[1]
            headers = [f"Content-Length: {n}"]
            if code == 206:
                headers.append(f"Content-Range: bytes 1000-{999 + n}/64000")
            send(head(code, headers) + pattern(n))
        elif kind == "redirect":
            code, n = int(parts[1]), int(parts[2])
            how = parts[3] if parts[3:] else ""
            host = [line.split(b":", 1)[1].strip().decode()
                    for line in request.split(b"\r\n") if line.lower().startswith(b"host:")]
            location = {"none": None, "nonestall": None, "noneopen": None, "latin1": b"/caf\xe9?q=1",
                        "wide": b"/" + "\u00e9".encode() * 1000,
                        "control": b"/mo\x01ved?q=1", "bad": b"http://[::1/x",
                        "del": b"/mo\x7fved?q=1",
                        "space": f"http://{host[0]}/mo ved?q=1".encode(),
                        "options": b"imap://u;AUTH=s3cretopt:s3cretpw@mail.invalid/"}.get(
                how, f"http://user:secret@{host[0]}/moved?q=1".encode())
            open_ended = ("endless", "badchunk", "stallopen", "pauselocopen", "noneopen")
            length = [] if how in open_ended else [f"Content-Length: {n}"]
            if how in ("badchunk", "stallchunked"):
                length = ["Transfer-Encoding: chunked"]
            top = head(code, length, close=how not in ("stallopen", "pauselocopen", "noneopen"))
            if how.startswith("pauseloc"):  # the Location last, after a pause
                end = top.rindex(b"\r\n\r\n") + 2
                send(top[:end])
                time.sleep(1.5)
                send(b"Location: " + location + b"\r\n\r\n")
                time.sleep(10)  # far longer than the client may wait
                return
            if location is not None:  # bytes as they are: no encoding of ours
                top = top.replace(b"\r\n", b"\r\nLocation: " + location + b"\r\n", 1)
            if how == "noneopen":  # a head that never ends
                send(top[:top.rindex(b"\r\n\r\n") + 2])
                time.sleep(15)
                return
            if how == "afterlong":
                top = top.replace(b"\r\n", b"\r\nX-Long: " + b"x" * 200 * 1024 + b"\r\n", 1)
            if how == "endless":
                send(top)
                try:
                    while True:
                        send(pattern(65536))
                except OSError:  # the client went away: as it should
                    pass
            elif how == "cut":
                send(top + pattern(10))
            elif how == "interim":
                send(b"HTTP/1.1 103 Early Hints\r\nLink: </moved>; rel=preload\r\n\r\n")
                time.sleep(1.2)  # the client looks at its progress meanwhile
                send(top + pattern(n))
            elif how.startswith("stall") or how in ("slowhead", "nonestall"):
                if how == "slowhead":
                    line = top.index(b"\r\n") + 2
                    send(top[:line])
                    time.sleep(0.3)
                    top = top[line:]
                send(top)
                time.sleep(10)  # far longer than the client may wait
            elif how == "badchunk":
                send(top + b"zz\r\n" + pattern(10))
                time.sleep(5)  # the client must not wait for more
            else:
                send(top + pattern(n))
        elif kind == "request":
            send(head(200, [f"Content-Length: {len(request)}"]) + request)
        elif kind == "longheader":
            send(head(200, ["X-Long: " + "x" * 200 * 1024, "Content-Length: 10"])
                 + pattern(10))
        else:
            send(head(404, ["Content-Length: 0"]))


class TurnAway(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.sendall(b"421 Too many users, try again later\r\n")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    ftp = Server(("127.0.0.1", 0), TurnAway)
    threading.Thread(target=ftp.serve_forever, daemon=True).start()
    with open(sys.argv[1] + ".new", "w") as out:
        out.write(f"SCRIPTED_PORT={server.server_address[1]}\n"
                  f"FTP_421_PORT={ftp.server_address[1]}\n")
    os.rename(sys.argv[1] + ".new", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
