#include <app/MainWindowIcons.h>

#include <FL/Fl_Image.H>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

/// 3 x 5 letters, one row a entry, the leftmost pixel in bit 2.
const unsigned char kGlyphs[26][5] = {
    {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4},
    {3, 4, 5, 5, 3}, {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2}, {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7},
    {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2}, {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5},
    {3, 4, 2, 1, 6}, {7, 2, 2, 2, 2}, {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5},
    {5, 5, 2, 2, 2}, {7, 1, 2, 4, 7}};

struct Rgb
{
    unsigned char r, g, b;
};

const Rgb kGroupColours[] = {
    {70, 110, 170},  // file
    {120, 90, 160},  // edit
    {40, 130, 120},  // mode
    {150, 110, 40},  // display
    {180, 60, 60},   // xform
    {60, 140, 60},   // create
    {170, 90, 30},   // surface
    {50, 110, 160},  // texmap
    {130, 70, 120},  // modify
    {90, 90, 90},    // attr
    {40, 100, 140},  // report
};

const int kSize = 25;

struct IconImage
{
    std::vector<unsigned char> pixels;
    std::unique_ptr<Fl_RGB_Image> image;
};

Fl_Image* makeIcon(const std::string& letters, const Rgb& ground, bool greyed)
{
    static std::map<std::string, IconImage> cache;
    const std::string key = letters + '/' + std::to_string(ground.r) + ',' + std::to_string(ground.g) + ',' +
                            std::to_string(ground.b) + (greyed ? "/g" : "");
    IconImage& icon = cache[key];
    if (icon.image) return icon.image.get();

    icon.pixels.assign(kSize * kSize * 4, 0);
    auto put = [&](int x, int y, Rgb c, unsigned char alpha) {
        if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
        unsigned char* p = &icon.pixels[4 * (y * kSize + x)];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = alpha;
    };
    Rgb tile = ground;
    if (greyed)
    {
        const unsigned char grey = static_cast<unsigned char>((ground.r + ground.g + ground.b) / 3 / 2 + 100);
        tile = {grey, grey, grey};
    }
    // A tile with rounded corners, 2 pixels in from the edge.
    for (int y = 2; y < kSize - 2; ++y)
        for (int x = 2; x < kSize - 2; ++x)
        {
            const int dx = std::min(x - 2, kSize - 3 - x), dy = std::min(y - 2, kSize - 3 - y);
            if (dx + dy < 2) continue;
            put(x, y, tile, 255);
        }
    const Rgb ink = greyed ? Rgb{225, 225, 225} : Rgb{255, 255, 255};
    const int n = static_cast<int>(std::min<size_t>(letters.size(), 3));
    const int scale = n <= 2 ? 2 : 2;
    const int glyphW = 3 * scale, gap = n <= 2 ? 2 : 1;
    const int width = n * glyphW + (n - 1) * gap;
    const int left = (kSize - width) / 2, top = (kSize - 5 * scale) / 2;
    for (int i = 0; i < n; ++i)
    {
        const int c = std::toupper(static_cast<unsigned char>(letters[i]));
        if (c < 'A' || c > 'Z') continue;
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (kGlyphs[c - 'A'][row] & (4 >> col))
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                            put(left + i * (glyphW + gap) + col * scale + sx, top + row * scale + sy, ink, 255);
    }
    icon.image.reset(new Fl_RGB_Image(icon.pixels.data(), kSize, kSize, 4));
    return icon.image.get();
}

} // namespace

namespace zelk {

Fl_Image* buttonIcon(const char* letters, IconGroup group, bool greyed)
{
    return makeIcon(letters ? letters : "", kGroupColours[group], greyed);
}

Fl_Image* closeIcon()
{
    static unsigned char pixels[11 * 11 * 4];
    static std::unique_ptr<Fl_RGB_Image> image;
    if (image) return image.get();
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
        {
            const bool on = x >= 1 && x <= 9 && (std::abs(x - y) <= 0 || std::abs(x + y - 10) <= 0 ||
                                                 std::abs(x - y) == 1 || std::abs(x + y - 10) == 1);
            unsigned char* p = pixels + 4 * (y * 11 + x);
            p[0] = p[1] = p[2] = 40;
            p[3] = on && y >= 1 && y <= 9 ? 255 : 0;
        }
    image.reset(new Fl_RGB_Image(pixels, 11, 11, 4));
    return image.get();
}

} // namespace zelk
