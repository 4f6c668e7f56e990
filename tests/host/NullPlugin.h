// A hosted plug-in that does nothing: prepares, keeps and takes any state, has no latency, no
// editor and no sound of its own. Tests derive what they look at from it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/HostedPlugin.h"

namespace zvtest {

struct NullPlugin : pc::HostedPlugin {
    bool Prepare(double, int, int) override { return true; }
    int Latency() const override { return 0; }
    bool GetState(std::vector<uint8_t>&) override { return true; }
    bool SetState(const std::vector<uint8_t>&) override { return true; }
    bool HasEditor() override { return false; }
    bool OpenEditor(void*, int&, int&) override { return false; }
    void CloseEditor() override {}
    void Process(float**, int, int, const pc::Transport&) override {}
};

// One with an editor that never opens: a slot shows its editor button.
struct StandIn : NullPlugin {
    bool HasEditor() override { return true; }
};

}  // namespace zvtest
