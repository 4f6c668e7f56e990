// What the mixer view and the route menu write into the mix bus (editor
// thread). They take the block's lock by waiting, never the audio thread.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/mix/MixBlock.h"
#include "plugin/mix/StripMix.h"

namespace chstrip {
class Instance;
namespace mix {

// An instance reached the way the editor reaches it: values under its state
// mutex, parameters through its editor link.
struct InstanceAccess final : Access {
    Instance& inst;
    explicit InstanceAccess(Instance& i) : inst(i) {}
    float Param(int index) override;
    void SetParam(int index, float value) override;
    const std::string& Value(const char* key, const char* def) override;
    void SetValue(const char* key, const std::string& value) override;
    std::string last;
};

// ---- route menu: group records ----

// Binds to the group of that name or creates it in the first free record,
// coloured `swatch` when `hasSwatch`, else by the palette entry of the number
// of used groups. Returns the group index, -1 when all records are used.
int CreateGroup(Block* b, const std::string& name, bool hasSwatch, uint32_t swatch);
// New name (at most 39 characters) of a used group record, under the lock and
// only while no used record carries it; raises the record's generation and the
// header's groupGeneration. False when nothing was renamed.
bool RenameGroup(Block* b, int index, const std::string& name);
// New colour of a used group record (one atomic exchange, no lock); raises the
// header's groupGeneration only. False when the record is not used.
bool RecolourGroup(Block* b, int index, uint32_t colour);

// ---- mixer view ----

// Asks the current master to step down and lets `mix` take over within 2 s.
void MoveMasterHere(StripMix& mix);
// Clamps `mode` to 0..2, stores it in "ui.mix.mode" and the participant.
void SetMode(Access& inst, StripMix& mix, int mode);
// k: 0 summing, 1 nonlinear, 2 crosstalk (values), 3 fader, 4 mute,
// 5 bypass (parameters through the instance's SetParam).
void SetMixParam(Access& inst, StripMix& mix, int k, float v);

// The same on a shown instance and its participant (Instance::Mix).
void MoveMasterHere(Instance& inst);
void SetMode(Instance& inst, int mode);
void SetMixParam(Instance& inst, int k, float v);

// Push a command into another instance's record and write the value the
// owner will publish into the field, so the view shows it at once. False
// when the record is not alive or the command is not one the view sends.
// A drag's values are bracketed by cmd::GestureBegin and cmd::GestureEnd with
// the drag's command as the value.
bool PushStripCommand(Block* b, int strip, int command, float value);
bool PushBusCommand(Block* b, int bus, int command, float value);

// Frees every used group record that no alive strip or bus record refers to.
// Returns the number freed.
int CleanUpGroups(Block* b);

}  // namespace mix
}  // namespace chstrip
