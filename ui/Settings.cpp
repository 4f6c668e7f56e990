// Settings stores: typed accessors of the per-instance values and the global
// settings file.
#include <cstdio>
#include <filesystem>

#include "common/FileRead.h"
#include "common/FileReplace.h"
#include "ui/Editor.h"
#include "ui/Prefs.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {

// ---- global settings file

Prefs& Prefs::Get() {
    static Prefs prefs;
    return prefs;
}

namespace {
// The file holds a few short lines; one far larger is not ours.
constexpr size_t kMaxSettingsBytes = size_t{1} << 20;
}  // namespace

std::string Prefs::File() {
    const std::string home = files::HomeFolder();
    if (home.empty()) return std::string();
    return home + "/.config/zellvar-audio/channel-strip/settings.txt";
}

void Prefs::Load() {
    if (loaded) return;
    loaded = true;
    std::string text;
    if (files::ReadRegularFile(File(), kMaxSettingsBytes, &text) != files::ReadResult::kRead) return;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

std::string Prefs::Value(const std::string& key, const std::string& def) {
    std::lock_guard<std::mutex> lock(mutex);
    Load();
    auto it = values.find(key);
    return it == values.end() ? def : it->second;
}

bool Prefs::Set(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex);
    Load();
    values[key] = value;
    const std::string path = File();
    if (path.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string text;
    for (const auto& kv : values) text += kv.first + '=' + kv.second + '\n';
    // A new file renamed over the old one: a crash or a full disk never leaves half a file.
    return files::ReplaceFile(path, text);
}

void Prefs::ResetForTest() {
    std::lock_guard<std::mutex> lock(mutex);
    loaded = false;
    values.clear();
}

std::string Editor::Host::GlobalValue(const char* key, const char* def) {
    return Prefs::Get().Value(key, def ? def : "");
}

bool Editor::Host::SetGlobalValue(const char* key, const std::string& value) {
    return Prefs::Get().Set(key, value);
}

// ---- per-instance values

int Editor::UiInt(const char* key, int def) {
    return ReadInt(host->UiValue(key, std::to_string(def).c_str()));
}

float Editor::UiFloat(const char* key, float def) {
    return ReadFloat(host->UiValue(key, Fixed(def, 6).c_str()).c_str());
}

void Editor::SetUi(const char* key, int v) { host->SetUiValue(key, std::to_string(v)); }

std::string Editor::LookValue(const char* key, const char* def) {
    // Read on every frame: the key is put together without a heap string.
    char k[96];
    std::snprintf(k, sizeof k, "%s%s", key, graphView ? ".graph" : ".strip");
    std::string v = host->UiValue(k, "");
    if (v.empty()) v = host->UiValue(key, def);
    return v;
}

void Editor::SetLook(const char* key, bool forGraph, const std::string& value) {
    host->SetUiValue((std::string(key) + (forGraph ? ".graph" : ".strip")).c_str(), value);
}

bool Editor::ValuesShown() { return host->UiValue("ui.values", "1") == "1"; }

}  // namespace ui
}  // namespace chstrip
