// The "Viewport Preferences" window on a (virtual) display: it shows the current
// values when opened, and its Close button hides it and gives the focus back.
// ZELKON_SCREENSHOT_DIR=<folder> keeps a picture of it.

#include <support/GuiTestSupport.h>

#include <viewport/ViewportPreferences.h>

#include <palettes/ColorChooser.h>

#include <framework/FrameworkHooks.h>
#include <framework/Settings.h>

#include <support/TestHooks.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <support/TestSupport.h>

namespace {

struct FocusHooks : zelktest::TestFrameworkHooks
{
    void setFocusWindow(Fl_Window* window) override { focus = window; }
    void restoreFocus() override { focus = nullptr; }
    Fl_Window* focus = nullptr;
};

} // namespace

TEST(ViewportPreferencesGui, OpensWithTheCurrentValuesAndCloses)
{
    REQUIRE_DISPLAY();
    zelktest::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    Settings::destroy();
    FocusHooks hooks;
    zelk::installFrameworkHooks(&hooks);
    {
        ViewportPreferences preferences;
        ViewportPreferencesUi* ui = preferences.getUi();
        // Edits that were not applied are replaced by the values at the next show.
        ui->spacingInput->value(42.0);
        preferences.show();
        EXPECT_TRUE(ui->window->shown());
        EXPECT_EQ(hooks.focus, ui->window);
        EXPECT_DOUBLE_EQ(ui->spacingInput->value(), 1.0);
        ui->tabs->value(ui->visualCuesTab);
        for (int i = 0; i < 5; ++i) Fl::wait(0.05);
        zelktest::screenshot(ui->window, "viewport-preferences");
        ui->closeButton->do_callback();
        EXPECT_FALSE(ui->window->shown());
        EXPECT_EQ(hooks.focus, nullptr);
    }
    zelktest::installTestFrameworkHooks();
    Settings::destroy();
    unsetenv("XDG_CONFIG_HOME");
}

// Each colour button opens the chooser under its own title with the working colour;
// OK stores the choice (opaque for the light and grid colours, the normals' alpha
// kept, none for the rest), Cancel changes nothing.
TEST(ViewportPreferencesGui, ColourButtonsChooseUnderTheirTitlesWithTheirAlphaRules)
{
    REQUIRE_DISPLAY();
    zelktest::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    Settings::destroy();
    FocusHooks hooks;
    zelk::installFrameworkHooks(&hooks);
    {
        ViewportPreferences preferences;
        ViewportPreferencesUi* ui = preferences.getUi();
        preferences.show();
        enum Alpha { NONE, OPAQUE, KEPT };
        const struct
        {
            Fl_Button* button;
            const char* title;
            float* colour;
            Alpha alpha;
        } buttons[] = {
            {ui->topButton, "Top Color", ui->topColor.ptr(), NONE},
            {ui->bottomButton, "Bottom Color", ui->bottomColor.ptr(), NONE},
            {ui->ambientButton, "Ambient Color", ui->ambient.ptr(), OPAQUE},
            {ui->diffuseButton, "Diffuse Color", ui->diffuse.ptr(), OPAQUE},
            {ui->specularButton, "Specular Color", ui->specular.ptr(), OPAQUE},
            {ui->gridColorButton, "Grid Color", ui->gridColor.ptr(), OPAQUE},
            {ui->gridAxisColorButton, "Grid Axis Color", ui->gridAxisColor.ptr(), OPAQUE},
            {ui->innerColorButton, "Inner Color", ui->innerColor.ptr(), NONE},
            {ui->outerColorButton, "Outer Color", ui->outerColor.ptr(), NONE},
            {ui->normalColorButton, "Normal Color", ui->normalColor.ptr(), KEPT},
        };
        for (const auto& b : buttons)
        {
            SCOPED_TRACE(b.title);
            b.colour[0] = 0.2f;
            b.colour[1] = 0.4f;
            b.colour[2] = 0.6f;
            if (b.alpha != NONE) b.colour[3] = 0.5f;
            ViewportPreferences::paintButton(b.button, 0.2f, 0.4f, 0.6f);
            const Fl_Color before = b.button->color();

            // Cancel: nothing changes.
            std::string title;
            double shown[3] = {-1, -1, -1};
            zelktest::whenShown([&] {
                const ColorChooserPopupUi* popup = currentColorChooserPopup();
                ASSERT_NE(popup, nullptr);
                title = popup->window->label();
                shown[0] = popup->chooser->r();
                shown[1] = popup->chooser->g();
                shown[2] = popup->chooser->b();
                popup->chooser->rgb(1.0, 0.0, 0.0);
                popup->cancelButton->do_callback();
            });
            b.button->do_callback();
            EXPECT_EQ(title, b.title);
            EXPECT_NEAR(shown[0], 0.2, 1e-6);
            EXPECT_NEAR(shown[1], 0.4, 1e-6);
            EXPECT_NEAR(shown[2], 0.6, 1e-6);
            EXPECT_FLOAT_EQ(b.colour[0], 0.2f);
            EXPECT_EQ(b.button->color(), before);

            // OK with black: stored, and the swatch shows the toolkit's black.
            zelktest::whenShown([&] {
                const ColorChooserPopupUi* popup = currentColorChooserPopup();
                ASSERT_NE(popup, nullptr);
                popup->chooser->rgb(0.0, 0.0, 0.0);
                popup->okButton->do_callback();
            });
            b.button->do_callback();
            EXPECT_EQ(osg::Vec3f(b.colour[0], b.colour[1], b.colour[2]), osg::Vec3f(0, 0, 0));
            EXPECT_EQ(b.button->color(), FL_BLACK);
            EXPECT_EQ(b.button->selection_color(), FL_BLACK);
            if (b.alpha == OPAQUE) EXPECT_EQ(b.colour[3], 1.0f);
            if (b.alpha == KEPT) EXPECT_EQ(b.colour[3], 0.5f);
        }
        // Only Apply hands the choices to the preferences.
        EXPECT_NE(preferences.getTopColor(), osg::Vec3f(0, 0, 0));
        preferences.apply();
        EXPECT_EQ(preferences.getTopColor(), osg::Vec3f(0, 0, 0));
        EXPECT_EQ(preferences.getAmbient(), osg::Vec4f(0, 0, 0, 1));
        ui->closeButton->do_callback();
    }
    zelktest::installTestFrameworkHooks();
    Settings::destroy();
    unsetenv("XDG_CONFIG_HOME");
}
