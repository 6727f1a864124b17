"""The editor's server over real HTTP on loopback: every request without
the token, from a foreign Host or Origin, too large or not the JSON asked
for is refused, and nothing changes."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_support  # noqa: E402

TEXTS = [(10, b"Where is the\xfcseal?\xfe"), (11, b"second\xfe"), (99, b"")]
EDIT = json.dumps({"text_index": 10, "text": "changed"}).encode()


class RefusedRequests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.original = serve_support.make_rsc(TEXTS)
        cls.workspace = serve_support.Workspace(cls.original)
        cls.server = serve_support.Server(cls.workspace)

    @classmethod
    def tearDownClass(cls):
        status, _, errors = cls.server.stop()
        cls.workspace.remove()
        assert status == 0, errors

    def tearDown(self):
        # Whatever was refused left the file, its folder and the session as
        # they were.
        self.assertEqual(self.original, self.workspace.rsc())
        self.assertEqual([serve_support.RSC_PATH], self.workspace.names())
        status, body = self.server.request("GET", "/api/state")
        self.assertEqual(200, status)
        self.assertEqual(0, json.loads(body)["pending"])

    def expect(self, status, method, path, body=None, headers=None, own=True):
        got, answer = self.server.request(method, path, body, headers, own)
        self.assertEqual(status, got, "%s %s %r: %r" % (method, path, headers, answer))
        return answer

    def test_without_the_token(self):
        for method, path, body in [("GET", "/", None), ("GET", "/app.js", None),
                                   ("GET", "/api/texts", None),
                                   ("GET", "/api/text?index=10", None),
                                   ("POST", "/api/edit", EDIT),
                                   ("POST", "/api/save", b"{}")]:
            headers = {"Origin": self.server.origin,
                       "Content-Type": "application/json"}
            self.expect(403, method, path, body, headers, own=False)
            # A cookie of the wrong value, or of another server's port.
            for cookie in ["rsctool_%d=%s" % (self.server.port, "0" * 64),
                           "rsctool_1=%s" % self.server.token,
                           "rsctool_%d=" % self.server.port]:
                self.expect(403, method, path, body,
                            dict(headers, Cookie=cookie), own=False)
        self.expect(403, "GET", "/?token=" + "0" * 64, own=False)
        self.expect(403, "GET", "/?token=", own=False)

    def test_the_token_becomes_a_strict_cookie(self):
        connection = serve_support.http.client.HTTPConnection(
            self.server.host, self.server.port, timeout=10)
        try:
            connection.request("GET", "/?token=" + self.server.token)
            response = connection.getresponse()
            response.read()
            self.assertEqual(303, response.status)
            self.assertEqual("/", response.getheader("Location"))
            cookie = response.getheader("Set-Cookie")
        finally:
            connection.close()
        self.assertTrue(cookie.startswith(self.server.cookie + ";"), cookie)
        for attribute in ["HttpOnly", "SameSite=Strict", "Path=/"]:
            self.assertIn(attribute, cookie)
        page = self.expect(200, "GET", "/")
        self.assertIn(b"<script src=\"/app.js\"", page)

    def test_a_foreign_host(self):
        # A page that rebinds its own name to 127.0.0.1 sends its own name.
        for host in ["evil.example:%d" % self.server.port, "evil.example",
                     "127.0.0.1:%d" % (self.server.port + 1), "127.0.0.1",
                     "localhost.evil.example:%d" % self.server.port, ""]:
            self.expect(403, "GET", "/api/state", headers={"Host": host})
            self.expect(403, "POST", "/api/edit", EDIT, headers={"Host": host})
        for host in ["localhost:%d", "LOCALHOST:%d", "127.0.0.1:%d"]:
            self.expect(200, "GET", "/api/state",
                        headers={"Host": host % self.server.port})

    def test_a_foreign_origin(self):
        for origin in ["http://evil.example", "null", None,
                       "https://127.0.0.1:%d" % self.server.port,
                       "http://127.0.0.1:%d" % (self.server.port + 1),
                       "http://127.0.0.1:%d.evil.example" % self.server.port]:
            self.expect(403, "POST", "/api/edit", EDIT, headers={"Origin": origin})
            self.expect(403, "POST", "/api/save", b"{}", headers={"Origin": origin})
        # A form post of another site cannot send JSON.
        self.expect(415, "POST", "/api/edit", EDIT,
                    headers={"Content-Type": "text/plain"})

    def test_an_oversized_body(self):
        text = "x" * (2 << 20)
        body = json.dumps({"text_index": 10, "text": text}).encode()
        self.expect(413, "POST", "/api/edit", body)
        # A body of unknown length is refused before it is read.
        chunks = (body[i:i + 65536] for i in range(0, len(body), 65536))
        try:
            status, _ = self.server.request(
                "POST", "/api/edit", chunks, {"Transfer-Encoding": "chunked"})
        except (ConnectionError, OSError):
            status = "closed"
        self.assertIn(status, (411, "closed"))

    def test_malformed_json(self):
        for body in [b"{", b"not json", b"[]", b"{}", b'{"text_index": "10"}',
                     b'{"text_index": 40000, "text": "x"}',
                     b'{"text_index": 1.5, "text": "x"}',
                     b'{"text_index": 10}', b'{"text_index": 10, "text": 5}',
                     b'{"text_index": 10, "text": "\xff"}']:
            self.expect(400, "POST", "/api/edit", body)
        self.expect(400, "POST", "/api/remove", b"{")
        self.expect(400, "GET", "/api/text?index=abc")
        self.expect(400, "GET", "/api/text?position=99999")
        self.expect(404, "GET", "/api/text?index=12345")

    def test_no_file_is_named_by_a_request(self):
        for path in ["/../arena2/text.rsc", "/arena2/text.rsc", "/text.rsc",
                     "/%2e%2e/etc/passwd", "/index.html/../../x"]:
            status, _ = self.server.request("GET", path)
            self.assertIn(status, (400, 404), path)
        self.expect(404, "POST", "/api/export", b"{}")


class Edits(unittest.TestCase):
    def test_an_edit_and_a_save_over_http(self):
        original = serve_support.make_rsc(TEXTS)
        workspace = serve_support.Workspace(original)
        server = serve_support.Server(workspace)
        try:
            status, body = server.request(
                "POST", "/api/edit",
                json.dumps({"text_index": 11, "text": "a {bogus} b"}).encode())
            self.assertEqual(422, status)
            self.assertEqual({"line": 1, "column": 3, "message": "unknown token {bogus}"},
                             json.loads(body)["error"])
            status, _ = server.request(
                "POST", "/api/edit",
                json.dumps({"text_index": 11, "text": "gr\u00fcn{centre}\nend"}).encode())
            self.assertEqual(200, status)
            status, body = server.request("POST", "/api/save", b"{}")
            self.assertEqual(200, status, body)
            self.assertEqual("done", json.loads(body)["result"])
            self.assertEqual(serve_support.make_rsc(
                [(10, TEXTS[0][1]), (11, b"gr\x81n\xfdend\xfe"), (99, b"")]),
                workspace.rsc())
            with open(workspace.path(serve_support.BACKUP_PATH), "rb") as backup:
                self.assertEqual(original, backup.read())
            with open(workspace.path("rsctool.log"), "rb") as log:
                self.assertIn(b"copy arena2\\text.rsc arena2\\text.bak > nul", log.read())
        finally:
            status, output, errors = server.stop()
            workspace.remove()
        self.assertEqual(0, status, errors)
        self.assertIn("Stopped.", output)

    def test_ctrl_c_warns_of_unsaved_edits(self):
        workspace = serve_support.Workspace(serve_support.make_rsc(TEXTS))
        server = serve_support.Server(workspace)
        try:
            status, _ = server.request(
                "POST", "/api/remove", json.dumps({"text_index": 10}).encode())
            self.assertEqual(200, status)
        finally:
            status, output, errors = server.stop()
            rsc = workspace.rsc()
            workspace.remove()
        self.assertEqual(0, status, errors)
        self.assertIn("1 edit was not saved", errors)
        self.assertEqual(serve_support.make_rsc(TEXTS), rsc)

    def test_another_loopback_address_answers_to_its_own_name(self):
        workspace = serve_support.Workspace(serve_support.make_rsc(TEXTS))
        server = serve_support.Server(workspace, "--bind", "127.0.0.2", "--port", "0")
        try:
            self.assertEqual("127.0.0.2", server.host)
            for host, status in [("127.0.0.2:%d", 200), ("localhost:%d", 200),
                                 ("127.0.0.3:%d", 403)]:
                got, _ = server.request("GET", "/api/state",
                                        headers={"Host": host % server.port})
                self.assertEqual(status, got, host)
        finally:
            status, _, errors = server.stop()
            workspace.remove()
        self.assertEqual(0, status, errors)
        self.assertNotIn("warning", errors)

    def test_a_second_server_cannot_take_the_same_port(self):
        workspace = serve_support.Workspace(serve_support.make_rsc(TEXTS))
        server = serve_support.Server(workspace)
        try:
            ran = serve_support.subprocess.run(
                [serve_support.program("RSCTOOL_PROGRAM"), "serve", "--no-open",
                 "--port", str(server.port)],
                cwd=workspace.root, stdin=serve_support.subprocess.DEVNULL,
                capture_output=True, text=True, timeout=serve_support.START_SECONDS)
            self.assertEqual(1, ran.returncode, ran.stdout)
            self.assertIn("cannot listen on 127.0.0.1 port %d" % server.port, ran.stderr)
            status, _ = server.request("GET", "/api/state")
            self.assertEqual(200, status)
        finally:
            server.stop()
            workspace.remove()

    def test_rsctool_without_its_server_beside_it_says_so(self):
        workspace = serve_support.Workspace(serve_support.make_rsc(TEXTS))
        try:
            alone = workspace.path("rsctool")
            serve_support.shutil.copy(serve_support.program("RSCTOOL_PROGRAM"), alone)
            ran = serve_support.subprocess.run(
                [alone, "serve", "--no-open"], cwd=workspace.root,
                stdin=serve_support.subprocess.DEVNULL, capture_output=True,
                text=True, timeout=serve_support.START_SECONDS)
        finally:
            workspace.remove()
        self.assertEqual(1, ran.returncode)
        self.assertIn("rsctool: cannot start rsctool-serve: No such file or directory",
                      ran.stderr)

    def test_a_file_that_cannot_be_read_is_refused_at_start(self):
        workspace = serve_support.Workspace(b"\x08\x00")
        try:
            with self.assertRaises(RuntimeError):
                serve_support.Server(workspace)
        finally:
            workspace.remove()


if __name__ == "__main__":
    unittest.main()
