/*
 * Implements the host side of VST3 over its C interface: it loads modules and lists their classes,
 * creates and links a plug-in's component and controller, and supplies the objects that plug-ins
 * call back into. Host objects hold a Slot that pairs a function table with its owner, and the
 * static functions use OwnerOf to get from the raw self pointer to the C++ object. Messages,
 * attribute lists, proxies and streams are counted and delete themselves; the others report a
 * constant count and live as long as their C++ owner. SetPluginContext has to come before
 * Module::Create and PlugProvider::Initialize, which pass the context on.
 */
#include "host/Vst3Host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pc::vst3 {

bool SameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

// Writes the 16 bytes in memory order as 32 upper-case digits, high half first: a byte of 0x4F
// becomes "4F".
std::string IdText(const v3_tuid id) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(32);
    for (int i = 0; i < 16; ++i) {
        s += kHex[id[i] >> 4];
        s += kHex[id[i] & 15];
    }
    return s;
}

// Stops at a zero unit or after max units, so a fixed-size field that is filled to the end without
// a terminator can be passed as it is.
std::string FromUtf16(const int16_t* s, size_t max) {
    std::string out;
    for (size_t i = 0; i < max && s[i]; ++i) {
        // Going through uint16_t avoids sign extension: a unit of 0x8000 or above is negative as
        // int16_t and would become a huge code point.
        uint32_t c = uint16_t(s[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < max) {
            const uint32_t lo = uint16_t(s[i + 1]);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600, which is written below as F0 9F 98 80.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The size counts the terminator, so 128 units hold at most 127 units of text. Longer text is cut
// and the output is still terminated; with a size of 0 nothing is written.
void ToUtf16(const std::string& s, int16_t* out, size_t units) {
    if (units == 0) return;
    size_t o = 0;
    for (size_t i = 0; i < s.size() && o + 1 < units;) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t c = b;
        int extra = 0;
        // The lead byte tells how many continuation bytes follow and which of its bits belong to
        // the character: 0xE2 keeps its low four bits and takes two more bytes.
        if (b >= 0xF0)
            c = b & 0x07, extra = 3;
        else if (b >= 0xE0)
            c = b & 0x0F, extra = 2;
        else if (b >= 0xC0)
            c = b & 0x1F, extra = 1;
        ++i;
        // The bound on i ends a sequence that is cut off by the end of the string.
        for (int k = 0; k < extra && i < s.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        if (c >= 0x10000) {
            // A pair needs two units plus room for the terminator. With 4 units and o at 2 it does
            // not fit, and the text ends here rather than with half a pair.
            if (o + 2 >= units) break;
            c -= 0x10000;
            out[o++] = int16_t(0xD800 + (c >> 10));
            out[o++] = int16_t(0xDC00 + (c & 0x3FF));
        } else {
            out[o++] = int16_t(c);
        }
    }
    out[o] = 0;
}

namespace {

// The context handed to factories, components and controllers. No reference is taken here, so
// whoever sets it must keep it alive while plug-ins use it.
v3_funknown** gPluginContext = nullptr;

// "/p/Foo.vst3/" gives "Foo". Only the last extension goes, and a name whose only dot comes first
// is kept whole.
std::string Stem(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Fixed-size fields in class records may lack a terminator, so the length is bounded by the field.
std::string CString(const char* s, size_t max) { return std::string(s, strnlen(s, max)); }

// Refcounted objects that plug-ins ask the host application to create.
class AttributeList {
  public:
    // The member order is the binary interface: first the three base functions, then those of the
    // interface itself, just as a plug-in indexes them.
    struct Vtbl {
        v3_funknown unknown;
        v3_attribute_list list;
    };
    static AttributeList* Create() { return new AttributeList(); }
    v3_attribute_list** List() { return reinterpret_cast<v3_attribute_list**>(&slot_); }

  private:
    struct Value {
        int kind = 0;  // 0 int, 1 float, 2 string, 3 binary
        int64_t i = 0;
        double f = 0;
        std::vector<int16_t> str;
        std::vector<uint8_t> bin;
    };
    AttributeList() : slot_{&kVtbl, this} {}
    static AttributeList* Me(void* self) { return OwnerOf<AttributeList, Vtbl>(self); }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_attribute_list_iid)) {
            Me(self)->refs_++;
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API Ref(void* self) { return ++Me(self)->refs_; }
    static uint32_t V3_API Unref(void* self) {
        AttributeList* me = Me(self);
        const uint32_t n = --me->refs_;
        if (n == 0) delete me;
        return n;
    }
    static v3_result V3_API SetInt(void* self, const char* id, int64_t v) {
        if (!id) return V3_INVALID_ARG;
        // Indexing creates the entry if needed, and the reset clears what an earlier setter left,
        // so an id holds one value of one kind at a time.
        Value& x = Me(self)->values_[id];
        x = Value{};
        x.kind = 0, x.i = v;
        return V3_OK;
    }
    static v3_result V3_API GetInt(void* self, const char* id, int64_t* v) {
        const Value* x = Me(self)->Find(id, 0);
        if (!x || !v) return V3_FALSE;
        *v = x->i;
        return V3_OK;
    }
    static v3_result V3_API SetFloat(void* self, const char* id, double v) {
        if (!id) return V3_INVALID_ARG;
        Value& x = Me(self)->values_[id];
        x = Value{};
        x.kind = 1, x.f = v;
        return V3_OK;
    }
    static v3_result V3_API GetFloat(void* self, const char* id, double* v) {
        const Value* x = Me(self)->Find(id, 1);
        if (!x || !v) return V3_FALSE;
        *v = x->f;
        return V3_OK;
    }
    static v3_result V3_API SetString(void* self, const char* id, const int16_t* s) {
        if (!id || !s) return V3_INVALID_ARG;
        Value& x = Me(self)->values_[id];
        x = Value{};
        x.kind = 2;
        for (const int16_t* p = s; *p; ++p) x.str.push_back(*p);
        return V3_OK;
    }
    // The size is in bytes; the copy is always terminated.
    static v3_result V3_API GetString(void* self, const char* id, int16_t* s, uint32_t sizeBytes) {
        const Value* x = Me(self)->Find(id, 2);
        const uint32_t units = sizeBytes / 2;
        if (!x || !s || units == 0) return V3_FALSE;
        // One unit is kept for the terminator: a buffer of 10 bytes is 5 units and takes at most 4
        // from the string. Longer text is cut and still reported as V3_OK.
        const size_t n = std::min<size_t>(x->str.size(), units - 1);
        std::copy(x->str.begin(), x->str.begin() + long(n), s);
        s[n] = 0;
        return V3_OK;
    }
    static v3_result V3_API SetBinary(void* self, const char* id, const void* data, uint32_t size) {
        if (!id || (!data && size)) return V3_INVALID_ARG;
        Value& x = Me(self)->values_[id];
        x = Value{};
        x.kind = 3;
        x.bin.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return V3_OK;
    }
    // Hands out a pointer into the stored bytes, not a copy. It stays valid only until the same id
    // is set again or the list is destroyed.
    static v3_result V3_API GetBinary(void* self, const char* id, const void** data, uint32_t* size) {
        const Value* x = Me(self)->Find(id, 3);
        if (!x || !data || !size) return V3_FALSE;
        *data = x->bin.data();
        *size = uint32_t(x->bin.size());
        return V3_OK;
    }
    // The kind must match as well as the id, so there is no conversion: reading an integer through
    // GetFloat gives V3_FALSE, just like an unknown id.
    const Value* Find(const char* id, int kind) const {
        if (!id) return nullptr;
        auto it = values_.find(id);
        return it != values_.end() && it->second.kind == kind ? &it->second : nullptr;
    }

    static const Vtbl kVtbl;
    Slot<Vtbl, AttributeList> slot_;
    // Starts at 1 for the reference that the caller of Create receives; the object deletes itself
    // when the last one is given back.
    std::atomic<uint32_t> refs_{1};
    std::map<std::string, Value> values_;
};
const AttributeList::Vtbl AttributeList::kVtbl = {
    {Query, Ref, Unref}, {SetInt, GetInt, SetFloat, GetFloat, SetString, GetString, SetBinary, GetBinary}};

class Message {
  public:
    struct Vtbl {
        v3_funknown unknown;
        v3_message message;
    };
    static Message* Create() { return new Message(); }
    v3_message** Msg() { return reinterpret_cast<v3_message**>(&slot_); }

  private:
    Message() : slot_{&kVtbl, this} {}
    // Gives back only the message's own reference, so a plug-in that took one on the list can keep
    // the list longer than the message.
    ~Message() {
        if (attributes_) v3_cpp_obj_unref(attributes_->List());
    }
    static Message* Me(void* self) { return OwnerOf<Message, Vtbl>(self); }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_message_iid)) {
            Me(self)->refs_++;
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API Ref(void* self) { return ++Me(self)->refs_; }
    static uint32_t V3_API Unref(void* self) {
        Message* me = Me(self);
        const uint32_t n = --me->refs_;
        if (n == 0) delete me;
        return n;
    }
    static const char* V3_API GetId(void* self) { return Me(self)->id_.c_str(); }
    static void V3_API SetId(void* self, const char* id) { Me(self)->id_ = id ? id : ""; }
    // The list is made on the first call and belongs to the message. The caller gets no reference
    // of its own and must not release the result without taking one first.
    static v3_attribute_list** V3_API GetAttributes(void* self) {
        Message* me = Me(self);
        if (!me->attributes_) me->attributes_ = AttributeList::Create();
        return me->attributes_->List();
    }

    static const Vtbl kVtbl;
    Slot<Vtbl, Message> slot_;
    std::atomic<uint32_t> refs_{1};
    std::string id_;
    AttributeList* attributes_ = nullptr;
};
const Message::Vtbl Message::kVtbl = {{Query, Ref, Unref}, {GetId, SetId, GetAttributes}};

}  // namespace

// ---------------------------------------------------------------- module

const char* BundleArch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7
    return "armv7l";
#else
    // Bundles name other machines as the kernel does.
    static const std::string name = [] {
        struct utsname u;
        return uname(&u) == 0 ? std::string(u.machine) : std::string();
    }();
    // The name is static, so the returned pointer stays valid after the call. If uname fails the
    // name is empty.
    return name.c_str();
#endif
}

// Accepts either a bundle folder or a plain library file and returns a module that is entered and
// has a factory. On failure it returns null and sets the error text.
std::shared_ptr<Module> Module::Create(const std::string& path, std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = "VST3 module not found";
        return nullptr;
    }
    std::string file = path;
    if (S_ISDIR(st.st_mode)) {
        // On x86_64, "/p/Foo.vst3" leads to "/p/Foo.vst3/Contents/x86_64-linux/Foo.so". A path
        // that is no folder is opened as it stands.
        const std::string binaries = path + "/Contents/" + BundleArch() + "-linux/";
        file = binaries + Stem(path) + ".so";
        // A bundle linked in under another name keeps the binary named after its own folder.
        struct stat fileSt;
        // If "Bar.vst3" is a link to "Foo.vst3", there is no Bar.so inside, so the resolved folder
        // name supplies Foo.so. When the path cannot be resolved, the first guess stays and dlopen
        // reports the failure.
        if (::stat(file.c_str(), &fileSt) != 0) {
            if (char* real = ::realpath(path.c_str(), nullptr)) {
                file = binaries + Stem(real) + ".so";
                std::free(real);
            }
        }
    }
    // RTLD_NOW makes unresolved functions fail here rather than at their first call, and
    // RTLD_LOCAL keeps this module's symbols from serving libraries loaded later.
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        error = "VST3 module could not be opened";
        return nullptr;
    }
    using GetFactoryFn = v3_plugin_factory** (*)();
    using EntryFn = bool (*)(void*);
    auto getFactory = reinterpret_cast<GetFactoryFn>(dlsym(h, "GetPluginFactory"));
    if (!getFactory) {
        dlclose(h);
        error = "Not a VST3 module";
        return nullptr;
    }
    // From here on the Module owns the handle, so the early returns below unload the library
    // through its destructor.
    std::shared_ptr<Module> m(new Module());
    m->handle_ = h;
    Dl_info info;
    // The load address identifies this module's code when the destructor asks whether a run loop
    // still refers to it.
    if (dladdr(reinterpret_cast<void*>(getFactory), &info)) m->base_ = info.dli_fbase;
    // The entry function is optional. Only a successful call sets entered_, so ModuleExit does not
    // run for a module that refused to start.
    if (auto entry = reinterpret_cast<EntryFn>(dlsym(h, "ModuleEntry"))) {
        if (!entry(h)) {
            error = "VST3 module failed to initialise";
            return nullptr;
        }
        m->entered_ = true;
    }
    m->factory_ = getFactory();
    if (!m->factory_) {
        error = "VST3 module has no plug-in factory";
        return nullptr;
    }
    v3_plugin_factory_3** f3 = nullptr;
    // Only factories with the third interface version can take the context. The query adds a
    // reference, which is given back right after the call.
    if (gPluginContext && v3_cpp_obj_query_interface(m->factory_, v3_plugin_factory_3_iid, &f3) == V3_OK &&
        f3) {
        v3_cpp_obj(f3)->set_host_context(f3, gPluginContext);
        v3_cpp_obj_unref(f3);
    }
    return m;
}

// The factory's code lies inside the library, so its reference goes first, then ModuleExit runs,
// and unmapping comes last. If the run loop still holds code of the module, both of the later
// steps are skipped.
Module::~Module() {
    Release(factory_);
    // A run loop that still calls into the module keeps it mapped.
    if (base_ && RunLoopHoldsCodeOf(base_)) return;
    if (entered_) {
        using ExitFn = bool (*)();
        if (auto exitFn = reinterpret_cast<ExitFn>(dlsym(handle_, "ModuleExit"))) exitFn();
    }
    if (handle_) dlclose(handle_);
}

// Asks for each class with the newest record the factory supports and falls back to older ones,
// class by class. A factory that offers version 3 but fails for one index can still describe that
// class through version 2 or 1.
std::vector<ClassInfo> Module::ClassInfos() const {
    std::vector<ClassInfo> out;
    if (!factory_) return out;
    auto* f1 = v3_cpp_obj(factory_);
    v3_plugin_factory_2** f2 = nullptr;
    v3_plugin_factory_3** f3 = nullptr;
    if (v3_cpp_obj_query_interface(factory_, v3_plugin_factory_2_iid, &f2) != V3_OK) f2 = nullptr;
    if (v3_cpp_obj_query_interface(factory_, v3_plugin_factory_3_iid, &f3) != V3_OK) f3 = nullptr;
    v3_factory_info fi;
    // Cleared first, so a field the plug-in leaves untouched reads as an empty string; the class
    // records below are cleared for the same reason.
    std::memset(&fi, 0, sizeof fi);
    std::string factoryVendor;
    if (f1->get_factory_info(factory_, &fi) == V3_OK) factoryVendor = CString(fi.vendor, sizeof fi.vendor);

    const int32_t n = f1->num_classes(factory_);
    for (int32_t i = 0; i < n; ++i) {
        ClassInfo c;
        v3_class_info_3 i3;
        v3_class_info_2 i2;
        v3_class_info i1;
        std::memset(&i3, 0, sizeof i3);
        std::memset(&i2, 0, sizeof i2);
        std::memset(&i1, 0, sizeof i1);
        if (f3 && v3_cpp_obj(f3)->get_class_info_utf16(f3, i, &i3) == V3_OK) {
            std::memcpy(c.id, i3.class_id, 16);
            c.category = CString(i3.category, sizeof i3.category);
            c.name = FromUtf16(i3.name, 64);
            c.vendor = FromUtf16(i3.vendor, 64);
            c.subCategories = CString(i3.sub_categories, sizeof i3.sub_categories);
        } else if (f2 && v3_cpp_obj(f2)->get_class_info_2(f2, i, &i2) == V3_OK) {
            std::memcpy(c.id, i2.class_id, 16);
            c.category = CString(i2.category, sizeof i2.category);
            c.name = CString(i2.name, sizeof i2.name);
            c.vendor = CString(i2.vendor, sizeof i2.vendor);
            c.subCategories = CString(i2.sub_categories, sizeof i2.sub_categories);
        } else if (f1->get_class_info(factory_, i, &i1) == V3_OK) {
            // The oldest record carries neither vendor nor sub-categories, so the vendor comes
            // from the factory below and the sub-categories stay empty.
            std::memcpy(c.id, i1.class_id, 16);
            c.category = CString(i1.category, sizeof i1.category);
            c.name = CString(i1.name, sizeof i1.name);
        } else {
            // A class without a readable record is left out, so a position in the result can
            // differ from the factory's index. Identify classes by id, not by position.
            continue;
        }
        if (c.vendor.empty()) c.vendor = factoryVendor;
        c.idText = IdText(c.id);
        out.push_back(c);
    }
    if (f2) v3_cpp_obj_unref(f2);
    if (f3) v3_cpp_obj_unref(f3);
    return out;
}

void SetPluginContext(v3_funknown** context) { gPluginContext = context; }
v3_funknown** PluginContext() { return gPluginContext; }

// ---------------------------------------------------------------- interface support

const v3_tuid v3_plug_interface_support_iid = V3_ID(0x4FB58B9E, 0x9EAA4E7F, 0xAD70D1F6, 0xBE26D7E4);

namespace {
// The functions behind the interface that lets a plug-in ask which interfaces this host knows.
struct SupportCalls {
    static PlugInterfaceSupport* Me(void* self) {
        return OwnerOf<PlugInterfaceSupport, PlugInterfaceSupport::Vtbl>(self);
    }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (!obj) return V3_INVALID_ARG;
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_plug_interface_support_iid)) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    // Lives as long as the host application, which is never counted either.
    static uint32_t V3_API Ref(void*) { return 1; }
    static uint32_t V3_API Unref(void*) { return 1; }
    static v3_result V3_API IsSupported(void* self, const v3_tuid iid) {
        return iid && Me(self)->Supports(iid) ? V3_TRUE : V3_FALSE;
    }
};
const PlugInterfaceSupport::Vtbl kSupportVtbl = {
    {SupportCalls::Query, SupportCalls::Ref, SupportCalls::Unref}, {SupportCalls::IsSupported}};
}  // namespace

// This list is what plug-ins are told, and nothing ties it to the code that implements the
// interfaces. Keep the two in step when an interface is added or dropped.
PlugInterfaceSupport::PlugInterfaceSupport()
    : slot_{&kSupportVtbl, this},
      ids_{// what the host itself gives plug-ins
           v3_host_application_iid, v3_component_handler_iid, v3_plugin_frame_iid, v3_run_loop_iid,
           v3_param_changes_iid, v3_param_value_queue_iid, v3_event_list_iid, v3_attribute_list_iid,
           v3_message_iid, v3_bstream_iid, v3_connection_point_iid, v3_plug_interface_support_iid,
           // what it calls on plug-ins
           v3_plugin_base_iid, v3_component_iid, v3_audio_processor_iid, v3_edit_controller_iid,
           v3_plugin_view_iid} {}

bool PlugInterfaceSupport::Supports(const v3_tuid iid) const {
    for (const uint8_t* id : ids_)
        if (SameId(iid, id)) return true;
    return false;
}

// ---------------------------------------------------------------- host application

namespace {
struct HostAppCalls {
    static HostApplication* Me(void* self) { return OwnerOf<HostApplication, HostApplication::Vtbl>(self); }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        return Me(self)->QueryInterface(iid, obj);
    }
    static uint32_t V3_API Ref(void*) { return 1; }
    static uint32_t V3_API Unref(void*) { return 1; }
    static v3_result V3_API GetName(void* self, v3_str_128 name) { return Me(self)->GetName(name); }
    static v3_result V3_API CreateInstance(void* self, v3_tuid cid, v3_tuid iid, void** obj) {
        return Me(self)->CreateInstance(cid, iid, obj);
    }
};
const HostApplication::Vtbl kHostAppVtbl = {{HostAppCalls::Query, HostAppCalls::Ref, HostAppCalls::Unref},
                                            {HostAppCalls::GetName, HostAppCalls::CreateInstance}};
}  // namespace

HostApplication::HostApplication() : slot_{&kHostAppVtbl, this} {}

// One context pointer leads to both the host application and the interface support object. Neither
// is counted, so no reference is added for the caller.
v3_result HostApplication::QueryInterface(const v3_tuid iid, void** obj) {
    if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_host_application_iid)) {
        *obj = &slot_;
        return V3_OK;
    }
    if (SameId(iid, v3_plug_interface_support_iid)) {
        *obj = support_.Unknown();
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}

v3_result HostApplication::GetName(int16_t* name) {
    // The 128 is the unit count of the v3_str_128 buffer that the plug-in passes in.
    ToUtf16("VST3 host", name, 128);
    return V3_OK;
}

// Creates only messages and attribute lists, and only when class and interface id name the same
// type. The new object's first reference passes to the plug-in, which has to release it; other
// requests get a null object and V3_FALSE.
v3_result HostApplication::CreateInstance(const v3_tuid cid, const v3_tuid iid, void** obj) {
    if (!obj) return V3_INVALID_ARG;
    if (SameId(cid, v3_message_iid) && SameId(iid, v3_message_iid)) {
        *obj = Message::Create()->Msg();
        return V3_OK;
    }
    if (SameId(cid, v3_attribute_list_iid) && SameId(iid, v3_attribute_list_iid)) {
        *obj = AttributeList::Create()->List();
        return V3_OK;
    }
    *obj = nullptr;
    return V3_FALSE;
}

// ---------------------------------------------------------------- provider

// Forwards notifications from one half to the other.
struct PlugProvider::Proxy {
    struct Vtbl {
        v3_funknown unknown;
        v3_connection_point point;
    };
    Slot<Vtbl, Proxy> slot;
    std::atomic<uint32_t> refs{1};
    // The wrapped half. The proxy takes over the caller's reference and gives it back when its own
    // count reaches zero.
    v3_connection_point** src;
    // The half that receives the messages; it is referenced while the link lasts.
    v3_connection_point** dst = nullptr;

    explicit Proxy(v3_connection_point** s);
    v3_connection_point** Point() { return reinterpret_cast<v3_connection_point**>(&slot); }
    // Registers this proxy, not the other half, as the peer of src, so what src sends arrives in
    // Notify. A proxy that already has a target refuses a second one.
    bool Connect(v3_connection_point** other) {
        if (!other || dst) return false;
        dst = other;
        // The target is set and referenced before src hears of the link, because src may send a
        // message from inside connect.
        v3_cpp_obj_ref(dst);
        if (v3_cpp_obj(src)->connect(src, Point()) != V3_OK) {
            Release(dst);
            return false;
        }
        return true;
    }
    void Disconnect() {
        if (!dst) return;
        // src is told to let go while the target is still referenced, so a message sent during
        // this call still has a valid receiver.
        v3_cpp_obj(src)->disconnect(src, Point());
        Release(dst);
    }
    static Proxy* Me(void* self) { return OwnerOf<Proxy, Vtbl>(self); }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_connection_point_iid)) {
            Me(self)->refs++;
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API Ref(void* self) { return ++Me(self)->refs; }
    static uint32_t V3_API Unref(void* self) {
        Proxy* me = Me(self);
        const uint32_t n = --me->refs;
        if (n == 0) {
            Release(me->dst);
            Release(me->src);
            delete me;
        }
        return n;
    }
    // The host makes the link through Connect, so a plug-in's own attempt to connect to the proxy
    // is refused and a disconnect changes nothing.
    static v3_result V3_API PointConnect(void*, v3_connection_point**) { return V3_FALSE; }
    static v3_result V3_API PointDisconnect(void*, v3_connection_point**) { return V3_OK; }
    // Passes the message on within the same call, on the sender's thread. Without a target or a
    // message it returns V3_FALSE.
    static v3_result V3_API Notify(void* self, v3_message** msg) {
        Proxy* me = Me(self);
        if (!me->dst || !msg) return V3_FALSE;
        return v3_cpp_obj(me->dst)->notify(me->dst, msg);
    }
    static const Vtbl kVtbl;
};
const PlugProvider::Proxy::Vtbl PlugProvider::Proxy::kVtbl = {{Query, Ref, Unref},
                                                              {PointConnect, PointDisconnect, Notify}};
PlugProvider::Proxy::Proxy(v3_connection_point** s) : slot{&kVtbl, this}, src(s) {}

PlugProvider::PlugProvider(v3_plugin_factory** factory, const ClassInfo& info, bool plugIsGlobal)
    : factory_(factory), info_(info), plugIsGlobal_(plugIsGlobal) {}

// Success means a working component; a missing controller does not count as failure. A repeated
// call after success creates nothing and returns true, while a failed one leaves component_ null,
// so it can be tried again.
bool PlugProvider::Initialize() {
    if (!factory_ || component_) return component_ != nullptr;
    v3_funknown** context = PluginContext();
    v3_component** comp = nullptr;
    if (v3_cpp_obj(factory_)->create_instance(factory_, info_.id, v3_component_iid, (void**)&comp) != V3_OK ||
        !comp)
        return false;
    if (v3_cpp_obj_initialize(comp, context) != V3_OK) {
        v3_cpp_obj_unref(comp);
        return false;
    }
    // Stored only after it was initialised, so the destructor does not terminate a component that
    // never started.
    component_ = comp;

    v3_edit_controller** ctrl = nullptr;
    // Some plug-ins implement both halves in one object. It has been initialised already, so it is
    // not initialised again here, and the flag stops the destructor from terminating it twice.
    if (v3_cpp_obj_query_interface(comp, v3_edit_controller_iid, &ctrl) == V3_OK && ctrl) {
        controllerIsComponent_ = true;
    } else {
        ctrl = nullptr;
        v3_tuid cid;
        std::memset(cid, 0, sizeof cid);
        static const v3_tuid kZero = {};
        // Otherwise the controller is a class of its own, made by the same factory. If the
        // component names none, or creation fails, the provider goes on with the component alone.
        if (v3_cpp_obj(comp)->get_controller_class_id(comp, cid) == V3_OK && !SameId(cid, kZero) &&
            v3_cpp_obj(factory_)->create_instance(factory_, cid, v3_edit_controller_iid, (void**)&ctrl) ==
                V3_OK &&
            ctrl) {
            if (v3_cpp_obj_initialize(ctrl, context) != V3_OK) Release(ctrl);
        } else {
            ctrl = nullptr;
        }
    }
    controller_ = ctrl;
    if (!controller_) return true;

    // Halves in one object need no link; separate ones exchange messages through a pair of
    // proxies.
    if (!controllerIsComponent_) {
        v3_connection_point** compPoint = nullptr;
        v3_connection_point** ctrlPoint = nullptr;
        if (v3_cpp_obj_query_interface(comp, v3_connection_point_iid, &compPoint) != V3_OK)
            compPoint = nullptr;
        if (v3_cpp_obj_query_interface(ctrl, v3_connection_point_iid, &ctrlPoint) != V3_OK)
            ctrlPoint = nullptr;
        if (compPoint && ctrlPoint) {
            // Each proxy keeps the reference to the point it wraps.
            componentProxy_ = new Proxy(compPoint);
            controllerProxy_ = new Proxy(ctrlPoint);
            // The targets are crossed: what the component sends passes through componentProxy_ to
            // the controller, and controllerProxy_ carries messages the other way.
            componentProxy_->Connect(ctrlPoint);
            controllerProxy_->Connect(compPoint);
        } else {
            // Both halves must offer a connection point. If only one does, its reference from the
            // query is given back and no link is made.
            Release(compPoint);
            Release(ctrlPoint);
        }
    }

    // Let the controller start from the component's state.
    MemoryStream* s = MemoryStream::Create();
    // The component writes its state into the stream, which leaves the position at the end, so it
    // is rewound before the controller reads. A component that cannot give its state does not make
    // Initialize fail.
    if (v3_cpp_obj(comp)->get_state(comp, s->Stream()) == V3_OK) {
        s->Rewind();
        v3_cpp_obj(ctrl)->set_component_state(ctrl, s->Stream());
    }
    // Drops the reference from Create; the stream lives on only if a plug-in took one of its own.
    s->Release();
    return true;
}

// Breaks each link before dropping the creation reference. A half that still holds a reference
// keeps its proxy in memory, but with no target Notify has nowhere to send.
void PlugProvider::RemoveProxies() {
    for (Proxy** p : {&componentProxy_, &controllerProxy_}) {
        if (!*p) continue;
        (*p)->Disconnect();
        v3_cpp_obj_unref((*p)->Point());
        *p = nullptr;
    }
}

// The links go first, so the halves cannot message each other while one is being terminated. The
// controller follows and the component comes last; an object that is both is terminated once, as
// the component.
PlugProvider::~PlugProvider() {
    RemoveProxies();
    if (controller_) {
        if (!controllerIsComponent_) v3_cpp_obj_terminate(controller_);
        Release(controller_);
    }
    if (component_) {
        v3_cpp_obj_terminate(component_);
        Release(component_);
    }
}

// ---------------------------------------------------------------- memory stream

struct StreamCalls {
    static MemoryStream* Me(void* self) { return OwnerOf<MemoryStream, MemoryStream::Vtbl>(self); }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_bstream_iid)) {
            Me(self)->refs_++;
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API Ref(void* self) { return ++Me(self)->refs_; }
    static uint32_t V3_API Unref(void* self) {
        MemoryStream* me = Me(self);
        const uint32_t n = --me->refs_;
        if (n == 0) delete me;
        return n;
    }
    static v3_result V3_API Read(void* self, void* buffer, int32_t n, int32_t* got) {
        MemoryStream* me = Me(self);
        if (n < 0 || (!buffer && n)) return V3_INVALID_ARG;
        // A short read is no error: with 10 bytes stored and the position at 8, asking for 4
        // copies 2 and reports 2. A position past the end reads 0 bytes.
        const size_t left = me->pos_ < me->data.size() ? me->data.size() - me->pos_ : 0;
        const size_t k = std::min<size_t>(size_t(n), left);
        if (k) std::memcpy(buffer, me->data.data() + me->pos_, k);
        me->pos_ += k;
        if (got) *got = int32_t(k);
        return V3_OK;
    }
    static v3_result V3_API Write(void* self, void* buffer, int32_t n, int32_t* put) {
        MemoryStream* me = Me(self);
        if (n < 0 || (!buffer && n)) return V3_INVALID_ARG;
        // Writing overwrites in place and grows the data only when it runs past the end. With 3
        // bytes stored, the position at 5 and 2 to write, the size becomes 7.
        if (me->pos_ + size_t(n) > me->data.size()) me->data.resize(me->pos_ + size_t(n));
        if (n) std::memcpy(me->data.data() + me->pos_, buffer, size_t(n));
        me->pos_ += size_t(n);
        if (put) *put = n;
        return V3_OK;
    }
    static v3_result V3_API Seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
        MemoryStream* me = Me(self);
        int64_t base = 0;
        if (mode == V3_SEEK_CUR)
            base = int64_t(me->pos_);
        else if (mode == V3_SEEK_END)
            base = int64_t(me->data.size());
        else if (mode != V3_SEEK_SET)
            return V3_INVALID_ARG;
        // The target may lie past the end, where reads give nothing and the next write grows the
        // data. A negative target is refused and leaves the position as it was.
        const int64_t to = base + pos;
        if (to < 0) return V3_INVALID_ARG;
        me->pos_ = size_t(to);
        if (result) *result = to;
        return V3_OK;
    }
    static v3_result V3_API Tell(void* self, int64_t* pos) {
        if (!pos) return V3_INVALID_ARG;
        *pos = int64_t(Me(self)->pos_);
        return V3_OK;
    }
};
namespace {
const MemoryStream::Vtbl kStreamVtbl = {
    {StreamCalls::Query, StreamCalls::Ref, StreamCalls::Unref},
    {StreamCalls::Read, StreamCalls::Write, StreamCalls::Seek, StreamCalls::Tell}};
}

MemoryStream::MemoryStream() : slot_{&kStreamVtbl, this} {}
MemoryStream* MemoryStream::Create() { return new MemoryStream(); }
void MemoryStream::Release() { StreamCalls::Unref(&slot_); }

// ---------------------------------------------------------------- parameter changes

struct ParameterChanges::Queue {
    // The arrays are part of the queue, so adding a point allocates no memory.
    static constexpr int kPoints = 16;
    Slot<QueueVtbl, Queue> slot;
    v3_param_id id = 0;
    int count = 0;
    int32_t offsets[kPoints];
    double values[kPoints];
    Queue();
    static Queue* Me(void* self) { return OwnerOf<Queue, QueueVtbl>(self); }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_param_value_queue_iid)) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API Ref(void*) { return 1; }
    static uint32_t V3_API Unref(void*) { return 1; }
    static v3_param_id V3_API GetId(void* self) { return Me(self)->id; }
    static int32_t V3_API GetCount(void* self) { return Me(self)->count; }
    static v3_result V3_API GetPoint(void* self, int32_t i, int32_t* offset, double* value) {
        Queue* q = Me(self);
        // Slots from count onward may hold points of an earlier use, so they are out of reach
        // here.
        if (i < 0 || i >= q->count) return V3_FALSE;
        if (offset) *offset = q->offsets[i];
        if (value) *value = q->values[i];
        return V3_OK;
    }
    static v3_result V3_API AddPoint(void* self, int32_t offset, double value, int32_t* index) {
        Queue* q = Me(self);
        // Points come in time order; a full queue keeps the newest as its last.
        int i = q->count < kPoints ? q->count++ : kPoints - 1;
        q->offsets[i] = offset;
        q->values[i] = value;
        if (index) *index = i;
        return V3_OK;
    }
};
namespace {
const ParameterChanges::QueueVtbl kQueueVtbl = {
    {ParameterChanges::Queue::Query, ParameterChanges::Queue::Ref, ParameterChanges::Queue::Unref},
    {ParameterChanges::Queue::GetId, ParameterChanges::Queue::GetCount, ParameterChanges::Queue::GetPoint,
     ParameterChanges::Queue::AddPoint}};

struct ChangesCalls {
    static ParameterChanges* Me(void* self) {
        return OwnerOf<ParameterChanges, ParameterChanges::Vtbl>(self);
    }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_param_changes_iid)) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API Ref(void*) { return 1; }
    static uint32_t V3_API Unref(void*) { return 1; }
    static int32_t V3_API Count(void* self) { return Me(self)->Count(); }
    // The queue returned still belongs to the set, and its contents change once the set is
    // refilled. An index outside the used range gives null.
    static v3_param_value_queue** V3_API Data(void* self, int32_t i) {
        auto* q = Me(self)->QueueAt(i);
        return q ? reinterpret_cast<v3_param_value_queue**>(&q->slot) : nullptr;
    }
    static v3_param_value_queue** V3_API Add(void* self, v3_param_id* id, int32_t* index) {
        if (!id) return nullptr;
        auto* q = Me(self)->AddQueue(*id, index);
        return q ? reinterpret_cast<v3_param_value_queue**>(&q->slot) : nullptr;
    }
};
const ParameterChanges::Vtbl kChangesVtbl = {{ChangesCalls::Query, ChangesCalls::Ref, ChangesCalls::Unref},
                                             {ChangesCalls::Count, ChangesCalls::Data, ChangesCalls::Add}};
}  // namespace

ParameterChanges::Queue::Queue() : slot{&kQueueVtbl, this} {}

ParameterChanges::ParameterChanges() : slot_{&kChangesVtbl, this} {}
ParameterChanges::~ParameterChanges() = default;

// Allocates the queues and discards the changes held so far. AddQueue only hands out what exists
// here, so call this before processing; a negative count is treated as 0.
void ParameterChanges::SetMaxParameters(int count) {
    count = std::max(0, count);
    used_ = 0;
    while (int(queues_.size()) < count) queues_.push_back(std::make_unique<Queue>());
    queues_.resize(size_t(count));
}

// Only the first used_ queues belong to the current set; those behind them are spare and count as
// absent.
ParameterChanges::Queue* ParameterChanges::QueueAt(int index) {
    return index >= 0 && index < used_ ? queues_[size_t(index)].get() : nullptr;
}

// Each parameter has one queue: a known id gets its existing queue back, a new one takes the next
// spare. With room for 2 and ids 7 and 9 in use, id 7 still works and id 12 gets null.
ParameterChanges::Queue* ParameterChanges::AddQueue(v3_param_id id, int32_t* index) {
    for (int i = 0; i < used_; ++i) {
        if (queues_[size_t(i)]->id == id) {
            if (index) *index = i;
            return queues_[size_t(i)].get();
        }
    }
    if (used_ >= int(queues_.size())) return nullptr;
    Queue* q = queues_[size_t(used_)].get();
    q->id = id;
    // The spare queue may have served another parameter before, so its old points are dropped
    // here.
    q->count = 0;
    if (index) *index = used_;
    ++used_;
    return q;
}

// Returns false only when no queue is free for a new parameter. A full queue still accepts the
// point, as AddPoint describes.
bool ParameterChanges::AddChange(v3_param_id id, double value, int32_t sampleOffset) {
    Queue* q = AddQueue(id, nullptr);
    if (!q) return false;
    Queue::AddPoint(&q->slot, sampleOffset, value, nullptr);
    return true;
}

void ParameterChangeTransfer::SetMaxParameters(int count) {
    // One slot stays empty to tell a full ring from an empty one, so a count of 4 needs 5 slots
    // and a count of 0 still gets 2.
    const size_t size = size_t(std::max(1, count)) + 1;
    // An unchanged size keeps the waiting values. Any other size replaces the storage and drops
    // them, so neither side may use the ring during this call.
    if (ring_.size() == size) return;
    ring_.assign(size, Change{0, 0.0, 0});
    heldBack_.clear();
    readPos_.store(0);
    writePos_.store(0);
}

// Meant for one writing and one reading thread. With 5 slots, the write position at 4 and the read
// position at 0, the next position would be 0, so the ring is full and the value is refused.
bool ParameterChangeTransfer::Push(v3_param_id id, double value, int32_t sampleOffset) {
    const size_t w = writePos_.load(std::memory_order_relaxed);
    const size_t next = (w + 1) % ring_.size();
    if (next == readPos_.load(std::memory_order_acquire)) return false;
    ring_[w] = Change{id, value, sampleOffset};
    // Release order publishes the entry before the new position, so a reader that sees the
    // position also sees the complete entry.
    writePos_.store(next, std::memory_order_release);
    return true;
}

// Moves held-back values into the ring until one is refused; that one and the rest stay for the
// next try. Their sample offset was not kept, so they go in at 0.
void ParameterChangeTransfer::Flush() {
    if (ring_.empty()) return;
    for (auto it = heldBack_.begin(); it != heldBack_.end(); it = heldBack_.erase(it))
        if (!Push(it->first, it->second, 0)) return;
}

// Runs on the writing side. When the ring is full the value waits in heldBack_, which keeps one
// value per parameter, so a newer one replaces an older one. Waiting values move on only with a
// later AddChange or Flush.
void ParameterChangeTransfer::AddChange(v3_param_id id, double value, int32_t sampleOffset) {
    if (ring_.empty()) return;
    Flush();
    // Behind held-back values, a new one waits too, so no value overtakes an older one.
    if (!heldBack_.empty() || !Push(id, value, sampleOffset)) heldBack_[id] = value;
}

void ParameterChangeTransfer::TransferChangesTo(ParameterChanges& changes) {
    if (ring_.empty()) return;
    size_t r = readPos_.load(std::memory_order_relaxed);
    // The end is read once, so values pushed during the loop wait for the next call and the loop
    // is sure to finish.
    const size_t w = writePos_.load(std::memory_order_acquire);
    while (r != w) {
        const Change& c = ring_[r];
        changes.AddChange(c.id, c.value, c.offset);
        r = (r + 1) % ring_.size();
    }
    // Only now are the slots given back to the writer, after their contents have been copied out.
    readPos_.store(r, std::memory_order_release);
}

// Works from the reading side by moving the read position up to the write position. Values in
// heldBack_ are not touched and can still arrive through a later Flush.
void ParameterChangeTransfer::RemoveChanges() {
    readPos_.store(writePos_.load(std::memory_order_acquire), std::memory_order_release);
}

// ---------------------------------------------------------------- event list

namespace {
struct EventCalls {
    static EventList* Me(void* self) { return OwnerOf<EventList, EventList::Vtbl>(self); }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_event_list_iid)) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API Ref(void*) { return 1; }
    static uint32_t V3_API Unref(void*) { return 1; }
    static uint32_t V3_API Count(void* self) { return uint32_t(Me(self)->count_); }
    static v3_result V3_API Get(void* self, int32_t i, v3_event* e) {
        EventList* me = Me(self);
        // The list is allocated at full capacity, so the bound is count_, the number of events
        // added, and not the size of the storage.
        if (!e || i < 0 || i >= me->count_) return V3_INVALID_ARG;
        *e = me->events[size_t(i)];
        return V3_OK;
    }
    static v3_result V3_API Add(void* self, v3_event* e) {
        EventList* me = Me(self);
        // A full list refuses the event instead of growing, so adding allocates no memory.
        if (!e || me->count_ >= int(me->events.size())) return V3_FALSE;
        me->events[size_t(me->count_++)] = *e;
        return V3_OK;
    }
};
const EventList::Vtbl kEventVtbl = {{EventCalls::Query, EventCalls::Ref, EventCalls::Unref},
                                    {EventCalls::Count, EventCalls::Get, EventCalls::Add}};
}  // namespace

// The storage is created once at its final size; a negative capacity gives an empty list that
// refuses each event.
EventList::EventList(int capacity) : events(size_t(std::max(0, capacity))), slot_{&kEventVtbl, this} {}

}  // namespace pc::vst3
