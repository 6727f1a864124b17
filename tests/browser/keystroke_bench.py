"""What a keystroke costs in the editor on a long text, in headless Chromium:
a text of about 63 KB is opened, keys are typed into it one by one, and for
each the page's own clock (the Performance API) measures from the key's
arrival to the layout that shows it. Prints the median and the
largest, in milliseconds; asserts nothing (timings are the machine's).

    RSCTOOL_PROGRAM=build/rsctool QUILLON_PROGRAM=build/quillon \\
        python3 tests/browser/keystroke_bench.py [KEYS]
"""

import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editor_test  # noqa: E402
import serve_support  # noqa: E402

LONG_TEXT_INDEX = 7
# Lines of 63 characters and a line break: 1,000 of them make 63 KB.
LONG_TEXT = b"\xfc".join(b"line %04d of a long text, with some words in it and more, too." % n
                         for n in range(1000)) + b"\xfe"

# Installed once the text is open: each key's time from its keydown to the
# layout that shows it, forced once the page's own handlers of its input
# have run (this one is the last, on the window), kept in window.keyTimes.
# The wait for the next frame is not counted: it is the display's, not the
# page's.
MEASURE = """
window.keyTimes = [];
const editor = document.getElementById('editor');
let start = 0;
editor.addEventListener('keydown', () => { start = performance.now(); }, true);
window.addEventListener('input', () => {
  void editor.scrollHeight;
  window.keyTimes.push(performance.now() - start);
});
"""


def measure(page, keys):
    """Types keys one at a time into the open text; their times in ms."""
    page.driver.execute_script(MEASURE)
    editor = page.find("#editor")
    editor.click()
    page.driver.execute_script(
        "const e = document.getElementById('editor');"
        "e.setSelectionRange(e.value.length / 2, e.value.length / 2);")
    for n in range(keys):
        editor.send_keys("abcdefghij"[n % 10])
    page.wait.until(lambda d: d.execute_script("return window.keyTimes.length") >= keys)
    return page.driver.execute_script("return window.keyTimes")


def main():
    keys = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    reason = editor_test.missing_tools()
    if reason is not None:
        print("skipped: " + reason)
        return editor_test.SKIP
    workspace = serve_support.Workspace(serve_support.make_rsc(
        [(1, b"short\xfe"), (LONG_TEXT_INDEX, LONG_TEXT), (9, b"")]))
    server = serve_support.Server(workspace)
    driver = None
    try:
        driver = editor_test.start_browser(workspace.path("profile"))
        page = editor_test.EDITOR_PAGE(driver, server)
        page.open_text(LONG_TEXT_INDEX)
        times = measure(page, keys)
        print("keystroke in a %d-byte text: median %.1f ms, largest %.1f ms (%d keys)" % (
            len(LONG_TEXT), statistics.median(times), max(times), len(times)))
    finally:
        if driver is not None:
            driver.quit()
        server.stop()
        workspace.remove()
    return 0


if __name__ == "__main__":
    sys.exit(main())
