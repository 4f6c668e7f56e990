#include "ui/WindowMapState.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace chstrip {
namespace ui {
namespace {

// Editors live on the host's UI thread; the lock only keeps the count honest.
std::mutex gLock;
xcb_connection_t* gConnection = nullptr;
int gUsers = 0;

// The last crossing X reported for each watched window since its editor last asked: 0 none, else
// XCB_ENTER_NOTIFY or XCB_LEAVE_NOTIFY. The connection's events of every editor land here.
struct Crossing {
    xcb_window_t window;
    uint8_t last;
};
std::vector<Crossing> gCrossings;

Crossing* Watched(xcb_window_t w) {
    for (Crossing& c : gCrossings)
        if (c.window == w) return &c;
    return nullptr;
}

// Sorts what has come in; errors (of a window that has gone) and other events are dropped.
void DrainEvents(xcb_connection_t* c) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_ENTER_NOTIFY || type == XCB_LEAVE_NOTIFY) {
            // Enter and leave events share one layout.
            const auto* crossing = reinterpret_cast<const xcb_enter_notify_event_t*>(e);
            if (Crossing* w = Watched(crossing->event)) w->last = type;
        }
        std::free(e);
    }
}

xcb_connection_t* Acquire() {
    std::lock_guard<std::mutex> lock(gLock);
    if (gConnection == nullptr) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c) != 0) {
            xcb_disconnect(c);
            return nullptr;
        }
        gConnection = c;
    }
    ++gUsers;
    return gConnection;
}

void Release() {
    std::lock_guard<std::mutex> lock(gLock);
    if (--gUsers == 0 && gConnection != nullptr) {
        xcb_disconnect(gConnection);
        gConnection = nullptr;
    }
}

}  // namespace

WindowMapState::WindowMapState(uintptr_t window) : window_(window) {
    if (window_ != 0) connected_ = Acquire() != nullptr;
    if (!connected_) return;
    std::lock_guard<std::mutex> lock(gLock);
    // Our own selection on the window: the framework's connection keeps its own.
    const uint32_t mask = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    xcb_change_window_attributes(gConnection, (xcb_window_t)window_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(gConnection);
    if (!Watched((xcb_window_t)window_)) gCrossings.push_back(Crossing{(xcb_window_t)window_, 0});
}

WindowMapState::~WindowMapState() {
    if (!connected_) return;
    {
        std::lock_guard<std::mutex> lock(gLock);
        if (pending_ && gConnection != nullptr) xcb_discard_reply(gConnection, sequence_);
        gCrossings.erase(std::remove_if(gCrossings.begin(), gCrossings.end(),
                                        [&](const Crossing& c) { return c.window == (xcb_window_t)window_; }),
                         gCrossings.end());
    }
    Release();
}

bool WindowMapState::PointerLeft() {
    if (!connected_) return false;
    std::lock_guard<std::mutex> lock(gLock);
    xcb_connection_t* c = gConnection;
    if (c == nullptr || xcb_connection_has_error(c) != 0) return false;
    DrainEvents(c);
    Crossing* w = Watched((xcb_window_t)window_);
    if (w == nullptr) return false;
    const bool left = w->last == XCB_LEAVE_NOTIFY;
    w->last = 0;
    return left;
}

bool WindowMapState::Viewable() {
    if (!connected_) return true;
    std::lock_guard<std::mutex> lock(gLock);
    xcb_connection_t* c = gConnection;
    if (c == nullptr || xcb_connection_has_error(c) != 0) return true;
    if (pending_) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence_, &reply, &error) == 0) return viewable_;  // not yet
        pending_ = false;
        // A window that has gone away answers with an error: draw as before.
        viewable_ = reply == nullptr || static_cast<xcb_get_window_attributes_reply_t*>(reply)->map_state ==
                                            XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        std::free(error);
    }
    sequence_ = xcb_get_window_attributes(c, (xcb_window_t)window_).sequence;
    pending_ = true;
    xcb_flush(c);
    return viewable_;
}

}  // namespace ui
}  // namespace chstrip
