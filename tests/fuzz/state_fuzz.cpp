// State reader: whatever it accepts must write back to a text that reads
// back to itself. The first byte also routes input through the value setter.
// The same bytes as a host's blob: a check of the stream gives the verdict of a
// whole read, and the bounded values handed on read back to themselves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/HostState.h"
#include "plugin/SavedState.h"

using chstrip::SavedState;

static void Check(bool ok) {
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    SavedState s;
    if (s.Load(text)) {
        std::string once = s.Save();
        SavedState again;
        Check(again.Load(once));
        Check(again.Save() == once);
        Check(again.options.varSlot >= -1 && again.options.varSlot <= 47);
        Check(again.options.mkWindow >= 0 && again.options.mkWindow <= 2);
        Check(again.learn.dyn >= 0.3f && again.learn.dyn <= 1.2f);
        Check(again.options.mkLearn == again.options.mkLearn);
    }

    chstrip::HostState host;
    const bool taken = chstrip::ParseHostState(text.data(), text.size(), host);
    struct Window {
        const std::string& bytes;
        size_t pos;
        // Pieces of 7 bytes: texts and markers fall across them.
        static int64_t Read(void* self, void* to, int64_t size) {
            auto* w = static_cast<Window*>(self);
            const size_t n = std::min({(size_t)size, w->bytes.size() - w->pos, (size_t)7});
            std::memcpy(to, w->bytes.data() + w->pos, n);
            w->pos += n;
            return (int64_t)n;
        }
    } window{text, 0};
    Check(taken == chstrip::CheckHostStream(Window::Read, &window));
    if (taken && host.hasParams) {
        host.hasStrip = false;  // the blob handed on names the staged record instead
        const std::string blob = chstrip::FrameworkBlob(host);
        chstrip::HostState again;
        Check(chstrip::ParseHostState(blob.data(), blob.size(), again));
        Check(again.given == host.given && again.params == host.params);
        for (int i = 0; i < chstrip::kNumParams; ++i) {
            if (!host.given[(size_t)i]) continue;
            const chstrip::ParamInfo& info = chstrip::Info(i);
            const float v = host.params[(size_t)i];
            Check(v >= info.min && v <= info.max && (info.kind == chstrip::kCont || v == (float)(int)v));
        }
    }

    // Key and value split at the first NUL: stored values must never break the text.
    size_t cut = text.find('\0');
    if (cut != std::string::npos) {
        std::string key = "ui." + text.substr(0, cut);
        SavedState v;
        if (chstrip::StoreValue(v, key.c_str(), text.substr(cut + 1))) {
            std::string once = v.Save();
            SavedState back;
            Check(back.Load(once));
            Check(back.values == v.values);
            Check(back.Save() == once);
        }
    }
    return 0;
}
