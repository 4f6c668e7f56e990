// A value the host sets outside of a block (VST3: the edit controller, CLAP: a parameter flush)
// reaches the plug-in: its state, a fresh instance restored from that state, the next block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "DpfState.h"
#include "HarnessSupport.h"
#include "common/Params.h"

namespace {

using zvh::PluginUnderTest;
namespace p = chstrip::p;

struct Setting {
    int index;
    double value;
};
// A continuous value, a toggle and a choice: each converts apart on the way in.
const std::vector<Setting> kSettings = {{p::Fader, -10.0}, {p::HpfOn, 1.0}, {p::FilterSlope, 3.0}};

// The value of parameter `index` in the plug-in's saved state.
double SavedValue(PluginUnderTest& plugin, int index) {
    std::vector<uint8_t> blob;
    zvh::DpfState state;
    if (!plugin.SaveState(blob) || !zvh::DecodeDpfState(blob, state)) {
        ADD_FAILURE() << "no state";
        return -1e9;
    }
    const auto it = state.params.find("p" + std::to_string(index));
    if (it == state.params.end()) {
        ADD_FAILURE() << "no p" << index << " in the state";
        return -1e9;
    }
    return std::strtod(it->second.c_str(), nullptr);
}

// The settings are in the saved state, and a fresh instance restores them.
void SavedAndRestored(PluginUnderTest& plugin, const std::string& format) {
    std::vector<uint8_t> blob;
    for (const Setting& s : kSettings) EXPECT_NEAR(SavedValue(plugin, s.index), s.value, 1e-4) << s.index;
    ASSERT_TRUE(plugin.SaveState(blob));
    std::unique_ptr<PluginUnderTest> fresh = zvh::LoadFormat(format);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->LoadState(blob));
    for (const Setting& s : kSettings) {
        EXPECT_NEAR(fresh->ParamValue(s.index), s.value, 1e-4) << s.index;
        EXPECT_NEAR(SavedValue(*fresh, s.index), s.value, 1e-4) << s.index;
    }
}

// Sets every setting with no block running: the plug-in takes them at once.
void SetSaveRestore(PluginUnderTest& plugin, const std::string& format) {
    for (const Setting& s : kSettings) ASSERT_TRUE(plugin.HostSet(s.index, s.value));
    for (const Setting& s : kSettings) EXPECT_NEAR(plugin.ParamValue(s.index), s.value, 1e-4) << s.index;
    SavedAndRestored(plugin, format);
}

class HostSet : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        plugin = zvh::LoadFormat(GetParam());
        ASSERT_TRUE(plugin);
    }
    std::unique_ptr<PluginUnderTest> plugin;
};

TEST_P(HostSet, WhileInactiveIsSavedAndRestored) { SetSaveRestore(*plugin, GetParam()); }

// Deactivated after playing, as a host deactivates a strip.
TEST_P(HostSet, AfterDeactivationIsSavedAndRestored) {
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 1024, 512));
    plugin->Deactivate();
    SetSaveRestore(*plugin, GetParam());
    // The next activation plays the value.
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 1024, 512));
    EXPECT_NEAR(SavedValue(*plugin, p::Fader), -10.0, 1e-4);
}

// Active with processing stopped. The framework skips a block's change equal to the value it
// last took; a value taken past it would make a block's change back to the old value vanish.
TEST_P(HostSet, WhileActiveNotProcessingIsTakenAtOnce) {
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    plugin->SetProcessing(false);
    SetSaveRestore(*plugin, GetParam());
    plugin->SetProcessing(true);
    ASSERT_TRUE(zvh::Run(*plugin, 512, 512));
    EXPECT_NEAR(SavedValue(*plugin, p::Fader), -10.0, 1e-4);
    ASSERT_TRUE(zvh::Run(*plugin, 512, 512, {}, {}, {{p::Fader, 0.0}}));
    EXPECT_NEAR(SavedValue(*plugin, p::Fader), 0.0, 1e-4);
    EXPECT_NEAR(plugin->ParamValue(p::Fader), 0.0, 1e-4);
}

// A value that is not a number, in a block or set outside one, leaves the last good value in
// place in what the plug-in plays and a project saves.
TEST_P(HostSet, NonFiniteValuesLeaveTheLastOne) {
    ASSERT_TRUE(plugin->HostSet(p::Fader, -10.0));
    plugin->HostSet(p::Fader, std::nan(""));  // may be refused
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 512, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 512, 512, {}, {}, {{p::Fader, std::nan("")}, {p::InputTrim, INFINITY}}));
    // What the plug-in plays and saves (a VST3 controller's own copy is the framework's).
    EXPECT_NEAR(SavedValue(*plugin, p::Fader), -10.0, 1e-4);
    EXPECT_TRUE(std::isfinite(SavedValue(*plugin, p::InputTrim)));
}

INSTANTIATE_TEST_SUITE_P(Formats, HostSet, ::testing::Values("clap", "vst3"));

// Processing started, before the first block: the host hands the value to that block, and a
// state saved before it carries the value.
TEST(HostSetVst3, BeforeTheFirstBlockIsSavedAndRestored) {
    std::unique_ptr<PluginUnderTest> plugin = zvh::LoadFormat("vst3");
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    for (const Setting& s : kSettings) ASSERT_TRUE(plugin->HostSet(s.index, s.value));
    SavedAndRestored(*plugin, "vst3");
}

// While blocks run, the host hands its value to the next block: a state saved before that block
// already carries it, a block's change after the controller's wins, and nothing brings the
// controller's value back later.
TEST(HostSetVst3, WhileProcessingIsSavedBeforeTheNextBlockAndTheBlockWins) {
    std::unique_ptr<PluginUnderTest> plugin = zvh::LoadFormat("vst3");
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 512, 512));
    for (const Setting& s : kSettings) ASSERT_TRUE(plugin->HostSet(s.index, s.value));
    SavedAndRestored(*plugin, "vst3");

    ASSERT_TRUE(zvh::Run(*plugin, 512, 512, {}, {}, {{p::Fader, -20.0}}));
    EXPECT_NEAR(SavedValue(*plugin, p::Fader), -20.0, 1e-4);
    ASSERT_TRUE(zvh::Run(*plugin, 2048, 512));
    EXPECT_NEAR(SavedValue(*plugin, p::Fader), -20.0, 1e-4);
    EXPECT_NEAR(plugin->ParamValue(p::Fader), -20.0, 1e-4);
}

// Set while blocks run, then deactivated before a block took it: the value lands.
TEST(HostSetVst3, DeactivatedBeforeTheNextBlockKeepsTheValue) {
    std::unique_ptr<PluginUnderTest> plugin = zvh::LoadFormat("vst3");
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 512, 512));
    ASSERT_TRUE(plugin->HostSet(p::Fader, -10.0));
    plugin->Deactivate();
    EXPECT_NEAR(plugin->ParamValue(p::Fader), -10.0, 1e-4);
    ASSERT_TRUE(plugin->Activate(48000.0, 512));
    ASSERT_TRUE(zvh::Run(*plugin, 1024, 512));
    EXPECT_NEAR(SavedValue(*plugin, p::Fader), -10.0, 1e-4);
    EXPECT_NEAR(plugin->ParamValue(p::Fader), -10.0, 1e-4);
}

}  // namespace
