// The framework's state blob, which both formats hand to the host unchanged: NUL-separated
// key/value texts between section markers, ended by 0xFE.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zvh {

struct DpfState {
    std::map<std::string, std::string> states;  // state key -> value ("strip" -> "cs 1" text)
    std::map<std::string, std::string> params;  // parameter symbol ("p51") -> value text
};

// False when the blob does not have the framework's layout.
bool DecodeDpfState(const std::vector<uint8_t>& blob, DpfState& out);
// A blob with a state section only: the host's parameter values stay as they are.
std::vector<uint8_t> EncodeDpfState(const std::map<std::string, std::string>& states);

}  // namespace zvh
