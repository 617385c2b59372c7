#!/usr/bin/env python3
"""A loopback HTTPS update server for tests and benchmarks.

Serves the files under --root over TLS with certificates from a CA made for
this run, and misbehaves on request: the leading path segments of a request
choose fault modes (see README.md beside this file), the rest names the file.

Once every listener is up it prints one line on stdout and nothing more:
    port=P http_port=H wrong_host_port=W self_signed_port=S revocation_offline_port=R ca=/path/ca.pem
"""

import argparse
import email.utils
import gzip
import http.server
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HTML_PAGE = (b"<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
             b"<body><h1>Not Found</h1><p>The requested URL was not found.</p></body></html>\n")
CANNED_BODIES = {
    "html": HTML_PAGE,
    "json-error": b'{"error":"not found","status":404}',
    "empty": b"",
}
STREAM_CHUNK = 1 << 20
# Modes without an argument: each sets one field of the answer.
FLAG_MODES = {
    "no-ranges": ("ranges", False),
    "no-etag": ("etag", False),
    "gzip": ("gzip", True),
    "chunked": ("chunked", True),
    "echo": ("echo", True),
    "until-close": ("until_close", True),
    "ignore-if-range": ("if_range", False),
    "connection": ("connection", True),
    "hang-up": ("hang_up", True),
    "as-gzip": ("as_gzip", True),
}

# Ports of every listener, filled in before the first request is served.
PORTS = {}

# Requests seen per (mode segments, file) for the modes that change over time.
REQUEST_COUNTS = {}
REQUEST_COUNTS_LOCK = threading.Lock()
# Serialises the lines of --traffic-log.
TRAFFIC_LOCK = threading.Lock()


class AnswerCut(Exception):
    """An answer's body reached the length it was to be cut at."""


def count_request(key):
    """How many requests for `key` came before this one."""
    with REQUEST_COUNTS_LOCK:
        seen = REQUEST_COUNTS.get(key, 0)
        REQUEST_COUNTS[key] = seen + 1
        return seen


# ---------------------------------------------------------------- certificates

def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
RSA_KEY = ["-newkey", "rsa:2048", "-nodes"]
# Chosen by --key-type before the certificates are made.
KEY = EC_KEY


def issue(directory, name, subject_alt_name, extra=""):
    """A server certificate signed by the run's CA."""
    openssl("req", *KEY, "-keyout", f"{name}.key", "-out", f"{name}.csr",
            "-subj", f"/CN={name}", cwd=directory)
    with open(os.path.join(directory, f"{name}.ext"), "w") as ext:
        ext.write(f"subjectAltName={subject_alt_name}\n"
                  "basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "authorityKeyIdentifier=keyid\n" + extra)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "2",
            "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=directory)


def make_certificates(directory):
    openssl("req", "-x509", *KEY, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quivex Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
    issue(directory, "server", "IP:127.0.0.1,DNS:localhost")
    issue(directory, "wrong-host", "DNS:wrong-host.invalid")
    # Names a revocation list where nothing answers (port 1), like a server
    # behind a firewall that blocks the authority's revocation servers.
    issue(directory, "revocation-offline", "IP:127.0.0.1,DNS:localhost",
          "crlDistributionPoints=URI:http://127.0.0.1:1/quivex-test-ca.crl\n")
    openssl("req", "-x509", *KEY, "-keyout", "self-signed.key", "-out", "self-signed.pem",
            "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", cwd=directory)


def tls_context(directory, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, f"{name}.pem"), os.path.join(directory, f"{name}.key"))
    # Offered so that a client announcing either protocol gets one selected;
    # "echo" reports what was selected.
    context.set_alpn_protocols(["http/1.1"])
    return context


# ---------------------------------------------------------------- requests

class Answer:
    """How the final response is to be shaped; filled from the fault modes."""

    def __init__(self):
        self.status = 200
        self.body = None          # bytes replacing the file
        self.echo = False
        self.gzip = False
        self.chunked = False
        self.truncate = None      # bytes sent before the connection is cut
        self.trickle = None       # seconds over which the body is spread
        self.stall = None         # seconds of silence in the middle of the body
        self.until_close = False  # no length, not chunked: the body ends when the connection closes
        self.root = None          # folder served, when the request names one (root/PATH)
        self.ranges = True        # Range and If-Range honoured for files
        self.etag = True          # an ETag besides Last-Modified
        self.generation = 0       # bumped when the file counts as replaced
        self.cut_after = None     # bytes of a streamed file sent before the connection is cut
        self.cut_range = None     # (bytes, address): the first long range answer is cut after bytes
        self.if_range = True      # If-Range honoured (a cache may not)
        self.ranges_from = None   # suffix of the file that range requests are answered from
        self.connection = False   # the body names the connection the request came on
        self.hang_up = False      # the connection is closed after the answer, unannounced
        self.claimed_length = None  # Content-Length announced for a whole file, whatever its size
        self.as_gzip = False      # the file's bytes as they are, labelled with gzip content encoding
        self.byteranges = None    # how a request for several ranges is answered otherwise than asked


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    body_budget = None  # bytes of the body still to send before an asked cut; None: all
    # Headers and a small body go out as separate writes: with Nagle's
    # algorithm the body would wait for the client's delayed ACK (40 ms).
    disable_nagle_algorithm = True
    server_version = "QuivexTestServer"
    sys_version = ""

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        self.connection_number = self.server.count_connection()
        super().setup()

    def send_header(self, keyword, value):
        # Every answer the benchmarks count announces its body's length.
        if keyword == "Content-Length" and self.server.traffic_log:
            with TRAFFIC_LOCK, open(self.server.traffic_log, "a") as log:
                log.write(f"{value} {self.path}\n")
        super().send_header(keyword, value)

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)

    # -- redirects

    def redirect(self, location, extra_headers=()):
        self.send_response(302)
        self.send_header("Location", location)
        for name, value in extra_headers:
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def own_host(self):
        """The host name the client used, so redirects to another port keep it."""
        return self.headers.get("Host", "127.0.0.1").rsplit(":", 1)[0]

    def own_origin(self):
        scheme = "https" if isinstance(self.request, ssl.SSLSocket) else "http"
        return f"{scheme}://{self.headers.get('Host', '127.0.0.1')}"

    # -- the request

    def do_GET(self):
        try:
            self.answer()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def answer(self):
        parsed = urllib.parse.urlsplit(self.path)
        segments = parsed.path.split("/")[1:]
        answer = Answer()
        index = 0

        def rest_after(count):
            kept = segments[:index] + segments[index + count:]
            return "/" + "/".join(kept)

        while index < len(segments):
            mode = segments[index]
            argument = segments[index + 1] if index + 1 < len(segments) else ""
            if mode == "redirect":
                hops = int(argument)
                if hops > 0:
                    kept = segments[:index] + ["redirect", str(hops - 1)] + segments[index + 2:]
                    return self.redirect(self.own_origin() + "/" + "/".join(kept))
                segments = segments[:index] + segments[index + 2:]
                continue
            if mode == "redirect-http":
                return self.redirect(f"http://{self.own_host()}:{PORTS['http_port']}" + rest_after(1))
            if mode == "redirect-https":
                return self.redirect(f"https://{self.own_host()}:{PORTS['port']}" + rest_after(1))
            if mode == "redirect-localhost":
                return self.redirect(f"https://localhost:{PORTS['port']}" + rest_after(1))
            if mode == "redirect-scheme":
                rest = rest_after(2)
                if argument == "file":
                    return self.redirect("file://" + os.path.join(self.server.root, rest.lstrip("/")))
                return self.redirect(f"{argument}://{self.own_host()}:{PORTS['port']}" + rest)
            if mode == "cookie":
                return self.redirect(self.own_origin() + rest_after(1),
                                     [("Set-Cookie", "session=quivex-test; Path=/")])
            if mode == "status":
                answer.status = int(argument)
            elif mode == "body":
                answer.body = CANNED_BODIES[argument]
            elif mode == "truncate":
                answer.truncate = int(argument)
            elif mode == "trickle":
                answer.trickle = float(argument)
            elif mode == "stall":
                answer.stall = float(argument)
            elif mode == "delay":
                time.sleep(float(argument))
            elif mode == "changing":
                # The file counts as replaced after the first N requests.
                seen = count_request("changing:" + "/".join(segments))
                answer.generation = 1 if seen >= int(argument) else 0
            elif mode == "cut-once":
                # The first request is cut after N bytes; later ones are whole.
                if count_request("cut-once:" + "/".join(segments)) == 0:
                    answer.cut_after = int(argument)
            elif mode == "cut-range-once":
                answer.cut_range = (int(argument), "cut-range-once:" + "/".join(segments))
            elif mode == "ranges-from":
                answer.ranges_from = argument
            elif mode == "byteranges":
                answer.byteranges = argument
            elif mode == "claim-length":
                answer.claimed_length = int(argument)
            elif mode in FLAG_MODES:
                field, value = FLAG_MODES[mode]
                setattr(answer, field, value)
                index += 1
                continue
            elif mode == "root" and self.server.wine_drives:
                answer.root = self.server.wine_root(urllib.parse.unquote(argument))
            else:
                break
            index += 2

        file_path = "/" + "/".join(segments[index:])
        self.respond(answer, file_path)
        if answer.hang_up:
            # As a server whose keep-alive time ran out between two requests.
            self.wfile.flush()
            self.cut_connection()

    def request_description(self, file_path):
        alpn = self.request.selected_alpn_protocol() if isinstance(self.request, ssl.SSLSocket) else None
        headers = "\n".join(f"{name}: {value}" for name, value in self.headers.items())
        return json.dumps({"version": alpn or "none", "file": file_path, "changelog": headers}).encode()

    def open_body(self, answer, file_path):
        """(status, small body bytes or None, open file or None, length)."""
        if answer.echo:
            return answer.status, self.request_description(file_path), None, None
        if answer.connection:
            return answer.status, json.dumps({"version": str(self.connection_number)}).encode(), None, None
        if answer.body is not None:
            return answer.status, answer.body, None, None
        root = answer.root or self.server.root
        if answer.ranges_from and self.headers.get("Range"):
            file_path += answer.ranges_from
        local = os.path.realpath(os.path.join(root, file_path.lstrip("/")))
        if not local.startswith(root + os.sep) or not os.path.isfile(local):
            return 404, HTML_PAGE, None, None
        source = open(local, "rb")
        length = os.fstat(source.fileno()).st_size
        if (answer.gzip or answer.chunked or answer.trickle or answer.stall or answer.until_close
                or answer.truncate is not None):
            with source:
                return answer.status, source.read(), None, None
        return answer.status, None, source, length

    def validators(self, answer, source):
        """(ETag or None, Last-Modified) of the open file, as this answer presents it."""
        stat = os.fstat(source.fileno())
        modified = stat.st_mtime + 3600 * answer.generation
        etag = f'"{stat.st_ino:x}-{stat.st_size:x}-{stat.st_mtime_ns:x}-{answer.generation}"'
        return (etag if answer.etag else None), email.utils.formatdate(modified, usegmt=True)

    def requested_ranges(self, answer, source, length):
        """[(first, last), ...] of the satisfiable ranges asked for, "unsatisfiable", or None for the whole file."""
        header = self.headers.get("Range")
        if not answer.ranges or not header or not header.startswith("bytes="):
            return None
        etag, modified = self.validators(answer, source)
        condition = self.headers.get("If-Range")
        if answer.if_range and condition is not None and condition not in (etag, modified):
            return None
        ranges = []
        for spec in header[len("bytes="):].split(","):
            first_text, _, last_text = spec.strip().partition("-")
            try:
                if first_text == "":
                    suffix = int(last_text)
                    if suffix > 0:
                        ranges.append((max(length - suffix, 0), length - 1))
                    continue
                first = int(first_text)
                last = int(last_text) if last_text else length - 1
            except ValueError:
                return None
            # A range past the end, or backwards, is unsatisfiable on its own.
            if first < length and last >= first:
                ranges.append((first, min(last, length - 1)))
        return ranges or "unsatisfiable"

    def send_validators(self, answer, source):
        etag, modified = self.validators(answer, source)
        if answer.ranges:
            self.send_header("Accept-Ranges", "bytes")
        if etag:
            self.send_header("ETag", etag)
        self.send_header("Last-Modified", modified)

    def respond_range(self, answer, source, length):
        """Answers a range request for an open file; False when the whole file is to be sent."""
        try:
            return self.respond_range_of(answer, source, length)
        except AnswerCut:
            self.cut_connection()
            return True
        finally:
            self.body_budget = None

    def respond_range_of(self, answer, source, length):
        wanted = self.requested_ranges(answer, source, length)
        if wanted is None or (answer.byteranges == "whole" and isinstance(wanted, list) and len(wanted) > 1):
            return False
        with source:
            if wanted == "unsatisfiable":
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{length}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return True
            if len(wanted) > 1:
                if answer.byteranges == "first":
                    wanted = wanted[:1]
                else:
                    self.send_byteranges(answer, source, length, wanted)
                    return True
            first, last = wanted[0]
            self.send_response(206)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_validators(answer, source)
            self.send_header("Content-Range", f"bytes {first}-{last}/{length}")
            self.send_header("Content-Length", str(last - first + 1))
            self.end_headers()
            self.cut_if_asked(answer, last - first + 1)
            self.send_span(source, first, last)
        return True

    def cut_if_asked(self, answer, length):
        """With cut-range-once, the first range answer longer than its budget gets only the budget."""
        if answer.cut_range is None:
            return
        budget, key = answer.cut_range
        if length > budget and count_request(key) == 0:
            self.body_budget = budget

    def send_span(self, source, first, last):
        source.seek(first)
        remaining = last - first + 1
        while remaining > 0:
            chunk = source.read(min(STREAM_CHUNK, remaining))
            if not chunk:
                break
            self.write_body(chunk)
            remaining -= len(chunk)

    def write_body(self, data):
        """Writes body bytes, up to the budget a cut answer has; past it the connection is cut."""
        if self.body_budget is None:
            self.wfile.write(data)
            return
        self.wfile.write(data[:self.body_budget])
        self.body_budget -= min(len(data), self.body_budget)
        if self.body_budget == 0:
            raise AnswerCut()

    def send_byteranges(self, answer, source, length, ranges):
        """Several ranges in one multipart/byteranges answer, as nginx gives them."""
        boundary = "QuivexByteranges0123456789"
        how = answer.byteranges
        if how == "missing":
            ranges = ranges[:-1]
        elif how == "shifted":
            ranges = [ranges[0]] + [(first + 1, min(last + 1, length - 1)) for first, last in ranges[1:]]
        elif how == "longer":
            ranges = [(ranges[0][0], ranges[0][1] + 1)] + ranges[1:]
        heads = [(f"\r\n--{boundary}\r\nContent-Type: application/octet-stream\r\n"
                  f"Content-Range: bytes {first}-{last}/{length}\r\n\r\n").encode() for first, last in ranges]
        tail = b"" if how == "unclosed" else f"\r\n--{boundary}--\r\n".encode()
        total = sum(len(head) + last - first + 1 for head, (first, last) in zip(heads, ranges)) + len(tail)
        self.send_response(206)
        self.send_header("Content-Type", f"multipart/byteranges; boundary={boundary}")
        self.send_validators(answer, source)
        self.send_header("Content-Length", str(total))
        self.end_headers()
        self.cut_if_asked(answer, total)
        for head, (first, last) in zip(heads, ranges):
            self.write_body(head)
            self.send_span(source, first, last)
        self.write_body(tail)

    def respond(self, answer, file_path):
        if answer.truncate is not None or answer.status != 200:
            answer.ranges = False
        status, body, source, length = self.open_body(answer, file_path)
        if source is not None and self.respond_range(answer, source, length):
            return
        if status in (204, 304):
            if source:
                source.close()
            self.send_response(status)
            self.end_headers()
            return
        if answer.gzip:
            body = gzip.compress(body)
        if source is None:
            length = len(body)
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if source is not None and status == 200:
            self.send_validators(answer, source)
        if answer.gzip or answer.as_gzip:
            self.send_header("Content-Encoding", "gzip")
        if answer.claimed_length is not None and source is not None:
            length = answer.claimed_length
        if status == 206:
            self.send_header("Content-Range", f"bytes 0-{max(length - 1, 0)}/{length}")
        if answer.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif answer.until_close:
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        if source is not None:
            with source:
                if answer.cut_after is not None:
                    self.wfile.write(source.read(answer.cut_after))
                    self.cut_connection()
                else:
                    self.stream_file(source)
                    if answer.claimed_length is not None:
                        self.cut_connection()
            return
        self.send_shaped(answer, body)

    def stream_file(self, source):
        if isinstance(self.request, ssl.SSLSocket):
            while chunk := source.read(STREAM_CHUNK):
                self.wfile.write(chunk)
        else:
            self.request.sendfile(source)

    def send_piece(self, answer, piece):
        if not piece:
            return
        if answer.chunked:
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
        else:
            self.wfile.write(piece)

    def send_shaped(self, answer, body):
        if answer.truncate is not None:
            self.send_piece(answer, body[:answer.truncate])
            self.cut_connection()
            return
        if answer.until_close:
            self.send_piece(answer, body)
            self.cut_connection()
            return
        if answer.trickle:
            steps = max(1, min(len(body), 50))
            size = -(-len(body) // steps)
            for offset in range(0, len(body), size):
                self.send_piece(answer, body[offset:offset + size])
                time.sleep(answer.trickle / steps)
        elif answer.stall:
            half = len(body) // 2
            self.send_piece(answer, body[:half])
            time.sleep(answer.stall)
            self.send_piece(answer, body[half:])
        else:
            self.send_piece(answer, body)
        if answer.chunked:
            self.wfile.write(b"0\r\n\r\n")

    def cut_connection(self):
        self.close_connection = True
        try:
            if isinstance(self.request, ssl.SSLSocket):
                # Sends close_notify without waiting for the client's: a client
                # that never answers it (Schannel under Wine) must not hang here.
                self.request.setblocking(False)
                try:
                    self.request.unwrap()
                except ssl.SSLWantReadError:
                    pass
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, root, context, verbose, wine_drives=None, traffic_log=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.traffic_log = traffic_log
        self.root = root
        self.context = context
        self.verbose = verbose
        self.wine_drives = wine_drives
        self.connections = 0
        self.connections_lock = threading.Lock()

    def count_connection(self):
        """The number of this connection on this listener: 1, 2, ..."""
        with self.connections_lock:
            self.connections += 1
            return self.connections

    def wine_root(self, windows_path):
        """The Linux folder behind a Windows path such as C:\\users\\x\\Temp\\t."""
        drive, _, rest = windows_path.partition(":")
        parts = [p for p in rest.replace("\\", "/").split("/") if p]
        if len(drive) != 1 or ".." in parts:
            return "/nonexistent"
        return os.path.realpath(os.path.join(self.wine_drives, drive.lower() + ":", *parts))

    def get_request(self):
        connection, address = self.socket.accept()
        if self.context is None:
            return connection, address
        # The handshake happens on the handler's thread (Handler.setup).
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True, help="folder served at /")
    parser.add_argument("--cert-dir", help="where to make the CA and certificates (default: a new temp folder)")
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="stop when standard input closes (the parent died or is done)")
    parser.add_argument("--verbose", action="store_true", help="log requests and errors on stderr")
    parser.add_argument("--key-type", choices=["ec", "rsa"], default="ec",
                        help="key of the CA and the certificates (default: ECDSA P-256)")
    parser.add_argument("--wine-drives", metavar="DOSDEVICES",
                        help="a Wine prefix's dosdevices folder: requests may then name their root "
                             "as a Windows path (segments root/PATH)")
    parser.add_argument("--traffic-log", metavar="FILE",
                        help="append one line per answer: its body's length and the path asked for")
    options = parser.parse_args()
    global KEY
    KEY = RSA_KEY if options.key_type == "rsa" else EC_KEY
    wine_drives = os.path.realpath(options.wine_drives) if options.wine_drives else None

    cert_dir = options.cert_dir or tempfile.mkdtemp(prefix="quivex-test-ca-")
    try:
        make_certificates(cert_dir)
        root = os.path.realpath(options.root)
        servers = {
            "port": Server(root, tls_context(cert_dir, "server"), options.verbose, wine_drives, options.traffic_log),
            "http_port": Server(root, None, options.verbose, wine_drives, options.traffic_log),
            "wrong_host_port": Server(root, tls_context(cert_dir, "wrong-host"), options.verbose, wine_drives),
            "self_signed_port": Server(root, tls_context(cert_dir, "self-signed"), options.verbose, wine_drives),
            "revocation_offline_port": Server(root, tls_context(cert_dir, "revocation-offline"), options.verbose,
                                              wine_drives),
        }
        for name, server in servers.items():
            PORTS[name] = server.server_address[1]
            threading.Thread(target=server.serve_forever, daemon=True).start()

        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        fields = " ".join(f"{name}={port}" for name, port in PORTS.items())
        print(f"{fields} ca={os.path.join(cert_dir, 'ca.pem')}", flush=True)
        if options.exit_on_stdin_eof:
            sys.stdin.buffer.read()
        else:
            threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        if not options.cert_dir:
            shutil.rmtree(cert_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
