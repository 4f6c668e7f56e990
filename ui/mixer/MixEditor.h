// The mixer view shown by a bus instance: its host link and the entry points the
// editor frame calls. The mixer view fills in layout, drawing and input.
#pragma once

#include <vector>

#include "ui/Geometry.h"

namespace chstrip {
namespace ui {

class MixEditor {
  public:
    class Host {
      public:
        virtual ~Host() = default;
        // Mix mode of the instance the mixer runs in: 0 CHANNEL, 1 GROUP, 2 MASTER.
        virtual int Mode() = 0;
        virtual void OpenStrip(int slot) = 0;
        virtual void OpenMaster() = 0;
        virtual void Back() = 0;
    };

    struct HitRec {
        int kind;
        Rect r;
        int slot;
        int param;
    };

    explicit MixEditor(Host* h) : host(h) {}

    void Tick(float dt);
    void OnMouseDown(float x, float y, bool reset, bool fine);
    void Apply(const HitRec& hit, float value);
    void Reset(const HitRec& hit);

    Host* host;
    std::vector<HitRec> hits;
    float mouseX = -1.0f, mouseY = -1.0f;
    int dragHit = -1;
    float dragFromY = 0.0f;
    float dragFrom = 0.0f;
    bool fine = false;
    float scroll = 0.0f;
    float columnsRight = 0.0f;
    // Seconds of mixer ticks so far.
    double clock = 0.0;
};

}  // namespace ui
}  // namespace chstrip
