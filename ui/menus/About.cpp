// The About page: a card over the whole window with the product, its version, the maker's links
// and the plug-in format's notes. Any press closes it; a press on a link opens it first.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/Identity.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/menus/MenuKit.h"

// The maker's texts, settings of the build.
#ifndef ZV_CONTACT_MAIL
#define ZV_CONTACT_MAIL "hello@zellvar.audio"
#endif
#ifndef ZV_NOTICE
#define ZV_NOTICE "Made by Zellvar Audio for mixing and for learning how a channel strip works."
#endif

namespace chstrip {
namespace ui {

namespace menus {

// Drops one trailing ".0" only: "1.2.0" is shown as "1.2" and "1.0.0" as "1.0". The size test
// comes first, so the subtraction cannot wrap and a text of just ".0" stays whole.
std::string VersionText() {
    std::string v = ZV_VERSION_TEXT;
    if (v.size() > 2 && v.compare(v.size() - 2, 2, ".0") == 0) v.resize(v.size() - 2);
    return v;
}

}  // namespace menus

namespace {

// The web address as shown: without its scheme.
std::string WebShown() {
    std::string url = ZV_HOME_PAGE;
    const size_t scheme = url.find("://");
    return scheme == std::string::npos ? url : url.substr(scheme + 3);
}

// Geometry of the page: cw is the card's width, cx and cy its left and top edge, and ly the height
// from which the link row is placed.
struct Card {
    float cw, cx, cy, ly;
};

Card CardFor(float W, float H) {
    Card c;
    // Leaves at least 12 units at each side: a 400 wide window gives a 376 wide card at x = 12, a
    // 600 wide one gives 520 at x = 40.
    c.cw = std::min(W - 24.0f, 520.0f);
    c.cx = std::round((W - c.cw) / 2.0f);
    // Centres the 372 high card between -100 and H, the span that DrawAbout darkens, hence 372 +
    // 100. H = 672 puts the top at 100. The limit of -90 keeps the top edge inside that span in a
    // very low window.
    const float t = (H - 472.0f) / 2.0f;
    c.cy = t > -90.0f ? std::round(t) : -90.0f;
    c.ly = c.cy + 128.0f;
    return c;
}

}  // namespace

void Editor::DrawAbout(NVGcontext* vg) {
    const float W = width, H = contentHeight;
    const Card c = CardFor(W, H);
    const float cw = c.cw, cx = c.cx, cy = c.cy, ly = c.ly;
    DarkGround dark;

    // Starts at -100 because the window reaches above the content's origin, and the card itself
    // may begin there.
    FillRect(vg, {0.0f, -100.0f, W, H + 100.0f}, nvgRGBA(6, 7, 9, 190));
    FillRound(vg, {cx, cy + 8.0f, cw, 372.0f}, 12.0f, nvgRGBA(0, 0, 0, 130));
    RoundRect(vg, {cx, cy, cw, 372.0f}, 10.0f);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, cy, 0, cy + 372.0f, nvgRGB(34, 36, 40), nvgRGB(22, 23, 26)));
    nvgFill(vg);
    // Inset by half a unit on every side, so the outline measures 371 against the card's 372.
    StrokeRound(vg, {cx + 0.5f, cy + 0.5f, cw - 1.0f, 371.0f}, 10.0f, nvgRGB(64, 67, 72));
    nvgBeginPath(vg);
    nvgRect(vg, cx + 24.0f, cy, cw - 48.0f, 2.0f);
    nvgFillPaint(vg, nvgLinearGradient(vg, cx + 24.0f, 0, cx + cw - 24.0f, 0, col::Fade(col::Cyan(), 0.0f),
                                       col::Fade(col::Cyan(), 0.9f)));
    nvgFill(vg);

    // Product line
    float x = cx + 28.0f;
    // Text returns the width it drew; adding it to x sets each word 12 units after the one before.
    x += Text(vg, x, cy + 44.0f, "ZV", 24.0f, col::Orange(), 0.12f, 0, "Michroma") + 12.0f;
    x += Text(vg, x, cy + 44.0f, "CHANNEL", 24.0f, col::Title(), 0.12f, 0, "Michroma") + 12.0f;
    Text(vg, x, cy + 44.0f, "STRIP", 24.0f, col::Label(), 0.12f, 0, "Michroma");
    Text(vg, cx + 28.0f, cy + 72.0f, "CHANNEL STRIP PLUG-IN", 10.0f, col::Dim(), 0.28f);
    Text(vg, cx + 28.0f, cy + 104.0f, ("Version " + menus::VersionText()).c_str(), 15.0f, col::Text(255),
         0.04f);

    // Links
    const std::string web = WebShown();
    const NVGcolor on = col::Cyan(), off = col::Fade(col::Cyan(), 0.8f);
    // The width is kept because the hover underline below must be as long as the text. aboutHover
    // is 1 for the web link, 2 for the mail link and 0 for neither.
    const float webW =
        Text(vg, cx + 28.0f, ly + 11.0f, web.c_str(), 13.0f, menuState.aboutHover == 1 ? on : off, 0.04f);
    // The last argument, 2, makes the text end at the given x, so its underline starts at that x
    // minus mailW.
    const float mailW = Text(vg, cx + cw - 28.0f, ly + 11.0f, ZV_CONTACT_MAIL, 13.0f,
                             menuState.aboutHover == 2 ? on : off, 0.04f, 2);
    if (menuState.aboutHover == 1)
        Line(vg, cx + 28.0f, ly + 20.0f, cx + 28.0f + webW, ly + 20.0f, col::Fade(on, 0.6f));
    if (menuState.aboutHover == 2)
        Line(vg, cx + cw - 28.0f - mailW, ly + 20.0f, cx + cw - 28.0f, ly + 20.0f, col::Fade(on, 0.6f));

    Line(vg, cx + 28.0f, cy + 164.5f, cx + cw - 28.0f, cy + 164.5f, nvgRGB(58, 61, 66));
    Line(vg, cx + 28.0f, cy + 228.5f, cx + cw - 28.0f, cy + 228.5f, nvgRGB(58, 61, 66));
    // The notice wraps at its blanks to the card's text width; the format lines follow it.
    std::vector<std::string> notice;
    {
        // The font must be set before TrackedWidth measures with it. Its size is that of the
        // drawing below, and the spacing of 0.25 is the 0.02 used there times 12.5.
        Font(vg, "Saira", 12.5f);
        const std::string all = ZV_NOTICE;
        std::string line;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find(' ', at);
            if (end == std::string::npos) end = all.size();
            const std::string word = all.substr(at, end - at);
            const std::string longer = line.empty() ? word : line + " " + word;
            // The text width is the card less 28 at each side, 464 for a 520 wide card. A word
            // wider than that is not split: with line still empty it is taken whole and gets a
            // line to itself.
            if (!line.empty() && TrackedWidth(vg, longer.c_str(), 0.25f) > cw - 56.0f) {
                notice.push_back(line);
                line = word;
            } else {
                line = longer;
            }
            // Steps over the blank; after the last word this passes the end of the text and ends
            // the loop.
            at = end + 1;
        }
        // The loop stores a line only when the next word overflows it, so the last one is added
        // here.
        if (!line.empty()) notice.push_back(line);
    }
    for (size_t i = 0; i < notice.size(); ++i)
        Text(vg, cx + 28.0f, cy + 252.0f + 18.0f * (float)i, notice[i].c_str(), 12.5f, col::Text(255), 0.02f);

    // Format lines of this deliverable
    struct FormatLine {
        std::string text;
        bool strong;
    };
    const std::string format = host->FormatName();
    std::vector<FormatLine> lines;
    if (format == "CLAP") {
        lines = {{"CLAP Plug-in for Linux", true},
                 {"CLAP (CLever Audio Plug-in API) by the free-audio project, MIT license.", false}};
    } else {
        lines = {{format + " Plug-in for Linux", true},
                 {"VST PlugIn Technology by Steinberg Media Technologies GmbH", true},
                 {"VST is a registered trademark of Steinberg Media Technologies GmbH.", false}};
    }
    float y = cy + 276.0f + 18.0f * (float)(notice.empty() ? 0 : notice.size() - 1);
    for (const FormatLine& l : lines) {
        const float size = l.strong ? 11.5f : 10.5f;
        Font(vg, "Saira", size);
        // Works on a copy that loses two bytes at a time until it fits the text width or has at
        // most four left.
        std::string t = l.text;
        while (t.size() > 4 && TrackedWidth(vg, t.c_str(), 0.0f) > cw - 56.0f) t.resize(t.size() - 2);
        Text(vg, cx + 28.0f, y, t.c_str(), size, l.strong ? col::Label() : col::Dim());
        y += 18.0f;
    }
    Text(vg, cx + cw - 12.0f, cy + 372.0f + 16.0f, "CLICK ANYWHERE TO CLOSE", 9.5f, col::Dim(), 0.22f, 2);
}

// Closes the page whatever was hit, after a link has been passed to the host.
void Editor::AboutMouseDown(float x, float y) {
    // The link areas are fixed boxes; anything else only closes the page.
    const int link = AboutLinkAt(x, y);
    // The mail address is joined to "mailto:" as adjacent literals, so a build that sets
    // ZV_CONTACT_MAIL must define it as a string literal.
    if (link == 1)
        host->OpenUrl(ZV_HOME_PAGE);
    else if (link == 2)
        host->OpenUrl("mailto:" ZV_CONTACT_MAIL);
    menuState.aboutOpen = false;
}

}  // namespace ui
}  // namespace chstrip
