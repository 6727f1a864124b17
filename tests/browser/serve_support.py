"""Running `rsctool serve` for the tests: a resource file built from a few
entries in a fresh directory, the server started on a free loopback port
and stopped with SIGINT, and plain HTTP requests to it."""

import http.client
import json
import os
import queue
import shutil
import signal
import struct
import subprocess
import tempfile
import socket
import threading
import time

# Every wait is bounded, so a broken server fails a test instead of hanging.
START_SECONDS = 15
REQUEST_SECONDS = 15
STOP_SECONDS = 15

RSC_PATH = os.path.join("arena2", "text.rsc")
BACKUP_PATH = os.path.join("arena2", "text.bak")


def make_rsc(entries):
    """The bytes of a resource file: (text index, text bytes) pairs, the last
    one the end marker with no text."""
    header = 2 + 6 * len(entries)
    index = bytearray(struct.pack("<h", header))
    texts = bytearray()
    for text_index, text in entries:
        index += struct.pack("<hi", text_index, header + len(texts))
        texts += text
    return bytes(index + texts)


def parse_rsc(data):
    """The (text index, text bytes) pairs of a resource file, for messages
    that show which text differs."""
    header = struct.unpack_from("<h", data, 0)[0]
    count = (header - 2) // 6
    entries = [struct.unpack_from("<hi", data, 2 + 6 * k) for k in range(count)]
    out = []
    for k, (text_index, offset) in enumerate(entries):
        end = entries[k + 1][1] if k + 1 < count else offset
        out.append((text_index, data[offset:end]))
    return out


def raw_request(host, port, request, seconds=REQUEST_SECONDS):
    """The bytes a server answers to request sent as it is, read until the
    server closes or the answer's body is whole."""
    with socket.create_connection((host, port), timeout=seconds) as sock:
        sock.sendall(request)
        answer = b""
        while True:
            try:
                part = sock.recv(65536)
            except (ConnectionError, socket.timeout):
                break
            if not part:
                break
            answer += part
            head, _, body = answer.partition(b"\r\n\r\n")
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    if len(body) >= int(line.split(b":")[1]):
                        return answer
        return answer


def program(name):
    path = os.environ.get(name)
    if not path:
        raise RuntimeError(name + " is not set; run the tests through ctest")
    return path


class Workspace:
    """A fresh directory with arena2/text.rsc, removed afterwards."""

    def __init__(self, rsc_bytes):
        self.root = tempfile.mkdtemp(prefix="rsctool-serve-")
        os.mkdir(os.path.join(self.root, "arena2"))
        self.write_rsc(rsc_bytes)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def write_rsc(self, rsc_bytes):
        with open(self.path(RSC_PATH), "wb") as out:
            out.write(rsc_bytes)

    def rsc(self):
        with open(self.path(RSC_PATH), "rb") as data:
            return data.read()

    def names(self):
        found = []
        for folder, _, files in os.walk(self.root):
            for name in files:
                found.append(os.path.relpath(os.path.join(folder, name), self.root))
        return sorted(found)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Server:
    """rsctool serve on a free loopback port in a workspace."""

    def __init__(self, workspace, *options, env=None, no_open=True):
        self.process = subprocess.Popen(
            [program("RSCTOOL_PROGRAM"), "serve",
             *(["--no-open"] if no_open else []), *options],
            cwd=workspace.root, stdin=subprocess.DEVNULL, env=env,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.output = []
        self.errors = []
        self.readers = [
            threading.Thread(target=self._read, args=(stream, sink), daemon=True)
            for stream, sink in ((self.process.stdout, self.output),
                                 (self.process.stderr, self.errors))]
        for reader in self.readers:
            reader.start()
        self.address = None
        while self.address is None:
            try:
                line = self.lines.get(timeout=START_SECONDS)
            except queue.Empty:
                self.stop()
                raise RuntimeError("rsctool serve printed no address: %r" % self.errors)
            if line is None:
                self.stop()
                raise RuntimeError("rsctool serve ended: %r" % self.errors)
            if "http://" in line:
                self.address = line.strip()
        host_port = self.address.split("//")[1].split("/")[0]
        self.host, port = host_port.rsplit(":", 1)
        self.port = int(port)
        self.start_code = self.address.split("start=")[1]
        self.origin = "http://%s:%d" % (self.host, self.port)
        self.session = None

    def start_page(self, code=None):
        """A page's session for a start code (the printed one by default):
        the status and the session's secret, or None."""
        status, body = self.request(
            "POST", "/api/start",
            json.dumps({"start": code or self.start_code}).encode(),
            own=False, headers={"Origin": self.origin,
                                "Content-Type": "application/json"})
        secret = json.loads(body).get("session") if status == 200 else None
        return status, secret

    def new_address(self, session=None):
        """A fresh start address, asked for as a page's New page does."""
        status, body = self.request("POST", "/api/new-page", b"{}",
                                    session=session)
        assert status == 200, body
        return json.loads(body)["address"]

    def _read(self, stream, sink):
        for line in stream:
            sink.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def request(self, method, path, body=None, headers=None, own=True,
                session=None):
        """status and body of one request; own adds the session's header
        (of the first page, started on first use, unless another session is
        given), and for a POST the Origin and the JSON type, as the page
        sends them."""
        sent = {}
        if own:
            if session is None:
                if self.session is None:
                    status, self.session = self.start_page()
                    assert status == 200, status
                session = self.session
            sent["X-Rsctool-Session"] = session
            if method == "POST":
                sent["Origin"] = self.origin
                sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        sent = {k: v for k, v in sent.items() if v is not None}
        connection = http.client.HTTPConnection(self.host, self.port,
                                                timeout=REQUEST_SECONDS)
        try:
            connection.request(method, path, body=body, headers=sent)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def stop(self):
        """Ctrl+C; the exit status and what it printed."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            status = self.process.wait(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        for reader in self.readers:
            reader.join(timeout=STOP_SECONDS)
        self.process.stdout.close()
        self.process.stderr.close()
        return status, "".join(self.output), "".join(self.errors)
