// Stand-in for the saved state record until it lands: keeps "ui." values and the rack text.
#pragma once

#include <map>
#include <sstream>
#include <string>

#include "plugin/LearnData.h"
#include "plugin/Options.h"

namespace chstrip {

// Converts the record to line-based text and back. Save writes a "cs 1" header, then one "key
// value" line per map entry and one for a rack text that is not empty. Load splits each line at
// its first space, so a value may hold spaces of its own.
struct SavedState {
    Options options;
    LearnData learn;
    std::map<std::string, std::string> values;
    std::string rackText;

    std::string Save() const {
        std::string out = "cs 1\n";
        for (const auto& kv : values) out += kv.first + " " + kv.second + "\n";
        if (!rackText.empty()) out += "plug.rack " + rackText + "\n";
        return out;
    }
    bool Load(const std::string& text) {
        if (text.compare(0, 3, "cs ") != 0) return false;
        // Filled apart from the live record, so a key absent from the text does not survive from
        // before.
        SavedState fresh;
        std::istringstream in(text);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            const size_t sp = line.find(' ');
            // Without a space `sp` is npos: the whole line is the key and the value is empty.
            const std::string key = line.substr(0, sp);
            const std::string value = sp == std::string::npos ? std::string() : line.substr(sp + 1);
            if (key.compare(0, 3, "ui.") == 0) fresh.values[key] = value;
            else if (key == "plug.rack") fresh.rackText = value;
        }
        *this = fresh;
        return true;
    }
};

}  // namespace chstrip
