// What every module of the strip's chain offers (filter, compressor, gate, EQ, de-esser,
// saturation, console, low-resonance lift), who calls it, and the rules it keeps. Each
// module's header checks its verbs against this list at compile time.
//
//   Prepare(rate, settings)  rate and settings taken, every running state cleared. The
//                            plug-in's activation calls it while no block runs; the strip
//                            also calls it on the audio thread before its first frame is
//                            played, so that a host's first values take hold at once.
//   Set(settings)            the settings record of dsp/SettingsBuilders, once per block on
//                            the audio thread; values glide or cross-fade from there.
//   Tick(frame, channels[, key])
//                            one frame of one or two channels in place (audio thread).
//   Run(l, r, frames[, ...]) a stereo block in place (audio thread): the same samples as
//                            Tick frame by frame, bit for bit.
//   Reset()                  running state cleared, settings kept (audio thread: mode
//                            changes, recovery after a non-finite state).
//   Flush()                  states too small to matter set to zero, once per chunk (audio
//                            thread), so no denormal lingers.
//   Finite() const           false once a running state is NaN or infinite (audio thread);
//                            the strip then resets the module.
//
// On the audio thread none of these allocates, waits on a lock, throws or logs. A NaN or
// infinite input never poisons a module for good: it keeps its state finite or says so
// through Finite(), and Reset() brings it back.
#pragma once

#include <type_traits>

namespace chstrip::module {

// Whether M has a member function Name of exactly the pointer type Fn.
#define ZV_MODULE_VERB(Name)                   \
    template <class Fn, class M, class = void> \
    struct Has##Name : std::false_type {};     \
    template <class Fn, class M>               \
    struct Has##Name<Fn, M, std::void_t<decltype(static_cast<Fn>(&M::Name))>> : std::true_type {};
ZV_MODULE_VERB(Prepare)
ZV_MODULE_VERB(Set)
ZV_MODULE_VERB(Tick)
ZV_MODULE_VERB(Run)
ZV_MODULE_VERB(Reset)
ZV_MODULE_VERB(Flush)
ZV_MODULE_VERB(Finite)
#undef ZV_MODULE_VERB

// The verbs every module has, with its settings record S.
template <class M, class S>
inline constexpr bool kHasSettingsVerbs =
    std::conjunction_v<HasPrepare<void (M::*)(double, const S&), M>, HasSet<void (M::*)(const S&), M>,
                       HasReset<void (M::*)(), M>, HasFlush<void (M::*)(), M>,
                       HasFinite<bool (M::*)() const, M>>;

// The audio verbs of a module: Tick and Run of the given pointer types.
template <class M, class TickFn, class RunFn>
inline constexpr bool kHasAudioVerbs = std::conjunction_v<HasTick<TickFn, M>, HasRun<RunFn, M>>;

// A module that takes only its own signal.
template <class M>
using PlainTick = void (M::*)(float* frame, int channels);
template <class M>
using PlainRun = void (M::*)(float* l, float* r, int frames);
// A module with a key (sidechain) input beside its signal.
template <class M>
using KeyedTick = void (M::*)(float* frame, int channels, const float* key);

}  // namespace chstrip::module

// The contract check for a module M with settings S and audio verbs of types TickFn, RunFn.
#define ZV_MODULE_CONTRACT(M, S, TickFn, RunFn)                                                           \
    static_assert(::chstrip::module::kHasSettingsVerbs<M, S>, #M ": Prepare, Set, Reset, Flush, Finite"); \
    static_assert(::chstrip::module::kHasAudioVerbs<M, TickFn, RunFn>, #M ": Tick and Run")
