#include "ui/menus/UserPresets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/FileRead.h"
#include "common/FileReplace.h"
#include "ui/menus/PresetText.h"

namespace chstrip {
namespace presets {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameBytes = 60;

detail::RemoveFn gRemove = nullptr;

// The preset stem of a directory entry name, or false when the entry is no preset file.
bool StemOf(const std::string& fileName, std::string* stem) {
    const size_t dot = fileName.rfind('.');
    // A name whose only dot leads (".zvpreset") has no extension.
    if (dot == std::string::npos || dot == 0) return false;
    if (fileName.compare(dot, std::string::npos, kPresetExtension) != 0) return false;
    *stem = fileName.substr(0, dot);
    return true;
}

// Calls take(stem, path) for every preset file directly in folder. Errors end the walk quietly.
template <typename Take>
void ForEachPresetFile(const std::string& folder, Take take) {
    if (folder.empty()) return;
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ec) return;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::error_code typeEc;
        // is_regular_file of the entry follows a symbolic link to its target.
        if (!it->is_regular_file(typeEc) || typeEc) continue;
        std::string stem;
        if (!StemOf(it->path().filename().string(), &stem)) continue;
        if (!take(stem, it->path())) return;
    }
}

// The path of the listed preset file with exactly this stem, or an empty path.
fs::path ListedPath(const std::string& folder, const std::string& name) {
    fs::path found;
    if (name.empty()) return found;
    ForEachPresetFile(folder, [&](const std::string& stem, const fs::path& path) {
        if (stem != name) return true;
        found = path;
        return false;
    });
    return found;
}

// The stem a save wrote for the name it remembered: that name is cleaned once and cut to 60
// bytes, the stem cleaned once more, which only drops the blanks and dots the cut left at its
// end. Any other difference is another preset's name.
std::string SavedStem(const std::string& name) {
    size_t end = name.size();
    while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '.')) --end;
    return name.substr(0, end);
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool LessFolded(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return (unsigned char)FoldAscii(x) < (unsigned char)FoldAscii(y);
    });
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

std::string Folder() {
    const std::string home = files::HomeFolder();
    if (home.empty()) return std::string();
    return home + "/Documents/Zellvar Audio/ZV Channel Strip/Presets";
}

std::string CleanName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const unsigned char u = (unsigned char)c;
        if (u < 32 || std::strchr("/\\:*?\"<>|", c) != nullptr) continue;
        out += c;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    size_t lead = 0;
    while (lead < out.size() && out[lead] == ' ') ++lead;
    out.erase(0, lead);
    if (out.size() > kMaxNameBytes) out.resize(kMaxNameBytes);
    return out;
}

std::vector<std::string> UserPresets(const std::string& folder) {
    std::vector<std::string> names;
    try {
        ForEachPresetFile(folder, [&](const std::string& stem, const fs::path&) {
            names.push_back(stem);
            return true;
        });
    } catch (...) {
        // Only allocation can throw here; the names found so far stand.
    }
    std::sort(names.begin(), names.end(), LessFolded);
    return names;
}

bool MakeFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    return !ec && fs::is_directory(folder, ec);
}

std::string SaveUserPreset(const std::string& folder, const std::string& entered, const ParamArray& values,
                           std::string* error) {
    std::string name = CleanName(entered);
    if (name.empty()) return std::string();
    // Cleaned twice: the 60-byte cut can leave a trailing blank or dot that a file name must not keep.
    const std::string stem = CleanName(name);
    if (stem.empty() || folder.empty()) return std::string();
    MakeFolder(folder);
    const fs::path path = fs::path(folder) / (stem + kPresetExtension);
    // Only a regular file (or a link to one) is replaced: opening a pipe or device would block
    // or write where no preset belongs.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        SetError(error, "Preset \"" + stem + "\" is taken by something that is no file");
        return std::string();
    }
    // The old preset stays whole until the new one is complete: a full disk keeps it as it was.
    std::string why;
    if (!files::ReplaceFile(path.string(), ToText(values), &why)) {
        SetError(error, "Preset \"" + stem + "\" was not saved: " + why);
        return std::string();
    }
    return name;
}

bool LoadUserPreset(const std::string& folder, const std::string& name, const ParamArray& current,
                    ParamArray* out, std::string* error) {
    if (out == nullptr) return false;
    const fs::path path = ListedPath(folder, name);
    if (path.empty()) {
        SetError(error, "Preset \"" + name + "\" is not in the preset folder");
        return false;
    }
    // Only a regular file, opened without blocking: the entry may have been swapped for a pipe or
    // a link to a device since it was listed. No more than the limit is read, even if it grows.
    std::string text;
    switch (files::ReadRegularFile(path.string(), (size_t)kMaxPresetFileBytes, &text)) {
        case files::ReadResult::kRead:
            break;
        case files::ReadResult::kTooLarge:
            SetError(error, "Preset \"" + name + "\" is larger than 1 MiB and was not loaded");
            return false;
        case files::ReadResult::kMissing:
        case files::ReadResult::kNotRegular:
            SetError(error, "Preset \"" + name + "\" cannot be opened");
            return false;
        case files::ReadResult::kFailed:
            SetError(error, "Preset \"" + name + "\" cannot be read");
            return false;
    }
    if (!ApplyPresetText(text, current, out)) {
        SetError(error, "Preset \"" + name + "\" is not a ZV Channel Strip preset");
        return false;
    }
    return true;
}

bool StandsFor(const std::string& entry, const std::string& name) {
    return !entry.empty() && (entry == name || entry == SavedStem(name));
}

DeleteResult DeleteUserPreset(const std::string& folder, const std::string& name) {
    fs::path path = ListedPath(folder, name);
    if (path.empty()) path = ListedPath(folder, SavedStem(name));
    if (path.empty()) return DeleteResult::kNotListed;
    if (gRemove != nullptr) return gRemove(path.string()) ? DeleteResult::kRemoved : DeleteResult::kFailed;
    std::error_code ec;
    // A listed symbolic link goes, not the file it points to.
    return fs::remove(path, ec) && !ec ? DeleteResult::kRemoved : DeleteResult::kFailed;
}

namespace detail {
void SetRemover(RemoveFn fn) { gRemove = fn; }
}  // namespace detail

std::string FolderUrl(const std::string& folder) {
    std::string url = "file://";
    for (char c : folder) {
        if (c == ' ')
            url += "%20";
        else
            url += c == '\\' ? '/' : c;
    }
    return url;
}

}  // namespace presets
}  // namespace chstrip
