#include "game/rsclib/rscresource.h"

#include <cstring>
#include <string_view>

#include "COMMON/fileutil.h"
#include "game/COMMON/merngen.h"
#include "game/COMMON/rsccommit.h"
#include "game/COMMON/rscformat.h"
#include "game/COMMON/rscindexio.h"
#include "game/rsclib/rsctextread.h"
#include "platform/pfile.h"
#include "platform/ppath.h"
#include "platform/psystem.h"

namespace {

// No text file of an export comes near this; a larger one is no text file.
constexpr int32_t max_text_file = 16 * 1024 * 1024;

// Takes the lock on the resource file, which is the run's one open of it;
// a name that cannot be opened is a fault, naming the file, as a name that
// leads to anything but a regular file (a FIFO, a device, a directory:
// reading one could block for good or read what is no resource file) or as
// a file that cannot be opened, after `what` failed. Null with the fault.
PSTREAM_TYPE* lock_resource(const std::string& file_name, RSC_LOCK_TYPE& lock,
                            bool exclusive, const char* what,
                            const RSC_LOCK_WAITING_TYPE& waiting,
                            RSC_FAULT_TYPE& fault) {
  switch (lock.acquire(file_name.c_str(), exclusive, waiting)) {
    case RSC_LOCKED:
    case RSC_OPEN_UNLOCKED:  // a file system without locks: the run goes on
      return lock.stream();
    case RSC_NOT_OPENED:
      break;
  }
  fault = file_fault(FAULT_UNREADABLE, file_name,
                     pfile_last_failure_not_regular()
                         ? std::string("not a regular file")
                         : std::string(what) + mern_err_msg[MERN_NOT_OPEN]);
  return nullptr;
}

}  // namespace

bool RESOURCE_TYPE::open(const std::string& file_name, bool exclusive,
                         RSC_FAULT_TYPE& fault,
                         const RSC_LOCK_WAITING_TYPE& waiting) {
  if (exclusive) {
    std::string backup = rsc_backup_name(file_name);
    if (map_dos_path(backup.c_str()) == map_dos_path(file_name.c_str())) {
      fault = file_fault(FAULT_REFUSED, file_name,
                         "the file's backup would be the file itself; copy it "
                         "to a name that does not end in \"bak\" to change it");
      return false;
    }
  }
  stream = lock_resource(file_name, lock, exclusive,
                         "cannot read the index: ", waiting, fault);
  if (stream == nullptr) return false;
  if (!rsc->read_header(stream)) {
    fault = file_fault(
        FAULT_UNREADABLE, file_name,
        std::string("cannot read the index: ") + mern_err_msg[mern_err_code]);
    return false;
  }
  file_size = get_filesize(stream);
  if (!rsc_index_is_sound(rsc->entries, rsc->num_entries, file_size)) {
    fault = file_fault(FAULT_DAMAGED, file_name,
                       std::string("the index is damaged: ") +
                           mern_err_msg[MERN_READ_PAST_END] +
                           " (see 'rsctool verify')");
    return false;
  }
  if (rsc->num_entries == 0) {
    fault = file_fault(FAULT_DAMAGED, file_name,
                       "the index holds no entries, not even an end marker");
    return false;
  }
  return true;
}

std::vector<int16_t> RESOURCE_TYPE::text_indexes() const {
  std::vector<int16_t> indexes;
  for (int16_t i = 0; i < rsc->num_entries; ++i) {
    indexes.push_back(rsc->entries[i].text_index);
  }
  return indexes;
}

bool RESOURCE_TYPE::read_text(int32_t position, std::string& bytes,
                              const std::string& file_name,
                              RSC_FAULT_TYPE& fault) {
  if (read_text_bytes(stream, *rsc, static_cast<int16_t>(position), bytes)) {
    return true;
  }
  fault =
      file_fault(FAULT_UNREADABLE, file_name,
                 "text " + std::to_string(rsc->entries[position].text_index) +
                     " at position " + std::to_string(position) + ": " +
                     mern_err_msg[MERN_READ_PAST_END]);
  return false;
}

bool RESOURCE_TYPE::read_text_at(int32_t position, std::string& bytes) const {
  return read_text_bytes_at(stream, *rsc, static_cast<int16_t>(position),
                            bytes);
}

bool RESOURCE_TYPE::read_texts_at(int32_t first, int32_t last,
                                  std::string& block) const {
  return read_texts_bytes_at(stream, *rsc, static_cast<int16_t>(first),
                             static_cast<int16_t>(last), block);
}

bool RESOURCE_TYPE::rebuild(const std::string& file_name,
                            std::vector<RSC_CHANGE_TYPE>& changes,
                            const RSC_BACKUP_QUESTION_TYPE& question,
                            RSC_FAULT_TYPE& fault,
                            const std::function<void()>& after_commit) {
  // The texts are copied from the stream the index was read from, under
  // the lock that stays held.
  bool declined = false;
  RSC_REBUILD_OPTIONS_TYPE options;
  options.backup = true;
  options.update_index = true;
  options.source = lock.stream();
  int rename_error = 0;
  options.commit_error = &rename_error;
  options.after_commit = after_commit;
  options.backup_question = [&](const char* name) {
    declined = question == nullptr || !question(name);
    return !declined;
  };
  if (!rsc_rebuild(*rsc, file_name.c_str(), changes.data(),
                   static_cast<int16_t>(changes.size()), options)) {
    std::string reason = mern_err_msg[mern_err_code];
    // The host says why the new file could not take the old one's place.
    if (rename_error != 0) {
      reason += std::string(" (") +
                psys_error_text(static_cast<int16_t>(rename_error)) + ")";
    }
    fault = file_fault(declined ? FAULT_NO_BACKUP : FAULT_REBUILD, file_name,
                       reason + "; nothing changed");
    return false;
  }
  return true;
}

PSTREAM_TYPE* open_raw_index(const std::string& file_name, RSC_LOCK_TYPE& lock,
                             RSC_RAW_INDEX_TYPE& index, RSC_FAULT_TYPE& fault,
                             const RSC_LOCK_WAITING_TYPE& waiting) {
  PSTREAM_TYPE* stream =
      lock_resource(file_name, lock, false, "", waiting, fault);
  if (stream == nullptr) return nullptr;
  if (!rsc_read_raw_index(stream, index)) {
    fault =
        file_fault(FAULT_DAMAGED, file_name, mern_err_msg[MERN_READ_PAST_END]);
    return nullptr;
  }
  return stream;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  if (last == '/' || last == '\\') return dir + name;
  bool dos_form =
      dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos;
  return dir + (dos_form ? "\\" : "/") + name;
}

namespace {

// "cannot be read", with the host's reason for the last failed call where
// it gave one.
std::string host_reason(PFILE_OPS_TYPE* ops) {
  int error = ops->last_error();
  const char* text = error > 0 && error < psys_error_count()
                         ? psys_error_text(static_cast<int16_t>(error))
                         : "";
  return *text != '\0' ? std::string("cannot be read: ") + text
                       : std::string("cannot be read");
}

// Reads through the file interface itself, so that the open refuses a link
// (where asked) and anything but a regular file at once, without a gap
// between a check and the open.
bool read_file(const std::string& name, bool refuse_link, std::string& bytes,
               RSC_FAULT_TYPE& fault) {
  std::string host = map_dos_path(name.c_str());
  PFILE_OPS_TYPE* ops = pfile_ops();
  int16_t flags = refuse_link ? OPEN_READ | OPEN_NO_FOLLOW : OPEN_READ;
  int32_t handle = ops->open(host.c_str(), flags);
  if (handle < 0) {
    if (pfile_last_failure_not_regular()) {
      fault = file_fault(FAULT_UNREADABLE, name, "not a regular file");
    } else if (refuse_link && ops->kind(host.c_str()) == PATH_LINK) {
      fault = file_fault(
          FAULT_REFUSED, name,
          "is a symbolic link; only files inside the directory are read");
    } else {
      fault = file_fault(FAULT_UNREADABLE, name, host_reason(ops));
    }
    return false;
  }
  int64_t size = ops->size(handle);
  if (size > max_text_file) {
    ops->close(handle);
    fault = file_fault(FAULT_UNREADABLE, name,
                       "cannot be read: " + std::to_string(size) +
                           " bytes, larger than any text file can be (" +
                           std::to_string(max_text_file) + ")");
    return false;
  }
  bool ok = size >= 0;
  if (ok) {
    bytes.assign(static_cast<size_t>(size), '\0');
    int32_t got = 0;
    while (ok && got < size) {
      int32_t step = ops->read(handle, bytes.data() + got,
                               static_cast<int32_t>(size) - got);
      // A file that shrank under the read ends it as a failure too.
      ok = step > 0;
      got += ok ? step : 0;
    }
  }
  if (!ok) fault = file_fault(FAULT_UNREADABLE, name, host_reason(ops));
  ops->close(handle);
  return ok;
}

}  // namespace

bool read_whole_file(const std::string& name, std::string& bytes,
                     RSC_FAULT_TYPE& fault) {
  return read_file(name, false, bytes, fault);
}

bool read_directory_file(const std::string& dir, const std::string& name,
                         std::string& bytes, RSC_FAULT_TYPE& fault) {
  return read_file(join_path(dir, name), true, bytes, fault);
}

bool write_directory_file(const std::string& dir, const std::string& name,
                          const std::string& text, bool text_mode,
                          RSC_FAULT_TYPE& fault, bool in_place) {
  std::string path = join_path(dir, name);
  size_t size = text_mode ? std::strlen(text.c_str()) : text.size();
  if (rsc_write_side_file(path, std::string_view(text.data(), size), false,
                          text_mode, in_place) == MERN_OK) {
    return true;
  }
  fault = file_fault(FAULT_UNREADABLE, path, "cannot be written");
  return false;
}

bool is_directory(const std::string& dos_name) {
  std::string host = map_dos_path(dos_name.c_str());
  PATH_KIND_TYPE kind = pfile_ops()->kind(host.c_str());
  if (kind == PATH_LINK) {
    std::vector<std::string> names;
    return pfile_ops()->list_dir(host.c_str(), names) == 0;
  }
  return kind == PATH_DIRECTORY;
}

bool path_exists(const std::string& dos_name) {
  std::string host = map_dos_path(dos_name.c_str());
  return pfile_ops()->kind(host.c_str()) != PATH_MISSING;
}
