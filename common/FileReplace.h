// Replacing a whole file so that it is never half written: a new file beside it, renamed over
// it once every byte has reached the disk.
#pragma once

#include <string>

namespace chstrip {
namespace files {

// Replaces the file at path with contents, or creates it. The text goes into a new file in the
// same folder, which is flushed to the disk, closed and only then renamed over the old one; on
// any failure (a full disk, a file-size limit, no right to write) the new file is removed, the
// old file stays as it was (or absent), false comes back and *error, when given, says why.
// A symbolic link is followed: the file it names is replaced and the link stays. An existing
// file keeps its permission bits. Never throws.
bool ReplaceFile(const std::string& path, const std::string& contents, std::string* error = nullptr);

}  // namespace files
}  // namespace chstrip
