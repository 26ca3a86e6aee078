// The colour chooser popup on a real (virtual) display, driven by mouse events.
#include <support/GuiTestSupport.h>

#include <palettes/ColorChooser.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

// Fonts that Xft loads through fontconfig stay cached for the life of the display connection.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

namespace {

using zelktest::screenshot;
using zelktest::whenShown;
using zelktest::click;

TEST(ColorChooserGuiTest, OkReturnsTheColourSetInTheChooser)
{
    REQUIRE_DISPLAY();
    double r = 0.2, g = 0.4, b = 0.6;
    double shownR = -1, shownG = -1, shownB = -1;
    uchar chip[3] = {0, 0, 0};
    whenShown([&] {
        const ColorChooserPopupUi* ui = currentColorChooserPopup();
        ASSERT_NE(ui, nullptr);
        // A click in the hue disc right of its centre: a saturated red-yellow hue.
        click(ui->window, 85, 45);
        Fl::flush();
        shownR = ui->chooser->r();
        shownG = ui->chooser->g();
        shownB = ui->chooser->b();
        chip[0] = ui->newChip->r;
        chip[1] = ui->newChip->g;
        chip[2] = ui->newChip->b;
        screenshot(ui->window, "color-chooser-ok");
        click(ui->window, 50, 140);
    });
    EXPECT_EQ(colorChooserPopup("Test color", r, g, b), 1);
    EXPECT_NE(shownR, 0.2);
    EXPECT_DOUBLE_EQ(r, shownR);
    EXPECT_DOUBLE_EQ(g, shownG);
    EXPECT_DOUBLE_EQ(b, shownB);
    EXPECT_GT(r, g);
    EXPECT_GT(r, b);
    EXPECT_EQ(chip[0], uchar(r * 255 + 0.5));
    EXPECT_EQ(chip[2], uchar(b * 255 + 0.5));
}

TEST(ColorChooserGuiTest, CancelAndTheCloseBoxReturnTheOriginal)
{
    REQUIRE_DISPLAY();
    double r = 0.2, g = 0.4, b = 0.6;
    whenShown([&] {
        const ColorChooserPopupUi* ui = currentColorChooserPopup();
        ASSERT_NE(ui, nullptr);
        click(ui->window, 30, 70, true);
        EXPECT_NE(ui->chooser->g(), 0.4);
        screenshot(ui->window, "color-chooser-cancel");
        click(ui->window, 130, 140);
    });
    EXPECT_EQ(colorChooserPopup("Test color", r, g, b), 0);
    EXPECT_EQ(r, 0.2);
    EXPECT_EQ(g, 0.4);
    EXPECT_EQ(b, 0.6);

    uchar red = 10, green = 20, blue = 30;
    whenShown([&] {
        const ColorChooserPopupUi* ui = currentColorChooserPopup();
        ASSERT_NE(ui, nullptr);
        click(ui->window, 30, 70);
        ui->window->do_callback(); // the window's close box
    });
    EXPECT_EQ(colorChooserPopup("Test color", red, green, blue), 0);
    EXPECT_EQ(red, 10);
    EXPECT_EQ(green, 20);
    EXPECT_EQ(blue, 30);
}

TEST(ColorChooserGuiTest, OkAtOnceReturnsExactlyTheGivenColour)
{
    REQUIRE_DISPLAY();
    double r = 0.2, g = 0.4, b = 0.6;
    whenShown([&] { click(currentColorChooserPopup()->window, 50, 140); });
    EXPECT_EQ(colorChooserPopup("Test color", r, g, b), 1);
    EXPECT_EQ(r, 0.2);
    EXPECT_EQ(g, 0.4);
    EXPECT_EQ(b, 0.6);
}

} // namespace
