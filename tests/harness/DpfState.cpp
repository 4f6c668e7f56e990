/*
 * Converts between a state blob and key/value maps, and uses this to read or replace a plug-in's
 * "strip" text. Decoding first splits the bytes into fields, then sorts the fields into sections.
 * The strip helpers go through the plug-in's own SaveState and LoadState.
 */
#include "DpfState.h"

namespace zvh {

bool DecodeDpfState(const std::vector<uint8_t>& blob, DpfState& out) {
    out = DpfState{};
    std::vector<std::string> fields;
    std::string cur;
    bool terminated = false;
    for (uint8_t b : blob) {
        if (b == 0xFE) {
            terminated = true;
            break;
        }
        if (b == 0) {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur += (char)b;
        }
    }
    // Requires the 0xFE end byte, and a NUL after the last field before it.
    if (!terminated || !cur.empty()) return false;
    std::map<std::string, std::string>* section = nullptr;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& f = fields[i];
        if (f == "__dpf_state_begin__") {
            section = &out.states;
        } else if (f == "__dpf_parameters_begin__") {
            section = &out.params;
        } else if (f == "__dpf_state_end__" || f == "__dpf_parameters_end__") {
            section = nullptr;
        } else {
            // A key needs an open section and a following field. That field is taken unexamined,
            // so a value that looks like a marker stays a value.
            if (!section || i + 1 >= fields.size()) return false;
            (*section)[f] = fields[i + 1];
            ++i;
        }
    }
    return true;
}

std::vector<uint8_t> EncodeDpfState(const std::map<std::string, std::string>& states) {
    std::vector<uint8_t> out;
    auto put = [&](const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    };
    put("__dpf_state_begin__");
    for (const auto& kv : states) {
        put(kv.first);
        put(kv.second);
    }
    put("__dpf_state_end__");
    out.push_back(0xFE);
    // Decoding stops at 0xFE and never reads this NUL.
    out.push_back(0);
    return out;
}

}  // namespace zvh

#include "PluginUnderTest.h"

namespace zvh {

bool GetStripText(PluginUnderTest& plugin, std::string& text) {
    std::vector<uint8_t> blob;
    DpfState state;
    if (!plugin.SaveState(blob) || !DecodeDpfState(blob, state)) return false;
    auto it = state.states.find("strip");
    if (it == state.states.end()) return false;
    text = it->second;
    return true;
}

bool SetStripText(PluginUnderTest& plugin, const std::string& text) {
    return plugin.LoadState(EncodeDpfState({{"strip", text}}));
}

}  // namespace zvh
