/*
 * Finds installed plug-in files, gives each a name, vendor and category, and decides whether a
 * path is one that discovery would list. A listing goes from search folders through a directory
 * walk to file references, which then gain metadata and a category, lose the host's own plug-ins,
 * and are sorted. The format number picks the branch throughout: 0 is VST3 and 1 is CLAP. The
 * folder check repeats the same walk, so a change to the folders or walks alters both what is
 * offered and what is accepted.
 */
#include "host/PluginFormats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/FileRead.h"
#include "host/Loaders.h"

namespace fs = std::filesystem;

namespace pc {

namespace {

// ASCII only: names and metadata are compared byte by byte, whatever the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// drop is a set of single characters, not a substring to remove.
std::string WithoutChars(const std::string& s, const char* drop) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!std::strchr(drop, c)) out += c;
    return out;
}

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Keywords match anywhere in the text, and the first rule in table order wins: "tape delay" is
// Delay because that rule stands before Distortion with its "tape". The text must already be lower
// case, as the keywords are. Null means that no rule matched.
const char* MatchRules(const std::string& lowerText) {
    for (const auto& rule : detail::Rules())
        for (const char* k : rule.keywords)
            if (Contains(lowerText, k)) return rule.category;
    return nullptr;
}

// Drops the folder and the last extension only, so "/x/Foo 1.2.vst3" becomes "Foo 1.2".
std::string Stem(const std::string& path) { return fs::path(path).stem().string(); }

const char* Env(const char* name) { return std::getenv(name); }

// Symlinked folders are followed, so the same directory can come back through
// a link: each canonical directory is walked once per search folder, and the
// depth is capped against link farms.
constexpr int kMaxWalkDepth = 32;

// Collects .vst3 entries below dir depth first, appending to out. A folder that is missing,
// unreadable or already visited adds nothing and raises no error.
void WalkVst3(const fs::path& dir, int depth, std::set<std::string>& visited, std::vector<std::string>& out) {
    if (depth > kMaxWalkDepth) return;
    std::error_code ec;
    const fs::path canon = fs::canonical(dir, ec);
    if (ec || !visited.insert(canon.string()).second) return;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return;
    while (it != end) {
        const fs::path p = it->path();
        // A .vst3 entry may be a file or a bundle folder. Either way it is recorded and not
        // entered, so nothing inside a bundle is listed as a module of its own.
        if (p.extension() == ".vst3") {
            out.push_back(p.generic_string());
        } else {
            std::error_code dirErr;
            if (fs::is_directory(p, dirErr)) WalkVst3(p, depth + 1, visited, out);
        }
        // The error-code form keeps a failing read from throwing; modules found before the failure
        // stay in out.
        it.increment(ec);
        if (ec) return;
    }
}

// Ignores case and spaces but compares the whole name, so a longer name that merely contains one
// of these is kept.
bool IsOwnPlugin(const PluginRef& ref) {
    static const char* const kOwn[] = {"zvchannelstrip", "channelstrip", "orlenhauschannelstrip",
                                       "zvconsolebus", "consolebus"};
    const std::string key = WithoutChars(Lower(ref.name), " ");
    for (const char* own : kOwn)
        if (key == own) return true;
    return false;
}

// The filter sees names as they were delivered, before tidying can strip a prefix from them.
void RemoveOwnAndTidy(std::vector<PluginRef>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), IsOwnPlugin), list.end());
    for (auto& ref : list) TidyZellvar(ref);
}

}  // namespace

// Each category named in Rules, Categorize and the tidying table is spelled here in the same way.
// Nothing checks this, so a new category has to be added in both places.
const std::vector<std::string>& Categories() {
    static const std::vector<std::string> k = {"EQ",          "Dynamics",  "Reverb", "Delay",   "Modulation",
                                               "Distortion",  "Filter",    "Pitch",  "Spatial", "Analyzer",
                                               "Restoration", "Mastering", "Tools",  "Other"};
    return k;
}

namespace detail {
// The order of the rules is part of their meaning, because some keywords contain others.
// Restoration must precede Reverb or "dereverb" would match "reverb", and Analyzer must precede
// Pitch or "tuner" would match "tune".
const std::vector<Rule>& Rules() {
    static const std::vector<Rule> k = {
        {"Analyzer", {"analy", "meter", "scope", "spectrum", "lufs", "loudness", "tuner", "correlat"}},
        {"Restoration",
         {"restor", "denois", "de-nois", "noise", "declick", "de-click", "decrackl", "dehum", "de-hum",
          "repair", "dereverb", "de-reverb"}},
        {"Reverb", {"reverb", "verb", "room", "hall", "plate", "spaces", "ambien", "convol"}},
        {"Delay", {"delay", "echo"}},
        {"Pitch", {"pitch", "tune", "auto-key", "harmoniz", "vocoder", "formant", "doubler"}},
        {"Modulation", {"chorus", "flang", "phaser", "tremolo", "vibrato", "modulat", "rotary", "ensemble"}},
        {"EQ", {"eq", "equali", "pultec", "tilt"}},
        {"Dynamics",
         {"dynamic", "comp", "limit", "gate", "expander", "de-ess", "deess", "transient", "1176", "la-2a",
          "la2a", "opto", "leveler", "maximi", "vca", "fet", "squeez"}},
        {"Distortion",
         {"distort", "satur", "drive", "tape", "tube", "amp", "fuzz", "crush", "clip", "warm", "harmonic",
          "exciter", "decapitator"}},
        {"Filter", {"filter", "wah"}},
        {"Spatial", {"spatial", "stereo", "imager", "width", "pan", "surround", "binaural", "widen", "mono"}},
        {"Mastering", {"master"}},
        {"Tools",
         {"tool", "utility", "gain", "trim", "test", "generator", "phase", "invert", "channel", "strip",
          "console"}},
    };
    return k;
}
}  // namespace detail

// Tries the declared sub-categories first, in their own order, and falls back to the name.
// "Fx|Dynamics" skips "fx" and gives Dynamics; "Fx|Stereo" says nothing useful, so a plug-in named
// "Big Hall" becomes Reverb through its name.
std::string Categorize(const std::string& subCategories, const std::string& name) {
    if (!subCategories.empty()) {
        const std::string text = Lower(subCategories);
        std::vector<std::string> items;
        std::string cur;
        // Ends the current item: trailing spaces go, and an item left empty is dropped, so doubled
        // separators do no harm.
        auto flush = [&] {
            while (!cur.empty() && cur.back() == ' ') cur.pop_back();
            if (!cur.empty()) items.push_back(cur);
            cur.clear();
        };
        for (char c : text) {
            if (c == '|' || c == ',' || c == ';') {
                flush();
            } else if (c == ' ' && cur.empty()) {
                // leading spaces of an item are dropped
            } else {
                cur += c;
            }
        }
        // The last item has no separator after it and would be lost without this call.
        flush();

        // Whole items settled before the keyword rules see them. A null category means the item is
        // too general to decide: without its entry "stereo" would match the Spatial rule and hide
        // a more telling item after it.
        static const std::pair<const char*, const char*> kFixed[] = {
            {"fx", nullptr},
            {"effects", nullptr},
            {"effect", nullptr},
            {"audio-effect", nullptr},
            {"stereo", nullptr},
            {"mono", nullptr},
            {"eq", "EQ"},
            {"equalizer", "EQ"},
            {"pitch shift", "Pitch"},
            {"surround", "Spatial"},
            {"up-downmix", "Spatial"},
            {"generator", "Tools"},
            {"network", "Tools"},
        };
        for (const auto& item : items) {
            bool fixed = false;
            const char* result = nullptr;
            for (const auto& f : kFixed) {
                if (item == f.first) {
                    fixed = true;
                    result = f.second;
                    break;
                }
            }
            if (fixed) {
                if (result) return result;
                // The item is known but undecided, so the next one gets its turn and the keyword
                // rules are skipped for this one.
                continue;
            }
            if (const char* c = MatchRules(item)) return c;
        }
    }
    if (const char* c = MatchRules(Lower(name))) return c;
    return "Other";
}

// Unifies the vendor name and drops the name prefix for one vendor's plug-ins, recognised by
// either the prefix or the vendor. The prefix test is case-sensitive, the vendor test is not;
// other references are left untouched.
void TidyZellvar(PluginRef& ref) {
    const bool prefixed = ref.name.compare(0, 3, "ZV ") == 0;
    if (!prefixed && Lower(ref.vendor) != "zellvar audio") return;
    ref.vendor = "Zellvar Audio";
    if (prefixed) ref.name.erase(0, 3);
    static const std::vector<std::pair<std::string, std::string>> kKinds = {
        {"spectrum", "Analyzer"},   {"loudnessmeter", "Analyzer"}, {"scope", "Analyzer"},
        {"phasemeter", "Analyzer"}, {"levelmeter", "Analyzer"},    {"tuner", "Analyzer"},
        {"gain", "Tools"},          {"utility", "Tools"},          {"testtone", "Tools"},
        {"polarity", "Tools"},      {"mscoder", "Tools"},          {"dcfilter", "Tools"},
        {"delaycomp", "Tools"},     {"router", "Tools"},           {"width", "Spatial"},
    };
    // An exact match on the squeezed name replaces the category found earlier: "Delay Comp"
    // becomes "delaycomp" and gets Tools, where the keyword rules would say Delay. With no match
    // the earlier category stays.
    const std::string key = WithoutChars(Lower(ref.name), " -_");
    for (const auto& kind : kKinds) {
        if (kind.first == key) {
            ref.category = kind.second;
            return;
        }
    }
}

namespace {

// Discovery needs nothing nested deeper than a class's sub-category items; deeper values are
// dropped as they are read, so a file of nested brackets cannot build a deep tree.
constexpr int kMaxJsonDepth = 5;

// The metadata as JSON (comments allowed, as the format's own writers may leave them), or a
// discarded value when it is none.
nlohmann::json ParseModuleInfo(const std::string& text) {
    // Returning false drops the value being opened. The root opens at depth 0, the Classes array
    // at 1, a class at 2 and its Sub Categories array at 3, so the limit leaves room for
    // everything read below.
    const auto keep = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        return !(opens && depth > kMaxJsonDepth);
    };
    try {
        // The flags turn exceptions off and comments on; malformed text then comes back as a
        // discarded value, which fails the caller's is_object test.
        return nlohmann::json::parse(text, keep, false, true);
    } catch (...) {
        // Only allocation can fail with exceptions off.
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

// The string value of key in an object, or null when there is none.
const std::string* StringAt(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    // The pointer refers into the JSON tree, so it is valid only while that tree lives unchanged;
    // callers copy the string.
    return it->get_ptr<const std::string*>();
}

}  // namespace

// Adds the vendor and sub-categories from a VST3 bundle's metadata, without loading the plug-in.
// Other formats, and bundles whose metadata cannot be read or parsed, leave both arguments as they
// were.
void FillFileInfo(PluginRef& ref, std::string& subCategories) {
    if (ref.format != 0) return;
    // Discovery reads only a small regular file: a pipe or a device in its place is no metadata.
    constexpr std::size_t kMaxBytes = 4u << 20;
    std::string text;
    const std::string path = ref.path + "/Contents/Resources/moduleinfo.json";
    if (chstrip::files::ReadRegularFile(path, kMaxBytes, &text) != chstrip::files::ReadResult::kRead) return;
    if (text.empty()) return;
    const nlohmann::json info = ParseModuleInfo(text);
    if (!info.is_object()) return;

    const auto factory = info.find("Factory Info");
    if (factory != info.end() && factory->is_object()) {
        const std::string* vendor = StringAt(*factory, "Vendor");
        // A factory entry without a vendor string clears the field, which lets the class's own
        // vendor fill it further down.
        ref.vendor = vendor ? *vendor : std::string();
    }
    const auto classes = info.find("Classes");
    if (classes == info.end() || !classes->is_array()) return;
    for (const nlohmann::json& cls : *classes) {
        const std::string* category = StringAt(cls, "Category");
        // Only the first audio class counts: the loop returns after handling it, and classes of
        // other categories are passed over.
        if (category == nullptr || *category != "Audio Module Class") continue;
        const auto sub = cls.find("Sub Categories");
        if (sub != cls.end() && sub->is_array()) {
            for (const nlohmann::json& item : *sub) {
                if (!item.is_string() || item.get_ref<const std::string&>().empty()) continue;
                // Joined with '|', one of the separators on which Categorize splits.
                if (!subCategories.empty()) subCategories += '|';
                subCategories += item.get_ref<const std::string&>();
            }
        }
        const std::string* vendor = StringAt(cls, "Vendor");
        if (ref.vendor.empty() && vendor != nullptr) ref.vendor = *vendor;
        return;
    }
}

// The folders are not checked for existence here, as the walk skips missing ones. Their order
// matters later: modules of equal name keep it in the sorted list.
std::vector<std::string> Vst3SearchFolders() {
    std::vector<std::string> folders;
    if (const char* home = Env("HOME")) folders.push_back((fs::path(home) / ".vst3").string());
    folders.push_back("/usr/lib64/vst3/");
    folders.push_back("/usr/lib/vst3/");
    folders.push_back("/usr/local/lib64/vst3/");
    folders.push_back("/usr/local/lib/vst3/");
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) folders.push_back((exe.parent_path() / "vst3").string());
    return folders;
}

// CLAP_PATH entries come first, then the home folder and the system folders.
std::vector<std::string> ClapSearchFolders() {
    std::vector<std::string> folders;
    if (const char* clapPath = Env("CLAP_PATH")) {
        const std::string value = clapPath;
        std::size_t start = 0;
        // Splits at each colon and keeps empty pieces: "/a::/b" gives "/a", "" and "/b".
        // ClapFilePaths skips the empty ones.
        for (;;) {
            const std::size_t colon = value.find(':', start);
            folders.push_back(
                value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    if (const char* home = Env("HOME")) folders.push_back((fs::path(home) / ".clap").string());
    folders.push_back("/usr/lib/clap");
    folders.push_back("/usr/local/lib/clap");
    return folders;
}

std::vector<std::string> Vst3ModulePaths(const std::vector<std::string>& folders) {
    std::vector<std::string> out;
    for (const auto& folder : folders) {
        // A fresh set for each search folder, so a module reachable from two of them is listed
        // under both paths.
        std::set<std::string> visited;
        WalkVst3(fs::path(folder), 0, visited, out);
    }
    return out;
}

// Unlike the VST3 walk, this one does not descend into symlinked directories, because the iterator
// is not given the option to follow them.
std::vector<std::string> ClapFilePaths(const std::vector<std::string>& folders) {
    std::vector<std::string> out;
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        if (ec) continue;
        while (it != end) {
            const fs::path& p = it->path();
            if (p.extension() == ".clap") {
                out.push_back(p.string());
                // Keeps the walk out of a directory that itself ends in .clap, so its contents are
                // not listed separately.
                it.disable_recursion_pending();
            }
            it.increment(ec);
            // Gives up on this folder only; what it has yielded stays, and the next folder is
            // still searched.
            if (ec) break;
        }
    }
    return out;
}

namespace {
// References to plug-in files of one format, named after the file.
std::vector<PluginRef> RefsOf(std::vector<std::string> paths, int format) {
    std::vector<PluginRef> out;
    for (auto& path : paths) {
        PluginRef ref;
        ref.format = format;
        // The name must be taken before the path is moved away on the next line.
        ref.name = Stem(path);
        ref.path = std::move(path);
        out.push_back(std::move(ref));
    }
    return out;
}
}  // namespace

std::vector<PluginRef> Vst3ListFiles() { return RefsOf(Vst3ModulePaths(Vst3SearchFolders()), 0); }

std::vector<PluginRef> ClapListFiles() { return RefsOf(ClapFilePaths(ClapSearchFolders()), 1); }

// Builds the list from files and metadata alone; no plug-in is loaded for it.
std::vector<PluginRef> ListInstalledPlugins() {
    std::vector<PluginRef> list;
    for (auto* files : {&Vst3ListFiles, &ClapListFiles}) {
        for (auto& ref : files()) {
            std::string subCategories;
            // Does nothing for CLAP, so those files are categorised by name alone.
            FillFileInfo(ref, subCategories);
            ref.category = Categorize(subCategories, ref.name);
            list.push_back(std::move(ref));
        }
    }
    // Must come before the sort keys are made, since tidying can shorten a name.
    RemoveOwnAndTidy(list);

    // Pairs each reference with its lower-case name, so that the sort does not convert names again
    // at every comparison.
    std::vector<std::pair<std::string, PluginRef>> keyed;
    keyed.reserve(list.size());
    for (auto& ref : list) keyed.emplace_back(Lower(ref.name), std::move(ref));
    // VST3 comes before CLAP, then names in byte order ignoring ASCII case. The sort is stable, so
    // equal names stay in search order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.format != b.second.format) return a.second.format < b.second.format;
        return a.first < b.first;
    });

    std::vector<PluginRef> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) {
        const PluginRef& r = k.second;
        // Compares with the last kept entry only, so a repeat is dropped when the sort has placed
        // it right after its twin.
        if (!out.empty() && out.back().format == r.format && out.back().path == r.path &&
            out.back().id == r.id)
            continue;
        out.push_back(std::move(k.second));
    }
    return out;
}

// Asks the format's loader which plug-ins one file holds. An unknown format returns an empty list
// and leaves error untouched, so an empty list alone does not prove a failure.
std::vector<PluginRef> ListClasses(const PluginRef& ref, std::string& error) {
    std::vector<PluginRef> list;
    switch (ref.format) {
        case 0:
            list = Vst3ListClasses(ref.path, error);
            break;
        case 1:
            list = ClapListClasses(ref.path, error);
            break;
        case 2:
            // This format needs no file to be opened: the reference stands for its single class,
            // though the filter below still applies to it.
            list.push_back(ref);
            break;
        default:
            break;
    }
    RemoveOwnAndTidy(list);
    return list;
}

// True only for a module that a walk of the search folders finds now, not for just any path
// beneath them. Each call walks the disk again.
bool IsInPluginFolders(int format, const std::string& path) {
    if (path.empty() || (format != 0 && format != 1)) return false;
    const fs::path p(path);
    // A relative path would resolve against whatever the host's working folder is.
    if (!p.is_absolute()) return false;

    std::vector<std::string> folders = format == 0 ? Vst3SearchFolders() : ClapSearchFolders();
    // Relative and empty folders, which CLAP_PATH can contain, are dropped for the same reason as
    // a relative path.
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [](const std::string& f) { return !fs::path(f).is_absolute(); }),
                  folders.end());
    std::vector<PluginRef> listed =
        RefsOf(format == 0 ? Vst3ModulePaths(folders) : ClapFilePaths(folders), format);
    // The host's own plug-ins are refused here just as they are hidden from the list; the test
    // uses the file name that RefsOf supplied.
    listed.erase(std::remove_if(listed.begin(), listed.end(), IsOwnPlugin), listed.end());

    // Path comparison is by components, never resolving "..".
    for (const auto& ref : listed)
        if (fs::path(ref.path) == p) return true;

    // Second try for a path spelled differently from the listed one, for example through a
    // symlinked folder: both sides are resolved and then compared. A path that does not exist
    // cannot be resolved and is refused.
    std::error_code ec;
    const fs::path target = fs::canonical(p, ec);
    if (ec) return false;
    for (const auto& ref : listed) {
        std::error_code le;
        const fs::path t = fs::canonical(ref.path, le);
        // A listed entry that fails to resolve, such as a dangling link, is passed over without
        // ending the search.
        if (!le && t == target) return true;
    }
    return false;
}

}  // namespace pc
