// What a host pays: the built CLAP, hosted through its published interface, side by
// side with the Linux strips users pick instead, each hosted as LV2 through lilv, on
// the same noise (48 kHz, 256-frame blocks). Prints ns per stereo frame for the three
// settings of bench/StripSettings.h and the ratio strip / peers. Subjects take turns
// block run by block run, so machine load falls on all alike; each figure is the
// smallest of its runs. Run it pinned to one core (taskset).
//   [ZV_CLAP=other.clap] host_compare [ROUNDS [SUBJECT]]   (SUBJECT, e.g. "strip defaults", times only that one, for perf)
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PluginUnderTest.h"
#include "bench/StripSettings.h"

namespace {

constexpr int kBlock = 256;
// Each source position must lie between 0 and kSource - kBlock = 47744, because the Run methods
// copy a whole block from it without a check.
constexpr int kSource = 48000;
constexpr double kRate = 48000.0;

struct Noise {
    std::vector<float> l, r;
    Noise() : l(kSource), r(kSource) {
        uint64_t s = 12345;
        double lp = 0.0;
        for (int i = 0; i < kSource; ++i) {
            // The top 24 bits of the state, divided by 2^24, give a value from 0 up to 1, which is
            // then stretched to -1..1. Two draws per frame keep the white parts of left and right
            // independent.
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            const float a = (float)((s >> 40) / 16777216.0) * 2.0f - 1.0f;
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            const float b = (float)((s >> 40) / 16777216.0) * 2.0f - 1.0f;
            // A one-pole low-pass at roughly 150 Hz, driven by the left draw alone. Both channels
            // add the same lp, so their low end is correlated while the rest is not.
            lp += 0.02 * (a - lp);
            l[i] = 0.25f * a + 0.8f * (float)lp;
            r[i] = 0.25f * b + 0.8f * (float)lp;
        }
    }
};

// One thing to time: runs one block from the source position it is given.
struct Subject {
    std::string name;
    std::function<void(int pos)> block;
    // Larger than any real timing, so the first run replaces it through std::min.
    double best = 1e30;
};

// ---- the strip through its CLAP
struct ClapStrip {
    std::unique_ptr<zvh::PluginUnderTest> plug = zvh::MakeClapHost();
    // Inputs 0 and 1 carry the noise. Inputs 2 and 3 keep the zeros of the constructor, so the
    // plug-in gets four valid channel pointers with the second pair silent.
    std::vector<float> in[4], out[2];
    // Held by reference: the Noise must outlive the strip, which main ensures by declaring it
    // first.
    const Noise& noise;
    ClapStrip(const Noise& n, const chstrip::ParamArray& params) : noise(n) {
        for (auto& v : in) v.assign(kBlock, 0.0f);
        for (auto& v : out) v.assign(kBlock, 0.0f);
        std::string err;
        // ZV_CLAP names another build of the deliverable, to compare revisions.
        const char* other = std::getenv("ZV_CLAP");
        // An unset or empty ZV_CLAP falls back to the default path. A failed load or activation
        // ends the whole program with code 2, since there is nothing to compare without the strip.
        if (!plug->Load(other && *other ? other : zvh::ClapPath(), err) || !plug->Activate(kRate, kBlock)) {
            std::fprintf(stderr, "CLAP: %s\n", err.c_str());
            std::exit(2);
        }
        // Only the parameters that differ from the defaults are sent, so the defaults setting
        // sends none.
        std::vector<zvh::ParamChange> changes;
        const chstrip::ParamArray def = chstrip::DefaultParams();
        for (int i = 0; i < chstrip::kNumParams; ++i)
            if (params[i] != def[i]) changes.push_back({i, params[i], 0});
        // The changes go in with one untimed block; later calls use the empty default argument, so
        // no timed block carries parameter changes.
        Run(0, changes);
    }
    void Run(int pos, const std::vector<zvh::ParamChange>& changes = {}) {
        std::memcpy(in[0].data(), noise.l.data() + pos, kBlock * sizeof(float));
        std::memcpy(in[1].data(), noise.r.data() + pos, kBlock * sizeof(float));
        const float* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        plug->Process(ins, outs, kBlock, changes);
    }
};

// ---- LV2 peers through lilv
struct UridMap {
    std::map<std::string, LV2_URID> ids;
    // Static, so that its address fits the C callback of LV2; the handle carries the UridMap. The
    // same URI must get the same number on every call, as the plug-ins and PeerStack both ask this
    // one table.
    static LV2_URID Map(LV2_URID_Map_Handle h, const char* uri) {
        auto& m = static_cast<UridMap*>(h)->ids;
        auto it = m.find(uri);
        if (it != m.end()) return it->second;
        // Ids count from 1, because LV2 reserves 0 for a failed mapping. Entries are never erased,
        // so the size plus one is always unused.
        const LV2_URID id = (LV2_URID)m.size() + 1;
        m[uri] = id;
        return id;
    }
};

struct Lv2World {
    LilvWorld* world = lilv_world_new();
    UridMap urids;
    // This points at urids, mapFeature points at map, and features points at mapFeature. The
    // members must stay in this order, and a copied or moved Lv2World would still point into the
    // old object.
    LV2_URID_Map map{&urids, UridMap::Map};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    // LV2 expects the feature list to end with a null pointer.
    const LV2_Feature* features[2] = {&mapFeature, nullptr};
    LilvNode *audio, *control, *input, *output, *atom;
    Lv2World() {
        lilv_world_load_all(world);
        audio = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
        control = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
        input = lilv_new_uri(world, LILV_URI_INPUT_PORT);
        output = lilv_new_uri(world, LILV_URI_OUTPUT_PORT);
        atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
    }
    ~Lv2World() {
        // The nodes belong to the world and are freed before it. The plug-ins must be gone by then
        // too; in main the settings that own them are declared after the world and so destroyed
        // first.
        for (LilvNode* n : {audio, control, input, output, atom}) lilv_node_free(n);
        lilv_world_free(world);
    }
};

// One LV2 plug-in, stereo in place of a channel strip's module.
struct Lv2Plug {
    LilvInstance* inst = nullptr;
    // The plug-in keeps the address of each element from connect_port on, so this vector and the
    // buffers below are sized once, before any port is connected, and must not be resized later.
    std::vector<float> controls;
    std::vector<std::vector<float>> audioBufs;
    // Elements of 64 bits give the 8-byte alignment that LV2 atoms require.
    std::vector<std::vector<uint64_t>> atomBufs;
    std::vector<int> audioIn, audioOut, atomIn, atomOut;
    std::string name;
    // Stays false when the plug-in is not installed, cannot be instantiated or has fewer than two
    // audio inputs or outputs. The destructor also reads it to know whether the instance was
    // activated.
    bool ok = false;

    Lv2Plug(Lv2World& w, const char* uri, const std::map<std::string, float>& set) : name(uri) {
        LilvNode* u = lilv_new_uri(w.world, uri);
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), u);
        lilv_node_free(u);
        if (!p) return;
        inst = lilv_plugin_instantiate(p, kRate, w.features);
        if (!inst) return;
        const uint32_t n = lilv_plugin_get_num_ports(p);
        controls.assign(n, 0.0f);
        audioBufs.assign(n, {});
        atomBufs.assign(n, {});
        std::vector<float> mins(n), maxs(n), defs(n);
        // lilv reports a missing default as NaN, which the control branch below replaces with 0.
        lilv_plugin_get_port_ranges_float(p, mins.data(), maxs.data(), defs.data());
        for (uint32_t i = 0; i < n; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
            const bool in = lilv_port_is_a(p, port, w.input);
            if (lilv_port_is_a(p, port, w.audio)) {
                audioBufs[i].assign(kBlock, 0.0f);
                (in ? audioIn : audioOut).push_back((int)i);
                lilv_instance_connect_port(inst, i, audioBufs[i].data());
            } else if (lilv_port_is_a(p, port, w.atom)) {
                // 1024 elements of 8 bytes make an 8192-byte buffer per atom port.
                atomBufs[i].assign(1024, 0);
                (in ? atomIn : atomOut).push_back((int)i);
                lilv_instance_connect_port(inst, i, atomBufs[i].data());
            } else {
                // Every port that is neither audio nor atom gets one float, outputs included. An
                // entry of set whose symbol matches no port is ignored without a message.
                float v = std::isnan(defs[i]) ? 0.0f : defs[i];
                const char* sym = lilv_node_as_string(lilv_port_get_symbol(p, port));
                auto it = set.find(sym);
                if (it != set.end()) v = it->second;
                controls[i] = v;
                lilv_instance_connect_port(inst, i, &controls[i]);
            }
        }
        // Leaving here keeps the instance but never activates it; the destructor then frees it
        // without a deactivate call.
        if (audioIn.size() < 2 || audioOut.size() < 2) return;
        lilv_instance_activate(inst);
        ok = true;
    }
    ~Lv2Plug() {
        if (!inst) return;
        if (ok) lilv_instance_deactivate(inst);
        lilv_instance_free(inst);
    }
    // Needed before every run, because a plug-in overwrites the header of its atom outputs. Inputs
    // become empty sequences, whose size covers the body header alone. Outputs announce their free
    // space, 8192 - 8 = 8184 bytes.
    void ResetAtoms(LV2_URID sequence, LV2_URID chunk) {
        for (int i : atomIn) {
            auto* s = reinterpret_cast<LV2_Atom_Sequence*>(atomBufs[i].data());
            s->atom.size = sizeof(LV2_Atom_Sequence_Body);
            s->atom.type = sequence;
            s->body.unit = s->body.pad = 0;
        }
        for (int i : atomOut) {
            auto* a = reinterpret_cast<LV2_Atom*>(atomBufs[i].data());
            a->size = (uint32_t)(atomBufs[i].size() * sizeof(uint64_t) - sizeof(LV2_Atom));
            a->type = chunk;
        }
    }
    // The stereo frame in, the stereo frame out, as a strip module does it.
    void Run(float* l, float* r, LV2_URID sequence, LV2_URID chunk) {
        // Only the first two audio inputs are fed; further ones keep the zeros from the
        // constructor. The result is copied back over l and r, so the next plug-in of a stack
        // continues from it.
        std::memcpy(audioBufs[audioIn[0]].data(), l, kBlock * sizeof(float));
        std::memcpy(audioBufs[audioIn[1]].data(), r, kBlock * sizeof(float));
        ResetAtoms(sequence, chunk);
        lilv_instance_run(inst, kBlock);
        std::memcpy(l, audioBufs[audioOut[0]].data(), kBlock * sizeof(float));
        std::memcpy(r, audioBufs[audioOut[1]].data(), kBlock * sizeof(float));
    }
};

struct PeerStack {
    std::vector<std::unique_ptr<Lv2Plug>> plugs;
    std::vector<float> l = std::vector<float>(kBlock), r = std::vector<float>(kBlock);
    const Noise& noise;
    LV2_URID sequence, chunk;
    // One plug-in that fails clears this for the whole stack, and main then leaves the stack out
    // instead of timing a partial chain.
    bool ok = true;
    std::string missing;
    PeerStack(const Noise& n, Lv2World& w) : noise(n) {
        sequence = UridMap::Map(&w.urids, LV2_ATOM__Sequence);
        chunk = UridMap::Map(&w.urids, LV2_ATOM__Chunk);
    }
    void Add(Lv2World& w, const char* uri, const std::map<std::string, float>& set = {}) {
        auto p = std::make_unique<Lv2Plug>(w, uri, set);
        if (!p->ok) {
            ok = false;
            missing += std::string(missing.empty() ? "" : ", ") + uri;
        }
        plugs.push_back(std::move(p));
    }
    void Run(int pos) {
        // A fresh copy for each block, since the plug-ins overwrite l and r. They run in the order
        // in which they were added.
        std::memcpy(l.data(), noise.l.data() + pos, kBlock * sizeof(float));
        std::memcpy(r.data(), noise.r.data() + pos, kBlock * sizeof(float));
        for (auto& p : plugs) p->Run(l.data(), r.data(), sequence, chunk);
    }
};

// LSP's parametric EQ with `bands` bell bands; the gains in dB.
std::map<std::string, float> LspEq(const std::vector<float>& gainsDb, bool highPass) {
    std::map<std::string, float> s;
    // One frequency per bell, read without a check, so gainsDb may hold at most six gains.
    const float freqs[] = {100.0f, 400.0f, 1500.0f, 5000.0f, 9000.0f, 14000.0f};
    for (size_t i = 0; i < gainsDb.size(); ++i) {
        const std::string k = std::to_string(i);
        s["ft_" + k] = 1.0f;  // bell
        s["f_" + k] = freqs[i];
        // Decibels to a linear factor: 0 dB gives 1, -3 dB about 0.708.
        s["g_" + k] = std::pow(10.0f, gainsDb[i] / 20.0f);
        s["q_" + k] = 0.7f;
    }
    if (highPass) {
        // The high-pass takes the band after the last bell: four bells use bands 0 to 3, so it
        // becomes band 4.
        const std::string k = std::to_string(gainsDb.size());
        s["ft_" + k] = 2.0f;  // high-pass
        s["f_" + k] = 90.0f;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const Noise noise;
    Lv2World world;

    const char* lspEq = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
    const char* lspComp = "http://lsp-plug.in/plugins/lv2/compressor_stereo";
    const char* lspGate = "http://lsp-plug.in/plugins/lv2/gate_stereo";
    const std::map<std::string, float> comp = {{"al", 0.1f}, {"cr", 3.0f}};

    struct Setting {
        const char* name;
        chstrip::ParamArray params;
        const char* peerName;
        std::unique_ptr<ClapStrip> strip;
        std::unique_ptr<PeerStack> peers;
    };
    std::vector<Setting> settings;
    settings.push_back({"defaults", zvbench::DefaultSetting(), "LSP EQ, 6 bands at 0 dB", nullptr, nullptr});
    settings.push_back({"typical", zvbench::TypicalSetting(), "LSP compressor + LSP EQ", nullptr, nullptr});
    settings.push_back({"all-on", zvbench::AllOnSetting(),
                        "LSP comp + EQ + gate, Calf de-esser + saturator, x42 fil4", nullptr, nullptr});
    for (Setting& s : settings) s.strip = std::make_unique<ClapStrip>(noise, s.params);
    settings[0].peers = std::make_unique<PeerStack>(noise, world);
    settings[0].peers->Add(world, lspEq, LspEq({0, 0, 0, 0, 0, 0}, false));
    settings[1].peers = std::make_unique<PeerStack>(noise, world);
    settings[1].peers->Add(world, lspComp, comp);
    settings[1].peers->Add(world, lspEq, LspEq({2.0f, -3.0f, 1.5f, 2.5f}, true));
    settings[2].peers = std::make_unique<PeerStack>(noise, world);
    settings[2].peers->Add(world, lspComp, comp);
    settings[2].peers->Add(world, lspEq, LspEq({3.0f, -2.0f, -4.0f, 2.0f}, true));
    settings[2].peers->Add(world, lspGate);
    settings[2].peers->Add(world, "http://calf.sourceforge.net/plugins/Deesser");
    settings[2].peers->Add(world, "http://calf.sourceforge.net/plugins/Saturator");
    settings[2].peers->Add(world, "http://gareus.org/oss/lv2/fil4#stereo");

    std::vector<Subject> subjects;
    for (Setting& s : settings) {
        // The lambdas hold raw pointers to objects that settings owns, so settings must stay alive
        // for as long as the subjects are called.
        ClapStrip* strip = s.strip.get();
        subjects.push_back({std::string("strip ") + s.name, [strip](int pos) { strip->Run(pos); }});
        PeerStack* peers = s.peers.get();
        if (peers->ok)
            subjects.push_back({std::string("peers ") + s.name, [peers](int pos) { peers->Run(pos); }});
        else
            std::printf("%s: peers missing (%s)\n", s.name, peers->missing.c_str());
    }

    if (argc > 2) {
        const std::string only = argv[2];
        // The name must match exactly. Subjects dropped here are neither settled nor timed, and
        // count as 0 in the table below.
        subjects.erase(std::remove_if(subjects.begin(), subjects.end(),
                                      [&](const Subject& s) { return s.name != only; }),
                       subjects.end());
    }
    constexpr int kRun = 100;  // blocks per timed run
    // 300 blocks are 76800 frames, 1.6 s of audio, run untimed so that start-up and parameter
    // ramps stay out of the figures.
    for (Subject& s : subjects)
        for (int i = 0; i < 300; ++i) s.block((i * kBlock) % (kSource - kBlock));  // settle
    for (int round = 0; round < rounds; ++round) {
        for (Subject& s : subjects) {
            // The start depends on the round alone, so all subjects of a round get the same noise
            // while rounds differ: round 1 starts at 7919, round 7 at 55433 - 47744 = 7689.
            int pos = (round * 7919) % (kSource - kBlock);
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kRun; ++i) {
                s.block(pos);
                pos += kBlock;
                // Position 47744 itself is still valid, as its block ends exactly at frame 48000.
                if (pos > kSource - kBlock) pos = 0;
            }
            const auto t1 = std::chrono::steady_clock::now();
            // A run covers 100 * 256 = 25600 frames, so 2.56 ms comes out as 100 ns per frame.
            const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / (kRun * kBlock);
            // Interruptions only add time, so the smallest run is the closest to the true cost.
            s.best = std::min(s.best, ns);
        }
    }

    std::printf("host_compare: ns per stereo frame, 48 kHz, block %d, best of %d runs of %d blocks\n", kBlock,
                rounds, kRun);
    std::printf("%-9s %9s %9s %7s  %s\n", "setting", "strip", "peers", "ratio", "peers hosted");
    for (Setting& s : settings) {
        // Zero marks a subject that was not timed. Without a peers figure the row prints dashes,
        // which also avoids dividing by zero.
        double strip = 0.0, peers = 0.0;
        for (const Subject& sub : subjects) {
            if (sub.name == std::string("strip ") + s.name) strip = sub.best;
            if (sub.name == std::string("peers ") + s.name) peers = sub.best;
        }
        // A ratio below 1 means the strip is cheaper: 200 ns against 400 ns prints 0.50.
        if (peers > 0.0)
            std::printf("%-9s %9.1f %9.1f %7.2f  %s\n", s.name, strip, peers, strip / peers, s.peerName);
        else
            std::printf("%-9s %9.1f %9s %7s  %s\n", s.name, strip, "-", "-", s.peerName);
    }
    return 0;
}
