// Edits a block took on another instance's word, as a host that hears gestures is told them:
// every value inside a gesture, every gesture closed, nothing told twice, and a host list that
// fills up leaves the rest for the next block in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/HostLink.h"
#include "plugin/ToldEdits.h"

namespace {

using chstrip::HostLink;
using chstrip::ToldEdits;

// One step of a case: the block takes an edit ("b 51", "v 51 -6", "e 51"), someone else's
// gesture is seen ("B 51", "E 51"), or the host is told with room for n events ("t n").
struct Step {
    char what;
    int index;
    float value = 0.0f;
};

std::vector<std::string> Heard(const std::vector<Step>& steps) {
    ToldEdits told;
    std::vector<std::string> heard;
    for (const Step& s : steps) {
        switch (s.what) {
            case 'b':
                told.Take(s.index, HostLink::kBegin, 0.0f);
                break;
            case 'v':
                told.Take(s.index, HostLink::kValue, s.value);
                break;
            case 'e':
                told.Take(s.index, HostLink::kEnd, 0.0f);
                break;
            case 'B':
            case 'E':
                told.Seen(s.index, s.what == 'B');
                break;
            case 't': {
                int room = s.index;
                told.Tell([&](int edit, int index, float value) {
                    if (room-- <= 0) return false;
                    static const char* const kinds[] = {"begin", "value", "end"};
                    std::string line = std::string(kinds[edit]) + " " + std::to_string(index);
                    if (edit == HostLink::kValue) line += " " + std::to_string((int)value);
                    heard.push_back(line);
                    return true;
                });
                heard.push_back("|");
                break;
            }
            default:
                break;
        }
    }
    return heard;
}

constexpr int kAll = 1000;

TEST(ToldEdits, ValuesGoInsideGesturesAndNothingIsToldTwice) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        V heard;
    } cases[] = {
        {"a value alone gets a gesture of its own",
         {{'v', 51, -9}, {'t', kAll}, {'t', kAll}},
         {"begin 51", "value 51 -9", "end 51", "|", "|"}},
        {"the last of several values in a block",
         {{'v', 51, -3}, {'v', 51, -9}, {'t', kAll}},
         {"begin 51", "value 51 -9", "end 51", "|"}},
        {"another editor's gesture over several blocks",
         {{'b', 51}, {'v', 51, -3}, {'t', kAll}, {'v', 51, -6}, {'t', kAll}, {'e', 51}, {'t', kAll}},
         {"begin 51", "value 51 -3", "|", "value 51 -6", "|", "end 51", "|"}},
        {"begun and ended in one block",
         {{'b', 51}, {'v', 51, -3}, {'e', 51}, {'t', kAll}},
         {"begin 51", "value 51 -3", "end 51", "|"}},
        {"inside the editor's open gesture: the value alone",
         {{'B', 51}, {'v', 51, -3}, {'t', kAll}, {'E', 51}, {'v', 51, -4}, {'t', kAll}},
         {"value 51 -3", "|", "begin 51", "value 51 -4", "end 51", "|"}},
        {"an end with no gesture open, a begin with one open",
         {{'e', 51}, {'B', 0}, {'b', 0}, {'t', kAll}},
         {"|"}},
        {"an end closes the gesture the editor began", {{'B', 0}, {'e', 0}, {'t', kAll}}, {"end 0", "|"}},
        {"parameters in the order they came",
         {{'v', 53, 1}, {'v', 0, 5}, {'t', kAll}},
         {"begin 53", "value 53 1", "end 53", "begin 0", "value 0 5", "end 0", "|"}},
        {"a full list: the rest follows next time, balanced",
         {{'v', 53, 1}, {'v', 0, 5}, {'t', 1}, {'t', 4}, {'t', kAll}},
         {"begin 53", "|", "value 53 1", "end 53", "begin 0", "value 0 5", "|", "end 0", "|"}},
        {"out of range", {{'v', -1, 1}, {'v', chstrip::kNumParams, 1}, {'t', kAll}}, {"|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Heard(c.steps), c.heard);
    }
}

}  // namespace
