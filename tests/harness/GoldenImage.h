// Golden pictures of the editor: PNG read and write, and a comparison with a per-channel
// tolerance that paints the mismatches red over a dimmed copy of the shot.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "EditorRig.h"

namespace zvh {

inline bool ReadPngImage(const std::string& path, Image& out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    out.w = (int)img.width;
    out.h = (int)img.height;
    out.rgb.assign(PNG_IMAGE_SIZE(img), 0);
    const bool ok = png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

inline bool WritePngImage(const std::string& path, const Image& in) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)in.w;
    img.height = (png_uint_32)in.h;
    img.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&img, path.c_str(), 0, in.rgb.data(), 0, nullptr) != 0;
}

// Pixels whose largest channel difference exceeds the tolerance.
inline long CompareImages(const Image& shot, const Image& want, int tolerance, Image& diff) {
    diff = shot;
    long bad = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size() && i + 2 < want.rgb.size(); i += 3) {
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs((int)shot.rgb[i + c] - (int)want.rgb[i + c]));
        const bool off = worst > tolerance;
        bad += off;
        for (int c = 0; c < 3; ++c)
            diff.rgb[i + c] = off ? (c == 0 ? 255 : 32) : (uint8_t)(shot.rgb[i + c] / 4);
    }
    return bad;
}

inline bool UpdateGolden() {
    const char* v = std::getenv("ZV_UPDATE_GOLDEN");
    return v && std::string(v) == "1";
}

// True when the shot is within ExpectGolden's bounds of golden/<name>.png (always while
// ZV_UPDATE_GOLDEN=1 rewrites them): the picture a wait may stop at before it is checked.
inline bool MatchesGolden(const Image& shot, const std::string& name, long divisor = 500) {
    if (UpdateGolden()) return true;
    Image want, diff;
    if (!ReadPngImage(std::string(ZV_GOLDEN_DIR) + "/" + name + ".png", want) || want.w != shot.w ||
        want.h != shot.h)
        return false;
    return CompareImages(shot, want, 24, diff) <= (long)shot.w * shot.h / divisor;
}

// Checks a shot against golden/<name>.png (or rewrites it under ZV_UPDATE_GOLDEN=1): at most
// share of the pixels may differ by more than 24 in a channel; a diff picture on failure.
inline void ExpectGolden(const Image& shot, const std::string& name, long divisor = 500) {
    const std::string golden = std::string(ZV_GOLDEN_DIR) + "/" + name + ".png";
    if (UpdateGolden()) {
        EXPECT_TRUE(WritePngImage(golden, shot)) << golden;
        return;
    }
    Image want, diff;
    ASSERT_TRUE(ReadPngImage(golden, want))
        << "no golden picture " << golden << "; ZV_UPDATE_GOLDEN=1 writes it";
    ASSERT_EQ(want.w, shot.w);
    ASSERT_EQ(want.h, shot.h);
    const long bad = CompareImages(shot, want, 24, diff);
    const long allowed = (long)shot.w * shot.h / divisor;
    const std::string diffPath = ScreenshotDir() + "/" + name + "_diff.png";
    if (bad > allowed) WritePngImage(diffPath, diff);
    EXPECT_LE(bad, allowed) << "see " << diffPath;
}

}  // namespace zvh
