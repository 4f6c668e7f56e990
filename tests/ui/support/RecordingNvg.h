// A NanoVG context without GL: NanoVG's own core with a renderer that records what it is given
// (fills, strokes, triangles with their paints, scissors and bounds; textures), the editor's real
// fonts loaded from the embedded data, and the texts the drawing kit reports through its observer.
// Coordinates are device coordinates: NanoVG applies the transform before the renderer sees them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "nanovg.h"

namespace zvtest {

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float W() const { return x1 - x0; }
    float H() const { return y1 - y0; }
    bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

struct DrawCall {
    enum Kind { kFill, kStroke, kTriangles } kind = kFill;
    NVGpaint paint{};
    NVGscissor scissor{};  // extent < 0: no scissor
    float strokeWidth = 0;
    Box bounds;                                 // of every vertex the call draws
    std::vector<std::vector<NVGvertex>> paths;  // fill: outline points; stroke: strip vertices
    int index = 0;                              // position in the frame (calls and texts share it)

    NVGcolor Colour() const { return paint.innerColor; }
    bool HasScissor() const { return scissor.extent[0] >= 0; }
    // The scissor as an axis-aligned box in device coordinates.
    Box ScissorBox() const;
    bool Textured() const { return paint.image != 0; }
};

struct DrawnText {
    std::string text, face;
    float x = 0, y = 0;        // as given, in the transform of the moment
    float devX = 0, devY = 0;  // the same point in device coordinates
    float size = 0, tracking = 0, width = 0;
    NVGcolor colour{};
    int align = 0;
    float scale = 1;  // the transform's scale at the time (x axis)
    int index = 0;
};

struct Texture {
    int type = 0, w = 0, h = 0, flags = 0;
    std::vector<uint8_t> data;
};

class RecordingNvg {
  public:
    // loadFonts: register "Michroma", "Saira" and "Rajdhani" from the embedded data.
    explicit RecordingNvg(bool loadFonts = true, bool observeTexts = true);
    ~RecordingNvg();
    RecordingNvg(const RecordingNvg&) = delete;
    RecordingNvg& operator=(const RecordingNvg&) = delete;

    NVGcontext* Ctx() const { return ctx; }
    // Frame bracket as the window gives it (ratio 1); BeginFrame also forgets the last frame.
    void BeginFrame(float width, float height);
    void EndFrame();
    void Clear();

    // Fills (non-textured) whose bounds contain the point, in drawing order.
    std::vector<const DrawCall*> FillsAt(float x, float y) const;
    // Texts whose string equals `text`.
    std::vector<const DrawnText*> TextsNamed(const std::string& text) const;
    int Count(DrawCall::Kind kind) const;

    std::vector<DrawCall> calls;
    std::vector<DrawnText> texts;
    std::map<int, Texture> textures;
    int texturesCreated = 0, texturesDeleted = 0, flushes = 0;
    float viewW = 0, viewH = 0;
    bool keepPaths = true;  // benchmarks may drop the vertices

    // Internal: called by the renderer callbacks and the observer.
    int next = 0;
    int nextTexture = 1;

  private:
    NVGcontext* ctx = nullptr;
    bool observing = false;
};

// Equality of colours to 1/255.
bool SameColour(NVGcolor a, NVGcolor b);
NVGcolor Rgba(int r, int g, int b, int a = 255);

}  // namespace zvtest
