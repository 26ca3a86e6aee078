// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTURETHUMBNAILS
#define ZELK_PALETTES_TEXTURETHUMBNAILS 1

#include <utility>
#include <vector>

class Fl_Scroll;
class Fl_Widget;
class TexturePalette;
class ZelkImageButton;

/// The thumbnail buttons of a Texture Palette window: one per texture of the
/// palette that can be shown, in index order. The buttons come at once; their
/// pictures are scaled in slices from idle time, so that a large palette never holds
/// the event loop. A click makes the button's texture the palette's selection.
class TextureThumbnails
{
public:
    explicit TextureThumbnails(TexturePalette* palette) : palette(palette) {}
    ~TextureThumbnails();
    TextureThumbnails(const TextureThumbnails&) = delete;
    TextureThumbnails& operator=(const TextureThumbnails&) = delete;

    /// Puts the buttons of the palette's entries into `scroll` in place of the old ones.
    void rebuild(Fl_Scroll* scroll);
    /// Takes every button out of `scroll` (null: none were made) and deletes it.
    void clear(Fl_Scroll* scroll);
    /// Scales the pictures of the buttons still without one, for at most `budgetMs`
    /// (0: all of them); true when none is left.
    bool fill(double budgetMs);
    /// Makes the button of `index`, if there is one, the only one pressed.
    void press(Fl_Scroll* scroll, int index);
    /// The buttons of `scroll`, in index order.
    static std::vector<ZelkImageButton*> buttons(Fl_Scroll* scroll);

private:
    static void onButton(Fl_Widget* button, void* data);
    static void fillCallback(void* thumbnails);

    TexturePalette* palette;
    /// Buttons whose picture is still to be scaled, with their indexes.
    std::vector<std::pair<ZelkImageButton*, int>> pending;
    bool fillScheduled = false;
};

#endif
