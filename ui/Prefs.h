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

    // "<home>/.config/zellvar-audio/channel-strip/settings.txt" (files::HomeFolder), empty
    // without a home.
    static std::string File();
    // Reads the file once per process; the caller holds the mutex. A file that is no regular
    // file or is far larger than any settings file is taken for a missing one.
    void Load();
    std::string Value(const std::string& key, const std::string& def);
    // Stores and rewrites the whole file. False when the file could not be written: the value
    // is kept in memory for this process all the same. Without a home nothing is written (true).
    bool Set(const std::string& key, const std::string& value);
    // Tests only: forget what was loaded so the next call reads the file again.
    void ResetForTest();
};

}  // namespace ui
}  // namespace chstrip
