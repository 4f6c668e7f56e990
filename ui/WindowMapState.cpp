#include "ui/WindowMapState.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <mutex>

namespace chstrip {
namespace ui {
namespace {

// Editors live on the host's UI thread; the lock only keeps the count honest.
std::mutex gLock;
xcb_connection_t* gConnection = nullptr;
int gUsers = 0;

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
}

WindowMapState::~WindowMapState() {
    if (!connected_) return;
    {
        std::lock_guard<std::mutex> lock(gLock);
        if (pending_ && gConnection != nullptr) xcb_discard_reply(gConnection, sequence_);
    }
    Release();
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
        viewable_ = reply == nullptr ||
                    static_cast<xcb_get_window_attributes_reply_t*>(reply)->map_state == XCB_MAP_STATE_VIEWABLE;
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
