/*
 * Loads fixture VST3 bundles through the host's loader and checks errors, class listing, state
 * records, audio blocks, editor handling and the run loop bridge. Most tests follow one path: IdOf
 * turns a class name into an id, Load builds the plug-in, the test drives it, and the counters
 * reached through Stats show what the fixture saw. Those counters belong to the loaded module and
 * live on from test to test, so running totals are compared as differences from a value read
 * beforehand. Fields that describe the last block must be read before another plug-in processes.
 * Block supplies the audio, with a second, untouched Block as the reference.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include "HostingTestUtil.h"
#include "Vst3FixtureStats.h"
#include "host/Vst3Plugin.h"
#include "tests/TestEnv.h"

using zvtest::FixturePath;

namespace {

const std::string kBundle = FixturePath("zv_vst3.vst3");

// The binary folder of a bundle, for the architecture the tests were built for.
std::string Binaries() { return std::string("/Contents/") + pc::vst3::BundleArch() + "-linux/"; }

// Opens the bundle's binary by the same path scheme as the host. Opening a library that is already
// loaded yields the same instance, so the returned counters are the ones the hosted plug-ins
// update. The handle is not closed, which keeps the pointer valid after the plug-ins are gone.
// Returns null if the library or its entry function is missing.
ZvVst3Stats* Stats(const std::string& bundle = kBundle) {
    // The length drops the slash and the five characters of ".vst3", six in all: for
    // "/a/zv_vst3.vst3" the last slash is at 2 and the size is 15, so 15 - 2 - 6 = 7 characters
    // remain, "zv_vst3".
    const std::string stem =
        bundle.substr(bundle.find_last_of('/') + 1, bundle.size() - bundle.find_last_of('/') - 6);
    void* h = dlopen((bundle + Binaries() + stem + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    auto fn = reinterpret_cast<ZvVst3StatsFn>(dlsym(h, "zv_vst3_stats"));
    return fn ? fn() : nullptr;
}

// Format 0 is the VST3 format. An empty id asks the loader for the first audio module in the file,
// whatever it is.
pc::PluginRef Ref(const std::string& path, const std::string& id = "") {
    pc::PluginRef r;
    r.format = 0;
    r.path = path;
    r.id = id;
    r.category = "Other";
    return r;
}

// The class id text of a fixture class, found by name.
std::string IdOf(const std::string& name) {
    std::string error;
    for (const auto& c : pc::Vst3ListClasses(kBundle, error))
        if (c.name == name) return c.id;
    // The loader reads an empty id as "take the first audio module", so a misspelt name does not
    // fail by itself: it loads another class. Instruments end up here too, because the listing
    // leaves them out.
    return "";
}

// Prepares for 48000 Hz, blocks of up to 64 frames and two channels, which is why the blocks in
// these tests hold 64 samples. A failed load is reported here but still returns null, so a caller
// that goes on to use the result has to check it.
std::shared_ptr<pc::Vst3Plugin> Load(const std::string& name) {
    auto r = pc::Vst3Load(Ref(kBundle, IdOf(name)), 48000, 64, 2);
    EXPECT_EQ(r.error, "") << name;
    return std::static_pointer_cast<pc::Vst3Plugin>(r.plugin);
}

// Builds the saved-state layout: component length, component bytes, controller length, controller
// bytes. Both lengths are 32 bits with the low byte first. Eight component bytes and two
// controller bytes give 4 + 8 + 4 + 2 = 18 bytes, starting 8, 0, 0, 0.
std::vector<uint8_t> Record(const std::vector<uint8_t>& comp, const std::vector<uint8_t>& ctrl) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(comp.size()));
    out.insert(out.end(), comp.begin(), comp.end());
    put(uint32_t(ctrl.size()));
    out.insert(out.end(), ctrl.begin(), ctrl.end());
    return out;
}

// The gain fixture's component state: a float gain followed by a 32-bit latency, both copied in
// the machine's own byte order.
std::vector<uint8_t> GainBytes(float gain, int32_t latency) {
    std::vector<uint8_t> s(8);
    std::memcpy(s.data(), &gain, 4);
    std::memcpy(s.data() + 4, &latency, 4);
    return s;
}

// The samples differ along the block and between the channels, so a swapped channel, a shifted
// sample or an untouched buffer shows up in a comparison. ch points into this object's own
// vectors; a copied Block would still point at the buffers of the first one.
struct Block {
    std::vector<float> l, r;
    float* ch[2];
    Block() : l(64), r(64) {
        for (int i = 0; i < 64; ++i) {
            l[i] = 0.3f + 0.001f * i;
            r[i] = -0.2f - 0.003f * i;
        }
        ch[0] = l.data();
        ch[1] = r.data();
    }
};

TEST(HostingVst3, LoadFailuresGiveTheirTexts) {
    // Fetched before the loads so that the alive counts can be read at the end, when the failed
    // plug-ins are already gone.
    ZvVst3Stats* st = Stats();
    ASSERT_TRUE(st);
    char dir[] = "/tmp/zvvst3XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string base = dir;
    std::ofstream(base + "/Readme.vst3") << "text, not a module\n";
    mkdir((base + "/Empty.vst3").c_str(), 0755);
    // A shared library in the bundle layout that is not a VST3 module.
    const std::string fake = base + "/Fake.vst3" + Binaries();
    // The copy is named after its bundle because the host looks for the binary under that name.
    // With another name the case would end at "could not be opened" and never get as far as the
    // missing VST3 entry.
    ASSERT_EQ(system(("mkdir -p " + fake + " && cp " + FixturePath("zv_fixture_noentry.clap") + " " + fake +
                      "/Fake.so")
                         .c_str()),
              0);
    const std::string gainId = IdOf("Test Gain");
    ASSERT_EQ(gainId.size(), 32u);
    // Class ids are compared as exact text, so the same id in lower case must not match. The
    // fixture ids begin with "01AB", so lowering the case really changes the text.
    std::string lower = gainId;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));

    // The rows stop the load at different stages: finding the path, opening the binary, entering
    // the module, picking a class, then starting and setting up that class. The file without
    // effects appears twice because the text depends on whether a particular id was asked for.
    struct Case {
        std::string path, id, error;
    } cases[] = {
        {base + "/Readme.vst3", "", "VST3 module could not be opened"},
        {base + "/Missing.vst3", "", "VST3 module not found"},
        {base + "/Empty.vst3", "", "VST3 module could not be opened"},
        {base + "/Fake.vst3", "", "Not a VST3 module"},
        {FixturePath("zv_vst3_entryfail.vst3"), "", "VST3 module failed to initialise"},
        {FixturePath("zv_vst3_noeffect.vst3"), "", "No effect in this file"},
        {FixturePath("zv_vst3_noeffect.vst3"), gainId, "Plugin class not found"},
        {kBundle, lower, "Plugin class not found"},
        {kBundle, IdOf("Test Fail Init"), "Plugin failed to start"},
        {kBundle, IdOf("Test No Processor"), "Not an audio effect"},
        {kBundle, IdOf("Test Fail Setup"), "VST3 does not support this channel layout / sample rate"},
    };
    for (const Case& c : cases) {
        auto r = pc::Vst3Load(Ref(c.path, c.id), 48000, 64, 2);
        EXPECT_FALSE(r.plugin) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path << " " << c.id;
    }
    // Every half-built plug-in was taken down again.
    EXPECT_EQ(st->componentsAlive, 0);
    // Classes that fail after creation, such as in setup, may already own a controller, so both
    // halves are counted.
    EXPECT_EQ(st->controllersAlive, 0);
    EXPECT_EQ(system(("rm -rf " + base).c_str()), 0);
}

// The module comes from the binary folder of the architecture the host was built for, also in
// a bundle linked in under another name.
TEST(HostingVst3, BundleBinaryFolderAndLinkedBundles) {
    zvtest::TempDir tmp("zvvst3arch");
    const std::string base = tmp.path.string();
    const std::string mine = std::string(pc::vst3::BundleArch()) + "-linux";
    // Whichever architecture the tests were built for, this names a folder that the host must not
    // look in.
    const std::string other = mine == "x86_64-linux" ? "aarch64-linux" : "x86_64-linux";
    const std::string so = kBundle + Binaries() + "zv_vst3.so";
    // Both bundles receive the same working binary, renamed to match its bundle. The folder name
    // is the one thing that can make "Other" fail.
    for (const auto& [bundle, folder] : {std::pair{"Mine", mine}, std::pair{"Other", other}}) {
        const std::string dir = base + "/" + bundle + ".vst3/Contents/" + folder;
        ASSERT_EQ(system(("mkdir -p " + dir + " && cp " + so + " " + dir + "/" + bundle + ".so").c_str()), 0);
    }
    // Here the link and its target have different names: the binary inside is zv_vst3.so, not
    // Alias.so. The loader has to take the binary's name from the link's target. The second link
    // keeps the name, so it covers the plain case.
    ASSERT_EQ(symlink(kBundle.c_str(), (base + "/Alias.vst3").c_str()), 0);
    ASSERT_EQ(mkdir((base + "/links").c_str(), 0755), 0);
    ASSERT_EQ(symlink(kBundle.c_str(), (base + "/links/zv_vst3.vst3").c_str()), 0);

    const std::string gain = IdOf("Test Gain");
    struct Case {
        std::string path, error;
    } const cases[] = {
        {base + "/Mine.vst3", ""},
        {base + "/Other.vst3", "VST3 module could not be opened"},
        {base + "/links/zv_vst3.vst3", ""},
        {base + "/Alias.vst3", ""},
    };
    for (const Case& c : cases) {
        auto r = pc::Vst3Load(Ref(c.path, gain), 48000, 64, 2);
        EXPECT_EQ(r.error, c.error) << c.path;
        EXPECT_EQ(bool(r.plugin), c.error.empty()) << c.path;
        if (r.plugin) {
            // The plug-in reports the path it was asked for, not the target of the link, so a
            // stored reference keeps matching.
            EXPECT_EQ(r.plugin->info.path, c.path);
        }
    }
}

TEST(HostingVst3, ClassesAndTheFirstAudioModule) {
    std::string error;
    auto list = pc::Vst3ListClasses(kBundle, error);
    std::vector<std::string> names;
    for (const auto& c : list) {
        names.push_back(c.name);
        EXPECT_EQ(c.format, 0);
        EXPECT_EQ(c.path, kBundle);
        // The fixture's ids share these leading digits, which shows that the id is written as
        // upper-case hex text in the expected byte order.
        EXPECT_EQ(c.id.substr(0, 4), "01AB");
    }
    // The instrument and the controller class are not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"Test Gain", "Test Mono", "Test No Out", "Test Sidechain",
                                               "Test Fail Setup", "Test No Processor", "Test Fail Init",
                                               "Test Fail Process"}));
    // Entries 0 and 1 are "Test Gain" and "Test Mono", as the comparison of names above has just
    // established.
    EXPECT_EQ(list[0].vendor, "ZV Tests");
    EXPECT_EQ(list[1].vendor, "ZV Test Factory");  // the factory's vendor fills in
    EXPECT_TRUE(pc::Vst3ListClasses(FixturePath("nothing.vst3"), error).empty());
    EXPECT_EQ(error, "VST3 module not found");

    // Without an id the first audio module is taken, instrument or not.
    auto r = pc::Vst3Load(Ref(kBundle), 48000, 64, 2);
    ASSERT_TRUE(r.plugin) << r.error;
    EXPECT_EQ(r.plugin->info.name, "Test Synth");
    EXPECT_EQ(r.plugin->info.id.size(), 32u);
    // The category equals the one that Ref filled in, although the class itself is an instrument.
    EXPECT_EQ(r.plugin->info.category, "Other");

    auto g = Load("Test Gain");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->info.id, IdOf("Test Gain"));
    EXPECT_EQ(g->info.vendor, "ZV Tests");
    EXPECT_EQ(g->info.format, 0);
}

TEST(HostingVst3, GainLatencyAndStateRecord) {
    ZvVst3Stats* st = Stats();
    auto p = Load("Test Gain");
    ASSERT_TRUE(p);
    // Three separate counters, because restoring takes up to three calls: the component gets its
    // bytes, the controller gets the component's bytes, and the controller gets its own bytes if
    // there are any.
    const int comp0 = st->componentSetState, ccs0 = st->controllerSetComponentState,
              cs0 = st->controllerSetState;
    ASSERT_TRUE(p->SetState(Record(GainBytes(0.5f, 1000), {})));
    EXPECT_EQ(st->componentSetState, comp0 + 1);
    EXPECT_EQ(st->controllerSetComponentState, ccs0 + 1);
    EXPECT_EQ(st->controllerSetState, cs0);  // B = 0: no controller state
    EXPECT_EQ(p->Latency(), 1000);
    Block b, ref;
    p->Process(b.ch, 2, 64, pc::Transport{});
    for (int i = 0; i < 64; ++i) {
        // Exact comparison works because halving a float of this size loses no bits.
        EXPECT_EQ(b.l[i], ref.l[i] * 0.5f);
        EXPECT_EQ(b.r[i], ref.r[i] * 0.5f);
    }

    std::vector<uint8_t> saved;
    ASSERT_TRUE(p->GetState(saved));
    // The four controller bytes come from the fixture's controller. They appear although the
    // record loaded above had none, so saving asks the controller and does not replay the last
    // input.
    EXPECT_EQ(saved, Record(GainBytes(0.5f, 1000), {'C', 'T', 'R', 'L'}));
    auto q = Load("Test Gain");
    ASSERT_TRUE(q->SetState(saved));
    EXPECT_EQ(st->controllerSetState, cs0 + 1);
    EXPECT_EQ(q->Latency(), 1000);

    // Malformed records apply nothing.
    const auto full = Record(GainBytes(2.0f, 5), {'x', 'y'});
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {8, 0, 0},
        std::vector<uint8_t>(full.begin(), full.begin() + 12),  // 4 + A: no controller length
        std::vector<uint8_t>(full.begin(), full.end() - 1),     // controller bytes cut short
        {0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4, 5, 6, 7, 8},       // a length far past the end
    };
    // Read again after the good restore into q, so the check below counts just the malformed
    // records. An unchanged total means that the whole record is checked before the component sees
    // its first byte.
    const int comp1 = st->componentSetState;
    for (const auto& s : bad) EXPECT_FALSE(q->SetState(s)) << s.size();
    EXPECT_EQ(st->componentSetState, comp1);
    EXPECT_EQ(q->Latency(), 1000);
    EXPECT_FALSE(q->SetState(Record({1, 2, 3}, {})));  // the component's own refusal
}

TEST(HostingVst3, EditsTransportAndUnpreparedCalls) {
    ZvVst3Stats* st = Stats();
    auto p = Load("Test Gain");
    ASSERT_TRUE(p);
    ASSERT_EQ(st->handler, p->handler.Ptr());
    // An edit from the plug-in's editor reaches the next block, and only that one.
    std::thread([&] { v3_cpp_obj(st->handler)->perform_edit(st->handler, 0, 0.25); }).join();
    pc::Transport t;
    t.tempo = 90;
    t.ppqPosition = 3.25;
    t.samplePosition = 4800;
    t.timeSigNumerator = 3;
    t.timeSigDenominator = 4;
    t.playing = true;
    Block b, ref;
    p->Process(b.ch, 2, 64, t);
    EXPECT_EQ(st->paramPoints, 1);
    EXPECT_EQ(b.l[5], ref.l[5] * 0.25f);
    // This value and the one expected after stopping differ in bit 0x2 alone, which follows
    // t.playing. The other bits stay set while the transport is stopped.
    EXPECT_EQ(st->ctxState, 0x2602u);
    EXPECT_EQ(st->ctxRate, 48000.0);
    EXPECT_EQ(st->ctxTempo, 90.0);
    EXPECT_EQ(st->ctxQuarters, 3.25);
    EXPECT_EQ(st->ctxSamples, 4800);
    EXPECT_EQ(st->ctxNum, 3);
    EXPECT_EQ(st->ctxDen, 4);
    EXPECT_EQ(st->eventsSeen, 0);
    t.playing = false;
    p->Process(b.ch, 2, 64, t);
    // The edit was consumed by the block before, so no parameter point is sent again.
    EXPECT_EQ(st->paramPoints, 0);
    EXPECT_EQ(st->ctxState, 0x2600u);

    // Three calls must not reach the plug-in: zero frames, a negative frame count, and an object
    // that was never loaded. The buffer has to stay as it was as well.
    const int calls = st->processCalls;
    Block c, cref;
    p->Process(c.ch, 2, 0, t);
    p->Process(c.ch, 2, -1, t);
    pc::Vst3Plugin unprepared;
    unprepared.Process(c.ch, 2, 64, t);
    EXPECT_EQ(st->processCalls, calls);
    EXPECT_EQ(c.l, cref.l);

    // Restart requests: only a latency change is passed on.
    int latency = 0;
    p->onLatencyChanged = [&] { ++latency; };
    auto* h = v3_cpp_obj(st->handler);
    EXPECT_EQ(h->restart_component(st->handler, V3_RESTART_PARAM_VALUES_CHANGED), V3_OK);
    EXPECT_EQ(latency, 0);
    // Two flags are combined to show that the latency request is tested as a bit; a comparison
    // with the whole value would miss it.
    EXPECT_EQ(h->restart_component(st->handler, V3_RESTART_LATENCY_CHANGED | V3_RESTART_IO_CHANGED), V3_OK);
    EXPECT_EQ(latency, 1);
    void* obj = &obj;
    EXPECT_EQ(v3_cpp_obj_query_interface(st->handler, v3_plugin_frame_iid, (void***)&obj), V3_NO_INTERFACE);
}

// Each layout has its own scope, so one plug-in is gone before the next is loaded. The bus fields
// in the counters describe the latest block and are read straight after it.
TEST(HostingVst3, BusLayouts) {
    ZvVst3Stats* st = Stats();
    pc::Transport t;
    {
        auto mono = Load("Test Mono");  // refuses stereo: channel 0 in, its output on both
        Block b, ref;
        mono->Process(b.ch, 2, 64, t);
        for (int i = 0; i < 64; ++i) {
            // The mono fixture doubles its input. Sample 0 is 0.3 on the left, so both outputs are
            // 0.6, and the right input of -0.2 is not used.
            EXPECT_EQ(b.l[i], 2 * ref.l[i]);
            EXPECT_EQ(b.r[i], 2 * ref.l[i]);
        }
    }
    {
        // Without an output bus there is nothing to copy back, so the block must leave as it came
        // in.
        auto noOut = Load("Test No Out");
        Block b, ref;
        noOut->Process(b.ch, 2, 64, t);
        EXPECT_EQ(st->lastOutputBuses, 0);
        EXPECT_EQ(b.l, ref.l);
        EXPECT_EQ(b.r, ref.r);
    }
    {
        auto fail = Load("Test Fail Process");  // a failed block stays dry
        Block b, ref;
        fail->Process(b.ch, 2, 64, t);
        EXPECT_EQ(b.l, ref.l);
        EXPECT_EQ(b.r, ref.r);
    }
    {
        auto sc = Load("Test Sidechain");
        Block b, ref;
        sc->Process(b.ch, 2, 64, t);
        // The second input bus is still described to the plug-in, although it is inactive, and the
        // sample read from it is silence. The bus count therefore matches what the component
        // declares.
        EXPECT_EQ(st->lastInputBuses, 2);
        EXPECT_FALSE(st->bus1Active);
        EXPECT_EQ(st->bus1Sample, 0.0f);
        EXPECT_EQ(b.l, ref.l);  // gain 1
    }
}

TEST(HostingVst3, DirectConnectionAndHostApplication) {
    ZvVst3Stats* st = Stats();
    // A direct connection counts twice, once for each half being given the other.
    const int direct = st->directConnects, notes = st->notifies;
    auto p = Load("Test Gain");
    ASSERT_TRUE(p);
    // Both halves are wired to each other, not to go-betweens, and the
    // host's message objects carry what they are given.
    EXPECT_EQ(st->directConnects, direct + 2);
    EXPECT_GE(st->notifies, notes + 1);

    v3_funknown** ctx = pc::Vst3HostContext();
    v3_host_application** app = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(ctx, v3_host_application_iid, &app), V3_OK);
    v3_str_128 name;
    // Filled with a nonzero pattern so that a missing terminator would show. The later check of
    // element 127 proves that the last element was written too, not just the few that hold the
    // name.
    std::memset(name, 0x55, sizeof name);
    ASSERT_EQ(v3_cpp_obj(app)->get_name(app, name), V3_OK);
    std::string text;
    for (int i = 0; name[i]; ++i) text += char(name[i]);
    EXPECT_EQ(text, "ZV Channel Strip");
    EXPECT_EQ(name[127], 0);
    v3_run_loop** loop = nullptr;
    EXPECT_EQ(v3_cpp_obj_query_interface(ctx, v3_run_loop_iid, &loop), V3_OK);
    EXPECT_NE(loop, nullptr);

    // create_instance takes a class id and an interface id. For the host's own objects the same id
    // serves as both.
    v3_tuid iid = V3_ID_COPY(v3_attribute_list_iid);
    v3_attribute_list** list = nullptr;
    ASSERT_EQ(v3_cpp_obj(app)->create_instance(app, iid, iid, (void**)&list), V3_OK);
    const uint8_t blob[3] = {1, 2, 3};
    EXPECT_EQ(v3_cpp_obj(list)->set_binary(list, "b", blob, 3), V3_OK);
    const void* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(v3_cpp_obj(list)->get_binary(list, "b", &data, &size), V3_OK);
    EXPECT_EQ(size, 3u);
    double f = 0;
    // The entry exists under this key but holds binary data, so reading it as a number must fail
    // and not reinterpret the bytes.
    EXPECT_NE(v3_cpp_obj(list)->get_float(list, "b", &f), V3_OK);  // wrong kind
    // Gives back the reference that create_instance handed to the caller.
    v3_cpp_obj_unref(list);
}

// A plug-in asks the host application which interfaces it supports: yes for what the host
// gives and calls, no for the rest.
TEST(HostingVst3, InterfaceSupportFromTheHostContext) {
    ZvVst3Stats* st = Stats();
    auto p = Load("Test Gain");
    ASSERT_TRUE(p);
    // Asked by the fixture when its component was initialised: component handler, host
    // application, edit controller, then MIDI mapping, component handler 2, unit information.
    const std::vector<int32_t> seen(st->supportAnswers, st->supportAnswers + ZvVst3Stats::kSupportAsks);
    EXPECT_EQ(seen, (std::vector<int32_t>{V3_TRUE, V3_TRUE, V3_TRUE, V3_FALSE, V3_FALSE, V3_FALSE}));

    v3_funknown** ctx = pc::Vst3HostContext();
    pc::vst3::PlugInterfaceSupport::Vtbl** support = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(ctx, pc::vst3::v3_plug_interface_support_iid, &support), V3_OK);
    ASSERT_TRUE(support);
    auto ask = [&](const v3_tuid iid) {
        return (*support)->support.is_plug_interface_supported(support, iid);
    };
    // Covers the interfaces that the host implements for the plug-in as well as those it calls on
    // the plug-in, such as the component and its view.
    for (const uint8_t* iid :
         {v3_plugin_frame_iid, v3_run_loop_iid, v3_param_changes_iid, v3_param_value_queue_iid,
          v3_event_list_iid, v3_attribute_list_iid, v3_message_iid, v3_bstream_iid, v3_connection_point_iid,
          v3_component_iid, v3_audio_processor_iid, v3_plugin_view_iid})
        EXPECT_EQ(ask(iid), V3_TRUE) << pc::vst3::IdText(iid);
    for (const uint8_t* iid : {v3_plugin_factory_iid, v3_timer_handler_iid, v3_plugin_view_content_scale_iid})
        EXPECT_EQ(ask(iid), V3_FALSE) << pc::vst3::IdText(iid);

    // The object answers for itself and for nothing else.
    void* self = nullptr;
    EXPECT_EQ((*support)->unknown.query_interface(support, v3_funknown_iid, &self), V3_OK);
    // The answer for the base interface must be the same pointer, since that pointer is the
    // object's identity.
    EXPECT_EQ(self, support);
    EXPECT_EQ((*support)->unknown.query_interface(support, v3_host_application_iid, &self), V3_NO_INTERFACE);
    // self still held the object from the query before, so null here shows that a refusal clears
    // the output.
    EXPECT_EQ(self, nullptr);
    (*support)->unknown.unref(support);
}

TEST(HostingVst3, EditorViewAndFrame) {
    ZvVst3Stats* st = Stats();
    auto p = Load("Test Gain");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->HasEditor());
    EXPECT_EQ(st->viewsAlive, 0);  // asked and released
    // Starting values that differ from the view's 40 by 20, so the checks below show that
    // OpenEditor writes the size back.
    int w = 400, h = 300;
    // The parent is an arbitrary number, not a window. It works because the fixture just records
    // the pointer.
    ASSERT_TRUE(p->OpenEditor(reinterpret_cast<void*>(0x1234), w, h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(st->attachedParent, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(st->frame, p->frame.Ptr());
    // One view at a time: a second open is refused and leaves the first one attached.
    EXPECT_FALSE(p->OpenEditor(nullptr, w, h));
    EXPECT_TRUE(p->HasEditor());
    EXPECT_EQ(st->viewsAlive, 1);  // no second view was made

    auto* fr = v3_cpp_obj(st->frame);
    int rw = 0, rh = 0;
    p->onResize = [&](int a, int b) { rw = a, rh = b; };
    // The edges are left, top, right and bottom. The callback gets the size alone: 125 - 5 = 120
    // wide and 65 - 5 = 60 high.
    v3_view_rect rect{5, 5, 125, 65};
    EXPECT_EQ(fr->resize_view(st->frame, nullptr, &rect), V3_INVALID_ARG);
    EXPECT_EQ(fr->resize_view(st->frame, p->view, nullptr), V3_INVALID_ARG);
    EXPECT_EQ(fr->resize_view(st->frame, p->view, &rect), V3_OK);
    EXPECT_EQ(rw, 120);
    EXPECT_EQ(rh, 60);
    void* obj = nullptr;
    EXPECT_EQ(v3_cpp_obj_query_interface(st->frame, v3_run_loop_iid, (void***)&obj), V3_OK);
    EXPECT_EQ(v3_cpp_obj_query_interface(st->frame, v3_component_iid, (void***)&obj), V3_NO_INTERFACE);

    const int removed = st->removed;
    p->CloseEditor();
    EXPECT_EQ(st->removed, removed + 1);
    EXPECT_EQ(st->viewsAlive, 0);
    // The frame is taken away from the view on closing, so the plug-in is not left with a pointer
    // to it.
    EXPECT_EQ(st->frame, nullptr);
    p->CloseEditor();  // nothing open: nothing happens
    EXPECT_EQ(st->removed, removed + 1);
}

// A hand-made timer handler in the binary layout VST3 expects. The table pointer must stay the
// first member, because callers treat the object's address as a pointer to that table. The count
// starts at 1 for the test's own hold, and Unref merely counts down without deleting, since the
// objects live on the stack.
struct CountingTimer {
    struct Vtbl {
        // The order is part of the interface: the three base functions come first, then the
        // handler's own.
        v3_funknown u;
        v3_timer_handler t;
    };
    const Vtbl* vtbl;
    int refs = 1, calls = 0;
    static CountingTimer* Me(void* s) { return static_cast<CountingTimer*>(s); }
    static v3_result V3_API Query(void*, const v3_tuid, void** o) {
        *o = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API Ref(void* s) { return uint32_t(++Me(s)->refs); }
    static uint32_t V3_API Unref(void* s) { return uint32_t(--Me(s)->refs); }
    static void V3_API OnTimer(void* s) { ++Me(s)->calls; }
    static const Vtbl kVtbl;
    v3_timer_handler** Ptr() { return reinterpret_cast<v3_timer_handler**>(this); }
};
const CountingTimer::Vtbl CountingTimer::kVtbl = {{Query, Ref, Unref}, {OnTimer}};

// The same layout for a descriptor handler. lastFd starts at -1, which is no valid descriptor, so
// a call can be told from none.
struct CountingFd {
    struct Vtbl {
        v3_funknown u;
        v3_event_handler e;
    };
    const Vtbl* vtbl;
    int refs = 1, lastFd = -1;
    static CountingFd* Me(void* s) { return static_cast<CountingFd*>(s); }
    static v3_result V3_API Query(void*, const v3_tuid, void** o) {
        *o = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API Ref(void* s) { return uint32_t(++Me(s)->refs); }
    static uint32_t V3_API Unref(void* s) { return uint32_t(--Me(s)->refs); }
    static void V3_API OnFd(void* s, int fd) { Me(s)->lastFd = fd; }
    static const Vtbl kVtbl;
    v3_event_handler** Ptr() { return reinterpret_cast<v3_event_handler**>(this); }
};
const CountingFd::Vtbl CountingFd::kVtbl = {{Query, Ref, Unref}, {OnFd}};

TEST(HostingVst3, RunLoopBridge) {
    v3_run_loop** loop = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(pc::Vst3HostContext(), v3_run_loop_iid, &loop), V3_OK);
    auto* l = v3_cpp_obj(loop);
    CountingTimer timer{&CountingTimer::kVtbl};
    CountingFd fdh{&CountingFd::kVtbl};
    {
        // With no hooks installed there is no loop to register with. The bridge must refuse and
        // must not keep a reference, hence the count of 1 below.
        zvtest::HooksScope none(false);
        EXPECT_EQ(l->register_timer(loop, timer.Ptr(), 5), V3_INVALID_ARG);
        EXPECT_EQ(l->register_event_handler(loop, fdh.Ptr(), 0), V3_INVALID_ARG);
        EXPECT_EQ(l->unregister_timer(loop, timer.Ptr()), V3_INVALID_ARG);  // nothing registered
        EXPECT_EQ(timer.refs, 1);
    }
    zvtest::HooksScope hooks(true);
    EXPECT_EQ(l->register_timer(loop, nullptr, 5), V3_INVALID_ARG);
    // Registering the same handler twice makes two independent entries, each with its own
    // reference: 1 + 2 = 3. Both are due after the sleep, so one poll makes two calls.
    ASSERT_EQ(l->register_timer(loop, timer.Ptr(), 1), V3_OK);
    ASSERT_EQ(l->register_timer(loop, timer.Ptr(), 1), V3_OK);
    EXPECT_EQ(timer.refs, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    pc::PolledRunLoop::Poll();
    EXPECT_EQ(timer.calls, 2);
    CountingTimer other{&CountingTimer::kVtbl};
    EXPECT_EQ(l->unregister_timer(loop, other.Ptr()), V3_INVALID_ARG);
    EXPECT_EQ(l->unregister_timer(loop, timer.Ptr()), V3_OK);  // both entries, two releases
    EXPECT_EQ(timer.refs, 1);
    // The bridge must also remove its timers from the host's hooks; otherwise the loop would call
    // a handler that has been released.
    EXPECT_TRUE(pc::PolledRunLoop::Get().timers.empty());

    int pfd[2];
    ASSERT_EQ(pipe(pfd), 0);
    ASSERT_EQ(l->register_event_handler(loop, fdh.Ptr(), pfd[0]), V3_OK);
    // One unread byte makes the read end ready, so the next poll reports it.
    ASSERT_EQ(write(pfd[1], "x", 1), 1);
    pc::PolledRunLoop::Poll();
    EXPECT_EQ(fdh.lastFd, pfd[0]);
    // Unregistered before the pipe is closed, so the loop never polls a descriptor number that may
    // have been given to something else.
    EXPECT_EQ(l->unregister_event_handler(loop, fdh.Ptr()), V3_OK);
    EXPECT_EQ(fdh.refs, 1);
    EXPECT_TRUE(pc::PolledRunLoop::Get().fds.empty());
    close(pfd[0]);
    close(pfd[1]);
}

TEST(HostingVst3, ModuleStaysWhileTheRunLoopHoldsItsHandlers) {
    ZvVst3Stats* st = Stats();
    zvtest::HooksScope hooks(true);
    const pc::PluginRef ref = Ref(kBundle, IdOf("Test Gain"));
    // Counts module exits. It can still be read after an exit because Stats holds its own handle
    // on the library.
    const int exits = st->moduleExits;
    {
        auto p = pc::Vst3Load(ref, 48000, 64, 2).plugin;
        int w = 0, h = 0;
        ASSERT_TRUE(p->OpenEditor(nullptr, w, h));
        p->CloseEditor();
    }
    EXPECT_EQ(st->moduleExits, exits + 1);  // a clean editor: the module goes

    // Makes the fixture's editor leave its timer registered when it closes. The flag is cleared
    // again afterwards so that later editors close normally.
    st->leakTimer = true;
    {
        auto p = pc::Vst3Load(ref, 48000, 64, 2).plugin;
        int w = 0, h = 0;
        ASSERT_TRUE(p->OpenEditor(nullptr, w, h));
        p->CloseEditor();  // the editor forgets its timer
    }
    st->leakTimer = false;
    EXPECT_EQ(st->moduleExits, exits + 1);  // kept: the loop still calls into it
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const int calls = st->timerCalls;
    // This poll calls code inside the module after its plug-in is gone. Had the module been let
    // go, the timer would point into code that has already shut down.
    pc::PolledRunLoop::Poll();
    EXPECT_EQ(st->timerCalls, calls + 1);
}

}  // namespace

namespace {

// Edits from the editor thread while the audio thread processes: they cross
// through the transfer, and the last one wins.
TEST(HostingVst3, EditsCrossToARunningAudioThread) {
    ZvVst3Stats* st = Stats();
    auto p = Load("Test Gain");
    ASSERT_TRUE(p);
    // Taken before the audio thread starts, so the loop below does not read the shared counters
    // while that thread updates them.
    auto* h = st->handler;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        Block b;
        pc::Transport t;
        while (!stop.load()) p->Process(b.ch, 2, 64, t);
    });
    // The values run from 0.00 to 0.99 over and over, so the final 0.5 differs from the edit just
    // before it.
    for (int i = 0; i < 5000; ++i) v3_cpp_obj(h)->perform_edit(h, 0, (i % 100) / 100.0);
    v3_cpp_obj(h)->perform_edit(h, 0, 0.5);
    stop = true;
    // Processing must not run on two threads at once, so the audio thread has ended before this
    // thread calls Process.
    audio.join();
    Block b, c, ref;
    p->Process(b.ch, 2, 64, pc::Transport{});  // whatever is still in the ring
    p->Idle();                                 // then what was held back
    // Idle passes held-back edits on but does not apply them; another block is needed before they
    // are heard.
    p->Process(c.ch, 2, 64, pc::Transport{});
    EXPECT_EQ(c.l[3], ref.l[3] * 0.5f);
}

// With the audio thread stalled, more edits than the hand-over holds: the
// newest value of each parameter still arrives once processing resumes.
TEST(HostingVst3, EditsBeyondTheHandOverAreNotLost) {
    ZvVst3Stats* st = Stats();
    auto p = Load("Test Gain");
    ASSERT_TRUE(p);
    auto* h = st->handler;
    // Nothing is processed meanwhile, so these edits fill the hand-over and 0.125 arrives when
    // there is no room left. If it were dropped, the gain would stay at 0.9.
    for (int i = 0; i < 3000; ++i) v3_cpp_obj(h)->perform_edit(h, 0, 0.9);
    v3_cpp_obj(h)->perform_edit(h, 0, 0.125);
    Block b;
    p->Process(b.ch, 2, 64, pc::Transport{});  // drains the full ring
    p->Idle();
    Block c, ref;
    p->Process(c.ch, 2, 64, pc::Transport{});
    // A fresh block, since b went through before Idle and may still carry the older gain of 0.9.
    EXPECT_EQ(c.l[7], ref.l[7] * 0.125f);
}

}  // namespace
