#pragma once
// Archives and compressed streams in memory, through libarchive: the members
// of a zip, tar, 7z (and the other formats it lists), each behind any of the
// compressions it undoes, and single compressed streams (gzip, bzip2, xz,
// zstd). Nothing is written anywhere; every expansion is bounded.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/status.h"

namespace kestrune {

/// How one member of an archive turned out.
enum class MemberState {
  kRead,       ///< its bytes are whole
  kTooLarge,   ///< more than the limit once expanded: its bytes are not given
  kEncrypted,  ///< needs a password
  kDamaged,    ///< its data could not be read
};

/// Calls onMember(name, state, bytes) for each regular file in the archive in
/// bytes, in archive order, with its path inside as the archive gives it and,
/// when state is kRead, its expanded bytes (at most limit of them). Folders,
/// links and devices are passed over. onMember returns false to stop early.
/// An error when bytes are not an archive libarchive can list, or when the
/// listing breaks off (the members before the break have been given).
Status ForEachArchiveMember(std::string_view bytes, int64_t limit,
                            const std::function<bool(std::string_view name, MemberState state,
                                                     std::string_view data)>& onMember);

/// The expansion of one compressed stream (gzip, bzip2, xz, zstd, or any
/// filter libarchive undoes); an error when bytes are not compressed, are
/// damaged, or expand to more than limit bytes.
Result<std::string> Decompress(std::string_view bytes, int64_t limit);

}  // namespace kestrune
