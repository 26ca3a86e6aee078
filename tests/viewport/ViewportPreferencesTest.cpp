// The viewport preferences: Apply corrects what the display cannot use, Save makes
// them the stored copy for new viewports, Defaults resets window and values.

#include <viewport/ViewportPreferences.h>

#include <framework/FrameworkHooks.h>
#include <framework/Settings.h>

#include <support/TestHooks.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Input.H>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

#include <cstdlib>
#include <string>

namespace {

struct CountingHooks : zelktest::TestFrameworkHooks
{
    void applyModeToModels() override { ++applied; }
    int applied = 0;
};

class ViewportPreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        Settings::destroy();
        zelk::installFrameworkHooks(&hooks);
    }
    void TearDown() override
    {
        zelktest::installTestFrameworkHooks();
        Settings::destroy();
        unsetenv("XDG_CONFIG_HOME");
    }
    zelktest::TempDir dir;
    CountingHooks hooks;
};

} // namespace

TEST_F(ViewportPreferencesTest, ApplyCorrectsTheNumbers)
{
    struct Case
    {
        double nearClip, farClip, fieldOfView, spacing, thick, size;
        double wantNear, wantFar, wantFieldOfView, wantSpacing;
        int wantThick;
        double wantSize;
    };
    const Case cases[] = {
        {0, 50, 180, 0, 7.9, 1, 0.1, 50, 60, 1, 7, 4},
        {100, 50, 179.5, 2.5, 0.5, 2.7, 100, 100000, 179.5, 2.5, 0, 2},
        {-3, -1, 0, -1, -2, 0.5, 0.1, 100000, 60, 1, 10, 4},
    };
    ViewportPreferences preferences;
    ViewportPreferencesUi* ui = preferences.getUi();
    for (const Case& c : cases)
    {
        ui->nearInput->value(c.nearClip);
        ui->farInput->value(c.farClip);
        ui->fieldOfViewInput->value(c.fieldOfView);
        ui->spacingInput->value(c.spacing);
        ui->thickLineInput->value(c.thick);
        ui->sizeCounter->value(c.size);
        preferences.apply();
        EXPECT_DOUBLE_EQ(preferences.getNearClip(), c.wantNear);
        EXPECT_DOUBLE_EQ(preferences.getFarClip(), c.wantFar);
        EXPECT_DOUBLE_EQ(preferences.getFieldOfView(), c.wantFieldOfView);
        EXPECT_DOUBLE_EQ(preferences.getGridSpacing(), c.wantSpacing);
        EXPECT_EQ(preferences.getThickLineNumber(), c.wantThick);
        EXPECT_DOUBLE_EQ(preferences.getLargeVertexSize(), c.wantSize);
        // The window shows what was taken.
        EXPECT_DOUBLE_EQ(ui->farInput->value(), c.wantFar);
    }
    // A thick-line number stored as 0 is reset by the next Apply.
    preferences.apply();
    EXPECT_EQ(preferences.getThickLineNumber(), 10);
    EXPECT_EQ(hooks.applied, 4);
}

TEST_F(ViewportPreferencesTest, OrientationTogglesColoursAndPresets)
{
    ViewportPreferences preferences;
    ViewportPreferencesUi* ui = preferences.getUi();
    EXPECT_EQ(preferences.getOrientationAxesCorner(), 0);
    EXPECT_TRUE(ui->axesToggles[0]->value());
    // Switching one on switches the others off; with none on the axes are not shown.
    ui->axesToggles[3]->value(1);
    ui->axesToggles[3]->do_callback();
    EXPECT_FALSE(ui->axesToggles[0]->value());
    preferences.apply();
    EXPECT_EQ(preferences.getOrientationAxesCorner(), 3);
    ui->axesToggles[3]->value(0);
    ui->axesToggles[3]->do_callback();
    preferences.apply();
    EXPECT_EQ(preferences.getOrientationAxesCorner(), 4);

    // Presets change only the window's copy until Apply.
    Fl_Widget* black = nullptr;
    for (int i = 0; i < ui->backgroundTab->child(0)->as_group()->children(); ++i)
    {
        Fl_Widget* w = ui->backgroundTab->child(0)->as_group()->child(i);
        if (w->label() && std::string(w->label()) == "Black") black = w;
    }
    ASSERT_NE(black, nullptr);
    black->do_callback();
    EXPECT_EQ(ui->topColor, osg::Vec3f(0, 0, 0));
    EXPECT_EQ(ui->topButton->color(), FL_BLACK);
    EXPECT_NE(preferences.getTopColor(), osg::Vec3f(0, 0, 0));
    preferences.apply();
    EXPECT_EQ(preferences.getBottomColor(), osg::Vec3f(0, 0, 0));

    // A light colour set from outside reaches the window's copy and button.
    preferences.setAmbient(osg::Vec4f(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(ui->ambient, osg::Vec4f(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(ui->ambientButton->color(), fl_rgb_color(255, 0, 0));

    // The near and far inputs follow the automatic check box.
    ui->autoNearFarCheck->value(0);
    ui->autoNearFarCheck->do_callback();
    EXPECT_TRUE(ui->nearInput->active());
    ui->smallFeatureCheck->value(0);
    ui->smallFeatureCheck->do_callback();
    EXPECT_FALSE(ui->pixelSizeInput->active());
}

TEST_F(ViewportPreferencesTest, SaveGivesNewViewportsTheValuesDefaultsResets)
{
    ViewportPreferences first;
    ViewportPreferencesUi* ui = first.getUi();
    ui->spacingInput->value(5.0);
    ui->replicationsCheck->value(1);
    ui->gridColor = osg::Vec4f(0.5f, 0.25f, 0.0f, 1.0f);
    first.save();
    EXPECT_TRUE(first.getNormalsForReplications());

    ViewportPreferences second;
    EXPECT_DOUBLE_EQ(second.getGridSpacing(), 5.0);
    EXPECT_EQ(second.getGridColor(), osg::Vec4f(0.5f, 0.25f, 0.0f, 1.0f));
    // Not kept by the settings file: new viewports start with it off.
    EXPECT_FALSE(second.getNormalsForReplications());

    // The file was written and gives the same values to a fresh settings object.
    Settings::destroy();
    bool maximised = false, newer = false;
    Settings::instance()->load(&maximised, &newer);
    EXPECT_DOUBLE_EQ(Settings::instance()->getViewportPreferences().gridSpacing, 5.0);

    second.setDefaults();
    EXPECT_DOUBLE_EQ(second.getGridSpacing(), 1.0);
    EXPECT_DOUBLE_EQ(second.getUi()->spacingInput->value(), 1.0);
    EXPECT_FALSE(second.getUi()->nearInput->active());
    EXPECT_TRUE(second.getUi()->pixelSizeInput->active());
}

TEST_F(ViewportPreferencesTest, BackgroundPresetsSetBothColoursAndSwatches)
{
    ViewportPreferences preferences;
    ViewportPreferencesUi* ui = preferences.getUi();
    const osg::Vec3f freshTop = preferences.getTopColor(), freshBottom = preferences.getBottomColor();
    const auto byte = [](float v) { return static_cast<uchar>(static_cast<int>(v * 255.0f) & 0xff); };
    const struct
    {
        const char* label;
        osg::Vec3f top, bottom;
    } presets[] = {
        {"Gray", {0.67f, 0.67f, 0.67f}, {0.67f, 0.67f, 0.67f}},
        {"Sky", {0.325f, 0.451f, 0.737f}, {0.718f, 0.82f, 0.91f}},
        {"Black", {0, 0, 0}, {0, 0, 0}},
        {"White", {1, 1, 1}, {1, 1, 1}},
    };
    Fl_Group* group = ui->backgroundTab->child(0)->as_group();
    const auto presetButton = [group](const std::string& label) -> Fl_Widget* {
        for (int i = 0; i < group->children(); ++i)
            if (group->child(i)->label() && group->child(i)->label() == label) return group->child(i);
        return nullptr;
    };
    for (const auto& preset : presets)
    {
        SCOPED_TRACE(preset.label);
        // Something else first, so that each preset is seen to set both colours.
        ui->topColor = osg::Vec3f(0.1f, 0.2f, 0.3f);
        ui->bottomColor = osg::Vec3f(0.4f, 0.5f, 0.6f);
        Fl_Widget* button = presetButton(preset.label);
        ASSERT_NE(button, nullptr);
        button->do_callback();
        EXPECT_EQ(ui->topColor, preset.top);
        EXPECT_EQ(ui->bottomColor, preset.bottom);
        for (const auto& swatch : {std::make_pair(ui->topButton, preset.top), std::make_pair(ui->bottomButton, preset.bottom)})
        {
            const osg::Vec3f& c = swatch.second;
            const Fl_Color want = c == osg::Vec3f() ? FL_BLACK : fl_rgb_color(byte(c.x()), byte(c.y()), byte(c.z()));
            EXPECT_EQ(swatch.first->color(), want);
            EXPECT_EQ(swatch.first->selection_color(), want);
        }
    }
    // "Sky" is what a new viewport starts with.
    presetButton("Black")->do_callback();
    presetButton("Sky")->do_callback();
    EXPECT_EQ(ui->topColor, freshTop);
    EXPECT_EQ(ui->bottomColor, freshBottom);
}
