#include <framework/CustomCursor.h>

#include <FL/Fl_Image.H>
#include <FL/Fl_Window.H>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

const int kSize = 32;

/// A picture being drawn: '.' transparent, '#' black, 'o' white.
struct Picture
{
    char cells[kSize][kSize];
    Picture() { std::memset(cells, '.', sizeof cells); }

    void set(int x, int y, char c)
    {
        if (x >= 0 && y >= 0 && x < kSize && y < kSize) cells[y][x] = c;
    }
    /// Fills the shape white with a black outline (its pixels next to the outside).
    void outlined(const std::function<bool(int, int)>& inside)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                if (!inside(x, y)) continue;
                const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
                set(x, y, edge ? '#' : 'o');
            }
    }
    void filled(const std::function<bool(int, int)>& inside, char c)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (inside(x, y)) set(x, y, c);
    }

    CustomCursorDefinition definition(int hotspotX, int hotspotY) const
    {
        CustomCursorDefinition d;
        std::memset(&d, 0, sizeof d);
        d.kind = 2;
        d.hotspotX = static_cast<uint32_t>(hotspotX);
        d.hotspotY = static_cast<uint32_t>(hotspotY);
        d.foreground = 56;
        d.background = 255;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const char c = cells[y][x];
                CustomCursorDefinition::setBit(d.andMask, x, y, c == '.');
                CustomCursorDefinition::setBit(d.xorMask, x, y, c == 'o');
            }
        return d;
    }
};

bool inRect(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

/// A magnifying glass centred on (12, 12); the plus has a vertical bar.
CustomCursorDefinition magnifier(bool plus)
{
    Picture p;
    const double cx = 12.5, cy = 12.5;
    p.filled([&](int x, int y) { return std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= 7.0; }, '#');
    p.filled([&](int x, int y) { return std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= 5.6; }, 'o');
    p.filled([](int x, int y) { return inRect(x, y, 9, 12, 16, 13); }, '#');
    if (plus) p.filled([](int x, int y) { return inRect(x, y, 12, 9, 13, 16); }, '#');
    p.filled([](int x, int y) { return x >= 17 && x <= 23 && y >= 17 && y <= 23 && std::abs(x - y) <= 1; }, '#');
    return p.definition(12, 12);
}

/// Two curved arrows turning the same way around (14, 15).
CustomCursorDefinition rotation()
{
    Picture p;
    const double cx = 14.5, cy = 15.5;
    const double pi = std::acos(-1.0);
    auto arc = [&](double from, double to) {
        return [=](int x, int y) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double r = std::hypot(dx, dy);
            double a = std::atan2(dy, dx);
            if (a < from) a += 2 * pi;
            return r >= 5.5 && r <= 9.2 && a >= from && a <= to;
        };
    };
    // Upper left (rows 6-14) and lower right (rows 16-24).
    p.outlined(arc(pi * 1.05, pi * 1.6));
    p.outlined(arc(pi * 0.05, pi * 0.6));
    // Arrowheads at the clockwise ends.
    p.outlined([](int x, int y) { return y >= 4 && y <= 11 && x >= 16 && x <= 16 + (y <= 7 ? y - 4 : 11 - y); });
    p.outlined([](int x, int y) { return y >= 19 && y <= 26 && x <= 12 && x >= 12 - (y <= 22 ? y - 19 : 26 - y); });
    return p.definition(14, 15);
}

/// A four-way arrow around (17, 11) above an open hand.
CustomCursorDefinition panning()
{
    Picture p;
    // The hand: palm and four fingers and a thumb, white with an outline.
    p.outlined([](int x, int y) {
        const bool palm = inRect(x, y, 3, 21, 15, 29) && !(y == 29 && (x == 3 || x == 15));
        const bool fingers = (inRect(x, y, 4, 16, 6, 21) || inRect(x, y, 7, 15, 9, 21) || inRect(x, y, 10, 15, 12, 21) ||
                              inRect(x, y, 13, 17, 15, 21));
        const bool thumb = inRect(x, y, 1, 20, 3, 25);
        return palm || fingers || thumb;
    });
    // The arrow, black.
    p.filled([](int x, int y) { return (y == 11 && x >= 12 && x <= 22) || (x == 17 && y >= 6 && y <= 14); }, '#');
    p.filled([](int x, int y) {
        const int dx = std::abs(x - 17), dy = std::abs(y - 11);
        return (y >= 5 && y <= 7 && dx <= y - 5) || (y >= 13 && y <= 14 && dx <= 14 - y + 1) ||
               (x >= 11 && x <= 13 && dy <= x - 11) || (x >= 21 && x <= 23 && dy <= 23 - x);
    }, '#');
    return p.definition(17, 11);
}

} // namespace

bool CustomCursorDefinition::bit(const uint8_t* mask, int x, int y)
{
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return false;
    const uint8_t byte = mask[y * 4 + 3 - x / 8];
    return (byte >> (7 - x % 8)) & 1;
}

void CustomCursorDefinition::setBit(uint8_t* mask, int x, int y, bool on)
{
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
    uint8_t& byte = mask[y * 4 + 3 - x / 8];
    const uint8_t b = static_cast<uint8_t>(1u << (7 - x % 8));
    byte = on ? static_cast<uint8_t>(byte | b) : static_cast<uint8_t>(byte & ~b);
}

const CustomCursorDefinition& CustomCursorDefinition::pan()
{
    static const CustomCursorDefinition d = panning();
    return d;
}

const CustomCursorDefinition& CustomCursorDefinition::rotate()
{
    static const CustomCursorDefinition d = rotation();
    return d;
}

const CustomCursorDefinition& CustomCursorDefinition::zoomIn()
{
    static const CustomCursorDefinition d = magnifier(true);
    return d;
}

const CustomCursorDefinition& CustomCursorDefinition::zoomOut()
{
    static const CustomCursorDefinition d = magnifier(false);
    return d;
}

CustomCursor::CustomCursor(const CustomCursorDefinition& definition)
    : hotspotX(static_cast<int>(definition.hotspotX)), hotspotY(static_cast<int>(definition.hotspotY)),
      pixels(new unsigned char[kSize * kSize * 4])
{
    // The picture fills the top-left 32 x 32 pixels of the cursor; the rest of a
    // larger cursor stays transparent.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const bool a = CustomCursorDefinition::bit(definition.andMask, x, y);
            const bool o = CustomCursorDefinition::bit(definition.xorMask, x, y);
            unsigned char* p = pixels.get() + 4 * (y * kSize + x);
            const unsigned char level = (!a && o) ? 255 : 0;
            p[0] = p[1] = p[2] = level;
            // Inverting pixels cannot be drawn by a colour cursor: they show black.
            p[3] = (a && !o) ? 0 : 255;
        }
    image.reset(new Fl_RGB_Image(pixels.get(), kSize, kSize, 4));
    setColors(definition.foreground, definition.background);
}

CustomCursor::~CustomCursor() = default;

void CustomCursor::setColors(uint32_t fg, uint32_t bg)
{
    foreground = fg;
    background = bg;
}

void CustomCursor::apply(Fl_Window* window, CustomCursor* cursor)
{
    if (!window || !cursor || !window->shown()) return;
    window->cursor(cursor->image.get(), cursor->hotspotX, cursor->hotspotY);
}
