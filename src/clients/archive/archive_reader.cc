/*
 * Expands archives and compressed streams held in memory through libarchive, keeping at most a
 * given number of bytes of any one expansion. Both public functions open the bytes with
 * OpenMemory, step to a header and pull the data through ReadEntryData. The archive walk hands
 * each regular file to a callback and reports a damaged, encrypted or oversized one by its state,
 * going on to the next; only a fatal error fails the walk. Decompress instead treats the input as
 * one raw stream and turns such problems into an error.
 */
#include "clients/archive/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <string>

#include "util/unique_handle.h"

namespace kestrune {
namespace {

using ArchiveHandle = UniqueHandle<struct archive*, archive_read_free>;

constexpr std::size_t kChunk = 64 * 1024;

std::string ErrorOf(struct archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return std::string(what) + ": " + (text != nullptr ? text : "unreadable");
}

// Reads the current entry's data, at most limit bytes; false when it holds more
// (or could not be read), *broken telling the two apart.
bool ReadEntryData(struct archive* a, int64_t limit, std::string& out, bool* broken) {
  out.clear();
  *broken = false;
  char buf[kChunk];
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      *broken = true;
      return false;
    }
    // Checked before appending, so out never exceeds limit: with a limit of 100000, a chunk of
    // 65536 is kept and a following one of 40000 is refused. Exactly limit bytes still pass.
    if (static_cast<int64_t>(out.size()) + n > limit) return false;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

ArchiveHandle OpenMemory(std::string_view bytes, bool raw, std::string* error) {
  ArchiveHandle a(archive_read_new());
  if (!a) {
    *error = "out of memory";
    return a;
  }
  archive_read_support_filter_all(a.Get());
  if (raw) {
    // The raw format takes any bytes as a single entry, so it is kept apart from the real archive
    // formats.
    archive_read_support_format_raw(a.Get());
  } else {
    archive_read_support_format_zip(a.Get());
    archive_read_support_format_tar(a.Get());
    archive_read_support_format_7zip(a.Get());
    archive_read_support_format_cpio(a.Get());
  }
  if (archive_read_open_memory(a.Get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    *error = ErrorOf(a.Get(), "not a readable archive");
    a.Reset();
  }
  return a;
}

}  // namespace

// The data view points into a buffer reused for the next member, so onMember must copy what it
// keeps. Returning false stops the walk, which still counts as success.
Status ForEachArchiveMember(std::string_view bytes, int64_t limit,
                            const std::function<bool(std::string_view name, MemberState state,
                                                     std::string_view data)>& onMember) {
  std::string error;
  const ArchiveHandle a = OpenMemory(bytes, false, &error);
  if (!a) return Status::Error(error);
  std::string data;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.Get(), &entry);
    if (r == ARCHIVE_EOF) return OkStatus();
    if (r == ARCHIVE_FATAL || entry == nullptr)
      return Status::Error(ErrorOf(a.Get(), "archive broken off"));
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* name = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
    const std::string_view path = name != nullptr ? name : "";
    MemberState state = MemberState::kRead;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      state = MemberState::kDamaged;
    } else if (archive_entry_is_encrypted(entry) != 0) {
      state = MemberState::kEncrypted;
    } else if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > limit) {
      state = MemberState::kTooLarge;
    } else {
      bool broken = false;
      if (!ReadEntryData(a.Get(), limit, data, &broken)) {
        state = broken ? MemberState::kDamaged : MemberState::kTooLarge;
      }
    }
    const bool more =
        onMember(path, state, state == MemberState::kRead ? data : std::string_view());
    if (!more) return OkStatus();
  }
}

Result<std::string> Decompress(std::string_view bytes, int64_t limit) {
  std::string error;
  const ArchiveHandle a = OpenMemory(bytes, true, &error);
  if (!a) return Status::Error(error);
  struct archive_entry* entry = nullptr;
  if (archive_read_next_header(a.Get(), &entry) != ARCHIVE_OK) {
    return Status::Error(ErrorOf(a.Get(), "not a compressed stream"));
  }
  // libarchive counts its pass-through filter too: plain bytes give 1, a gzip stream 2. Without
  // this test, uncompressed input would come back unchanged as if expanded.
  if (archive_filter_count(a.Get()) < 2) return Status::Error("not a compressed stream");
  std::string out;
  bool broken = false;
  if (!ReadEntryData(a.Get(), limit, out, &broken)) {
    return Status::Error(broken ? ErrorOf(a.Get(), "damaged compressed stream")
                                : std::string("larger than the size limit once expanded"));
  }
  return out;
}

}  // namespace kestrune
