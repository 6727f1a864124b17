// The editor's page: the text in its lossless form, with each code marked
// behind the textarea and the place of the last fault, and the preview of
// the lines as the game lays them out. Loaded before app.js, whose state
// (ui) and element lookup ($) it reads when it is called.
"use strict";

const tokenPattern = /\{\{|\{[A-Za-z0-9]{1,16}\}/g;

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (ch) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" }[ch]));
}

// The editor's text behind the textarea, with every code marked and the
// place of the last fault.
function renderMarks() {
  const text = $("editor").value;
  let faultAt = -1;
  if (ui.fault && ui.fault.line > 0) {
    let line = 1;
    let pos = 0;
    while (line < ui.fault.line && pos < text.length) {
      if (text[pos] === "\n") line++;
      pos++;
    }
    const chars = Array.from(text.slice(pos));
    const before = chars.slice(0, Math.max(ui.fault.column - 1, 0)).join("");
    faultAt = pos + before.length;
  }
  let html = "";
  let last = 0;
  const piece = (from, to) => {
    if (faultAt >= from && faultAt < to) {
      const ch = Array.from(text.slice(faultAt, to))[0] || " ";
      return escapeHtml(text.slice(from, faultAt)) + '<span class="fault">' +
        escapeHtml(ch === "\n" ? " " : ch) + "</span>" + (ch === "\n" ? "\n" : "") +
        escapeHtml(text.slice(faultAt + ch.length, to));
    }
    return escapeHtml(text.slice(from, to));
  };
  for (const match of text.matchAll(tokenPattern)) {
    html += piece(last, match.index);
    const end = match.index + match[0].length;
    if (faultAt >= match.index && faultAt < end) {
      html += '<span class="code fault">' + escapeHtml(match[0]) + "</span>";
    } else {
      html += '<span class="code">' + escapeHtml(match[0]) + "</span>";
    }
    last = end;
  }
  html += piece(last, text.length);
  if (faultAt === text.length) html += '<span class="fault"> </span>';
  // A last empty line still takes its height.
  $("marks").innerHTML = html + "\n ";
  $("marks").scrollTop = $("editor").scrollTop;
}

// The lines of the text as the game lays them out: a line break ends a
// line, a centred break ends a centred one, the other codes take no column.
function layoutLines(text) {
  const lines = [];
  let current = { parts: [], width: 0, centred: false };
  const finish = (centred) => {
    current.centred = centred;
    lines.push(current);
    current = { parts: [], width: 0, centred: false };
  };
  const addText = (chars) => {
    current.parts.push({ text: chars });
    current.width += Array.from(chars).length;
  };
  const addMark = (mark) => current.parts.push({ mark });
  let pos = 0;
  while (pos < text.length) {
    const ch = text[pos];
    if (ch === "\n") {
      finish(false);
      pos++;
      continue;
    }
    if (ch === "{") {
      const token = /^\{\{|^\{([A-Za-z0-9]{1,16})\}/.exec(text.slice(pos, pos + 18));
      if (token && token[0] === "{{") {
        addText("{");
        pos += 2;
        continue;
      }
      if (token) {
        const name = token[1].toLowerCase();
        pos += token[0].length;
        if (name === "centre" || name === "center") {
          if (text[pos] === "\n") pos++;
          finish(true);
        } else if (name === "tab") {
          addText("    ");
        } else if (name === "variant") {
          addMark("¦");
        } else if (/^[0-9a-f]{2}$/.test(name)) {
          addMark("·");
        } else if (name !== "noend") {
          addMark("∙");
        }
        continue;
      }
    }
    const next = text.indexOf("\n", pos);
    const brace = text.indexOf("{", pos + 1);
    let end = next < 0 ? text.length : next;
    if (brace >= 0 && brace < end) end = brace;
    addText(text.slice(pos, end));
    pos = end;
  }
  lines.push(current);
  return lines;
}

function renderPreview() {
  const preview = $("preview");
  preview.textContent = "";
  if (!ui.open) return;
  const column = Math.max(1, parseInt($("column").value, 10) || 40);
  const width = column + "ch";
  const marker = document.createElement("div");
  marker.className = "marker";
  marker.style.left = "calc(8px + " + width + ")";
  for (const line of layoutLines($("editor").value)) {
    const div = document.createElement("div");
    div.className = "line" + (line.centred ? " centred" : "");
    // A centred line is centred in the width up to the marker.
    if (line.centred) div.style.width = "calc(16px + " + width + ")";
    for (const part of line.parts) {
      if (part.text !== undefined) {
        div.appendChild(document.createTextNode(part.text));
      } else {
        const mark = document.createElement("span");
        mark.className = "mark";
        mark.textContent = part.mark;
        div.appendChild(mark);
      }
    }
    if (line.width > column) {
      div.classList.add("over");
      const over = document.createElement("span");
      over.className = "over-by";
      over.textContent = "+" + (line.width - column);
      over.title = line.width + " characters, " + (line.width - column) + " past the marker";
      div.appendChild(over);
    }
    preview.appendChild(div);
  }
  preview.appendChild(marker);
}
