// The colour chooser's conversions and value inputs (widgets built, never shown).
#include <palettes/ColorChooser.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ColorChooserTest, SettingTheColourConvertsBetweenRgbAndHsv)
{
    ColorChooser chooser;
    EXPECT_EQ(chooser.rgb(1, 0, 0), 1);
    EXPECT_EQ(chooser.rgb(1, 0, 0), 0);
    EXPECT_DOUBLE_EQ(chooser.hue(), 0);
    EXPECT_DOUBLE_EQ(chooser.saturation(), 1);
    EXPECT_DOUBLE_EQ(chooser.value(), 1);

    chooser.hsv(2.5, 0.5, 0.8);
    // Black keeps hue and saturation.
    chooser.rgb(0, 0, 0);
    EXPECT_DOUBLE_EQ(chooser.hue(), 2.5);
    EXPECT_DOUBLE_EQ(chooser.saturation(), 0.5);
    EXPECT_DOUBLE_EQ(chooser.value(), 0);

    // Hue wraps, saturation and value are clamped.
    EXPECT_EQ(chooser.hsv(7.5, 2, -1), 1);
    EXPECT_DOUBLE_EQ(chooser.hue(), 1.5);
    EXPECT_DOUBLE_EQ(chooser.saturation(), 1);
    EXPECT_DOUBLE_EQ(chooser.value(), 0);

    struct Case
    {
        double h, s, v, r, g, b;
    };
    for (const Case& c : {Case{0, 1, 1, 1, 0, 0}, Case{2, 1, 1, 0, 1, 0}, Case{4, 1, 1, 0, 0, 1},
                          Case{1.5, 0.5, 0.8, 0.6, 0.8, 0.4}, Case{3, 0, 0.3, 0.3, 0.3, 0.3}})
    {
        chooser.hsv(c.h, c.s, c.v);
        EXPECT_NEAR(chooser.r(), c.r, 1e-12);
        EXPECT_NEAR(chooser.g(), c.g, 1e-12);
        EXPECT_NEAR(chooser.b(), c.b, 1e-12);
        double h = -1, s = -1, v = -1;
        ColorChooser::rgb2hsv(c.r, c.g, c.b, h, s, v);
        if (c.s > 0)
        {
            EXPECT_NEAR(h, c.h, 1e-12);
        }
        EXPECT_NEAR(v, c.v, 1e-12);
    }
}

TEST(ColorChooserTest, InputsShowTheColourInEveryMode)
{
    ColorChooser chooser;
    chooser.rgb(0.5, 0.25, 1);
    const auto shown = [&](int input) {
        char text[128];
        chooser.getInput(input).format(text);
        return std::string(text);
    };
    const auto setMode = [&](int mode) {
        chooser.getModeChoice().value(mode);
        ColorChooser::modeCallback(&chooser.getModeChoice(), nullptr);
    };
    EXPECT_EQ(shown(0), "0.5");
    setMode(ColorChooser::MODE_BYTE);
    EXPECT_EQ(shown(0), "128");
    EXPECT_EQ(shown(1), "64");
    setMode(ColorChooser::MODE_HEX);
    EXPECT_EQ(shown(0), "0x80");
    EXPECT_EQ(shown(2), "0xFF");
    setMode(ColorChooser::MODE_HSV);
    EXPECT_DOUBLE_EQ(chooser.getInput(0).value(), chooser.hue());

    // Typing in an input sets the colour by the mode and runs the chooser's callback.
    int calls = 0;
    chooser.callback([](Fl_Widget*, void* data) { ++*static_cast<int*>(data); }, &calls);
    setMode(ColorChooser::MODE_BYTE);
    chooser.getInput(1).value(255);
    chooser.getInput(1).do_callback();
    EXPECT_DOUBLE_EQ(chooser.g(), 1.0);
    EXPECT_EQ(calls, 1);
    chooser.getInput(1).do_callback();
    EXPECT_EQ(calls, 1);
}

} // namespace
