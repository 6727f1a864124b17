// The editor's page. Every change goes to the server at once (as a pending
// edit); only Save writes the file. Texts are shown in the lossless form:
// plain characters, a line end for each line break, and codes in braces.
"use strict";

const $ = (id) => document.getElementById(id);

const ui = {
  rows: [],          // the list as the server gives it
  shown: [],         // the rows the filter lets through, in the list's order
  matches: null,     // phrase matches by row key, or null for no phrase
  open: null,        // {text_index, position, adding, editable, file_text}
  dirty: false,      // the editor holds text not yet applied
  fault: null,       // {line, column} of the last refused text
  pending: [],
  state: null,
  findSeq: 0,
  stopTold: false,   // the page has heard that the server stops
  replaceFrom: null, // {key, at}: where the next single Replace of a text goes on
};

const rowKey = (row) => row.position >= 0 ? "p" + row.position : "n" + row.text_index;

// ---- Talking to the server ------------------------------------------------

// The page's session: traded once for the start code of the address it was
// opened with, kept for this tab alone (a reload of the tab keeps it), and
// sent in a header of every API call, never in a cookie.
const sessionKey = "rsctool-session";
let session = sessionStorage.getItem(sessionKey);
// How often the page asks whether the file changed on disk.
const pollMs = 1000;

async function api(method, path, body, signal) {
  const options = { method, credentials: "omit", headers: {}, signal };
  if (session) options.headers["X-Rsctool-Session"] = session;
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (error) {
    if (error.name === "AbortError") return { status: 0, data: { error: "cancelled" } };
    return { status: 0, data: { error: "the server does not answer (is rsctool serve still running?)" } };
  }
  let data = {};
  try {
    data = await response.json();
  } catch (error) {
    data = { error: "the server sent no JSON" };
  }
  return { status: response.status, data };
}

function say(text, kind, action) {
  const status = $("status");
  status.textContent = text;
  status.className = kind || "";
  if (action) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = action.label;
    button.id = action.id;
    button.addEventListener("click", action.run);
    status.appendChild(button);
  }
}

// The start address leaves the address bar at once: its code is good for one
// start only, so the history keeps nothing that opens a session.
async function startSession() {
  const code = new URLSearchParams(location.search).get("start");
  if (code !== null) history.replaceState(null, "", "/");
  if (code) {
    const { status, data } = await api("POST", "/api/start", { start: code });
    if (status === 200) {
      session = data.session;
      sessionStorage.setItem(sessionKey, session);
      return true;
    }
    if (!session) {
      say(data.error || "the server refused to start a page", "error");
      return false;
    }
  }
  if (!session) {
    say("This page has no session: open the address that rsctool serve printed, " +
      "or press New page in a page that is open.", "error");
    return false;
  }
  return true;
}

async function newPage() {
  const { status, data } = await api("POST", "/api/new-page", {});
  if (status !== 200) {
    say(data.error || "no new page could be started", "error");
    return;
  }
  const opened = window.open(data.address, "_blank");
  if (opened) {
    opened.opener = null;
  } else {
    say("Open this address for another page (it works once): " + data.address, "done");
  }
}

// Tells of a change on disk, another program's or another page's Save, until
// the page reads the file again.
async function pollState() {
  const { status, data } = await api("GET", "/api/state");
  if (status !== 200) return;
  $("disk-note").hidden = !data.changed_on_disk;
  if (data.stopping && !ui.stopTold) {
    ui.stopTold = true;
    await takeEditsOnStop(data.pending);
  }
}

// The server is stopping: the page's pending edits leave with it as a PO
// file that `rsctool po import` applies later, only where the file still
// holds the text each edit was made on.
async function takeEditsOnStop(pending) {
  const note = $("stop-note");
  note.hidden = false;
  if (pending === 0) {
    note.textContent = "The server is stopping; this page had no pending edits.";
    return;
  }
  let response;
  try {
    response = await fetch("/api/pending.po", { credentials: "omit", headers: { "X-Rsctool-Session": session } });
  } catch (error) {
    note.textContent = "The server stopped before this page could take its " + pending + " pending edits.";
    return;
  }
  const skipped = Number(response.headers.get("X-Rsctool-Skipped") || 0);
  const link = document.createElement("a");
  link.href = URL.createObjectURL(await response.blob());
  link.download = "pending-edits.po";
  link.textContent = "pending-edits.po";
  note.textContent = "The server is stopping. This page's pending edits were downloaded as ";
  note.appendChild(link);
  note.append(": run \"rsctool po import pending-edits.po\" to apply them later." +
    (skipped ? " " + skipped + " additions or removals have no place there: make them again." : ""));
  link.click();
}

// ---- The list ---------------------------------------------------------------

function rowLabel(row) {
  if (row.end_marker) return "end marker";
  if (!row.first) return "(second entry) " + row.start;
  return row.start;
}

function renderList() {
  const list = $("list");
  const fragment = document.createDocumentFragment();
  for (const row of ui.shown) {
    const div = document.createElement("div");
    div.className = "row";
    div.setAttribute("role", "option");
    div.dataset.key = rowKey(row);
    div.dataset.index = row.text_index;
    div.dataset.position = row.position;
    if (row.end_marker) div.classList.add("end-marker");
    if (!row.first) div.classList.add("second");
    if (row.edit) div.classList.add("edit-" + row.edit);
    if (row.stale) div.classList.add("stale");
    div.id = "row-" + rowKey(row);
    const selected = Boolean(ui.open && rowKey(row) === ui.open.key);
    div.setAttribute("aria-selected", selected ? "true" : "false");
    if (selected) div.classList.add("selected");
    const index = document.createElement("span");
    index.className = "index";
    index.textContent = row.text_index;
    const size = document.createElement("span");
    size.className = "size";
    size.textContent = row.end_marker ? "" : row.size;
    const start = document.createElement("span");
    start.className = "start";
    showRowStart(start, row);
    div.append(index, size, start);
    div.addEventListener("click", () => openRow(row));
    fragment.appendChild(div);
  }
  list.textContent = "";
  list.appendChild(fragment);
  const selected = list.querySelector(".row.selected");
  if (selected) {
    list.setAttribute("aria-activedescendant", selected.id);
    selected.scrollIntoView({ block: "nearest" });
  } else {
    list.removeAttribute("aria-activedescendant");
  }
}

// A row's start, or where a phrase was found the match marked in its line.
function showRowStart(start, row) {
  const match = ui.matches && ui.matches.get(rowKey(row));
  if (!match || match.match === undefined) {
    start.textContent = rowLabel(row);
    return;
  }
  const mark = document.createElement("mark");
  mark.textContent = match.match;
  start.append(match.before, mark, match.after);
}

function filterValue() {
  return $("filter").value.trim();
}

// The phrase Find holds, for find and replace alike; null for a text index
// or nothing, which name no phrase.
function findPhrase() {
  let text = filterValue();
  if (/^-?\d+$/.test(text) || text === "") return null;
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) text = text.slice(1, -1);
  return text;
}

function applyFilter() {
  const text = filterValue();
  let rows = ui.rows.slice();
  if ($("order").value === "index") {
    rows.sort((a, b) => a.text_index - b.text_index || a.position - b.position);
  }
  const info = $("filter-info");
  info.className = "";
  if (/^-?\d+$/.test(text)) {
    rows = rows.filter((row) => String(row.text_index).startsWith(text));
    info.textContent = rows.length + " of " + ui.rows.length + " with a text index from " + text;
  } else if (text !== "" && ui.matches) {
    rows = rows.filter((row) => ui.matches.has(rowKey(row)));
    info.textContent = (rows.length === 1 ? "1 text holds it" : rows.length + " texts hold it") +
      (ui.matchesCut ? " (the first ones only)" : "");
  } else if (text === "") {
    info.textContent = ui.rows.length + " entries";
  }
  showFileInfo();
  ui.shown = rows;
  renderList();
}

let findTimer = null;
function onFilterInput() {
  clearTimeout(findTimer);
  findTimer = setTimeout(runFind, 150);
}

async function runFind() {
  const text = findPhrase();
  if (text === null) {
    ui.matches = null;
    applyFilter();
    return;
  }
  const seq = ++ui.findSeq;
  const query = "q=" + encodeURIComponent(text) + "&icase=" + ($("filter-case").checked ? 0 : 1) +
    "&regex=" + ($("filter-regex").checked ? 1 : 0);
  const { status, data } = await api("GET", "/api/find?" + query);
  if (seq !== ui.findSeq) return;  // an answer to an older phrase
  if (status !== 200) {
    ui.matches = new Set();
    ui.shown = [];
    renderList();
    $("filter-info").textContent = data.error || "the search failed";
    $("filter-info").className = "error";
    return;
  }
  ui.matches = new Map(data.matches.map((m) => [m.position >= 0 ? "p" + m.position : "n" + m.text_index, m]));
  ui.matchesCut = data.cut;
  applyFilter();
}

// The next (or previous) row of the filtered list after the open one.
function stepMatch(direction) {
  if (ui.shown.length === 0) return;
  let at = ui.open ? ui.shown.findIndex((row) => rowKey(row) === ui.open.key) : -1;
  if (at < 0) at = direction > 0 ? -1 : 0;
  const next = (at + direction + ui.shown.length) % ui.shown.length;
  return openRow(ui.shown[next]);
}

async function loadRows() {
  const { status, data } = await api("GET", "/api/texts");
  if (status !== 200) {
    say(data.error || "the list could not be read", "error");
    return;
  }
  ui.rows = data.rows;
  ui.generation = data.generation;
  if (ui.matches && filterValue() !== "") {
    await runFind();
  } else {
    applyFilter();
  }
}

async function loadState() {
  const { status, data } = await api("GET", "/api/state");
  if (status !== 200) {
    say(data.error || "the server refused", "error");
    return;
  }
  ui.state = data;
  $("file-name").textContent = data.file;
  showFileInfo();
  $("pending-count").textContent = data.pending ? "(" + data.pending + ")" : "";
  $("save-button").disabled = data.pending === 0;
  document.title = (data.pending ? "(" + data.pending + ") " : "") + "rsctool editor";
}

// The header counts what the list shows: the file's entries and the
// additions not yet saved.
function showFileInfo() {
  if (!ui.state) return;
  const additions = ui.rows.filter((row) => row.position < 0).length;
  $("file-info").textContent = (ui.state.entries + additions) + " entries" +
    (additions ? " (" + additions + " not saved)" : "") + ", " + ui.state.size.toLocaleString("en") + " bytes";
}

// ---- Pending edits ------------------------------------------------------------

const kindNames = { replace: "changed", add: "added", remove: "removed" };
const diffContext = 2;

function renderDiff(diff) {
  const pre = document.createElement("pre");
  pre.className = "diff";
  const changed = diff.map(([op]) => op !== " ");
  diff.forEach(([op, text], i) => {
    const near = changed.slice(Math.max(0, i - diffContext), i + diffContext + 1).some(Boolean);
    if (!near) {
      if (pre.lastChild && pre.lastChild.className === "skip") return;
      const skip = document.createElement("span");
      skip.className = "skip";
      skip.textContent = "…";
      pre.appendChild(skip);
      return;
    }
    const span = document.createElement("span");
    span.className = op === "-" ? "del" : op === "+" ? "ins" : "same";
    span.textContent = op + " " + text;
    pre.appendChild(span);
  });
  return pre;
}

async function loadPending() {
  const { status, data } = await api("GET", "/api/pending");
  if (status !== 200) return;
  ui.pending = data.edits;
  const box = $("pending");
  box.textContent = "";
  for (const edit of data.edits) {
    const div = document.createElement("div");
    div.className = "edit";
    div.dataset.index = edit.text_index;
    const head = document.createElement("div");
    head.className = "edit-head";
    const what = document.createElement("span");
    what.className = "what";
    what.textContent = edit.text_index + " " + kindNames[edit.kind];
    head.appendChild(what);
    if (edit.stale) {
      const note = document.createElement("span");
      note.className = "stale-note";
      note.textContent = "the file's text changed since";
      head.appendChild(note);
    }
    const button = (label, run, cls) => {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = label;
      b.className = cls;
      b.addEventListener("click", run);
      head.appendChild(b);
    };
    button("Open", () => openIndex(edit.text_index), "open");
    if (edit.stale) button("Keep mine", () => change("keep", edit.text_index), "keep");
    button("Revert", () => change("revert", edit.text_index), "revert");
    div.append(head, renderDiff(edit.diff));
    box.appendChild(div);
  }
}

async function refresh() {
  await Promise.all([loadState(), loadRows(), loadPending()]);
}

// ---- The open text ------------------------------------------------------------

function setEditor(text, open) {
  ui.open = open;
  ui.dirty = false;
  ui.fault = null;
  const editor = $("editor");
  editor.value = text;
  // A removed text can be read, not changed, until its removal is reverted.
  const removed = Boolean(open && open.removed);
  editor.disabled = !open || (!open.editable && !removed);
  editor.readOnly = removed;
  $("editor-error").textContent = "";
  for (const id of ["apply-button", "insert-code"]) $(id).disabled = editor.disabled || removed;
  $("delete-button").disabled = editor.disabled || removed || open.adding;
  $("revert-button").disabled = editor.disabled;
  showStaleTexts(open);
  showOpenState();
  startDraft();
}

function showOpenState() {
  const open = ui.open;
  const state = $("editor-state");
  state.className = "";
  $("keep-button").hidden = true;
  if (!open) {
    $("editor-title").textContent = "No text open";
    state.textContent = "";
    return;
  }
  $("editor-title").textContent = (open.adding ? "New text " : "Text ") + open.text_index;
  const edit = ui.pending.find((e) => e.text_index === open.text_index);
  let words = [];
  if (!open.editable) words.push(open.reason);
  if (open.adding) words.push("not added until you apply it");
  if (edit) words.push("pending: " + kindNames[edit.kind]);
  if (edit && edit.stale) {
    words.push("the file's text changed since this edit was made");
    state.className = "stale";
    $("keep-button").hidden = false;
  }
  if (ui.dirty) words.push("not applied yet");
  state.textContent = words.join(" · ");
  $("editor-note").textContent = open.editable
    ? "Each line end is a line break; codes are in braces. Ctrl+Enter applies."
    : "";
}

async function openRow(row) {
  if (!(await leaveText())) return;
  const path = row.position >= 0 ? "/api/text?position=" + row.position : "/api/text?index=" + row.text_index;
  const { status, data } = await api("GET", path);
  if (status !== 200) {
    say(data.error || "the text could not be read", "error");
    return;
  }
  setEditor(data.editor_text, {
    key: rowKey(row),
    text_index: data.text_index,
    position: data.position,
    editable: data.editable,
    reason: data.reason,
    base: data.base,
    adding: false,
    removed: data.edit === "remove",
    stale: data.stale ? { original: data.original_text, theirs: data.file_text, mine: data.editor_text } : null,
  });
  renderList();
  bringEditorIntoView();
  const match = ui.matches && ui.matches.get(rowKey(row));
  if (match) {
    $("editor-note").textContent = "The phrase is at line " + match.line + ", column " + match.column + ".";
  }
}

async function openIndex(textIndex) {
  const row = ui.rows.find((r) => r.text_index === textIndex && r.first && !r.end_marker);
  if (row) return openRow(row);
  return false;
}

// Applies what the editor holds before another text is opened; false when
// it was refused (it stays open, with the fault shown).
async function leaveText() {
  if (!ui.dirty) return true;
  return applyText();
}

async function applyText() {
  const open = ui.open;
  if (!open || !open.editable) return true;
  const path = open.adding ? "/api/add" : "/api/edit";
  const { status, data } = await api("POST", path,
    { text_index: open.text_index, text: $("editor").value, base: open.adding ? null : open.base });
  if (status !== 200) {
    showFault(data.error && data.error.message !== undefined ? data.error : { line: 0, column: 0, message: data.error });
    return false;
  }
  ui.dirty = false;
  ui.fault = null;
  $("editor-error").textContent = "";
  if (open.adding) {
    open.adding = false;
    open.key = "n" + open.text_index;
    $("delete-button").disabled = false;
  }
  await refresh();
  showOpenState();
  return true;
}

function showFault(error) {
  ui.fault = error.line > 0 ? error : null;
  const where = error.line > 0 ? "Line " + error.line + ", column " + error.column + ": " : "";
  $("editor-error").textContent = where + error.message + " — nothing was applied.";
  if (error.line > 0) {
    const editor = $("editor");
    const lines = editor.value.split("\n");
    let offset = 0;
    for (let i = 0; i < error.line - 1 && i < lines.length; i++) offset += lines[i].length + 1;
    const chars = Array.from(lines[error.line - 1] || "").slice(0, error.column - 1).join("");
    goToOffset(offset + chars.length);
  }
  checkDraftNow();
}

async function change(what, textIndex) {
  const body = { text_index: textIndex };
  if (what === "remove" && ui.open && ui.open.text_index === textIndex) body.base = ui.open.base;
  const { status, data } = await api("POST", "/api/" + what, body);
  if (status !== 200) {
    say((data.error && data.error.message) || data.error || "refused", "error");
    return false;
  }
  await refresh();
  if (ui.open && ui.open.text_index === textIndex) {
    const row = ui.rows.find((r) => r.text_index === textIndex && r.first && !r.end_marker);
    ui.dirty = false;
    if (row) {
      await openRow(row);
    } else {
      setEditor("", null);
      renderList();
    }
  }
  return true;
}

// A stale edit beside the two texts it is judged against: the one it was
// made on and the other program's, with Keep mine and Take theirs.
function showStaleTexts(open) {
  const box = $("stale-compare");
  box.hidden = !(open && open.stale);
  if (box.hidden) return;
  $("stale-original").textContent = open.stale.original;
  $("stale-theirs").textContent = open.stale.theirs;
  $("stale-mine").textContent = open.stale.mine;
}

// On a narrow window the panes are stacked: a text opened from the list
// brings the editor up to be seen.
function bringEditorIntoView() {
  if (window.matchMedia("(max-width: 1000px)").matches) {
    $("editor-pane").scrollIntoView({ block: "start" });
  }
}

// Esc in the find box: the box and the filter both cleared, as the box
// alone would leave the list filtered.
function clearFilter() {
  clearTimeout(findTimer);
  $("filter").value = "";
  ui.matches = null;
  applyFilter();
}

// ---- Save, reload, add ----------------------------------------------------------

async function save() {
  if (!(await leaveText())) return;
  say("Saving…");
  const { status, data } = await api("POST", "/api/save", {});
  if (data.result === "done" || data.result === "nothing") {
    say(data.message, "done");
  } else if (data.result === "conflict") {
    say(data.message, "error", { label: "Reload now", id: "conflict-reload", run: reload });
  } else if (data.result === "locked") {
    say(data.message, "error", { label: "Try again", id: "save-again", run: save });
  } else if (data.result === "refused") {
    const first = data.refused[0];
    say(data.message + " " + data.refused.map((f) => "Text " + f.text_index + ": " + f.message).join("; "), "error");
    if (first) {
      await openIndex(first.text_index);
      if (!ui.open || ui.open.text_index !== first.text_index) {
        setEditor("", { key: "n" + first.text_index, text_index: first.text_index, editable: true, adding: false });
      }
      showFault(first);
    }
  } else {
    say(data.message || data.error || "the save failed (status " + status + ")", "error");
  }
  await refresh();
  if (ui.open && data.result === "done") await openIndex(ui.open.text_index);
}

async function reload() {
  if (!(await leaveText())) return;
  const { status, data } = await api("POST", "/api/reload", {});
  if (status !== 200) {
    say(data.error || "the file could not be read", "error");
    return;
  }
  await refresh();
  const stale = ui.pending.filter((e) => e.stale).length;
  say("Read the file again; " + ui.pending.length + " pending edits kept" +
    (stale ? ", " + stale + " of them on texts the other change touched: keep or revert each" : "") + ".",
  stale ? "error" : "done");
  if (ui.open) {
    const row = ui.rows.find((r) => rowKey(r) === ui.open.key) ||
      ui.rows.find((r) => r.text_index === ui.open.text_index && r.first);
    if (row) await openRow(row);
  }
}

function showAddDialog() {
  $("add-error").textContent = "";
  ui.beforeDialog = document.activeElement;
  $("add-dialog").hidden = false;
  $("add-index").value = "";
  $("add-index").focus();
}

function closeAddDialog() {
  $("add-dialog").hidden = true;
  if (ui.beforeDialog && ui.beforeDialog.focus) ui.beforeDialog.focus();
  ui.beforeDialog = null;
}

// The dialog is modal: Tab and Shift+Tab go round its own controls.
function keepFocusInDialog(event) {
  if (event.key !== "Tab") return;
  const controls = Array.from($("add-dialog").querySelectorAll("input, button")).filter((c) => !c.disabled);
  const first = controls[0];
  const last = controls[controls.length - 1];
  if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  } else if (!controls.includes(document.activeElement)) {
    event.preventDefault();
    first.focus();
  }
}

async function confirmAdd() {
  const text = $("add-index").value.trim();
  const textIndex = Number(text);
  if (!/^-?\d+$/.test(text) || textIndex < -32768 || textIndex > 32767) {
    $("add-error").textContent = "A text index is a whole number from -32768 to 32767.";
    return;
  }
  const existing = ui.rows.find((r) => r.text_index === textIndex);
  if (existing) {
    $("add-error").textContent = existing.end_marker
      ? "Text index " + textIndex + " is the end marker's; choose another."
      : "Text " + textIndex + " exists; open it to change it.";
    return;
  }
  closeAddDialog();
  if (!(await leaveText())) return;
  setEditor("", { key: "n" + textIndex, text_index: textIndex, position: -1, editable: true, adding: true });
  ui.dirty = true;
  showOpenState();
  renderList();
  $("editor").focus();
}

function insertCode() {
  const select = $("insert-code");
  let code = select.value;
  select.value = "";
  if (!code) return;
  if (code === "hex") {
    const hex = window.prompt("The byte's value, two hexadecimal digits (1B, 8a):", "");
    if (!hex || !/^[0-9a-fA-F]{2}$/.test(hex)) return;
    code = "{" + hex + "}";
  }
  typeIntoEditor(code);
}

function onEditorInput() {
  ui.replaceFrom = null;  // a place in the text as it was
  if (!ui.dirty) {
    ui.dirty = true;
    showOpenState();
  }
  onDraftInput();
}

// ---- Replace ---------------------------------------------------------------------

// The server replaces as `rsctool replace` does, in the texts named here:
// the page sends the phrase of Find, its options and the text indexes, and
// every changed text comes back as a pending edit with its diff.

function showReplace() {
  $("replace-bar").hidden = false;
  $("replace-with").focus();
  $("replace-with").select();
}

function replaceCounts(data) {
  const plural = (count, one, many) => count + " " + (count === 1 ? one : many);
  let words = plural(data.occurrences, "occurrence", "occurrences") + " in " +
    plural(data.texts, "text", "texts");
  if (data.left) words += "; " + plural(data.left, "match was", "matches were") + " left as they are (they would swallow a code)";
  const warned = data.changed.filter((text) => text.warnings.length > 0);
  if (warned.length) {
    words += ". Check the placeholders and codes of " + warned.map((text) => "text " + text.text_index + " (" +
      text.warnings.map((w) => "line " + w.line + ": " + w.message).join(", ") + ")").join("; ");
  }
  return words;
}

// Replaces in the texts of textIndexes (with from, only the one match of
// the one text that the server finds from there); the answer once the
// server has replaced, or null when it refused. A replace that changed
// nothing is told here only when it covered many texts.
async function replaceIn(textIndexes, skipRefused, from) {
  const find = findPhrase();
  if (find === null) {
    say("Type the phrase to replace in Find first.", "error");
    return null;
  }
  if (!(await leaveText())) return null;
  const request = {
    find, with: $("replace-with").value, texts: textIndexes, generation: ui.generation,
    ignore_case: !$("filter-case").checked, regex: $("filter-regex").checked,
    whole_word: $("replace-word").checked, skip_refused: !!skipRefused,
  };
  if (from !== undefined) request.from = from;
  const { status, data } = await api("POST", "/api/replace", request);
  if (status === 422 && data.refused) {
    say(data.error + ". " + data.refused.map((f) => "Text " + f.text_index + ": " + f.message).join("; ") + ".",
      "error", data.texts ? { label: "Replace the others", id: "replace-others", run: () => replaceIn(textIndexes, true, from) } : null);
    return null;
  }
  if (status !== 200) {
    say(data.error || "the replace was refused (status " + status + ")", "error");
    if (status === 409) await refresh();
    return null;
  }
  await refresh();
  if (data.texts === 0) {
    if (from === undefined) say("Nothing replaced: " + replaceCounts(data) + ".", data.left ? "error" : "");
    return data;
  }
  const skipped = data.refused.length ? " " + data.refused.length + " refused texts were left as they are." : "";
  say("Replaced " + replaceCounts(data) + "." + skipped + " Review them under Pending edits, then save.", "done");
  return data;
}

// Replace: the match of the open text from where the last Replace of it
// ended (its first at the start), then on to its next match; once it has
// none, the next text of the list.
async function replaceOpen() {
  if (!ui.open || !ui.open.editable) {
    say("Open a text to replace in, or press Replace all.", "error");
    return;
  }
  const open = ui.open;
  const from = ui.replaceFrom && ui.replaceFrom.key === open.key ? ui.replaceFrom.at : 0;
  const data = await replaceIn([open.text_index], false, from);
  if (data === null) return;
  ui.replaceFrom = null;
  if (data.texts > 0 && data.more) {
    await openIndex(open.text_index);
    ui.replaceFrom = { key: open.key, at: data.next };
    say($("status").textContent + " Replace again for the next match in text " + open.text_index + ".", "done");
    return;
  }
  const done = data.texts > 0 ? $("status").textContent + " " : "";
  if (ui.shown.length > 0 && ui.shown.some((row) => rowKey(row) !== open.key)) {
    await stepMatch(1);
    say(done + "No further match in text " + open.text_index + "; the next text is open.", data.texts > 0 ? "done" : "");
  } else {
    await openIndex(open.text_index);
    say(done + "No further match in text " + open.text_index + ".", data.texts > 0 ? "done" : "");
  }
}

async function replaceAll() {
  const textIndexes = [...new Set(ui.shown.filter((row) => !row.end_marker).map((row) => row.text_index))];
  if (textIndexes.length === 0) {
    say("The list shows no text to replace in.", "error");
    return;
  }
  const open = ui.open && ui.open.text_index;
  if ((await replaceIn(textIndexes)) && open !== null && open !== undefined) await openIndex(open);
}

function startReplace() {
  document.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "h") {
      event.preventDefault();
      showReplace();
    }
  });
  // Enter replaces; Shift+Enter types a line break.
  $("replace-with").addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !event.shiftKey && !event.ctrlKey) {
      event.preventDefault();
      event.stopPropagation();
      replaceOpen();
    }
  });
  $("replace-one").addEventListener("click", replaceOpen);
  $("replace-all").addEventListener("click", replaceAll);
}

// ---- Keys ------------------------------------------------------------------------

function onKey(event) {
  const ctrl = event.ctrlKey || event.metaKey;
  if (ctrl && event.key.toLowerCase() === "s") {
    event.preventDefault();
    save();
  } else if (ctrl && event.key.toLowerCase() === "f") {
    event.preventDefault();
    $("filter").focus();
    $("filter").select();
  } else if (event.key === "F3") {
    event.preventDefault();
    stepMatch(event.shiftKey ? -1 : 1);
  } else if (ctrl && event.key.toLowerCase() === "g") {
    event.preventDefault();
    askLine();
  } else if (ctrl && event.key === "Enter") {
    event.preventDefault();
    applyText();
  } else if (event.altKey && event.key.toLowerCase() === "n") {
    event.preventDefault();
    showAddDialog();
  } else if (event.key === "Escape") {
    if (!$("add-dialog").hidden) {
      closeAddDialog();
    } else if (document.activeElement === $("filter")) {
      event.preventDefault();
      clearFilter();
      $("list").focus();
    } else {
      $("list").focus();
    }
  }
}

function onListKey(event) {
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    stepMatch(event.key === "ArrowDown" ? 1 : -1);
  } else if (event.key === "Enter" && ui.open) {
    event.preventDefault();
    $("editor").focus();
  }
}

function start() {
  $("filter").addEventListener("input", onFilterInput);
  $("filter").addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      clearTimeout(findTimer);
      (ui.matches === null && !/^-?\d+$/.test(filterValue()) && filterValue() !== "" ? runFind() : Promise.resolve())
        .then(() => stepMatch(event.shiftKey ? -1 : 1));
    }
  });
  for (const id of ["filter-case", "filter-regex"]) $(id).addEventListener("change", runFind);
  $("order").addEventListener("change", applyFilter);
  $("list").addEventListener("keydown", onListKey);
  $("editor").addEventListener("input", onEditorInput);
  $("editor").addEventListener("scroll", followEditorScroll);
  for (const kind of ["keyup", "click", "select", "focus"]) $("editor").addEventListener(kind, showCaret);
  $("goto-line").addEventListener("keydown", onGotoKey);
  $("goto-line").addEventListener("blur", () => { $("goto-line").hidden = true; });
  $("column").addEventListener("input", renderPreview);
  $("insert-code").addEventListener("change", insertCode);
  $("apply-button").addEventListener("click", applyText);
  $("revert-button").addEventListener("click", () => {
    if (!ui.open) return;
    const edit = ui.pending.find((e) => e.text_index === ui.open.text_index);
    if (edit) {
      change("revert", ui.open.text_index);
    } else if (ui.open.adding) {
      setEditor("", null);
      renderList();
    } else {
      ui.dirty = false;
      openIndex(ui.open.text_index);
    }
  });
  $("keep-button").addEventListener("click", () => ui.open && change("keep", ui.open.text_index));
  $("delete-button").addEventListener("click", () => ui.open && change("remove", ui.open.text_index));
  $("save-button").addEventListener("click", save);
  $("reload-button").addEventListener("click", reload);
  $("disk-reload").addEventListener("click", reload);
  $("new-page-button").addEventListener("click", newPage);
  $("add-button").addEventListener("click", showAddDialog);
  $("add-ok").addEventListener("click", confirmAdd);
  $("add-cancel").addEventListener("click", closeAddDialog);
  $("add-dialog").addEventListener("keydown", keepFocusInDialog);
  $("stale-keep").addEventListener("click", () => ui.open && change("keep", ui.open.text_index));
  $("take-theirs").addEventListener("click", () => ui.open && change("revert", ui.open.text_index));
  $("add-index").addEventListener("keydown", (event) => {
    // Kept from the editor, which has the focus when the key's default
    // action would come.
    if (event.key === "Enter") {
      event.preventDefault();
      confirmAdd();
    }
  });
  document.addEventListener("keydown", onKey);
  startReplace();
  window.addEventListener("beforeunload", (event) => {
    if (ui.dirty || (ui.state && ui.state.pending > 0)) event.preventDefault();
  });
  startSession().then((started) => {
    if (!started) return;
    refresh();
    setInterval(pollState, pollMs);
  });
}

start();
