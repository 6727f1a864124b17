#include "game/rsclib/rscpofile.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "COMMON/fileutil.h"
#include "game/rsclib/rscporead.h"
#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rsctext.h"
#include "platform/pfile.h"
#include "platform/pstream.h"
#include "platform/pwork.h"

namespace {

// A PO file is read through buffers of this size.
constexpr int64_t po_read_piece = 1024 * 1024;

// A PO file open for reading, up to the largest the reader takes; null with
// the fault.
PSTREAM_TYPE* open_po_file(const std::string& name, int64_t& size,
                           RSC_FAULT_TYPE& fault) {
  PSTREAM_TYPE* stream = openfile(name.c_str(), "rb", FALSE);
  if (stream == nullptr) {
    fault = file_fault(FAULT_UNREADABLE, name,
                       pfile_last_failure_not_regular() ? "not a regular file"
                                                        : "cannot be opened");
    return nullptr;
  }
  size = pstream_size(stream);
  if (size < 0 || size > po_max_file) {
    fault = file_fault(
        FAULT_REFUSED, name,
        format_text("larger than the %lld bytes a translation file may have",
                    static_cast<long long>(po_max_file)));
    pstream_close(stream);
    return nullptr;
  }
  return stream;
}

// The whole of an open PO file of size bytes handed to take in pieces of
// one buffer; false with the fault.
bool read_po_stream(const std::string& name, PSTREAM_TYPE* stream, int64_t size,
                    const std::function<void(std::string_view)>& take,
                    RSC_FAULT_TYPE& fault) {
  fault = file_fault(FAULT_UNREADABLE, name, "cannot be read");
  if (pstream_seek(stream, 0) != 0) return false;
  std::vector<char> buffer(static_cast<size_t>(std::min(size, po_read_piece)));
  for (int64_t left = size; left > 0;) {
    auto wanted = static_cast<int32_t>(std::min(left, po_read_piece));
    if (pstream_read(buffer.data(), wanted, stream) != wanted) return false;
    take(std::string_view(buffer.data(), static_cast<size_t>(wanted)));
    left -= wanted;
  }
  fault = RSC_FAULT_TYPE();
  return true;
}

// Each part of an open PO file read at its own offset, through a buffer of
// each thread's own.
PO_SOURCE_TYPE po_stream_source(PSTREAM_TYPE* stream) {
  return [stream](int64_t from, int64_t to,
                  const std::function<void(std::string_view)>& take) {
    // Not zeroed first: the reads fill what is used of it.
    thread_local std::unique_ptr<char[]> buffer(
        new char[static_cast<size_t>(po_read_piece)]);
    for (int64_t at = from; at < to;) {
      auto wanted = static_cast<int32_t>(std::min(to - at, po_read_piece));
      if (pstream_read_at(stream, at, buffer.get(), wanted) != wanted) {
        return false;
      }
      take(std::string_view(buffer.get(), static_cast<size_t>(wanted)));
      at += wanted;
    }
    return true;
  };
}

// Standard input, the PO file named "-": read whole at its first use and
// kept, since it cannot be read a second time (a fault inside a string is
// placed by reading the file again). False with the fault.
bool standard_input_bytes(const std::string*& bytes, RSC_FAULT_TYPE& fault) {
  static std::string input;
  static int16_t state = 2;  // 2 not read yet, else what the read said
  if (state == 2) state = pfile_read_standard_input(input, po_max_file);
  bytes = &input;
  if (state == 0) return true;
  fault =
      state == 1
          ? file_fault(FAULT_REFUSED, standard_input_name,
                       format_text("larger than the %lld bytes a "
                                   "translation file may have",
                                   static_cast<long long>(po_max_file)))
          : file_fault(FAULT_UNREADABLE, standard_input_name, "cannot be read");
  return false;
}

}  // namespace

bool read_po_file(const std::string& name,
                  const std::function<void(std::string_view)>& take,
                  RSC_FAULT_TYPE& fault) {
  if (name == standard_input_name) {
    const std::string* input = nullptr;
    if (!standard_input_bytes(input, fault)) return false;
    take(*input);
    return true;
  }
  int64_t size = 0;
  PSTREAM_TYPE* stream = open_po_file(name, size, fault);
  if (stream == nullptr) return false;
  bool ok = read_po_stream(name, stream, size, take, fault);
  pstream_close(stream);
  return ok;
}

bool read_po_entries(const std::string& name, PO_FILE_TYPE& po,
                     std::vector<RSC_FAULT_TYPE>& faults) {
  faults.clear();
  RSC_FAULT_TYPE fault;
  int64_t size = 0;
  bool sound = false;
  if (name == standard_input_name) {
    const std::string* input = nullptr;
    if (!standard_input_bytes(input, fault)) {
      faults.push_back(fault);
      return false;
    }
    size = static_cast<int64_t>(input->size());
    PO_SOURCE_TYPE source =
        [input](int64_t from, int64_t to,
                const std::function<void(std::string_view)>& take) {
          take(std::string_view(*input).substr(static_cast<size_t>(from),
                                               static_cast<size_t>(to - from)));
          return true;
        };
    sound = read_po(size, pwork_parts(static_cast<size_t>(size)), source, po,
                    faults);
  } else {
    PSTREAM_TYPE* stream = open_po_file(name, size, fault);
    if (stream == nullptr) {
      faults.push_back(fault);
      return false;
    }
    sound = read_po(size, pwork_parts(static_cast<size_t>(size)),
                    po_stream_source(stream), po, faults);
    pstream_close(stream);
  }
  if (!sound && faults.empty()) {
    faults.assign(1, file_fault(FAULT_UNREADABLE, name, "cannot be read"));
    return false;
  }
  for (RSC_FAULT_TYPE& each : faults) each.file = name;
  return sound;
}

std::vector<std::string> po_contexts_of(const RESOURCE_TYPE& resource) {
  std::vector<int16_t> indexes = resource.text_indexes();
  indexes.pop_back();  // the end marker is no text
  return po_contexts(indexes);
}

bool po_charset_fault(const std::string& name, const PO_FILE_TYPE& po,
                      RSC_FAULT_TYPE& fault) {
  if (po.entries.empty() || !po.entries[0].is_header() ||
      po_header_is_utf8(po.entries[0])) {
    return false;
  }
  const PO_PLACE_TYPE& place = po.entries[0].msgid.keyword;
  fault = fault_at(
      place.line, place.column,
      "the file declares " + po_header_field(po.entries[0], "Content-Type") +
          "; only UTF-8 is read (msgconv --to-code=UTF-8 converts it)");
  fault.file = name;
  return true;
}
