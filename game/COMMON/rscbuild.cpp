#include "game/COMMON/rscbuild.h"

#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/rscindexio.h"

namespace {

// One entry of the new index: a text that stays, where the old index had it
// (old_position, old_offset, its size in length), or a record of the
// caller's. Taken from the old index once, since the index in memory
// becomes the new one while the file is written.
struct ITEM_TYPE {
  int16_t text_index;
  int16_t old_position;  // -1 for a record of the caller's
  int32_t old_offset;
  const char* record;
  int64_t length;
};

struct PLAN_TYPE {
  std::vector<ITEM_TYPE> items;
  std::vector<int64_t> offsets;  // new offset of each item
  int16_t header_length = 0;
};

int64_t old_block_size(const RSC_TYPE& rsc, int16_t position) {
  if (position >= rsc.num_entries - 1) return 0;  // the end marker's
  return static_cast<int64_t>(rsc.entries[position + 1].offset) -
         rsc.entries[position].offset;
}

}  // namespace

namespace {

// The new index by the one set of change rules; 0 or the error code.
int16_t apply_changes(const RSC_TYPE& rsc, const RSC_CHANGE_TYPE* changes,
                      int16_t change_count, PLAN_TYPE& plan) {
  std::vector<int16_t> text_indexes;
  for (int16_t i = 0; i < rsc.num_entries; ++i) {
    text_indexes.push_back(rsc.entries[i].text_index);
  }
  std::vector<RSC_PLACED_TYPE> placed;
  int16_t code = rsc_apply_changes(text_indexes, changes,
                                   static_cast<size_t>(change_count), placed);
  if (code != MERN_OK) return code;
  for (const RSC_PLACED_TYPE& entry : placed) {
    if (entry.old_position >= 0) {
      auto position = static_cast<int16_t>(entry.old_position);
      plan.items.push_back({entry.text_index, position,
                            rsc.entries[position].offset, nullptr,
                            old_block_size(rsc, position)});
    } else {
      const RSC_CHANGE_TYPE& change = changes[entry.change];
      plan.items.push_back(
          {entry.text_index, -1, 0, change.record, change.length});
    }
  }
  return MERN_OK;
}

// Offsets of the new index: each old text moves by the growth of the index
// and by the size changes before it, exactly as the texts are written.
int16_t lay_out(const RSC_TYPE& rsc, PLAN_TYPE& plan) {
  int64_t growth = rsc_entry_bytes *
                   (static_cast<int64_t>(plan.items.size()) - rsc.num_entries);
  plan.header_length = wrap16(rsc.header_length + static_cast<int32_t>(growth));
  int64_t offset = rsc.num_entries > 0 ? rsc.entries[0].offset + growth
                                       : rsc_header_field_bytes;
  for (const ITEM_TYPE& item : plan.items) {
    if (offset > rsc_max_offset) return MERN_INPUT_TOO_BIG;
    plan.offsets.push_back(offset);
    offset += item.length;
  }
  return offset > rsc_max_offset ? MERN_INPUT_TOO_BIG : MERN_OK;
}

bool write_all(PSTREAM_TYPE* out, const void* data, int64_t size) {
  return pstream_write(data, static_cast<int32_t>(size), out) == size;
}

struct REBUILD_TYPE {
  RSC_TYPE& rsc;
  const char* file_name;
  const RSC_REBUILD_OPTIONS_TYPE& options;
  PLAN_TYPE plan;
  PSTREAM_TYPE* old_file = nullptr;
  bool owns_old_file = false;
  PSTREAM_TYPE* new_file = nullptr;
  RSC_COMMIT_TYPE commit;

  REBUILD_TYPE(RSC_TYPE& rsc_in, const char* file_name_in,
               const RSC_REBUILD_OPTIONS_TYPE& options_in)
      : rsc(rsc_in),
        file_name(file_name_in),
        options(options_in),
        old_file(options_in.source) {}
  REBUILD_TYPE(const REBUILD_TYPE&) = delete;
  REBUILD_TYPE& operator=(const REBUILD_TYPE&) = delete;
  ~REBUILD_TYPE() {
    commit.abandon();
    if (owns_old_file) pstream_close(old_file);
  }

  boolean fail(int16_t code) {
    mern_err_code = code;
    return FALSE;
  }

  boolean write_index();
  boolean copy_texts();
  void log_read_error(size_t i);
};

// The whole index in one block, written as one piece.
boolean REBUILD_TYPE::write_index() {
  std::vector<RSC_ENTRY_TYPE> entries;
  for (size_t i = 0; i < plan.items.size(); ++i) {
    entries.push_back(
        {plan.items[i].text_index, static_cast<int32_t>(plan.offsets[i])});
  }
  std::vector<uint8_t> index(
      static_cast<size_t>(rsc_index_end(static_cast<int64_t>(entries.size()))));
  rsc_encode_index(plan.header_length, entries.data(), entries.size(),
                   index.data());
  if (!write_all(new_file, index.data(), static_cast<int64_t>(index.size()))) {
    return fail(MERN_WRITE_FAILED);
  }
  return TRUE;
}

// The end of the run of old texts that starts at item first: the texts that
// follow each other in the old file as they do in the new one, so that the
// whole run moves in one copy.
size_t end_of_run(const PLAN_TYPE& plan, size_t first) {
  size_t end = first + 1;
  while (end < plan.items.size() && plan.items[end].old_position >= 0 &&
         plan.items[end].old_offset ==
             plan.items[end - 1].old_offset + plan.items[end - 1].length) {
    ++end;
  }
  return end;
}

void REBUILD_TYPE::log_read_error(size_t i) {
  // Where the text was to go in the new index, or where it was read in the
  // old one when the index in memory stays the old.
  const ITEM_TYPE& item = plan.items[i];
  bool new_place = options.update_index;
  write_log_entry(
      "   Read Error @0x%08lX,  i = %d,  size=%u",
      static_cast<unsigned long>(new_place ? plan.offsets[i] : item.old_offset),
      new_place ? static_cast<int>(i) : item.old_position,
      static_cast<unsigned>(item.length));
}

// The index and the changed records are written; every run of unchanged
// texts is moved from the old file as one range, inside the host's kernel
// where it can, so its bytes never pass through this process.
boolean REBUILD_TYPE::copy_texts() {
  int64_t index_end = rsc_index_end(static_cast<int64_t>(plan.items.size()));
  // A gap between the index and the first text stays a gap, of zeros.
  for (int64_t gap = plan.offsets.empty() ? 0 : plan.offsets[0] - index_end;
       gap > 0; --gap) {
    if (pstream_putc(0, new_file) != 0) return fail(MERN_WRITE_FAILED);
  }
  for (size_t i = 0; i < plan.items.size();) {
    const ITEM_TYPE& item = plan.items[i];
    if (item.old_position < 0) {
      if (!write_all(new_file, item.record, item.length)) {
        return fail(MERN_WRITE_FAILED);
      }
      ++i;
      continue;
    }
    size_t end = end_of_run(plan, i);
    const ITEM_TYPE& last = plan.items[end - 1];
    int64_t size = last.old_offset + last.length - item.old_offset;
    int64_t moved = size == 0 ? 0
                              : pstream_copy_range(new_file, old_file,
                                                   item.old_offset, size);
    if (moved < 0) return fail(MERN_WRITE_FAILED);
    if (moved < size) {
      // The first text of the run that did not arrive whole.
      size_t short_item = i;
      while (plan.items[short_item].old_offset + plan.items[short_item].length -
                 item.old_offset <=
             moved) {
        ++short_item;
      }
      log_read_error(short_item);
      return fail(MERN_READ_PAST_END);
    }
    i = end;
  }
  return TRUE;
}

}  // namespace

boolean rsc_rebuild(RSC_TYPE& rsc, const char* file_name,
                    const RSC_CHANGE_TYPE* changes, int16_t change_count,
                    const RSC_REBUILD_OPTIONS_TYPE& options) {
  REBUILD_TYPE job(rsc, file_name, options);
  if (job.old_file == nullptr) {
    job.old_file = openfile(file_name, "rb", FALSE);
    if (job.old_file == nullptr) return job.fail(MERN_NOT_OPEN);
    job.owns_old_file = true;
  }
  // A rebuild copies each text by its offsets; from a damaged index that
  // would write a file that disagrees with itself, so such a file is left
  // alone.
  if (!rsc_index_is_sound(rsc.entries, rsc.num_entries,
                          get_filesize(job.old_file))) {
    return job.fail(MERN_READ_PAST_END);
  }
  int16_t code = apply_changes(rsc, changes, change_count, job.plan);
  if (code == MERN_OK) code = lay_out(rsc, job.plan);
  if (code != MERN_OK) return job.fail(code);

  if (!job.commit.begin(job.old_file)) return FALSE;
  job.new_file = job.commit.work();
  // From here on the index in memory describes the file being written,
  // whether or not it is committed in the end.
  if (options.update_index) {
    rsc.header_length = job.plan.header_length;
    rsc.num_entries = static_cast<int16_t>(job.plan.items.size());
    for (size_t i = 0; i < job.plan.items.size(); ++i) {
      rsc.entries[i].text_index = job.plan.items[i].text_index;
      rsc.entries[i].offset = static_cast<int32_t>(job.plan.offsets[i]);
    }
  }
  if (!job.write_index() || !job.copy_texts()) return FALSE;
  boolean done = job.commit.finish(
      file_name, options.backup, options.backup_question, options.after_commit);
  if (options.commit_error != nullptr) {
    *options.commit_error = job.commit.host_error();
  }
  return done;
}
