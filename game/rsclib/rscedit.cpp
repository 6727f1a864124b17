#include "game/rsclib/rscedit.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "COMMON/fileutil.h"
#include "game/COMMON/rscformat.h"
#include "game/COMMON/rscindexio.h"
#include "game/rsclib/rsclinediff.h"
#include "game/rsclib/rscresource.h"
#include "platform/pwork.h"

namespace {

// The snapshot is compared with the file on disk this much at a time.
constexpr int32_t compare_chunk = 1 << 20;
// A Save makes the new snapshot where the old one lies for up to this many
// texts cut out or put in; each costs a move of the rest of the file.
constexpr size_t max_moves_in_place = 16;

// An empty text has no lines, so that an addition's diff is only added
// lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t pos = 0;
  for (;;) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      return lines;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

std::vector<int16_t> text_indexes_of(
    const std::vector<EDIT_ENTRY_TYPE>& entries) {
  std::vector<int16_t> text_indexes;
  for (const EDIT_ENTRY_TYPE& entry : entries) {
    text_indexes.push_back(entry.text_index);
  }
  return text_indexes;
}

// The rebuild's change for a pending edit; the record stays the edit's.
RSC_CHANGE_TYPE change_of(const PENDING_EDIT_TYPE& edit) {
  RSC_CHANGE_TYPE change;
  change.text_index = edit.text_index;
  if (edit.kind != EDIT_REMOVE) {
    change.record = edit.record.data();
    change.length = static_cast<uint32_t>(edit.record.size());
  }
  return change;
}

// The rebuild's change list for pending edits, in their order.
std::vector<RSC_CHANGE_TYPE> changes_of(
    const std::vector<PENDING_EDIT_TYPE>& edits) {
  std::vector<RSC_CHANGE_TYPE> changes;
  for (const PENDING_EDIT_TYPE& edit : edits)
    changes.push_back(change_of(edit));
  return changes;
}

// Whether the open file holds exactly bytes from offset start to end, read
// a piece at a time at its offsets (so that several parts may be read at
// once).
bool stream_part_holds(PSTREAM_TYPE* stream, const std::string& bytes,
                       size_t start, size_t end) {
  std::string chunk(static_cast<size_t>(compare_chunk), '\0');
  for (size_t done = start; done < end;) {
    auto want = static_cast<int32_t>(
        std::min<size_t>(static_cast<size_t>(compare_chunk), end - done));
    if (pstream_read_at(stream, static_cast<int64_t>(done), chunk.data(),
                        want) != want ||
        bytes.compare(done, static_cast<size_t>(want), chunk, 0,
                      static_cast<size_t>(want)) != 0) {
      return false;
    }
    done += static_cast<size_t>(want);
  }
  return true;
}

// Whether the open file holds exactly bytes. The file is mostly in the
// host's cache, so the comparison is bound by the processor, and its parts
// are compared at once: a Save holds the file's lock meanwhile.
bool stream_holds(PSTREAM_TYPE* stream, const std::string& bytes) {
  if (pstream_size(stream) != static_cast<int64_t>(bytes.size())) return false;
  size_t parts = std::max<size_t>(1, pwork_parts(bytes.size()));
  bool out_of_memory = false;
  bool same = pwork_run(
      parts,
      [&](size_t part) {
        return stream_part_holds(stream, bytes, part * bytes.size() / parts,
                                 (part + 1) * bytes.size() / parts);
      },
      &out_of_memory);
  // Memory running out tells nothing of the file: the Save fails as it
  // would on one thread.
  if (out_of_memory) throw std::bad_alloc();
  return same;
}

}  // namespace

EDIT_SNAPSHOT_TYPE::~EDIT_SNAPSHOT_TYPE() {
  if (held != nullptr) pstream_close(held);
}

EDIT_SESSION_TYPE::EDIT_SESSION_TYPE(std::string file_name)
    : name(std::move(file_name)) {}

EDIT_SESSION_TYPE::~EDIT_SESSION_TYPE() = default;

bool EDIT_SESSION_TYPE::load(std::string& error,
                             std::shared_ptr<EDIT_SNAPSHOT_TYPE> like) {
  if (like == nullptr) like = snap;
  // The marker is opened before the locked open, so that a file renamed
  // over the name between the two leaves the marker on the older file: the
  // page is then told of a change that is there, never kept from one.
  PSTREAM_TYPE* marker = pstream_open(name.c_str(), "rb");
  RESOURCE_TYPE resource;
  RSC_FAULT_TYPE fault;
  if (!resource.open(name, false, fault)) {
    if (marker != nullptr) pstream_close(marker);
    error = fault_text(fault);
    return false;
  }
  // The file like was read from, unchanged: the page reads it through
  // like, and the file is not held in memory twice.
  if (like->held != nullptr && pstream_is_named_file(like->held) == 1 &&
      stream_holds(resource.stream, like->bytes)) {
    if (marker != nullptr) pstream_close(marker);
    adopt(std::move(like));
    mark_stale_edits();
    return true;
  }
  // The texts from the stream the index was read from, under its lock: the
  // snapshot is of one file, whatever is renamed over the name meanwhile.
  int32_t size = resource.file_size;
  std::string read(static_cast<size_t>(std::max(size, 0)), '\0');
  if (pstream_read_at(resource.stream, 0, read.data(), size) != size) {
    if (marker != nullptr) pstream_close(marker);
    error = name + ": the file could not be read whole";
    return false;
  }
  adopt(std::move(read), *resource.rsc, marker);
  mark_stale_edits();
  return true;
}

bool EDIT_SESSION_TYPE::changed_on_disk() const {
  if (snap->held == nullptr) return false;
  return pstream_is_named_file(snap->held) != 1 ||
         pstream_size(snap->held) != static_cast<int64_t>(snap->bytes.size());
}

void EDIT_SESSION_TYPE::adopt(std::string file_bytes, const RSC_TYPE& rsc,
                              PSTREAM_TYPE* stream) {
  std::vector<EDIT_ENTRY_TYPE> entries;
  std::set<int16_t> seen;
  for (int32_t k = 0; k < rsc.num_entries; ++k) {
    EDIT_ENTRY_TYPE entry;
    entry.text_index = rsc.entries[k].text_index;
    entry.offset = rsc.entries[k].offset;
    entry.end_marker = k + 1 == rsc.num_entries;
    entry.size =
        entry.end_marker ? 0 : rsc.entries[k + 1].offset - entry.offset;
    entry.first = seen.insert(entry.text_index).second;
    entries.push_back(entry);
  }
  auto made = std::make_shared<EDIT_SNAPSHOT_TYPE>();
  made->held = stream;
  made->bytes = std::move(file_bytes);
  made->index = std::move(entries);
  adopt(std::move(made));
}

void EDIT_SESSION_TYPE::adopt(std::shared_ptr<EDIT_SNAPSHOT_TYPE> shared) {
  snap = std::move(shared);
  ++loads;
}

// The file the rebuild wrote, made in memory from the snapshot and the edits
// by the rebuild's own rules (rsc_apply_changes), so that a Save reads the
// file only once, to compare it. Where no other session holds the snapshot
// and the edits are few, its bytes are changed where they lie: each removed
// text cut out and each new one put in, from the last to the first so that
// the offsets still to come stay right, then the new index over the old; a
// few moves of the file's tail in memory and no second copy of it. Else the
// new file is put together once from the old one's pieces, which the other
// sessions go on reading. false when the result does not agree with the
// rebuilt index; the caller then reads the file again. Only memory: it runs
// while the commit removes the previous backup.
bool EDIT_SESSION_TYPE::make_rebuilt(
    const RSC_TYPE& rebuilt, const std::vector<RSC_CHANGE_TYPE>& changes,
    std::string& bytes) {
  const std::vector<EDIT_ENTRY_TYPE>& index = snap->index;
  std::vector<int16_t> text_indexes = text_indexes_of(index);
  std::vector<RSC_PLACED_TYPE> placed;
  if (index.empty() ||
      rsc_apply_changes(text_indexes, changes.data(), changes.size(), placed) !=
          MERN_OK ||
      static_cast<int32_t>(placed.size()) != rebuilt.num_entries) {
    return false;
  }
  // What becomes of each old entry, and the records that go in before it.
  std::vector<bool> kept(index.size(), false);
  std::vector<std::string> put_before(index.size());
  size_t next_old = 0;
  for (const RSC_PLACED_TYPE& entry : placed) {
    if (entry.old_position >= 0) {
      if (static_cast<size_t>(entry.old_position) < next_old) return false;
      next_old = static_cast<size_t>(entry.old_position) + 1;
      kept[static_cast<size_t>(entry.old_position)] = true;
    } else if (entry.change >= 0 && next_old < index.size()) {
      const RSC_CHANGE_TYPE& change =
          changes[static_cast<size_t>(entry.change)];
      put_before[next_old].append(change.record, change.length);
    } else {
      return false;
    }
  }
  if (!kept.back()) return false;  // the end marker stays, always
  // The index as the rebuild wrote it, its header length included.
  std::string header(static_cast<size_t>(rsc_index_end(rebuilt.num_entries)),
                     '\0');
  rsc_encode_index(rebuilt.header_length, rebuilt.entries,
                   static_cast<size_t>(rebuilt.num_entries),
                   reinterpret_cast<uint8_t*>(header.data()));
  // The records that go in right after a text cut out go where it was, in
  // the same move of the file's tail as the cut: an edited text costs one
  // move, not two.
  auto joins_cut = [&](size_t k) {
    return !put_before[k].empty() && k > 0 && !kept[k - 1];
  };
  size_t moves = 0;
  for (size_t k = 0; k < index.size(); ++k) {
    moves +=
        (kept[k] ? 0u : 1u) + (put_before[k].empty() || joins_cut(k) ? 0u : 1u);
  }
  // No other holder can appear meanwhile: another session gets the
  // snapshot only through this one, which its caller holds alone.
  if (snap.use_count() == 1 && moves <= max_moves_in_place) {
    bytes = std::move(snap->bytes);
    // The rebuild keeps nothing behind the end marker.
    bytes.resize(static_cast<size_t>(index.back().offset));
    const std::string no_records;
    const std::string* after_cut = &no_records;
    for (size_t k = index.size(); k-- > 0;) {
      auto offset = static_cast<size_t>(index[k].offset);
      if (!kept[k]) {
        bytes.replace(offset, static_cast<size_t>(index[k].size), *after_cut);
      }
      after_cut = &no_records;
      if (joins_cut(k)) {
        after_cut = &put_before[k];
      } else if (!put_before[k].empty()) {
        bytes.insert(offset, put_before[k]);
      }
    }
    bytes.replace(0, static_cast<size_t>(index.front().offset), header);
    // Its bytes are the new file's now: a snapshot that does not agree
    // with the rebuilt index is dropped whole, never shown half changed.
    snap = std::make_shared<EDIT_SNAPSHOT_TYPE>();
  } else {
    size_t size = header.size();
    for (size_t k = 0; k < index.size(); ++k) {
      size += put_before[k].size() +
              (kept[k] ? static_cast<size_t>(index[k].size) : 0u);
    }
    bytes.reserve(size);
    bytes.append(header);
    for (size_t k = 0; k < index.size(); ++k) {
      bytes += put_before[k];
      if (kept[k]) {
        bytes.append(snap->bytes, static_cast<size_t>(index[k].offset),
                     static_cast<size_t>(index[k].size));
      }
    }
  }
  for (int32_t k = 0; k < rebuilt.num_entries; ++k) {
    if (rebuilt.entries[k].text_index !=
        placed[static_cast<size_t>(k)].text_index) {
      return false;
    }
  }
  auto size = static_cast<int64_t>(bytes.size());
  return rsc_index_is_sound(rebuilt.entries, rebuilt.num_entries, size) &&
         size == rebuilt.entries[rebuilt.num_entries - 1].offset;
}

// The bytes make_rebuilt made become the snapshot when the file on disk is
// as large: false, nothing changed, when it is not or cannot be opened.
bool EDIT_SESSION_TYPE::adopt_rebuilt(const RSC_TYPE& rebuilt,
                                      std::string bytes) {
  PSTREAM_TYPE* stream = openfile(name.c_str(), "rb", FALSE);
  if (stream == nullptr) return false;
  if (pstream_size(stream) != static_cast<int32_t>(bytes.size())) {
    pstream_close(stream);
    return false;
  }
  adopt(std::move(bytes), rebuilt, stream);
  return true;
}

std::string EDIT_SESSION_TYPE::record_at(size_t position) const {
  if (position >= snap->index.size()) return "";
  const EDIT_ENTRY_TYPE& entry = snap->index[position];
  return snap->bytes.substr(static_cast<size_t>(entry.offset),
                            static_cast<size_t>(entry.size));
}

std::string EDIT_SESSION_TYPE::record_start(size_t position,
                                            size_t limit) const {
  if (position >= snap->index.size()) return "";
  const EDIT_ENTRY_TYPE& entry = snap->index[position];
  return snap->bytes.substr(static_cast<size_t>(entry.offset),
                            std::min(limit, static_cast<size_t>(entry.size)));
}

int32_t EDIT_SESSION_TYPE::text_position(int16_t text_index) const {
  const std::vector<EDIT_ENTRY_TYPE>& index = snap->index;
  for (size_t k = 0; k + 1 < index.size(); ++k) {
    if (index[k].text_index == text_index) return static_cast<int32_t>(k);
  }
  return -1;
}

bool EDIT_SESSION_TYPE::current_record(int16_t text_index,
                                       std::string& record) const {
  const PENDING_EDIT_TYPE* edit = pending_for(text_index);
  if (edit != nullptr && edit->kind != EDIT_REMOVE) {
    record = edit->record;
    return true;
  }
  int32_t position = text_position(text_index);
  if (position < 0) return false;
  record = record_at(static_cast<size_t>(position));
  return true;
}

const PENDING_EDIT_TYPE* EDIT_SESSION_TYPE::pending_for(
    int16_t text_index) const {
  for (const PENDING_EDIT_TYPE& edit : edits) {
    if (edit.text_index == text_index) return &edit;
  }
  return nullptr;
}

PENDING_EDIT_TYPE* EDIT_SESSION_TYPE::find_edit(int16_t text_index) {
  return const_cast<PENDING_EDIT_TYPE*>(pending_for(text_index));
}

// The rebuild's own rules judge the whole list, so an addition is refused
// here exactly when the Save would be.
bool EDIT_SESSION_TYPE::check_limits(
    const std::vector<RSC_CHANGE_TYPE>& changes, RSC_FAULT_TYPE& error) const {
  std::vector<int16_t> text_indexes = text_indexes_of(snap->index);
  std::vector<RSC_PLACED_TYPE> placed;
  int16_t code =
      rsc_apply_changes(text_indexes, changes.data(), changes.size(), placed);
  if (code == MERN_OK) return true;
  if (code == MERN_TOO_MANY_RECORDS) {
    error = fault_at(0, 0,
                     format_text("the file would hold more than %d entries: "
                                 "%s",
                                 rsc_max_file_entries, mern_err_msg[code]));
  } else {
    error = fault_at(0, 0, mern_err_msg[code]);
  }
  return false;
}

bool EDIT_SESSION_TYPE::set_text(int16_t text_index,
                                 const std::string& editor_text,
                                 RSC_FAULT_TYPE& error) {
  std::string record;
  if (!parse_editor_text(editor_text, record, error)) return false;
  return set_records({{text_index, std::move(record)}}, error);
}

// The new edits are staged apart, and the pending ones changed only once
// the rebuild's rules took the list as it would be: no pending edit is
// copied, however many there are.
bool EDIT_SESSION_TYPE::set_records(
    std::vector<std::pair<int16_t, std::string>> records,
    RSC_FAULT_TYPE& error) {
  std::vector<PENDING_EDIT_TYPE> staged;
  std::map<int16_t, size_t> staged_at;  // by text index
  for (auto& [text_index, record] : records) {
    auto found = staged_at.find(text_index);
    const PENDING_EDIT_TYPE* earlier = found != staged_at.end()
                                           ? &staged[found->second]
                                           : pending_for(text_index);
    PENDING_EDIT_TYPE edit;
    if (!stage_record(earlier, text_index, std::move(record), edit, error)) {
      return false;
    }
    if (found != staged_at.end()) {
      staged[found->second] = std::move(edit);
    } else {
      staged_at[text_index] = staged.size();
      staged.push_back(std::move(edit));
    }
  }
  // Edited back to the file's text: nothing is pending for it any more.
  auto no_change = [](const PENDING_EDIT_TYPE& edit) {
    return edit.kind == EDIT_REPLACE && !edit.stale &&
           edit.record == edit.base_record;
  };
  // The list as it would be: each pending edit or the one staged in its
  // place, then the new ones.
  std::vector<RSC_CHANGE_TYPE> changes;
  for (const PENDING_EDIT_TYPE& edit : edits) {
    auto found = staged_at.find(edit.text_index);
    if (found == staged_at.end()) {
      changes.push_back(change_of(edit));
    } else if (!no_change(staged[found->second])) {
      changes.push_back(change_of(staged[found->second]));
    }
  }
  for (const PENDING_EDIT_TYPE& edit : staged) {
    if (pending_for(edit.text_index) == nullptr && !no_change(edit)) {
      changes.push_back(change_of(edit));
    }
  }
  if (!check_limits(changes, error)) return false;
  for (PENDING_EDIT_TYPE& edit : staged) {
    bool back = no_change(edit);
    PENDING_EDIT_TYPE* pending = find_edit(edit.text_index);
    if (pending == nullptr) {
      if (!back) edits.push_back(std::move(edit));
    } else if (back) {
      revert(edit.text_index);
    } else {
      *pending = std::move(edit);
    }
  }
  return true;
}

bool EDIT_SESSION_TYPE::stage_record(const PENDING_EDIT_TYPE* earlier,
                                     int16_t text_index, std::string record,
                                     PENDING_EDIT_TYPE& edit,
                                     RSC_FAULT_TYPE& error) const {
  edit.text_index = text_index;
  edit.record = std::move(record);
  int32_t position = text_position(text_index);
  const std::vector<EDIT_ENTRY_TYPE>& index = snap->index;
  if (position < 0 && !index.empty() && index.back().text_index == text_index) {
    error = fault_at(0, 0,
                     format_text("text index %d is the end marker's; choose "
                                 "another",
                                 text_index));
    return false;
  }
  if (position >= 0) {
    edit.kind = EDIT_REPLACE;
    bool kept_base = earlier != nullptr && earlier->kind != EDIT_ADD;
    edit.base_record = kept_base ? earlier->base_record
                                 : record_at(static_cast<size_t>(position));
    edit.stale = kept_base && earlier->stale;
  } else {
    edit.kind = EDIT_ADD;
  }
  return true;
}

bool EDIT_SESSION_TYPE::remove_text(int16_t text_index, RSC_FAULT_TYPE& error) {
  PENDING_EDIT_TYPE* earlier = find_edit(text_index);
  if (earlier != nullptr && earlier->kind == EDIT_ADD) {
    revert(text_index);
    return true;
  }
  int32_t position = text_position(text_index);
  if (position < 0) {
    error =
        fault_at(0, 0, format_text("the file holds no text %d", text_index));
    return false;
  }
  PENDING_EDIT_TYPE edit;
  edit.kind = EDIT_REMOVE;
  edit.text_index = text_index;
  edit.base_record = earlier != nullptr
                         ? earlier->base_record
                         : record_at(static_cast<size_t>(position));
  edit.stale = earlier != nullptr && earlier->stale;
  if (earlier != nullptr) {
    *earlier = edit;
  } else {
    edits.push_back(edit);
  }
  return true;
}

bool EDIT_SESSION_TYPE::revert(int16_t text_index) {
  auto found = std::find_if(edits.begin(), edits.end(),
                            [&](const PENDING_EDIT_TYPE& edit) {
                              return edit.text_index == text_index;
                            });
  if (found == edits.end()) return false;
  edits.erase(found);
  return true;
}

bool EDIT_SESSION_TYPE::keep(int16_t text_index) {
  PENDING_EDIT_TYPE* edit = find_edit(text_index);
  if (edit == nullptr || !edit->stale) return false;
  int32_t position = text_position(text_index);
  if (position < 0 && edit->kind == EDIT_REMOVE) return revert(text_index);
  edit->stale = false;
  if (position < 0) {
    edit->kind = EDIT_ADD;
    edit->base_record.clear();
  } else {
    if (edit->kind == EDIT_ADD) edit->kind = EDIT_REPLACE;
    edit->base_record = record_at(static_cast<size_t>(position));
  }
  return true;
}

void EDIT_SESSION_TYPE::mark_stale_edits() {
  std::vector<PENDING_EDIT_TYPE> kept;
  for (PENDING_EDIT_TYPE& edit : edits) {
    int32_t position = text_position(edit.text_index);
    if (edit.kind == EDIT_ADD) {
      edit.stale = position >= 0;
    } else if (position < 0) {
      // Removed by the other change too: nothing is left to remove.
      if (edit.kind == EDIT_REMOVE) continue;
      edit.stale = true;
    } else {
      edit.stale = record_at(static_cast<size_t>(position)) != edit.base_record;
    }
    kept.push_back(std::move(edit));
  }
  edits = std::move(kept);
}

bool EDIT_SESSION_TYPE::still_the_snapshot(PSTREAM_TYPE* stream) const {
  return snap->held != nullptr && pstream_is_named_file(snap->held) == 1 &&
         stream_holds(stream, snap->bytes);
}

// An edit is touched when the file on disk no longer holds its base: the
// text changed or went, or a text now stands where the edit adds one.
void EDIT_SESSION_TYPE::name_touched_edits(
    const RESOURCE_TYPE& resource,
    std::vector<std::pair<int16_t, RSC_FAULT_TYPE>>& touched) const {
  const RSC_TYPE& rsc = *resource.rsc;
  for (const PENDING_EDIT_TYPE& edit : edits) {
    int32_t position = -1;
    for (int32_t k = 0; k + 1 < rsc.num_entries; ++k) {
      if (rsc.entries[k].text_index == edit.text_index) {
        position = k;
        break;
      }
    }
    std::string now;
    bool same = edit.kind == EDIT_ADD
                    ? position < 0
                    : position >= 0 && resource.read_text_at(position, now) &&
                          now == edit.base_record;
    if (!same) {
      touched.emplace_back(
          edit.text_index,
          fault_at(0, 0,
                   "another program changed this text on disk since it was "
                   "read; reload, then keep the edit or revert it"));
    }
  }
}

SAVE_RESULT_TYPE EDIT_SESSION_TYPE::save(
    std::string& message,
    std::vector<std::pair<int16_t, RSC_FAULT_TYPE>>& refused,
    const std::function<void()>& before_rebuild) {
  refused.clear();
  if (edits.empty()) {
    message = "Nothing to save.";
    return SAVE_NOTHING;
  }
  for (const PENDING_EDIT_TYPE& edit : edits) {
    if (edit.stale) {
      refused.emplace_back(
          edit.text_index,
          fault_at(0, 0,
                   "the file's text changed since this edit was made; keep "
                   "the edit or revert it"));
    }
  }
  RSC_FAULT_TYPE limit;
  if (refused.empty() && !check_limits(changes_of(edits), limit)) {
    refused.emplace_back(edits.back().text_index, limit);
  }
  if (!refused.empty()) {
    message = "Nothing saved: some edits need attention.";
    return SAVE_REFUSED;
  }
  bool rebuilt_in_memory = false;
  {
    // Held from the comparison to the commit, so that no run of the other
    // tools comes between them.
    RESOURCE_TYPE resource;
    RSC_FAULT_TYPE fault;
    resource.lock.set_wait_limit_ms(save_wait_ms);
    bool opened = resource.open(name, true, fault);
    if (!opened && resource.lock.gave_up()) {
      message = save_locked_message;
      return SAVE_LOCKED;
    }
    if (!opened || !still_the_snapshot(resource.stream)) {
      if (opened) name_touched_edits(resource, refused);
      std::string texts;
      for (const auto& [text_index, error] : refused) {
        texts += (texts.empty() ? "" : ", ") + std::to_string(text_index);
      }
      message =
          name +
          " changed on disk since the editor read it (another program "
          "changed, replaced or removed it). Nothing saved; reload to "
          "see the file as it is now, and your edits are kept." +
          (texts.empty() ? std::string(" None of the texts you edited "
                                       "changed.")
                         : " Changed there: text" +
                               std::string(refused.size() == 1 ? " " : "s ") +
                               texts + ".");
      return SAVE_CONFLICT;
    }
    std::vector<RSC_CHANGE_TYPE> changes = changes_of(edits);
    // The server has no one to ask on the console, so a Save whose
    // backup cannot be made changes nothing.
    auto decline_without_backup = [](const char*) { return false; };
    if (before_rebuild != nullptr) before_rebuild();
    std::string rebuilt_bytes;
    bool made = false;
    auto make_in_memory = [&] {
      made = make_rebuilt(*resource.rsc, changes, rebuilt_bytes);
    };
    if (!resource.rebuild(name, changes, decline_without_backup, fault,
                          make_in_memory)) {
      message = fault.code == FAULT_NO_BACKUP
                    ? "The previous file could not be kept as " +
                          rsc_backup_name(name) + ", so nothing was saved."
                    : fault_text(fault);
      return SAVE_FAILED;
    }
    rebuilt_in_memory =
        made && adopt_rebuilt(*resource.rsc, std::move(rebuilt_bytes));
  }
  size_t saved = edits.size();
  edits.clear();
  std::string error;
  if (!rebuilt_in_memory && !load(error)) {
    message = format_text("Saved %zu edits, but reading the file back failed: ",
                          saved) +
              error;
    return SAVE_DONE;
  }
  message = format_text(
                "Saved %zu %s in one rebuild; the previous file is "
                "kept as ",
                saved, saved == 1 ? "edit" : "edits") +
            rsc_backup_name(name) + ".";
  return SAVE_DONE;
}

std::string editor_text(const std::string& record) {
  std::string text = lossless_export(record, CHARSET_CP437);
  text.pop_back();  // the lossless file's own last line end
  return text;
}

bool parse_editor_text(const std::string& text, std::string& record,
                       RSC_FAULT_TYPE& error) {
  RSC_FAULT_TYPE fault;
  if (lossless_import(text + "\n", CHARSET_CP437, record, fault)) return true;
  error = fault_at(fault.line, fault.column, fault.message);
  return false;
}

std::vector<DIFF_LINE_TYPE> diff_lines(const std::string& before,
                                       const std::string& after) {
  std::vector<std::string> old_lines = split_lines(before);
  std::vector<std::string> new_lines = split_lines(after);
  std::vector<DIFF_LINE_TYPE> out;
  for (const LINE_EDIT_TYPE& step : line_edit_script(old_lines, new_lines)) {
    out.push_back({step.kind, step.kind == '+' ? new_lines[step.new_line]
                                               : old_lines[step.old_line]});
  }
  return out;
}
