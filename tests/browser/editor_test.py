"""The editor in a real browser: headless Chromium driven by Selenium finds a
text by a phrase, edits it, adds and deletes texts, saves, and the file on
disk is then what quillon extracts; a quillon run between loading and saving
is never overwritten; the encoder's and the limits' errors are shown at the
text. Skips (status 77) with its reason when Chromium, its driver or Selenium
is missing, or the name localhost does not resolve."""

import os
import shutil
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_support  # noqa: E402

SKIP = 77
WAIT_SECONDS = 15
POLL_SECONDS = 0.05


def missing_tools():
    """Why the test cannot run here, or None. A missing tool's reason starts
    "missing tool:" and a machine set up short of what the README says
    "missing setup:", so that .ci/run fails on either."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        return ("missing tool: selenium for %s (the Debian package "
                "python3-selenium)" % sys.executable)
    if browser_path() is None:
        return ("missing tool: chromium on PATH or in CHROMIUM (the Debian "
                "package chromium)")
    if shutil.which("chromedriver") is None:
        return ("missing tool: chromedriver on PATH (the Debian package "
                "chromium-driver)")
    # Selenium reaches its driver by the name localhost.
    try:
        socket.getaddrinfo("localhost", None)
    except OSError:
        return ("missing setup: the name localhost does not resolve "
                "(give it 127.0.0.1 in /etc/hosts)")
    return None


def browser_path():
    named = os.environ.get("CHROMIUM")
    if named and os.path.exists(named):
        return named
    for name in ["chromium", "chromium-browser"]:
        found = shutil.which(name)
        if found:
            return found
    return None


def start_browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = browser_path()
    # No network but loopback here, so nothing of Chromium's own may call
    # out; a fresh profile each run.
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile]:
        options.add_argument(flag)
    # Chromium refuses to start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")),
                              options=options)
    driver.set_page_load_timeout(WAIT_SECONDS)
    set_viewport(driver, 1280, 800)
    return driver


def set_viewport(driver, width, height):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1,
        "mobile": False})


def texts_of(count):
    """Texts 100.. with a phrase across a line break in 110, a centred line
    in 111, code page 437 letters in 112, a line break first in 114."""
    entries = []
    for i in range(count):
        text_index = 100 + i
        text = b"Note %d: the road goes on.\xfe" % text_index
        if text_index == 110:
            text = b"Where is the\xfcseal of the king?\xfe"
        elif text_index == 111:
            text = b"Chapter One\xfdThe gate\xfe"
        elif text_index == 112:
            text = b"Gr\x81n und sch\x94n\xfe"
        elif text_index == 114:
            text = b"\xfc" + text
        entries.append((text_index, text))
    entries.append((30000, b""))
    return entries


class EDITOR_PAGE:
    """The page's controls, as a person uses them."""

    def __init__(self, driver, server, address=None):
        """The page at address (the server's printed one by default); with
        address False, the page the driver shows already."""
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        from selenium.common.exceptions import StaleElementReferenceException
        from selenium.webdriver.support.ui import WebDriverWait
        self.By, self.Keys = By, Keys
        self.driver = driver
        # The list is drawn anew as one types: an element found a moment ago
        # may be gone, and the wait looks again.
        # It looks often: the page answers in milliseconds, and each wait
        # would otherwise round up to half a second.
        self.wait = WebDriverWait(driver, WAIT_SECONDS, poll_frequency=POLL_SECONDS,
                                  ignored_exceptions=[StaleElementReferenceException])
        if address is not False:
            driver.get(address or server.address)
        self.wait.until(lambda d: len(self.rows()) > 0)

    def find(self, css):
        return self.driver.find_element(self.By.CSS_SELECTOR, css)

    def rows(self):
        return self.driver.find_elements(self.By.CSS_SELECTOR, "#list .row")

    def row_indexes(self):
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#list .row'),"
            " (row) => Number(row.dataset.index));")

    def click(self, css):
        def clicked(driver):
            self.find(css).click()
            return True
        self.wait.until(clicked, "could not click " + css)

    def key(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        chain = ActionChains(self.driver)
        modifiers = [k for k in keys[:-1]]
        for modifier in modifiers:
            chain.key_down(modifier)
        chain.send_keys(keys[-1])
        for modifier in reversed(modifiers):
            chain.key_up(modifier)
        chain.perform()

    def filter(self, text):
        box = self.find("#filter")
        box.click()
        self.key(self.Keys.CONTROL, "a")
        box.send_keys(self.Keys.DELETE, text)

    def wait_text(self, css, part):
        self.wait.until(lambda d: part in self.find(css).text,
                        "%s never showed %r" % (css, part))

    def open_text(self, text_index):
        self.filter(str(text_index))
        # The list is drawn anew once the filter applies: click only then, or
        # the click lands where the row was.
        self.wait.until(lambda d: text_index in self.row_indexes() and all(
            str(i).startswith(str(text_index)) for i in self.row_indexes()))
        self.click('#list .row[data-index="%d"]' % text_index)
        self.wait_text("#editor-title", "Text %d" % text_index)

    def editor_value(self):
        return self.find("#editor").get_attribute("value")

    def type_text(self, text, replace=True):
        editor = self.find("#editor")
        editor.click()
        if replace:
            self.key(self.Keys.CONTROL, "a")
            editor.send_keys(self.Keys.DELETE)
        editor.send_keys(text)

    def set_text_by_script(self, text):
        self.driver.execute_script(
            "const e = document.getElementById('editor'); e.value = arguments[0];"
            "e.dispatchEvent(new Event('input'));", text)

    def apply(self):
        self.find("#editor").click()
        self.key(self.Keys.CONTROL, self.Keys.ENTER)

    def pending_count(self):
        return len(self.driver.find_elements(self.By.CSS_SELECTOR, "#pending .edit"))

    def wait_pending(self, count):
        self.wait.until(lambda d: self.pending_count() == count,
                        "never %d pending edits" % count)

    def save(self):
        self.key(self.Keys.ESCAPE)  # out of the editor, to the list
        self.key(self.Keys.CONTROL, "s")

    def add(self, text_index):
        self.key(self.Keys.ALT, "n")
        self.wait.until(lambda d: self.find("#add-dialog").is_displayed())
        self.find("#add-index").send_keys(str(text_index), self.Keys.ENTER)
        self.wait_text("#editor-title", "New text %d" % text_index)


def axe_source():
    """The script of the npm package axe-core, or None: from AXE_CORE (its
    axe.min.js), else where npm installs packages for the machine."""
    named = os.environ.get("AXE_CORE")
    candidates = [named] if named else []
    npm = shutil.which("npm")
    if npm:
        root = subprocess.run([npm, "root", "-g"], capture_output=True, text=True,
                              timeout=30).stdout.strip()
        candidates.append(os.path.join(root, "axe-core", "axe.min.js"))
    for path in candidates:
        if path and os.path.exists(path):
            with open(path, encoding="utf-8") as script:
                return script.read()
    return None


class BrowserCase(unittest.TestCase):
    def setUp(self):
        self.workspace = serve_support.Workspace(serve_support.make_rsc(texts_of(30)))
        self.server = None
        self.driver = None

    def start(self):
        self.server = serve_support.Server(self.workspace)
        self.driver = start_browser(self.workspace.path("profile"))
        return EDITOR_PAGE(self.driver, self.server)

    def quit_browser(self):
        driver, self.driver = self.driver, None
        try:
            for entry in driver.get_log("browser"):
                # The page itself must never fail; refused requests it
                # makes on purpose show as the network's, not as errors.
                if entry["source"] == "javascript":
                    self.fail("the page failed: %s" % entry["message"])
        finally:
            driver.quit()

    def tearDown(self):
        if self.driver is not None:
            self.quit_browser()
        if self.server is not None:
            status, _, errors = self.server.stop()
            self.assertEqual(0, status, errors)
        self.workspace.remove()

    def quillon(self, *arguments):
        return subprocess.run([serve_support.program("QUILLON_PROGRAM"), *arguments],
                              cwd=self.workspace.root, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)

    def extract(self, text_index):
        """What quillon extracts of a text, or None when it has none."""
        out = self.workspace.path("extracted.txt")
        if os.path.exists(out):
            os.remove(out)
        self.quillon(str(text_index), "extracted.txt")
        if not os.path.exists(out):
            return None
        with open(out, "rb") as data:
            return data.read()


class Editing(BrowserCase):
    def test_find_edit_add_delete_and_save(self):
        page = self.start()
        # The phrase spans a line break in the text.
        page.filter("the seal")
        page.wait.until(lambda d: page.row_indexes() == [110])
        page.find("#filter").send_keys(page.Keys.ENTER)
        page.wait_text("#editor-title", "Text 110")
        self.assertEqual("Where is the\nseal of the king?", page.editor_value())

        page.type_text("Where is the{centre}\nseal of the Queen? \u00c4rger")
        page.apply()
        page.wait_pending(1)
        page.wait_text("#pending", "110 changed")
        self.assertIn("+ seal of the Queen? \u00c4rger", page.find("#pending").text)
        # The preview centres the line the centred break ends.
        page.wait.until(lambda d: "centred" in page.find("#preview .line").get_attribute("class"))

        page.add(500)
        page.type_text("A new text\nof two lines", replace=False)
        page.apply()
        page.wait_pending(2)

        page.open_text(105)
        page.click("#delete-button")
        page.wait_pending(3)
        page.wait.until(lambda d: "edit-remove" in page.find('.row[data-index="105"]').get_attribute("class"))

        # The page as a reader sees it, for the README.
        page.open_text(111)
        page.filter("")
        page.wait.until(lambda d: len(page.row_indexes()) == 32)
        screenshot = os.environ.get("SCREENSHOT")
        if screenshot:
            page.driver.save_screenshot(screenshot)

        page.save()
        page.wait_text("#status", "Saved 3 edits")
        page.wait_pending(0)

        edited = {110: b"Where is the\xfdseal of the Queen? \x8erger\xfe"}
        expected = [(i, edited.get(i, t)) for i, t in texts_of(30) if i != 105]
        # A new text goes two places from the end, as the rebuild puts it.
        expected.insert(len(expected) - 2, (500, b"A new text\xfcof two lines\xfe"))
        self.assertEqual(expected, serve_support.parse_rsc(self.workspace.rsc()))
        self.assertEqual(serve_support.make_rsc(expected), self.workspace.rsc())
        # What quillon extracts is what the editor showed.
        self.assertEqual(b"Where is the\r\nseal of the Queen? \x8erger", self.extract(110))
        self.assertEqual(b"A new text\r\nof two lines", self.extract(500))
        self.assertIsNone(self.extract(105))
        with open(self.workspace.path(serve_support.BACKUP_PATH), "rb") as backup:
            self.assertEqual(serve_support.make_rsc(texts_of(30)), backup.read())

    def test_a_quillon_run_between_load_and_save_is_kept(self):
        page = self.start()
        page.open_text(111)
        page.type_text("mine")
        page.apply()
        page.open_text(113)
        page.type_text("mine too")
        page.apply()
        page.wait_pending(2)

        with open(self.workspace.path("theirs.txt"), "wb") as out:
            out.write(b"theirs\r\n")
        ran = self.quillon("111", "theirs.txt", "/s", "/y")
        self.assertEqual(1, ran.returncode, ran.stdout)
        theirs = self.workspace.rsc()

        page.save()
        page.wait_text("#status", "changed on disk")
        self.assertEqual(theirs, self.workspace.rsc())
        page.click("#conflict-reload")
        page.wait_text("#status", "keep or revert each")
        # The edit of the text quillon changed waits for a decision; the
        # other is applied as it was.
        page.wait_text("#pending", "the file's text changed since")
        self.assertEqual(2, page.pending_count())
        page.save()
        page.wait_text("#status", "Nothing saved")
        self.assertEqual(theirs, self.workspace.rsc())

        # The stale edit beside the text it was made on and the other
        # program's.
        page.open_text(111)
        page.wait.until(lambda d: page.find("#stale-compare").is_displayed())
        self.assertEqual(["Chapter One{centre}\nThe gate", "theirs", "mine"],
                         [page.find(css).text for css in
                          ["#stale-original", "#stale-theirs", "#stale-mine"]])
        page.click('#pending .edit[data-index="111"] .keep')
        page.wait.until(lambda d: "changed since" not in page.find("#pending").text)
        page.save()
        page.wait_text("#status", "Saved 2 edits")
        self.assertEqual(b"mine", self.extract(111))
        self.assertEqual(b"mine too", self.extract(113))
        with open(self.workspace.path(serve_support.BACKUP_PATH), "rb") as backup:
            self.assertEqual(theirs, backup.read())

    def test_errors_are_shown_at_the_text_and_nothing_is_saved(self):
        # 1,996 texts and the end marker: one addition fits, a second not.
        entries = [(i, b"t\xfe") for i in range(1996)] + [(30000, b"")]
        self.workspace.write_rsc(serve_support.make_rsc(entries))
        original = self.workspace.rsc()
        page = self.start()
        page.open_text(10)
        cases = [
            ("ok\nthen {bogus} here", "Line 2, column 6: unknown token {bogus}"),
            ("price: 5\u20ac", "Line 1, column 9: U+20AC EURO SIGN: the game's character set has no such letter"),
        ]
        for text, message in cases:
            page.type_text(text)
            page.apply()
            page.wait_text("#editor-error", message)
            # Marked where it stands, as the server's reading of the draft says.
            page.wait.until(lambda d: d.find_elements(page.By.CSS_SELECTOR, "#marks .fault"))
        page.set_text_by_script("x" * 65535)
        page.apply()
        page.wait_text("#editor-error", "65,535")
        self.assertEqual(0, page.pending_count())
        page.set_text_by_script("t")
        page.apply()

        page.add(5000)
        page.type_text("fits", replace=False)
        page.apply()
        page.wait_pending(1)
        page.add(5001)
        page.type_text("one too many", replace=False)
        page.apply()
        page.wait_text("#editor-error", "1998")
        self.assertEqual(1, page.pending_count())
        self.assertEqual(original, self.workspace.rsc())

    def test_the_keys_find_step_through_the_matches_and_save(self):
        page = self.start()
        page.key(page.Keys.CONTROL, "f")
        self.assertEqual("filter", page.driver.switch_to.active_element.get_attribute("id"))
        page.filter("the road goes")
        page.wait.until(lambda d: len(page.row_indexes()) == 27)
        page.find("#filter").send_keys(page.Keys.ENTER)
        page.wait_text("#editor-title", "Text 100")
        page.key(page.Keys.F3)
        page.wait_text("#editor-title", "Text 101")
        page.key(page.Keys.SHIFT, page.Keys.F3)
        page.wait_text("#editor-title", "Text 100")
        page.key(page.Keys.ESCAPE)  # back to the list
        self.assertEqual("list", page.driver.switch_to.active_element.get_attribute("id"))
        page.key(page.Keys.ARROW_DOWN)
        page.wait_text("#editor-title", "Text 101")
        page.type_text("by keys")
        page.key(page.Keys.CONTROL, page.Keys.ENTER)
        page.wait_pending(1)
        page.key(page.Keys.CONTROL, "s")
        page.wait_text("#status", "Saved 1 edit")
        self.assertEqual(b"by keys", self.extract(101))

        # Ctrl+H: Replace all, in the texts the list shows, as pending edits.
        page.filter("the road goes")
        page.wait.until(lambda d: len(page.row_indexes()) == 26)
        page.key(page.Keys.CONTROL, "h")
        self.assertEqual("replace-with", page.driver.switch_to.active_element.get_attribute("id"))
        page.find("#replace-with").send_keys("the way goes")
        page.click("#replace-all")
        page.wait_text("#status", "Replaced 26 occurrences in 26 texts")
        page.wait_pending(26)
        self.assertIn("+ Note 102: the way goes on.", page.find("#pending").text)
        page.save()
        page.wait_text("#status", "Saved 26 edits")
        self.assertEqual(b"Note 102: the way goes on.", self.extract(102))

        # Replace: the open text's matches one at a time, by Enter or the
        # button, as Find matches them (case aside), then the next text; the
        # text's replacements are one pending edit.
        page.filter("O")
        page.wait.until(lambda d: 100 in page.row_indexes())
        page.find("#filter").send_keys(page.Keys.ENTER)
        page.wait_text("#editor-title", "Text 100")
        page.key(page.Keys.CONTROL, "h")
        replace_with = page.find("#replace-with")
        replace_with.clear()
        replace_with.send_keys("0", page.Keys.ENTER)
        page.wait.until(lambda d: page.editor_value() == "N0te 100: the way goes on.")
        page.wait_text("#status", "Replace again for the next match in text 100")
        page.find("#replace-with").send_keys(page.Keys.ENTER)
        page.wait.until(lambda d: page.editor_value() == "N0te 100: the way g0es on.")
        page.click("#replace-one")
        page.wait_text("#editor-title", "Text 102")
        page.wait_text("#status", "No further match in text 100; the next text is open")
        page.wait_pending(1)
        self.assertIn("+ N0te 100: the way g0es 0n.", page.find("#pending").text)

    def test_the_layout_at_a_desktop_size_and_on_a_narrow_window(self):
        page = self.start()
        page.open_text(110)
        panes = ["#list-pane", "#editor-pane", "#side-pane"]

        def boxes():
            return [page.find(css).rect for css in panes]

        def no_sideways_scroll():
            return page.driver.execute_script(
                "return document.documentElement.scrollWidth <= window.innerWidth")

        wide = boxes()
        self.assertTrue(wide[0]["x"] < wide[1]["x"] < wide[2]["x"], wide)
        self.assertTrue(all(b["y"] == wide[0]["y"] for b in wide), wide)
        self.assertTrue(no_sideways_scroll())
        self.assertTrue(page.find("#editor").is_displayed())

        set_viewport(page.driver, 420, 900)
        page.wait.until(lambda d: boxes()[1]["y"] > boxes()[0]["y"])
        narrow = boxes()
        self.assertTrue(narrow[0]["y"] < narrow[1]["y"] < narrow[2]["y"], narrow)
        self.assertTrue(no_sideways_scroll())
        self.assertTrue(all(b["width"] <= 420 for b in narrow), narrow)


class Pane(BrowserCase):
    """The editor's pane as it is typed in: faults live, in view, the
    preview as the tool decodes, undo over inserted codes."""

    def visible_line_range(self, page):
        return page.driver.execute_script(
            "const e = document.getElementById('editor');"
            "const h = parseFloat(getComputedStyle(e).lineHeight);"
            "return [e.scrollTop / h + 1, (e.scrollTop + e.clientHeight) / h];")

    def faults_listed(self, page):
        return [b.text for b in page.driver.find_elements(
            page.By.CSS_SELECTOR, "#fault-list .fault-place")]

    def test_faults_show_live_and_in_view_and_the_preview_decodes_as_the_tool(self):
        page = self.start()
        page.open_text(101)
        # Every fault as it is typed, with no Apply: an unknown token is
        # marked as one, a known code as a code.
        page.type_text("ok {bogus} and {tab} then {what")
        page.wait.until(lambda d: len(self.faults_listed(page)) == 2)
        self.assertEqual(["Line 1, column 4: unknown token {bogus}",
                          'Line 1, column 27: "{" begins no token; write {{ for a brace'],
                         self.faults_listed(page))
        self.assertEqual(["{bogus}"], [e.text for e in page.driver.find_elements(
            page.By.CSS_SELECTOR, "#marks .unknown")])
        self.assertEqual(["{tab}"], [e.text for e in page.driver.find_elements(
            page.By.CSS_SELECTOR, "#marks .code")])
        self.assertEqual(0, page.pending_count())

        # A fault far down a long text is brought into view when chosen.
        lines = ["line %d" % n for n in range(1, 1301)]
        lines[1199] = "line 1200 has {oops} in it"
        page.set_text_by_script("\n".join(lines))
        page.wait.until(lambda d: self.faults_listed(page) ==
                        ["Line 1200, column 15: unknown token {oops}"])
        self.assertEqual(1300, len(page.find("#gutter").get_attribute("textContent").split()))
        page.click("#fault-list .fault-place")
        first, last = self.visible_line_range(page)
        self.assertTrue(first <= 1200 <= last, (first, last))
        page.wait_text("#caret-place", "Line 1200, column 15")
        # The preview scrolled with the editor to the same lines.
        self.assertTrue(page.driver.execute_script(
            "const p = document.getElementById('preview');"
            "const l = p.querySelectorAll('.line')[1199];"
            "return l.offsetTop >= p.scrollTop && l.offsetTop < p.scrollTop + p.clientHeight;"))
        # Ctrl+G goes to a line.
        page.key(page.Keys.CONTROL, "g")
        page.find("#goto-line").send_keys("40", page.Keys.ENTER)
        page.wait_text("#caret-place", "Line 40, column 1")
        first, last = self.visible_line_range(page)
        self.assertTrue(first <= 40 <= last, (first, last))

        # The preview shows what the tool shows: nothing after a NUL, a TAB
        # as the five spaces the import writes, and the badge of a line past
        # the marker in view.
        page.set_text_by_script("a{tab}b\n" + "x" * 90 + "\nseen{nul}gone\nafter")
        page.wait.until(lambda d: len(d.find_elements(page.By.CSS_SELECTOR, "#preview .line")) == 3)
        texts = [e.get_attribute("textContent") for e in page.driver.find_elements(
            page.By.CSS_SELECTOR, "#preview .line .text")]
        self.assertEqual(["a     b", "x" * 90, "seen"], texts)
        badge = page.find("#preview .line.over .over-by")
        self.assertEqual("+50", badge.text)
        self.assertTrue(page.driver.execute_script(
            "const b = arguments[0].getBoundingClientRect();"
            "const p = document.getElementById('preview').getBoundingClientRect();"
            "return b.left >= p.left && b.right <= p.right;", badge))

        # Undo takes back a code from the menu and the typing before it.
        from selenium.webdriver.support.ui import Select
        page.type_text("abc")
        Select(page.find("#insert-code")).select_by_value("{variant}")
        self.assertEqual("abc{variant}", page.editor_value())
        page.key(page.Keys.CONTROL, "z")
        self.assertEqual("abc", page.editor_value())
        page.key(page.Keys.CONTROL, "z")
        self.assertNotEqual("abc", page.editor_value())
        page.key(page.Keys.CONTROL, page.Keys.SHIFT, "z")
        page.key(page.Keys.CONTROL, page.Keys.SHIFT, "z")
        self.assertEqual("abc{variant}", page.editor_value())


class Manners(BrowserCase):
    """The list, find, removal, the Add dialog and the title behave as
    people expect of an editor."""

    def active_id(self, page):
        return page.driver.switch_to.active_element.get_attribute("id")

    def test_the_list_find_removal_and_the_add_dialog(self):
        page = self.start()
        # A text that begins with a line break is listed by its first words.
        self.assertEqual("Note 114: the road goes on.",
                         page.find('.row[data-index="114"] .start').text)
        # Find ignores case unless asked, and marks the match in the row.
        page.filter("THE SEAL")
        page.wait.until(lambda d: page.row_indexes() == [110])
        self.assertEqual("the", page.find('.row[data-index="110"] mark').text)
        page.click("#filter-case")
        page.wait.until(lambda d: page.row_indexes() == [])
        page.click("#filter-case")
        page.wait.until(lambda d: page.row_indexes() == [110])
        # Esc clears the filter with the box.
        page.find("#filter").click()
        page.key(page.Keys.ESCAPE)
        page.wait.until(lambda d: len(page.row_indexes()) == 31)
        self.assertEqual("", page.find("#filter").get_attribute("value"))
        self.assertEqual("list", self.active_id(page))

        # The list says which row is chosen.
        page.open_text(103)
        row = page.find('.row[data-index="103"]')
        self.assertEqual("true", row.get_attribute("aria-selected"))
        self.assertEqual(row.get_attribute("id"),
                         page.find("#list").get_attribute("aria-activedescendant"))
        page.filter("")
        page.wait.until(lambda d: len(page.row_indexes()) == 31)
        self.assertEqual(["103"], [r.get_attribute("data-index") for r in page.driver.find_elements(
            page.By.CSS_SELECTOR, '#list .row[aria-selected="true"]')])

        # A removed text can be read, not edited, until it is reverted.
        page.open_text(105)
        page.click("#delete-button")
        page.wait_pending(1)
        page.wait.until(lambda d: page.find("#editor").get_attribute("readonly") is not None)
        self.assertFalse(page.find("#apply-button").is_enabled())
        self.assertEqual("Note 105: the road goes on.", page.editor_value())
        self.assertTrue(page.driver.title.startswith("(1) "), page.driver.title)
        # Closing the page asks first while an edit is pending, and only then.
        closing_asks = ("const e = new Event('beforeunload', {cancelable: true});"
                        "window.dispatchEvent(e); return e.defaultPrevented;")
        self.assertTrue(page.driver.execute_script(closing_asks))
        page.click("#revert-button")
        page.wait_pending(0)
        page.wait.until(lambda d: page.find("#editor").get_attribute("readonly") is None)
        self.assertEqual("rsctool editor", page.driver.title)
        self.assertFalse(page.driver.execute_script(closing_asks))

        # The Add dialog: modal, the end marker named as such, and the
        # header's count the list's.
        page.key(page.Keys.ALT, "n")
        page.wait.until(lambda d: page.find("#add-dialog").is_displayed())
        page.find("#add-index").send_keys("30000", page.Keys.ENTER)
        page.wait_text("#add-error", "Text index 30000 is the end marker's; choose another.")
        inside = {"add-index", "add-cancel", "add-ok"}
        for _ in range(4):
            page.key(page.Keys.TAB)
            self.assertIn(self.active_id(page), inside)
        page.key(page.Keys.SHIFT, page.Keys.TAB)
        self.assertIn(self.active_id(page), inside)
        page.key(page.Keys.ESCAPE)
        self.assertFalse(page.find("#add-dialog").is_displayed())
        page.add(500)
        page.type_text("new", replace=False)
        page.apply()
        page.wait_pending(1)
        page.wait_text("#file-info", "32 entries")
        page.filter("")
        page.wait.until(lambda d: len(page.row_indexes()) == 32)
        # None left pending, so that the server stops at once.
        page.click("#revert-button")
        page.wait_pending(0)

    def serious_violations(self, page, axe):
        """axe-core's violations of serious or critical impact on the page as
        it is, each as RULE: the elements' selectors."""
        if not page.driver.execute_script("return typeof axe !== 'undefined'"):
            page.driver.execute_script(axe)
        return page.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            axe.run(document, { resultTypes: ["violations"] }).then((result) => done(
              result.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
                .map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "))));""")

    def test_no_serious_accessibility_fault_in_any_view(self):
        axe = axe_source()
        if axe is None:
            # Said on standard output, where the test log keeps it, so that
            # CI fails on the skip as on any other tool's.
            reason = "missing tool: axe-core (npm install -g axe-core, or AXE_CORE)"
            print("skipped: " + reason, flush=True)
            self.skipTest(reason)
        page = self.start()
        self.assertEqual([], self.serious_violations(page, axe), "the first view")
        page.open_text(110)
        self.assertEqual([], self.serious_violations(page, axe), "an open text")
        page.key(page.Keys.CONTROL, "h")
        page.wait.until(lambda d: page.find("#replace-bar").is_displayed())
        self.assertEqual([], self.serious_violations(page, axe), "the Replace bar")
        page.type_text("a {bogus} here")
        page.wait.until(lambda d: page.find("#fault-list").is_displayed())
        self.assertEqual([], self.serious_violations(page, axe), "a fault")
        page.key(page.Keys.ALT, "n")
        page.wait.until(lambda d: page.find("#add-dialog").is_displayed())
        self.assertEqual([], self.serious_violations(page, axe), "the Add dialog")

    def test_a_phone_brings_the_editor_into_view_with_large_targets(self):
        page = self.start()
        page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        page.wait.until(lambda d: page.find("#editor-pane").rect["y"] > page.find("#list-pane").rect["y"])
        page.click('.row[data-index="104"]')
        page.wait_text("#editor-title", "Text 104")
        page.wait.until(lambda d: d.execute_script(
            "const r = document.getElementById('editor-pane').getBoundingClientRect();"
            "return r.top >= -1 && r.top < window.innerHeight / 2;"))
        small = page.driver.execute_script("""
            const out = [];
            for (const e of document.querySelectorAll('input, textarea, select')) {
              if (e.offsetParent === null) continue;
              if (parseFloat(getComputedStyle(e).fontSize) < 16) out.push('font ' + e.id);
            }
            for (const e of document.querySelectorAll('button, select, input, .row')) {
              if (e.offsetParent === null) continue;
              const r = e.getBoundingClientRect();
              if (r.height < 24 || r.width < 24) out.push('size ' + (e.id || e.className));
            }
            return out;""")
        self.assertEqual([], small)
        screenshot = os.environ.get("SCREENSHOT")
        if screenshot:
            page.driver.save_screenshot(os.path.splitext(screenshot)[0] + "-phone.png")


class RecordingListener:
    """Another HTTP server on loopback that keeps every request's headers."""

    def __init__(self):
        import http.server
        seen = self.seen = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(str(self.headers))
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(b"<p>another server</p>")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Pages(BrowserCase):
    def session_of(self, page):
        return page.driver.execute_script(
            "return sessionStorage.getItem('rsctool-session');")

    def open_new_page(self, page):
        """A second page from the first one's New page button."""
        handles = set(page.driver.window_handles)
        page.click("#new-page-button")
        page.wait.until(lambda d: len(d.window_handles) > len(handles))
        new = (set(page.driver.window_handles) - handles).pop()
        page.driver.switch_to.window(new)
        return EDITOR_PAGE(page.driver, self.server, address=False), new

    def test_two_pages_keep_their_own_edits_and_a_stale_save_is_refused(self):
        first = self.start()
        first_handle = first.driver.current_window_handle
        first.open_text(110)
        first.type_text("from the first page")
        first.apply()
        first.wait_pending(1)
        second, _ = self.open_new_page(first)
        self.assertNotEqual(self.session_of(second), None)
        # The second page has none of the first one's edits.
        self.assertEqual(0, second.pending_count())
        second.open_text(110)
        self.assertEqual("Where is the\nseal of the king?", second.editor_value())
        second.type_text("from the second page")
        second.apply()
        second.wait_pending(1)
        second.save()
        second.wait_text("#status", "Saved 1 edit")
        self.assertEqual(b"from the second page", self.extract(110))
        theirs = self.workspace.rsc()

        first.driver.switch_to.window(first_handle)
        # Told of the change on disk without a Save, within about 2 s.
        WebDriverWait = __import__("selenium.webdriver.support.ui",
                                   fromlist=["WebDriverWait"]).WebDriverWait
        WebDriverWait(first.driver, 3).until(
            lambda d: first.find("#disk-note").is_displayed())
        first.save()
        first.wait_text("#status", "changed on disk")
        first.wait_text("#status", "text 110")
        self.assertEqual(theirs, self.workspace.rsc())

    def test_a_stopping_server_hands_the_page_its_edits(self):
        page = self.start()
        downloads = self.workspace.path("downloads")
        os.mkdir(downloads)
        page.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": downloads})
        page.open_text(111)
        page.type_text("mine for later")
        page.apply()
        page.wait_pending(1)
        self.server.process.send_signal(serve_support.signal.SIGINT)
        page.wait_text("#stop-note", "rsctool po import pending-edits.po")
        saved = os.path.join(downloads, "pending-edits.po")
        page.wait.until(lambda d: os.path.exists(saved))
        self.assertEqual(0, self.server.process.wait(timeout=serve_support.STOP_SECONDS))
        with open(saved, encoding="utf-8") as po:
            text = po.read()
        self.assertIn('msgctxt "111"', text)
        self.assertIn('msgstr "mine for later"', text)

    def test_no_other_server_and_no_history_entry_gets_a_credential(self):
        listener = RecordingListener()
        try:
            page = self.start()
            page.open_text(111)
            page.type_text("mine")
            page.apply()
            page.wait_pending(1)
            secret = self.session_of(page)
            self.assertTrue(secret)
            # A second page's start address too goes through the history.
            self.open_new_page(page)
            page.driver.switch_to.new_window("tab")
            page.driver.get("http://127.0.0.1:%d/another" % listener.port)
            page.wait.until(lambda d: listener.seen)
            page.driver.get("http://localhost:%d/another" % listener.port)
            page.wait.until(lambda d: len(listener.seen) >= 2)
        finally:
            listener.close()
        for headers in listener.seen:
            self.assertNotIn(secret, headers)
            self.assertNotIn("cookie:", headers.lower())
        self.quit_browser()
        history = os.path.join(self.workspace.path("profile"), "Default", "History")
        import sqlite3
        with sqlite3.connect("file:%s?mode=ro" % history, uri=True) as db:
            urls = [row[0] for row in db.execute("SELECT url FROM urls")]
        ours = [url for url in urls if url.startswith(self.server.origin)]
        self.assertTrue(any("start=" in url for url in ours), urls)
        for url in ours:
            self.assertNotIn(secret, url)
            if "start=" in url:
                code = url.split("start=")[1].split("&")[0]
                self.assertEqual(403, self.server.start_page(code)[0], url)


if __name__ == "__main__":
    reason = missing_tools()
    if reason is not None:
        print("skipped: " + reason)
        sys.exit(SKIP)
    unittest.main()
