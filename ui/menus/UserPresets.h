// User presets: one preset text per file in a fixed folder under the home directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Params.h"

namespace chstrip {
namespace presets {

constexpr const char* kPresetExtension = ".zvpreset";
// A preset text is a few kilobytes; anything this large is not one of ours.
constexpr std::uintmax_t kMaxPresetFileBytes = 1u << 20;

// <home>/Documents/Zellvar Audio/ZV Channel Strip/Presets (files::HomeFolder), or "" without a home.
std::string Folder();

// The file-system-safe form of a name: no path separators, reserved or control characters,
// no trailing blanks or dots, no leading blanks, at most 60 bytes.
std::string CleanName(const std::string& name);

// The names (file stems) of the preset files directly in folder, sorted case-insensitively;
// empty when folder is "" or no directory. Never throws.
std::vector<std::string> UserPresets(const std::string& folder);

// Creates folder and its missing parents; false on failure or for "".
bool MakeFolder(const std::string& folder);

// Saves values under the name typed into the save entry: a new file renamed over the old one
// once complete. Returns the name to remember as "preset.name" (the cleaned entry), or "" when
// nothing was saved; a failed save leaves the folder as it was. *error (when given) is set only
// when there was a name to save under and the file could not be written.
std::string SaveUserPreset(const std::string& folder, const std::string& entered, const ParamArray& values,
                           std::string* error = nullptr);

// Loads the listed preset name: the directory entry of that exact stem, never a name rebuilt
// from it. On success *out is current with the preset applied. On failure *out is untouched
// and *error (when given) says why.
bool LoadUserPreset(const std::string& folder, const std::string& name, const ParamArray& current,
                    ParamArray* out, std::string* error = nullptr);

// Whether the listed entry (a file stem) is the preset remembered as name: the same stem, or the
// stem a save under that name wrote (the 60-byte cut can leave blanks or dots at the end that the
// file name loses when it is cleaned once more).
bool StandsFor(const std::string& entry, const std::string& name);

enum class DeleteResult {
    kRemoved,    // the listed file went
    kNotListed,  // the folder lists no file for the name (already gone): nothing went
    kFailed,     // the file is listed but could not be removed
};
// Removes the listed preset file the remembered name stands for: the entry of exactly that stem,
// else the one its save wrote. Nothing outside the folder is ever reached.
DeleteResult DeleteUserPreset(const std::string& folder, const std::string& name);

namespace detail {
// Stands in for the file system's removal (tests: root removes whatever a test could lock).
using RemoveFn = bool (*)(const std::string& path);
void SetRemover(RemoveFn fn);  // null: the real one
}  // namespace detail

// "file://" and the folder with blanks as "%20" and backslashes as slashes.
std::string FolderUrl(const std::string& folder);

}  // namespace presets
}  // namespace chstrip
