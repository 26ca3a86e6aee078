#include "FakeHooks.h"
#include "TestCommands.h"

#include <framework/CommandHistory.h>
#include <framework/PreferencesWindow.h>

#include <framework/base/Preferences.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Input.H>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

// The window is built but never shown: these tests need no display.
class PreferencesWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Preferences::instance()->resetValues();
        PreferencesWindow::install();
        window = static_cast<PreferencesWindow*>(Preferences::instance()->window);
    }
    void TearDown() override
    {
        delete Preferences::instance()->window;
        Preferences::instance()->window = nullptr;
        Preferences::instance()->resetValues();
    }

    FakeHooks hooks;
    PreferencesWindow* window = nullptr;
};

TEST_F(PreferencesWindowTest, ApplyStoresWhatTheWindowShows)
{
    window->maxCommands->value(0);
    window->parameterPrecision->value(7.9);
    window->tolerance->value(-1);
    window->pickTolerance->value(-3);
    window->gizmoSize->value(std::numeric_limits<double>::infinity());
    window->captureWidth->value(1e20);
    window->layoutButtons[0]->value(0);
    window->layoutButtons[2]->value(1);
    window->uniformScale->value(0);
    Preferences::instance()->apply();

    const Preferences& p = *Preferences::instance();
    EXPECT_EQ(p.maxCommands, 1);
    EXPECT_EQ(p.parameterPrecision, 7);
    EXPECT_EQ(window->parameterPrecision->value(), 7.0);
    EXPECT_EQ(p.tolerance, 0.0001);
    EXPECT_EQ(p.pickTolerance, 6);
    EXPECT_EQ(p.gizmoSize, 75.0);
    EXPECT_EQ(p.screenCaptureWidth, 2147483647);
    EXPECT_EQ(p.viewportLayout, 3);
    EXPECT_FALSE(p.uniformScale);
    EXPECT_EQ(hooks.layoutUpdates, 1);
}

TEST_F(PreferencesWindowTest, ApplyWithMaxCommandsZeroTrimsEveryModel)
{
    std::vector<std::string> log;
    CommandHistory first, second;
    hooks.histories = {&first, &second};
    first.add(std::make_unique<LogCommand>("a", log));
    first.add(std::make_unique<LogCommand>("b", log));
    second.add(std::make_unique<LogCommand>("c", log));
    window->maxCommands->value(0);
    Preferences::instance()->apply();
    EXPECT_EQ(first.getUndoList().size(), 1u);
    EXPECT_EQ(first.getUndoList().back()->getName(), "b");
    EXPECT_EQ(second.getUndoList().size(), 1u);
    EXPECT_EQ(window->maxCommands->value(), 1.0);
}

TEST_F(PreferencesWindowTest, AutoSensitivityGreysOutItsSlider)
{
    Preferences::instance()->setAutoZoomSensitivity(false);
    EXPECT_TRUE(window->zoomSlider->active());
    window->autoZoom->value(1);
    window->autoZoom->do_callback();
    EXPECT_FALSE(window->zoomSlider->active());
    Preferences::instance()->setAutoPanSensitivity(false);
    EXPECT_TRUE(window->panSlider->active());
}

TEST_F(PreferencesWindowTest, DefaultsResetFieldsAndWidgetsButNotTheLayout)
{
    Preferences::instance()->maxCommands = 9;
    Preferences::instance()->autoPanSensitivity = false;
    Preferences::instance()->viewportLayout = 4;
    Preferences::instance()->showValues();
    EXPECT_TRUE(window->panSlider->active());
    window->defaultsButton->do_callback();
    EXPECT_EQ(Preferences::instance()->maxCommands, 50);
    EXPECT_EQ(Preferences::instance()->viewportLayout, 1);
    EXPECT_EQ(window->maxCommands->value(), 50.0);
    EXPECT_FALSE(window->panSlider->active());
    EXPECT_TRUE(window->layoutButtons[0]->value());
    EXPECT_EQ(hooks.layoutUpdates, 0); // the panes follow on Apply or Save
}
