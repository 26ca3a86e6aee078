// -*- c++ -*-
#ifndef ZELK_PALETTES_ZELKIMAGEWIDGETS
#define ZELK_PALETTES_ZELKIMAGEWIDGETS 1

#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>

/// The grey checkerboard that shows through an image's transparent pixels: a 9 x 9
/// grid of cells (side `size` / 8, rounded) from the rectangle's top left corner,
/// clipped to the rectangle [left, right) x [top, bottom).
void drawImageCheckerboard(int left, int top, int right, int bottom, int size);

/// The button of one texture in the Texture Palette window: its label image drawn
/// centred with an equal margin, over a checkerboard when the image has alpha.
class ZelkImageButton : public Fl_Button
{
public:
    ZelkImageButton(int x, int y, int w, int h, const char* label = nullptr) : Fl_Button(x, y, w, h, label) {}
    void draw() override;
};

/// A group that shows its label image at full size (the Full Size viewer), over a
/// checkerboard when the image has alpha; its children are not drawn while it has one.
class ZelkImageGroup : public Fl_Group
{
public:
    ZelkImageGroup(int x, int y, int w, int h, const char* label = nullptr) : Fl_Group(x, y, w, h, label) {}
    void draw() override;
};

#endif
