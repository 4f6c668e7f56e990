// The global settings file shared by every instance: one key=value line per entry.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace chstrip {
namespace ui {

class Prefs {
  public:
    static Prefs& Get();

    std::mutex mutex;
    bool loaded = false;
    std::map<std::string, std::string> values;

    // "$HOME/.config/zellvar-audio/channel-strip/settings.txt", empty without HOME.
    static std::string File();
    // Reads the file once per process; the caller holds the mutex.
    void Load();
    std::string Value(const std::string& key, const std::string& def);
    // Stores and rewrites the whole file; the value stays in memory when that fails.
    void Set(const std::string& key, const std::string& value);
    // Tests only: forget what was loaded so the next call reads the file again.
    void ResetForTest();
};

}  // namespace ui
}  // namespace chstrip
