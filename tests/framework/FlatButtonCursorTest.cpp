// The flat tool button's frames and shortcut, and the camera-drag cursor pictures.
#include <framework/CustomCursor.h>
#include <framework/ZelkButton.h>

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Window.H>

namespace {

struct Clicks
{
    int count = 0;
    static void callback(Fl_Widget*, void* data) { ++static_cast<Clicks*>(data)->count; }
};

} // namespace

TEST(ZelkButton, FramesFollowThePointerOnlyWhileActive)
{
    Fl_Group::current(nullptr);
    ZelkButton button(0, 0, 30, 30);
    EXPECT_EQ(button.box(), FL_NO_BOX);
    EXPECT_EQ(button.down_box(), FL_PLASTIC_THIN_DOWN_BOX);
    EXPECT_FALSE(button.visible_focus());

    // A box set by the button's user shows until the pointer first comes.
    button.box(FL_FLAT_BOX);
    button.handle(FL_ENTER);
    EXPECT_EQ(button.box(), FL_PLASTIC_THIN_UP_BOX);
    button.handle(FL_LEAVE);
    EXPECT_EQ(button.box(), FL_NO_BOX);

    // Deactivating a hovered button takes its frame away at once; an inactive
    // button never shows it.
    button.handle(FL_ENTER);
    button.deactivate();
    EXPECT_EQ(button.box(), FL_NO_BOX);
    button.handle(FL_ENTER);
    EXPECT_EQ(button.box(), FL_NO_BOX);
}

TEST(ZelkButton, PressedRadioButtonSwallowsItsOwnShortcut)
{
    Fl_Group::current(nullptr);
    Fl_Window window(100, 40);
    ZelkButton* first = new ZelkButton(0, 0, 30, 30);
    ZelkButton* second = new ZelkButton(30, 0, 30, 30);
    window.end();
    Clicks clicks;
    for (ZelkButton* b : {first, second})
    {
        b->type(FL_RADIO_BUTTON);
        b->callback(Clicks::callback, &clicks);
    }
    second->shortcut('E'); // Shift+E
    first->value(1);

    Fl::e_keysym = 'e';
    Fl::e_state = FL_SHIFT;
    Fl::e_text = const_cast<char*>("E");
    Fl::e_length = 1;
    EXPECT_TRUE(second->handle(FL_SHORTCUT));
    EXPECT_EQ(second->value(), 1);
    EXPECT_EQ(first->value(), 0);
    EXPECT_EQ(clicks.count, 1);

    // Typed again: it stays pressed and its callback does not run again.
    EXPECT_TRUE(second->handle(FL_SHORTCUT));
    EXPECT_EQ(second->value(), 1);
    EXPECT_EQ(clicks.count, 1);

    // An unshifted e is not its key.
    second->value(0);
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>("e");
    EXPECT_FALSE(second->handle(FL_SHORTCUT));
    EXPECT_EQ(clicks.count, 1);
}

TEST(CustomCursor, PicturesDecodeFromTheirMasks)
{
    // Bits: the row's fourth byte holds pixels 0-7, most significant bit first.
    CustomCursorDefinition d = {};
    CustomCursorDefinition::setBit(d.andMask, 0, 0, true);
    EXPECT_EQ(d.andMask[3], 0x80);
    CustomCursorDefinition::setBit(d.andMask, 31, 1, true);
    EXPECT_EQ(d.andMask[4], 0x01);
    CustomCursorDefinition::setBit(d.andMask, 9, 2, true);
    EXPECT_EQ(d.andMask[8 + 2], 0x40);
    EXPECT_TRUE(CustomCursorDefinition::bit(d.andMask, 9, 2));
    EXPECT_FALSE(CustomCursorDefinition::bit(d.andMask, 32, 2));
    EXPECT_EQ(sizeof(CustomCursorDefinition), 276u);

    struct Expected
    {
        const CustomCursorDefinition* definition;
        int x, y;
    };
    for (const Expected& e : {Expected{&CustomCursorDefinition::pan(), 17, 11},
                              Expected{&CustomCursorDefinition::rotate(), 14, 15},
                              Expected{&CustomCursorDefinition::zoomIn(), 12, 12},
                              Expected{&CustomCursorDefinition::zoomOut(), 12, 12}})
    {
        EXPECT_EQ(e.definition->kind, 2u);
        EXPECT_EQ(static_cast<int>(e.definition->hotspotX), e.x);
        EXPECT_EQ(static_cast<int>(e.definition->hotspotY), e.y);
        EXPECT_EQ(e.definition->foreground, 56u);
        EXPECT_EQ(e.definition->background, 255u);
        // Nothing inverts the screen, and the picture is not empty.
        int opaque = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                const bool a = CustomCursorDefinition::bit(e.definition->andMask, x, y);
                const bool o = CustomCursorDefinition::bit(e.definition->xorMask, x, y);
                EXPECT_FALSE(a && o);
                opaque += a ? 0 : 1;
            }
        EXPECT_GT(opaque, 40);
    }

    // Zoom in and zoom out differ only in the plus's vertical bar (column 12-13).
    const CustomCursorDefinition& in = CustomCursorDefinition::zoomIn();
    const CustomCursorDefinition& out = CustomCursorDefinition::zoomOut();
    int differing = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const bool same = CustomCursorDefinition::bit(in.andMask, x, y) == CustomCursorDefinition::bit(out.andMask, x, y) &&
                              CustomCursorDefinition::bit(in.xorMask, x, y) == CustomCursorDefinition::bit(out.xorMask, x, y);
            if (same) continue;
            ++differing;
            EXPECT_TRUE(x >= 12 && x <= 13 && y >= 9 && y <= 16 && y != 12 && y != 13) << x << "," << y;
        }
    EXPECT_GT(differing, 0);
    // The lens centre is the hotspot: black plus on the white lens.
    EXPECT_FALSE(CustomCursorDefinition::bit(in.andMask, 12, 12));
    EXPECT_FALSE(CustomCursorDefinition::bit(in.xorMask, 12, 12));
    EXPECT_TRUE(CustomCursorDefinition::bit(in.xorMask, 10, 10));
}

TEST(CustomCursor, ImageIsThePictureAndApplyNeedsAShownWindow)
{
    CustomCursor cursor(CustomCursorDefinition::zoomIn());
    EXPECT_EQ(cursor.getForeground(), 56u);
    EXPECT_EQ(cursor.getBackground(), 255u);
    const Fl_RGB_Image* image = cursor.getImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->w(), 32);
    EXPECT_EQ(image->d(), 4);
    const unsigned char* pixels = reinterpret_cast<const unsigned char*>(image->data()[0]);
    auto pixel = [&](int x, int y) { return pixels + 4 * (y * 32 + x); };
    EXPECT_EQ(pixel(0, 0)[3], 0);       // transparent corner
    EXPECT_EQ(pixel(12, 12)[0], 0);     // black plus
    EXPECT_EQ(pixel(12, 12)[3], 255);
    EXPECT_EQ(pixel(10, 10)[0], 255);   // white lens
    EXPECT_EQ(cursor.getHotspotX(), 12);

    // Nothing to apply to: nothing happens (and no display is needed).
    CustomCursor::apply(nullptr, &cursor);
    Fl_Group::current(nullptr);
    Fl_Window window(10, 10);
    window.end();
    CustomCursor::apply(&window, nullptr);
    CustomCursor::apply(&window, &cursor); // not shown
}
