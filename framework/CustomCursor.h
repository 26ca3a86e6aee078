// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_CUSTOMCURSOR
#define ZELK_FRAMEWORK_CUSTOMCURSOR 1

#include <cstdint>
#include <memory>

class Fl_RGB_Image;
class Fl_Window;

/// A monochrome 32 x 32 cursor picture: rows of 4 bytes, top row first; in each row
/// the fourth byte holds pixels 0-7 (most significant bit first), the third 8-15,
/// the second 16-23 and the first 24-31. AND 0 / XOR 0 is black, AND 0 / XOR 1
/// white, AND 1 / XOR 0 transparent, AND 1 / XOR 1 inverts the screen.
struct CustomCursorDefinition
{
    uint32_t kind;
    uint32_t hotspotX;
    uint32_t hotspotY;
    uint32_t foreground;
    uint32_t background;
    uint8_t andMask[128];
    uint8_t xorMask[128];

    /// The mask bit of pixel (x, y) of a mask.
    static bool bit(const uint8_t* mask, int x, int y);
    static void setBit(uint8_t* mask, int x, int y, bool on);

    // The camera-drag cursors.
    static const CustomCursorDefinition& pan();
    static const CustomCursorDefinition& rotate();
    static const CustomCursorDefinition& zoomIn();
    static const CustomCursorDefinition& zoomOut();
};

/// A window cursor made from a definition: shown while a drag pans, rotates or
/// zooms the camera.
class CustomCursor
{
public:
    explicit CustomCursor(const CustomCursorDefinition& definition);
    ~CustomCursor();
    CustomCursor(const CustomCursor&) = delete;
    CustomCursor& operator=(const CustomCursor&) = delete;

    void setColors(uint32_t foreground, uint32_t background);
    uint32_t getForeground() const { return foreground; }
    uint32_t getBackground() const { return background; }
    /// The cursor picture as RGBA pixels (transparent where the masks say so).
    const Fl_RGB_Image* getImage() const { return image.get(); }
    int getHotspotX() const { return hotspotX; }
    int getHotspotY() const { return hotspotY; }

    /// Makes `cursor` the cursor of `window` while the pointer is inside it; nothing
    /// when either is missing or the window is not shown.
    static void apply(Fl_Window* window, CustomCursor* cursor);

private:
    uint32_t foreground = 56;
    uint32_t background = 255;
    int hotspotX = 0;
    int hotspotY = 0;
    std::unique_ptr<unsigned char[]> pixels;
    std::unique_ptr<Fl_RGB_Image> image;
};

#endif
