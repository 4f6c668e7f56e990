// Reading a small file of our own (settings, presets, a bundle's metadata) without trusting what
// the path names: only a regular file is read, never blocking on a pipe or a device, and never
// more than a bound well above any real one.
#pragma once

#include <cstddef>
#include <string>

namespace chstrip {
namespace files {

enum class ReadResult {
    kRead,        // *out holds the whole file
    kMissing,     // nothing to open at the path (or no right to)
    kNotRegular,  // a folder, pipe, socket or device: never opened for reading
    kTooLarge,    // longer than the bound
    kFailed,      // opened, but reading it failed
};

// Reads the whole file at path into *out when it is a regular file (a symbolic link is followed)
// of at most maxBytes. Opens without blocking and checks the opened file itself, so a pipe or a
// device swapped in after the check is refused too; a file that grows past the bound while it is
// read is refused. On anything but kRead, *out is empty. Never throws.
ReadResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* out);

// The user's home folder: "" when HOME is unset or empty; HOME when it is an absolute path; for
// any other HOME the password database's entry for the user when that is an absolute path, else
// "". A relative HOME would put files wherever the host happens to run.
std::string HomeFolder();

}  // namespace files
}  // namespace chstrip
