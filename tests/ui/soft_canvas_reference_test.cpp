// The software renderer's own picture of the corner-case page, byte for byte against a committed
// reference (premultiplied RGBA as the canvas holds it, stored as a PNG's bytes): unlike the
// comparison with Mesa's GL picture, this one does not move with the driver, so any change of a
// pixel shows. A mismatch writes the picture and its difference to the screenshot folder;
// ZV_UPDATE_GOLDEN=1 writes the reference anew.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ShapesScene.h"
#include "ui/SoftCanvas.h"
#include "ui/Text.h"

namespace chstrip {
namespace ui {
namespace {

bool ReadRgba(const std::string& path, int& w, int& h, std::vector<uint8_t>& px) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&img, path.c_str()) == 0) return false;
    img.format = PNG_FORMAT_RGBA;
    w = (int)img.width;
    h = (int)img.height;
    px.assign(PNG_IMAGE_SIZE(img), 0);
    const bool ok = png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

bool WriteRgba(const std::string& path, int w, int h, const std::vector<uint8_t>& px) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)w;
    img.height = (png_uint_32)h;
    img.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}

std::vector<uint8_t> DrawShapesSoft() {
    const int w = test::kShapesWidth, h = test::kShapesHeight;
    SoftCanvas canvas;
    EXPECT_TRUE(canvas.Resize(w, h));
    NVGparams params = canvas.Params();
    NVGcontext* vg = nvgCreateInternal(&params, nullptr);
    RegisterFonts(vg);
    test::ShapeImages images;
    nvgBeginFrame(vg, (float)w, (float)h, 1.0f);
    test::DrawShapes(vg, images);
    nvgEndFrame(vg);
    std::vector<uint8_t> px(canvas.Pixels(), canvas.Pixels() + (size_t)w * (size_t)h * 4);
    nvgDeleteInternal(vg);
    return px;
}

TEST(SoftCanvasReference, TheCornerCasePageIsTheReferenceByteForByte) {
    const std::string reference = std::string(ZV_UI_GOLDEN_DIR) + "/soft_shapes_exact.png";
    const int w = test::kShapesWidth, h = test::kShapesHeight;
    const std::vector<uint8_t> mine = DrawShapesSoft();
    const char* update = std::getenv("ZV_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(WriteRgba(reference, w, h, mine));
    }

    int rw = 0, rh = 0;
    std::vector<uint8_t> want;
    ASSERT_TRUE(ReadRgba(reference, rw, rh, want)) << reference;
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    ASSERT_EQ(want.size(), mine.size());
    long bad = 0;
    std::vector<uint8_t> diff(mine.size(), 0);
    for (size_t i = 0; i < mine.size(); i += 4) {
        bool off = false;
        for (size_t c = 0; c < 4; ++c) off = off || mine[i + c] != want[i + c];
        bad += off ? 1 : 0;
        // Mismatches red over a dimmed copy.
        diff[i] = off ? 255 : (uint8_t)(mine[i] / 4);
        diff[i + 1] = off ? 32 : (uint8_t)(mine[i + 1] / 4);
        diff[i + 2] = off ? 32 : (uint8_t)(mine[i + 2] / 4);
        diff[i + 3] = 255;
    }
    if (bad != 0) {
        const std::string folder = ZV_SCREENSHOT_DIR;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        WriteRgba(folder + "/soft_shapes_exact.png", w, h, mine);
        WriteRgba(folder + "/soft_shapes_exact_diff.png", w, h, diff);
    }
    EXPECT_EQ(bad, 0) << "pixels differ from " << reference << "; see " << ZV_SCREENSHOT_DIR
                      << "/soft_shapes_exact*.png";
}

// The reference keeps the canvas's bytes as they are: premultiplied values and alpha survive the
// file unchanged, whatever their relation.
TEST(SoftCanvasReference, TheReferenceFileKeepsEveryByte) {
    std::vector<uint8_t> px(256 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (uint8_t)((i * 37 + i / 4) & 0xFF);
    const std::string path = std::string(ZV_SCREENSHOT_DIR) + "/soft_reference_roundtrip.png";
    std::error_code ec;
    std::filesystem::create_directories(ZV_SCREENSHOT_DIR, ec);
    ASSERT_TRUE(WriteRgba(path, 16, 16, px));
    int w = 0, h = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadRgba(path, w, h, back));
    EXPECT_EQ(back, px);
    std::filesystem::remove(path, ec);
}

}  // namespace
}  // namespace ui
}  // namespace chstrip
