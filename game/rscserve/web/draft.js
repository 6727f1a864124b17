// The open text as it is typed: the server reads each draft with the text
// codec itself (/api/draft) and says where every code and fault stands and
// how the preview's lines fall, so the page holds no rule of the lossless
// form. A keystroke only schedules that; the marks behind the textarea, the
// list of faults and the preview follow once typing pauses. Loaded before
// app.js, whose state (ui), element lookup ($) and api it uses when called.
"use strict";

// Long enough that a run of keys makes one request, short enough that a
// fault shows while the hand is still on the keys.
const draftPauseMs = 120;

const draft = {
  timer: null,
  seq: 0,
  abort: null,     // the request under way, cancelled by the next
  answer: null,    // the last answer for the text the editor holds
  lines: -1,       // the line count the gutter shows
  caretFrame: 0,
};

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (ch) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" }[ch]));
}

// A key in the editor: the gutter and the caret now, the rest after a pause.
function onDraftInput() {
  renderGutter();
  showCaret();
  clearTimeout(draft.timer);
  draft.timer = setTimeout(checkDraft, draftPauseMs);
}

// Asks the server about the editor's text at once (a text just opened, or
// refused by Apply).
function checkDraftNow() {
  clearTimeout(draft.timer);
  return checkDraft();
}

async function checkDraft() {
  const editor = $("editor");
  if (draft.abort) draft.abort.abort();
  if (!ui.open) {
    draft.answer = null;
    renderDraft();
    return;
  }
  const text = editor.value;
  const seq = ++draft.seq;
  draft.abort = new AbortController();
  const { status, data } = await api("POST", "/api/draft", { text }, draft.abort.signal);
  if (seq !== draft.seq || editor.value !== text) return;  // a newer text
  draft.abort = null;
  if (status !== 200) return;
  draft.answer = data;
  renderDraft();
}

function renderDraft() {
  renderMarks();
  renderDraftFaults();
  renderPreview();
}

// The text behind the textarea, in the same font and place, with every
// code, unknown token and fault given its colour; the characters
// themselves are the textarea's.
function renderMarks() {
  const marks = $("marks");
  const answer = draft.answer;
  const text = $("editor").value;
  if (!answer || !answer.spans.length) {
    marks.textContent = "";
    return;
  }
  const classes = { code: "code", unknown: "unknown fault", fault: "fault" };
  let html = "";
  let last = 0;
  for (const span of answer.spans) {
    html += escapeHtml(text.slice(last, span.from));
    // A fault with no width (a lone "{" at the end) still shows.
    const piece = text.slice(span.from, span.to) || " ";
    html += '<span class="' + classes[span.kind] + '">' + escapeHtml(piece) + "</span>";
    last = span.to;
  }
  html += escapeHtml(text.slice(last));
  marks.innerHTML = html + "\n ";
  followEditorScroll();
}

// Every fault of the text, each a button that takes the caret to it.
function renderDraftFaults() {
  const list = $("fault-list");
  list.textContent = "";
  const answer = draft.answer;
  $("size-info").textContent = answer
    ? answer.size.toLocaleString("en") + " of " + answer.max_size.toLocaleString("en") + " bytes"
    : "";
  $("size-info").className = answer && answer.size > answer.max_size ? "over" : "";
  if (!answer || answer.faults.length === 0) {
    list.hidden = true;
    return;
  }
  list.hidden = false;
  for (const fault of answer.faults) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "fault-place";
    button.textContent = (fault.line > 0 ? "Line " + fault.line + ", column " + fault.column + ": " : "") +
      fault.message;
    if (fault.from !== null) button.addEventListener("click", () => goToOffset(fault.from, fault.to));
    item.appendChild(button);
    list.appendChild(item);
  }
  if (answer.cut) {
    const item = document.createElement("li");
    item.textContent = "… and more; the first " + answer.faults.length + " are listed.";
    list.appendChild(item);
  }
}

// The preview: the lines as the server laid them out, a centred line
// centred in the width up to the marker, and a line past the marker
// flagged by a badge that stays in view.
function renderPreview() {
  const preview = $("preview");
  preview.textContent = "";
  const answer = draft.answer;
  if (!ui.open || !answer) return;
  const column = Math.max(1, parseInt($("column").value, 10) || 40);
  const width = column + "ch";
  const marker = document.createElement("div");
  marker.className = "marker";
  marker.style.left = "calc(8px + 5ch + " + width + ")";
  const fragment = document.createDocumentFragment();
  for (const line of answer.lines) {
    const div = document.createElement("div");
    div.className = "line" + (line.centred ? " centred" : "");
    const badge = document.createElement("span");
    badge.className = "over-by";
    div.appendChild(badge);
    const body = document.createElement("span");
    body.className = "text";
    if (line.centred) body.style.width = width;
    let at = 0;
    const chars = Array.from(line.text);
    for (const [markColumn, token] of line.marks) {
      body.appendChild(document.createTextNode(chars.slice(at, markColumn).join("")));
      const mark = document.createElement("span");
      mark.className = "mark";
      mark.title = token;
      body.appendChild(mark);
      at = markColumn;
    }
    body.appendChild(document.createTextNode(chars.slice(at).join("")));
    div.appendChild(body);
    if (line.width > column) {
      div.classList.add("over");
      badge.textContent = "+" + (line.width - column);
      badge.title = line.width + " characters, " + (line.width - column) + " past the marker";
    }
    fragment.appendChild(div);
  }
  preview.appendChild(fragment);
  preview.appendChild(marker);
  followEditorScroll();
}

// ---- Lines, the caret and going to a place ----------------------------------

function lineCount(text) {
  let count = 1;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) count++;
  return count;
}

// The line numbers beside the editor, drawn anew only when their count
// changes.
function renderGutter() {
  const count = ui.open ? lineCount($("editor").value) : 0;
  if (count === draft.lines) return;
  draft.lines = count;
  let numbers = "";
  for (let n = 1; n <= count; n++) numbers += n + "\n";
  $("gutter").textContent = numbers;
  followEditorScroll();
}

// The line and column (in characters) of an offset of the text.
function placeOf(text, offset) {
  const before = text.slice(0, offset);
  const start = before.lastIndexOf("\n") + 1;
  return { line: lineCount(before), column: Array.from(before.slice(start)).length + 1 };
}

// The caret's line and column, once a frame at most.
function showCaret() {
  if (draft.caretFrame) return;
  draft.caretFrame = requestAnimationFrame(() => {
    draft.caretFrame = 0;
    const editor = $("editor");
    if (!ui.open) {
      $("caret-place").textContent = "";
      return;
    }
    const place = placeOf(editor.value, editor.selectionStart);
    $("caret-place").textContent = "Line " + place.line + ", column " + place.column;
  });
}

function lineHeightOf(element) {
  return parseFloat(getComputedStyle(element).lineHeight) || 21;
}

// Selects from..to and scrolls it into the middle of the editor.
function goToOffset(from, to) {
  const editor = $("editor");
  editor.focus();
  editor.setSelectionRange(from, to === undefined ? from : to);
  const line = placeOf(editor.value, from).line;
  const height = lineHeightOf(editor);
  editor.scrollTop = Math.max(0, (line - 1) * height - editor.clientHeight / 2);
  followEditorScroll();
  showCaret();
}

function goToLine(line) {
  const text = $("editor").value;
  let offset = 0;
  for (let n = 1; n < line; n++) {
    const next = text.indexOf("\n", offset);
    if (next < 0) break;
    offset = next + 1;
  }
  goToOffset(offset);
}

// Ctrl+G: the box for a line number; Enter goes there, Esc back.
function askLine() {
  if (!ui.open) return;
  const box = $("goto-line");
  box.hidden = false;
  box.max = String(lineCount($("editor").value));
  box.value = "";
  box.focus();
}

function onGotoKey(event) {
  const box = $("goto-line");
  if (event.key === "Enter") {
    event.preventDefault();
    const line = parseInt(box.value, 10);
    box.hidden = true;
    if (line > 0) goToLine(line);
  } else if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    box.hidden = true;
    $("editor").focus();
  }
}

// The gutter, the marks and the preview follow the editor's scrolling: the
// preview shows the line at the editor's top at its own.
function followEditorScroll() {
  const editor = $("editor");
  const marks = $("marks");
  marks.scrollTop = editor.scrollTop;
  marks.scrollLeft = editor.scrollLeft;
  $("gutter").scrollTop = editor.scrollTop;
  const preview = $("preview");
  const top = Math.floor(editor.scrollTop / lineHeightOf(editor));
  const line = preview.children[top];
  if (line && line.classList.contains("line")) {
    preview.scrollTop = line.offsetTop - preview.firstElementChild.offsetTop;
  }
}

// A code from the menu, typed in as a key would be, so that undo takes it
// back; where the browser cannot, put in directly.
function typeIntoEditor(code) {
  const editor = $("editor");
  editor.focus();
  if (!document.execCommand("insertText", false, code)) {
    editor.setRangeText(code, editor.selectionStart, editor.selectionEnd, "end");
    editor.dispatchEvent(new Event("input"));
  }
}

// A text just put in the editor: its gutter, caret and marks from the
// start, and the server asked about it at once.
function startDraft() {
  draft.answer = null;
  draft.lines = -1;
  $("editor").scrollTop = 0;
  $("goto-line").hidden = true;
  renderGutter();
  renderDraft();
  showCaret();
  if (ui.open) checkDraftNow();
}
