// The "Viewport Preferences" window on a (virtual) display: it shows the current
// values when opened, and its Close button hides it and gives the focus back.
// ZELKON_SCREENSHOT_DIR=<folder> keeps a picture of it.

#include <support/GuiTestSupport.h>

#include <viewport/ViewportPreferences.h>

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
