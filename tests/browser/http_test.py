"""The editor's server over real HTTP on loopback: every request without
the token, from a foreign Host or Origin, too large or not the JSON asked
for is refused, and nothing changes."""

import fcntl
import json
import os
import resource
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_support  # noqa: E402

TEXTS = [(10, b"Where is the\xfcseal?\xfe"), (11, b"second\xfe"), (99, b"")]
EDIT = json.dumps({"text_index": 10, "text": "changed"}).encode()
# The server under test was built with a sanitizer (ctest sets its options).
SANITIZED = "ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ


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

    def test_without_a_session(self):
        for method, path, body in [("GET", "/api/texts", None),
                                   ("GET", "/api/state", None),
                                   ("GET", "/api/text?index=10", None),
                                   ("POST", "/api/edit", EDIT),
                                   ("POST", "/api/draft", b'{"text": "x"}'),
                                   ("POST", "/api/save", b"{}"),
                                   ("POST", "/api/new-page", b"{}")]:
            headers = {"Origin": self.server.origin,
                       "Content-Type": "application/json"}
            self.expect(403, method, path, body, headers, own=False)
            # A wrong secret, one cut short, or the start code itself.
            for secret in ["0" * 64, self.server.session[1:],
                           self.server.start_code, ""]:
                self.expect(403, method, path, body,
                            dict(headers, **{"X-Rsctool-Session": secret}),
                            own=False)
            # A cookie is no credential.
            self.expect(403, method, path, body,
                        dict(headers, Cookie="rsctool_%d=%s" % (
                            self.server.port, self.server.session)), own=False)

    def test_a_start_code_starts_one_page_once(self):
        # The page and its files hold no secret and need none.
        for path in ["/", "/?start=" + "0" * 64, "/app.js", "/style.css"]:
            self.expect(200, "GET", path, own=False)
        address = self.server.new_address()
        code = address.split("start=")[1]
        status, secret = self.server.start_page(code)
        self.assertEqual(200, status)
        self.assertNotEqual(secret, self.server.session)
        self.assertEqual(403, self.server.start_page(code)[0], "used once")
        self.assertEqual(403, self.server.start_page(self.server.start_code)[0])
        self.assertEqual(403, self.server.start_page("0" * 64)[0])
        self.expect(200, "GET", "/api/state", headers={"X-Rsctool-Session": secret},
                    own=False)
        # No answer sets a cookie.
        connection = serve_support.http.client.HTTPConnection(
            self.server.host, self.server.port, timeout=10)
        try:
            connection.request("GET", "/?start=" + code)
            response = connection.getresponse()
            response.read()
            self.assertIsNone(response.getheader("Set-Cookie"))
        finally:
            connection.close()

    def test_http_edges(self):
        port = self.server.port
        own = "Host: 127.0.0.1:%d\r\nX-Rsctool-Session: %s\r\nOrigin: %s\r\n" % (
            port, self.server.session, self.server.origin)
        json_type = "Content-Type: application/json\r\n"
        cases = [
            ("two Host headers, our own first",
             "GET /api/state HTTP/1.1\r\n" + own + "Host: evil.example\r\n\r\n", 400),
            ("a type that only begins like JSON",
             "POST /api/edit HTTP/1.1\r\n" + own +
             "Content-Type: application/json-evil\r\nContent-Length: 2\r\n\r\n{}", 415),
            ("JSON with a parameter",
             "POST /api/revert HTTP/1.1\r\n" + own +
             "Content-Type: application/json; charset=utf-8\r\nContent-Length: 17\r\n\r\n"
             '{"text_index": 1}', 422),
            ("a POST without a length",
             "POST /api/edit HTTP/1.1\r\n" + own + json_type + "\r\n", 411),
            ("a length over the cap",
             "POST /api/edit HTTP/1.1\r\n" + own + json_type +
             "Content-Length: %d\r\n\r\n{" % (2 << 20), 413),
        ] + [("the method " + method,
              "%s /api/state HTTP/1.1\r\n%s\r\n" % (method, own), 405)
             for method in ["PUT", "DELETE", "PATCH", "OPTIONS"]]
        for label, request, status in cases:
            start = serve_support.time.monotonic()
            answer = serve_support.raw_request(self.server.host, port, request.encode())
            took = serve_support.time.monotonic() - start
            self.assertTrue(answer.startswith(b"HTTP/1.1 %d " % status),
                            "%s: %r" % (label, answer[:80]))
            self.assertLess(took, 1.0, label)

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
            self.expect(403, "POST", "/api/draft", b'{"text": "x"}', headers={"Origin": origin})
        # A form post of another site cannot send JSON.
        self.expect(415, "POST", "/api/edit", EDIT,
                    headers={"Content-Type": "text/plain"})
        # Nor may it start a page: the start code is no help to it.
        self.expect(403, "POST", "/api/start",
                    json.dumps({"start": self.server.new_address().split("start=")[1]}).encode(),
                    headers={"Origin": "http://evil.example",
                             "Content-Type": "application/json"}, own=False)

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


def text_base(server, text_index, session=None):
    """The base of a text as a page gets it when it opens the text."""
    status, body = server.request("GET", "/api/text?index=%d" % text_index,
                                  session=session)
    assert status == 200, body
    return json.loads(body)["base"]


def edit(server, text_index, text, base, session=None):
    return server.request("POST", "/api/edit", json.dumps(
        {"text_index": text_index, "text": text, "base": base}).encode(),
        session=session)


def resident_bytes(pid):
    """The memory a process holds now, from its status."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS for %d" % pid)


def state(server, session=None):
    status, body = server.request("GET", "/api/state", session=session)
    assert status == 200, body
    return json.loads(body)


class Pages(unittest.TestCase):
    """Two pages of one server, each its own session."""

    def setUp(self):
        self.workspace = serve_support.Workspace(serve_support.make_rsc(TEXTS))
        self.server = serve_support.Server(self.workspace)
        self.first = self.server.start_page()[1]
        code = self.server.new_address(self.first).split("start=")[1]
        self.second = self.server.start_page(code)[1]

    def tearDown(self):
        status, _, errors = self.server.stop()
        self.workspace.remove()
        self.assertEqual(0, status, errors)

    def test_each_page_saves_only_its_own_edits(self):
        base_11 = text_base(self.server, 11, self.second)
        self.assertEqual(200, edit(self.server, 11, "draft of B", base_11, self.second)[0])
        base_10 = text_base(self.server, 10, self.first)
        self.assertEqual(200, edit(self.server, 10, "from A", base_10, self.first)[0])
        self.assertEqual(1, state(self.server, self.first)["pending"])
        status, body = self.server.request("POST", "/api/save", b"{}", session=self.first)
        self.assertEqual(200, status, body)
        self.assertIn("Saved 1 edit", json.loads(body)["message"])
        self.assertEqual(serve_support.make_rsc([(10, b"from A\xfe"), TEXTS[1], TEXTS[2]]),
                         self.workspace.rsc())
        # B learns of the change without a Save, and its draft is still its own.
        self.assertTrue(state(self.server, self.second)["changed_on_disk"])
        self.assertFalse(state(self.server, self.first)["changed_on_disk"])
        status, body = self.server.request("POST", "/api/save", b"{}", session=self.second)
        self.assertEqual(409, status, body)
        self.assertEqual([], json.loads(body)["refused"], "A did not touch text 11")
        self.assertEqual(200, self.server.request("POST", "/api/reload", b"{}",
                                                  session=self.second)[0])
        status, body = self.server.request("POST", "/api/save", b"{}", session=self.second)
        self.assertEqual(200, status, body)
        self.assertEqual(serve_support.make_rsc(
            [(10, b"from A\xfe"), (11, b"draft of B\xfe"), TEXTS[2]]), self.workspace.rsc())

    def test_a_save_made_on_an_older_text_is_refused_and_names_it(self):
        base_a = text_base(self.server, 10, self.first)
        base_b = text_base(self.server, 10, self.second)
        self.assertEqual(200, edit(self.server, 10, "from B", base_b, self.second)[0])
        self.assertEqual(200, self.server.request("POST", "/api/save", b"{}",
                                                  session=self.second)[0])
        theirs = self.workspace.rsc()
        # A's edit was made on the text as A read it; its Save must not
        # overwrite B's.
        self.assertEqual(200, edit(self.server, 10, "from A", base_a, self.first)[0])
        status, body = self.server.request("POST", "/api/save", b"{}", session=self.first)
        self.assertEqual(409, status, body)
        answer = json.loads(body)
        self.assertEqual([10], [f["text_index"] for f in answer["refused"]])
        self.assertIn("text 10", answer["message"])
        self.assertEqual(theirs, self.workspace.rsc())
        # Once A has read the file again, a change still made on the old
        # text is refused at once, and names the text.
        self.assertEqual(200, self.server.request("POST", "/api/reload", b"{}",
                                                  session=self.first)[0])
        status, body = edit(self.server, 10, "from A again", base_a, self.first)
        self.assertEqual(409, status, body)
        self.assertEqual(10, json.loads(body)["text_index"])
        self.assertEqual(theirs, self.workspace.rsc())

    def test_a_replace_is_a_pending_edit_of_its_page_alone(self):
        def replace(ask, session):
            status, body = self.server.request(
                "POST", "/api/replace", json.dumps(ask).encode(), session=session)
            return status, json.loads(body)

        status, body = self.server.request("GET", "/api/texts", session=self.first)
        generation = json.loads(body)["generation"]
        # The phrase runs over the text's line break, which stays.
        ask = {"find": "the seal", "with": "the ring", "texts": [10, 11],
               "generation": generation}
        status, answer = replace(dict(ask, texts=[10, 11, 12]), self.first)
        self.assertEqual(422, status, answer)
        self.assertEqual([12], [f["text_index"] for f in answer["refused"]])
        self.assertEqual(409, replace(dict(ask, generation=generation + 1), self.first)[0])
        self.assertEqual(0, state(self.server, self.first)["pending"])
        status, answer = replace(ask, self.first)
        self.assertEqual(200, status, answer)
        self.assertEqual((1, 1), (answer["texts"], answer["occurrences"]))
        self.assertEqual(0, state(self.server, self.second)["pending"])
        status, body = self.server.request("GET", "/api/pending", session=self.first)
        self.assertEqual([[" ", "Where is the"], ["-", "seal?"], ["+", "ring?"]],
                         json.loads(body)["edits"][0]["diff"])
        self.assertEqual(200, self.server.request("POST", "/api/save", b"{}",
                                                  session=self.first)[0])
        self.assertEqual(serve_support.make_rsc(
            [(10, b"Where is the\xfcring?\xfe"), TEXTS[1], TEXTS[2]]), self.workspace.rsc())


class NeverFrozen(unittest.TestCase):
    def wait_until_locked(self, path, seconds=10):
        """Returns once another process holds the file's lock."""
        deadline = serve_support.time.monotonic() + seconds
        with open(path, "rb") as probe:
            while serve_support.time.monotonic() < deadline:
                try:
                    fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    fcntl.flock(probe, fcntl.LOCK_UN)
                except BlockingIOError:
                    return
                serve_support.time.sleep(0.02)
        self.fail("nobody took the lock")

    def test_a_save_under_quillons_lock_says_so_and_reads_go_on(self):
        workspace = serve_support.Workspace(serve_support.make_rsc(TEXTS))
        server = serve_support.Server(workspace)
        quillon = None
        try:
            self.assertEqual(200, edit(server, 10, "mine", text_base(server, 10))[0])
            with open(workspace.path("theirs.txt"), "wb") as out:
                out.write(b"theirs\r\n")
            # quillon holds the lock while it asks its question.
            quillon = serve_support.subprocess.Popen(
                [serve_support.program("QUILLON_PROGRAM"), "1000", "theirs.txt", "/s"],
                cwd=workspace.root, stdin=serve_support.subprocess.PIPE,
                stdout=serve_support.subprocess.DEVNULL)
            self.wait_until_locked(workspace.path(serve_support.RSC_PATH))
            saved = {}
            saving = serve_support.threading.Thread(target=lambda: saved.update(
                answer=server.request("POST", "/api/save", b"{}")))
            started = serve_support.time.monotonic()
            saving.start()
            while saving.is_alive():
                asked = serve_support.time.monotonic()
                for path in ["/api/state", "/api/texts", "/api/text?index=11",
                             "/api/find?q=second"]:
                    status, _ = server.request("GET", path)
                    self.assertEqual(200, status, path)
                self.assertLess(serve_support.time.monotonic() - asked, 1.0)
                serve_support.time.sleep(0.1)
            took = serve_support.time.monotonic() - started
            status, body = saved["answer"]
            self.assertEqual(423, status, body)
            self.assertEqual("the file is locked by another program; nothing was saved",
                             json.loads(body)["message"])
            self.assertLess(took, 6)
            quillon.communicate(b"n\n", timeout=serve_support.STOP_SECONDS)
            quillon = None
            # The page can try again.
            status, body = server.request("POST", "/api/save", b"{}")
            self.assertEqual(200, status, body)
        finally:
            if quillon is not None:
                quillon.kill()
                quillon.wait()
            server.stop()
            workspace.remove()

    def test_reads_go_on_while_a_find_runs_on_100_mb_and_a_newer_one_takes_its_place(self):
        # 100 MB; a tenth of it under the sanitizers, which slow every
        # find tenfold and more, so that the find still outlasts a read.
        repeats = 450 if SANITIZED else 4500
        texts = [(i, (b"Text %d " % i) + b"abcdefghij\xfc" * repeats + b"\xfe")
                 for i in range(1997)] + [(30000, b"")]
        workspace = serve_support.Workspace(serve_support.make_rsc(texts))
        server = serve_support.Server(workspace)
        try:
            session = server.session or server.start_page()[1]
            server.session = session
            finds = {}

            def find(name, pattern):
                finds[name] = server.request("GET", "/api/find?regex=1&q=" + pattern)

            older = serve_support.threading.Thread(target=find, args=("older", "j.*Text"))
            older.start()
            serve_support.time.sleep(0.05)
            asked = serve_support.time.monotonic()
            self.assertEqual(200, server.request("GET", "/api/state")[0])
            self.assertLess(serve_support.time.monotonic() - asked, 1.0)
            find("newer", "Text%201996%20")
            older.join(serve_support.REQUEST_SECONDS)
            self.assertEqual(200, finds["newer"][0])
            self.assertEqual([1996], [m["text_index"] for m in
                                      json.loads(finds["newer"][1])["matches"]])
            self.assertEqual(409, finds["older"][0], finds["older"][1][:200])
            # Pages that read the same bytes share one snapshot of the file:
            # three more cost less memory than one copy of it. Under the
            # sanitizers the figure is theirs (freed blocks held back, shadow
            # memory), not the server's, and only the starts are checked.
            before = resident_bytes(server.process.pid)
            for _ in range(3):
                code = server.new_address(session).split("start=")[1]
                self.assertEqual(200, server.start_page(code)[0])
            grown = resident_bytes(server.process.pid) - before
            if not SANITIZED:
                self.assertLess(grown, len(workspace.rsc()),
                                "grew by %d bytes" % grown)
        finally:
            server.stop()
            workspace.remove()


    def test_200_slow_connections_leave_the_page_its_answers_and_are_closed_at_the_deadline(self):
        # The deadline for a request's header and body, shortened from its
        # 10 s so that the test sees it pass.
        deadline = 4.0
        workspace = serve_support.Workspace(serve_support.make_rsc(TEXTS))
        server = serve_support.Server(
            workspace, env=dict(os.environ, RSCTOOL_SERVE_DEADLINE_MS=str(int(deadline * 1000))))
        slow = []
        try:
            self.assertEqual(200, server.request("GET", "/api/state")[0])
            # Each sends the start of a request and then a byte now and
            # then, as a client on a bad line does, its header never whole.
            # Opened side by side: one after another, the host's listen
            # queue makes each batch wait a second for its turn.
            def open_slow():
                for _ in range(10):
                    connection = serve_support.socket.create_connection(
                        (server.host, server.port), timeout=5)
                    connection.sendall(b"G")
                    slow.append(connection)

            opened = serve_support.time.monotonic()
            openers = [serve_support.threading.Thread(target=open_slow)
                       for _ in range(20)]
            for opener in openers:
                opener.start()
            for opener in openers:
                opener.join()
            self.assertEqual(200, len(slow))
            probing_ends = opened + deadline - 1.5
            trickle_ends = opened + deadline + 0.5
            next_byte = serve_support.time.monotonic() + 0.5
            probes = 0
            while serve_support.time.monotonic() < trickle_ends:
                if serve_support.time.monotonic() >= next_byte:
                    for connection in slow:
                        try:
                            connection.sendall(b"E")
                        except OSError:
                            pass  # closed at the deadline
                    next_byte += 0.5
                if serve_support.time.monotonic() < probing_ends:
                    asked = serve_support.time.monotonic()
                    status, _ = server.request("GET", "/api/state")
                    self.assertEqual(200, status)
                    self.assertLess(serve_support.time.monotonic() - asked, 1.0)
                    probes += 1
                    if probes == 1:
                        # Still open before their deadline: nothing to read yet.
                        for connection in slow:
                            connection.setblocking(False)
                            with self.assertRaises(BlockingIOError):
                                connection.recv(1)
                            connection.setblocking(True)
                serve_support.time.sleep(0.1)
            self.assertGreater(probes, 5)
            # Past the deadline each is closed, with nothing answered.
            for connection in slow:
                # The server may take a connection from its queue later
                # than it was opened, on a busy machine.
                connection.settimeout(max(0.1, opened + deadline + 2.5 -
                                          serve_support.time.monotonic()))
                try:
                    self.assertEqual(b"", connection.recv(100))
                except ConnectionResetError:
                    pass
            self.assertEqual(200, server.request("GET", "/api/state")[0])
        finally:
            for connection in slow:
                connection.close()
            server.stop()
            workspace.remove()

    def test_sigterm_during_a_long_find_ends_the_server_at_once(self):
        # a.{30}z (never found) keeps the pattern's matcher busy for seconds
        # on random letters: about 3 s on 20 MB here, and longer under the
        # sanitizers.
        workspace = serve_support.Workspace(random_letters_rsc())
        server = serve_support.Server(workspace)
        try:
            server.session = server.start_page()[1]
            answers = []

            def find():
                try:
                    answers.append(server.request(
                        "GET", "/api/find?regex=1&q=a.%7B30%7Dz")[0])
                except OSError as error:  # closed as the server ends
                    answers.append(error)

            finder = serve_support.threading.Thread(target=find)
            finder.start()
            serve_support.time.sleep(0.5)
            self.assertEqual([], answers, "the find still runs")
            signalled = serve_support.time.monotonic()
            server.process.send_signal(serve_support.signal.SIGTERM)
            status = server.process.wait(timeout=serve_support.STOP_SECONDS)
            took = serve_support.time.monotonic() - signalled
            finder.join(serve_support.REQUEST_SECONDS)
            self.assertEqual(0, status)
            # About a second, on a machine busy with other tests; the find
            # alone would take seconds more.
            self.assertLess(took, 4.0 if SANITIZED else 1.5)
            self.assertEqual(1, len(answers))
            status, output, errors = server.stop()
            self.assertIn("Stopped.", output)
            self.assertEqual("", errors)
        finally:
            server.stop()
            workspace.remove()


    def test_a_start_out_of_memory_is_answered_503_and_the_server_serves_on(self):
        workspace = serve_support.Workspace(random_letters_rsc())
        server = serve_support.Server(workspace)
        try:
            server.session = server.start_page()[1]
            # Another file of the same size: a new page must read it whole,
            # 20 MB, with 8 MB of address space left to the server.
            workspace.write_rsc(random_letters_rsc())
            with open("/proc/%d/status" % server.process.pid) as status:
                size = [int(line.split()[1]) * 1024 for line in status
                        if line.startswith("VmSize:")][0]
            if size > 1 << 40:
                self.skipTest("a sanitizer's shadow memory takes more address "
                              "space than any limit could leave room for")
            resource.prlimit(server.process.pid, resource.RLIMIT_AS,
                             (size + (8 << 20), resource.RLIM_INFINITY))
            code = server.new_address().split("start=")[1]
            status, body = server.request(
                "POST", "/api/start", json.dumps({"start": code}).encode(), own=False,
                headers={"Origin": server.origin, "Content-Type": "application/json"})
            self.assertEqual(503, status)
            self.assertEqual({"error": "rsctool: out of memory while starting a page"},
                             json.loads(body))
            self.assertEqual(200, server.request("GET", "/api/state")[0])
            status, output, errors = server.stop()
            self.assertEqual(0, status, errors)
            self.assertIn("Stopped.", output)
        finally:
            server.stop()
            workspace.remove()


def random_letters_rsc():
    """A file of 1997 texts of 10,000 random letters a to p (20 MB)."""
    table = bytes(ord("a") + b % 16 for b in range(256))
    letters = os.urandom(1997 * 10000).translate(table)
    return serve_support.make_rsc(
        [(i, letters[i * 10000:(i + 1) * 10000] + b"\xfe") for i in range(1997)]
        + [(30000, b"")])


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

    def test_a_killed_saves_new_file_is_removed_at_start(self):
        workspace = serve_support.Workspace(serve_support.make_rsc(TEXTS))
        leftover = workspace.path(serve_support.RSC_PATH + ".new")
        with open(leftover, "wb") as out:
            out.write(serve_support.make_rsc(TEXTS[1:]))
        server = serve_support.Server(workspace)
        try:
            self.assertFalse(os.path.exists(leftover))
            self.assertEqual(200, server.request("GET", "/api/state")[0])
        finally:
            status, _, errors = server.stop()
            workspace.remove()
        self.assertEqual(0, status, errors)

    def test_ctrl_c_hands_each_page_its_edits_to_import_later(self):
        workspace = serve_support.Workspace(serve_support.make_rsc(TEXTS))
        server = serve_support.Server(workspace)
        try:
            self.assertEqual(200, edit(server, 10, "kept for later", text_base(server, 10))[0])
            status, _ = server.request(
                "POST", "/api/remove", json.dumps({"text_index": 11}).encode())
            self.assertEqual(200, status)
            server.process.send_signal(serve_support.signal.SIGINT)
            # With nobody at a terminal to ask, the pages are told.
            deadline = serve_support.time.monotonic() + 3
            while not state(server)["stopping"]:
                self.assertLess(serve_support.time.monotonic(), deadline)
                serve_support.time.sleep(0.05)
            connection = serve_support.http.client.HTTPConnection(
                server.host, server.port, timeout=10)
            connection.request("GET", "/api/pending.po",
                               headers={"X-Rsctool-Session": server.session})
            response = connection.getresponse()
            po = response.read()
            self.assertEqual(200, response.status)
            self.assertEqual("1", response.getheader("X-Rsctool-Skipped"))
            connection.close()
            self.assertEqual(0, server.process.wait(timeout=serve_support.STOP_SECONDS))
        finally:
            status, output, errors = server.stop()
        try:
            self.assertEqual(0, status, errors)
            self.assertIn("2 edits were not saved", errors)
            self.assertNotIn("did not take", errors)
            self.assertEqual(serve_support.make_rsc(TEXTS), workspace.rsc())
            # The next run applies the page's edit from the file.
            with open(workspace.path("pending-edits.po"), "wb") as out:
                out.write(po)
            ran = serve_support.subprocess.run(
                [serve_support.program("RSCTOOL_PROGRAM"), "po", "import",
                 "pending-edits.po", "--yes"], cwd=workspace.root,
                stdin=serve_support.subprocess.DEVNULL, capture_output=True,
                text=True, timeout=serve_support.START_SECONDS)
            self.assertEqual(0, ran.returncode, ran.stdout + ran.stderr)
            self.assertEqual(serve_support.make_rsc(
                [(10, b"kept for later\xfe"), TEXTS[1], TEXTS[2]]), workspace.rsc())
        finally:
            workspace.remove()

    def test_at_a_terminal_enter_starts_another_page_and_ctrl_c_asks(self):
        import pty
        import select
        workspace = serve_support.Workspace(serve_support.make_rsc(TEXTS))
        master, slave = pty.openpty()
        process = serve_support.subprocess.Popen(
            [serve_support.program("RSCTOOL_PROGRAM"), "serve", "--no-open"],
            cwd=workspace.root, stdin=slave, stdout=slave, stderr=slave,
            start_new_session=True)
        os.close(slave)
        seen = [b""]

        def wait_for(part):
            deadline = serve_support.time.monotonic() + serve_support.START_SECONDS
            while part not in seen[0]:
                left = deadline - serve_support.time.monotonic()
                self.assertGreater(left, 0, "never %r in %r" % (part, seen[0]))
                if select.select([master], [], [], left)[0]:
                    try:
                        seen[0] += os.read(master, 4096)
                    except OSError:
                        break
            found = seen[0]
            seen[0] = found[found.index(part) + len(part):]
            return found

        try:
            printed = wait_for(b"Press Ctrl+C to stop.")
            self.assertIn(b"or Enter here", printed)
            address = printed.split(b"    http://")[1].split()[0].decode()
            host_port = address.split("/")[0]
            server = serve_support.Server.__new__(serve_support.Server)
            server.host, port = host_port.rsplit(":", 1)
            server.port = int(port)
            server.origin = "http://" + host_port
            server.start_code = address.split("start=")[1]
            server.session = None
            os.write(master, b"\n")
            wait_for(b"works once):")
            wait_for(b"/?start=")
            # A terminal ends each line with CR LF.
            code = wait_for(b"\r\n").split(b"\r\n")[0].decode()
            self.assertEqual(200, server.start_page(code)[0])
            self.assertEqual(200, edit(server, 10, "mine", text_base(server, 10))[0])
            process.send_signal(serve_support.signal.SIGINT)
            wait_for(b"Enter to serve on: ")
            os.write(master, b"\n")
            wait_for(b"Serving on.")
            self.assertEqual(1, state(server)["pending"])
            process.send_signal(serve_support.signal.SIGINT)
            wait_for(b"Enter to serve on: ")
            os.write(master, b"y\n")
            self.assertEqual(0, process.wait(timeout=serve_support.STOP_SECONDS))
            self.assertIn(b"1 edit was not saved", wait_for(b"Stopped."))
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            os.close(master)
            rsc = workspace.rsc()
            workspace.remove()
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
