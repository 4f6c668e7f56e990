// The host side of the VST3 interfaces, written on the framework's C structs:
// module loading, class information, the plug-in provider, the host
// application with messages and attribute lists, parameter changes and their
// hand-over to the audio thread, event lists and memory streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

namespace pc::vst3 {

// An interface pointer to one of our own objects: the C vtable first, then
// the object that implements it.
template <class Vtbl, class Owner>
struct Slot {
    const Vtbl* vtbl;
    Owner* owner;
};
template <class Owner, class Vtbl>
Owner* OwnerOf(void* self) {
    return static_cast<Slot<Vtbl, Owner>*>(self)->owner;
}

bool SameId(const v3_tuid a, const v3_tuid b);
// 16 bytes as 32 upper-case hexadecimal digits, in byte order.
std::string IdText(const v3_tuid id);
std::string FromUtf16(const int16_t* s, size_t max);
void ToUtf16(const std::string& s, int16_t* out, size_t units);

template <class T>
void Release(T**& p) {
    if (p) v3_cpp_obj_unref(p);
    p = nullptr;
}

struct ClassInfo {
    v3_tuid id{};
    std::string idText;
    std::string category;
    std::string name;
    std::string vendor;
    std::string subCategories;  // joined with "|"
};

// The architecture part of a bundle's binary folder, "Contents/<arch>-linux",
// for the architecture this code was built for.
const char* BundleArch();

class Module {
  public:
    // A bundle folder (<bundle>/Contents/<arch>-linux/<name>.so) or a plain
    // module file. Null and an error text on failure.
    static std::shared_ptr<Module> Create(const std::string& path, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    v3_plugin_factory** Factory() const { return factory_; }
    std::vector<ClassInfo> ClassInfos() const;
    const void* Base() const { return base_; }

  private:
    Module() = default;
    void* handle_ = nullptr;
    const void* base_ = nullptr;
    bool entered_ = false;
    v3_plugin_factory** factory_ = nullptr;
};

// Whether a hosted editor's run-loop handlers still live in the module that
// starts at `base`: such a module must stay mapped.
bool RunLoopHoldsCodeOf(const void* base);

// The context handed to components and controllers when they initialise.
void SetPluginContext(v3_funknown** context);
v3_funknown** PluginContext();

// The host's answer to a plug-in asking whether it supports an interface.
struct v3_plug_interface_support {
    v3_result(V3_API* is_plug_interface_supported)(void* self, const v3_tuid iid);
};
extern const v3_tuid v3_plug_interface_support_iid;

// Answers true for the interfaces this host implements towards plug-ins and
// the plug-in interfaces it calls; false for everything else.
class PlugInterfaceSupport {
  public:
    PlugInterfaceSupport();
    PlugInterfaceSupport(const PlugInterfaceSupport&) = delete;
    PlugInterfaceSupport& operator=(const PlugInterfaceSupport&) = delete;

    bool Supports(const v3_tuid iid) const;
    v3_funknown** Unknown() { return reinterpret_cast<v3_funknown**>(&slot_); }

    struct Vtbl {
        v3_funknown unknown;
        v3_plug_interface_support support;
    };

  private:
    Slot<Vtbl, PlugInterfaceSupport> slot_;
    std::vector<const uint8_t*> ids_;
};

class HostApplication {
  public:
    HostApplication();
    virtual ~HostApplication() = default;
    HostApplication(const HostApplication&) = delete;
    HostApplication& operator=(const HostApplication&) = delete;

    virtual v3_result QueryInterface(const v3_tuid iid, void** obj);
    virtual v3_result GetName(int16_t* name);
    v3_result CreateInstance(const v3_tuid cid, const v3_tuid iid, void** obj);
    v3_funknown** Unknown() { return reinterpret_cast<v3_funknown**>(&slot_); }

    struct Vtbl {
        v3_funknown unknown;
        v3_host_application app;
    };

  private:
    Slot<Vtbl, HostApplication> slot_;
    PlugInterfaceSupport support_;
};

// Creates and initialises a component and its controller, connected through
// forwarding proxies.
class PlugProvider {
  public:
    PlugProvider(v3_plugin_factory** factory, const ClassInfo& info, bool plugIsGlobal);
    virtual ~PlugProvider();
    PlugProvider(const PlugProvider&) = delete;
    PlugProvider& operator=(const PlugProvider&) = delete;

    bool Initialize();
    v3_component** Component() const { return component_; }
    v3_edit_controller** Controller() const { return controller_; }
    // Drops the proxied connection between the two halves.
    void RemoveProxies();

  protected:
    struct Proxy;
    v3_plugin_factory** factory_;
    ClassInfo info_;
    bool plugIsGlobal_;
    v3_component** component_ = nullptr;
    v3_edit_controller** controller_ = nullptr;
    bool controllerIsComponent_ = false;
    Proxy* componentProxy_ = nullptr;
    Proxy* controllerProxy_ = nullptr;
};

// Refcounted in-memory stream.
class MemoryStream {
  public:
    static MemoryStream* Create();
    v3_bstream** Stream() { return reinterpret_cast<v3_bstream**>(&slot_); }
    void Rewind() { pos_ = 0; }
    void Release();
    std::vector<uint8_t> data;

    struct Vtbl {
        v3_funknown unknown;
        v3_bstream stream;
    };

  private:
    MemoryStream();
    friend struct StreamCalls;
    Slot<Vtbl, MemoryStream> slot_;
    std::atomic<uint32_t> refs_{1};
    size_t pos_ = 0;
};

// Edits waiting for the processor. Sized outside the audio thread; adding a
// point to a full queue overwrites its last point instead of allocating.
class ParameterChanges {
  public:
    ParameterChanges();
    ~ParameterChanges();
    ParameterChanges(const ParameterChanges&) = delete;
    ParameterChanges& operator=(const ParameterChanges&) = delete;
    void SetMaxParameters(int count);
    void ClearQueue() { used_ = 0; }
    int Count() const { return used_; }
    bool AddChange(v3_param_id id, double value, int32_t sampleOffset);
    v3_param_changes** Changes() { return reinterpret_cast<v3_param_changes**>(&slot_); }

    struct Queue;
    struct Vtbl {
        v3_funknown unknown;
        v3_param_changes changes;
    };
    struct QueueVtbl {
        v3_funknown unknown;
        v3_param_value_queue queue;
    };

    Queue* QueueAt(int index);
    Queue* AddQueue(v3_param_id id, int32_t* index);

  private:
    Slot<Vtbl, ParameterChanges> slot_;
    std::vector<std::unique_ptr<Queue>> queues_;
    int used_ = 0;
};

// Single writer (editor thread) to single reader (audio thread). While the
// ring is full (the audio thread stalled), the writer keeps the newest value
// of each parameter and hands it over once there is room again.
class ParameterChangeTransfer {
  public:
    void SetMaxParameters(int count);
    void AddChange(v3_param_id id, double value, int32_t sampleOffset);
    void TransferChangesTo(ParameterChanges& changes);
    void RemoveChanges();
    // Writer side: moves held-back values into the ring where it can.
    void Flush();

  private:
    bool Push(v3_param_id id, double value, int32_t sampleOffset);
    std::map<v3_param_id, double> heldBack_;
    struct Change {
        v3_param_id id;
        double value;
        int32_t offset;
    };
    std::vector<Change> ring_;
    std::atomic<size_t> readPos_{0}, writePos_{0};
};

class EventList {
  public:
    explicit EventList(int capacity = 50);
    void Clear() { count_ = 0; }
    v3_event_list** List() { return reinterpret_cast<v3_event_list**>(&slot_); }

    struct Vtbl {
        v3_funknown unknown;
        v3_event_list list;
    };
    std::vector<v3_event> events;
    int count_ = 0;

  private:
    Slot<Vtbl, EventList> slot_;
};

}  // namespace pc::vst3
