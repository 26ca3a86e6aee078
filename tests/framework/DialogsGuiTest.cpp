// Dialogs and the Command List on a real (virtual) display.
// GoogleTest first: the X11 headers behind FLTK define macros that clash with it.
#include <gtest/gtest.h>

#include <support/GuiTestSupport.h>

#include "FakeHooks.h"
#include "TestCommands.h"

#include <framework/CommandHistory.h>
#include <framework/CommandListWindow.h>
#include <framework/Dialogs.h>

#include <framework/base/Preferences.h>

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

// Fonts that Xft loads through fontconfig stay cached for the life of the display connection.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

using zelktest::screenshot;
using zelktest::whenShown;

namespace {

/// A question as long as File > Close asks it of a file in an ordinary folder.
const char* const kLongQuestion =
    "Save file /home/modeller/projects/airfield/terrain/north-east/hangar_row_3_with_taxiway_lights.flt?";

/// A press of the left button at the middle of `widget`, where it is drawn.
void clickOn(Fl_Widget* widget)
{
    zelktest::click(widget->window(), widget->x() + widget->w() / 2, widget->y() + widget->h() / 2);
}

/// Runs `act` on `window` once it is up, as the user would: the window has the
/// keyboard focus first. A window that `act` did not close is closed a moment later
/// with its close button, so that a lost click fails a test and does not hang it.
/// Answers whether `act` closed the window.
void actOnceShown(Fl_Window* window, std::function<void()> act, bool& closedByAct)
{
    closedByAct = false;
    whenShown([window, act, &closedByAct] {
        Fl::handle(FL_FOCUS, window);
        act();
        closedByAct = !window->shown();
        if (!closedByAct) Fl::add_timeout(0.3, [](void* w) { static_cast<Fl_Window*>(w)->do_callback(); }, window);
    });
}

} // namespace

TEST(DialogsGui, CommandListShowsRedoAboveUndo)
{
    REQUIRE_DISPLAY();
    FakeHooks hooks;
    Preferences::instance()->resetValues();
    std::vector<std::string> log;
    CommandHistory history;
    for (const char* n : {"Create Polygon", "Move", "Set Current Texture", "@Rotate"}) history.add(std::make_unique<LogCommand>(n, log));
    history.undo();
    history.undo();

    CommandListWindow list;
    list.show();
    list.fill(&history);
    ASSERT_EQ(list.browser->size(), 4);
    EXPECT_STREQ(list.browser->text(1), "@i( @Rotate )");
    EXPECT_STREQ(list.browser->text(2), "@i( Set Current Texture )");
    EXPECT_STREQ(list.browser->text(3), "@b@.Move");
    EXPECT_STREQ(list.browser->text(4), "@b@.Create Polygon");
    for (int i = 0; i < 20; ++i) Fl::wait(0.02);
    screenshot(list.window, "command-list");
    list.fill(nullptr);
    EXPECT_EQ(list.browser->size(), 0);
}

TEST(DialogsGui, MessageOffersDontShowAgainOnlyWithAnId)
{
    REQUIRE_DISPLAY();
    {
        MessageDialog dialog;
        bool boxShown = true;
        whenShown([&] {
            boxShown = dialog.dontShowAgain->visible();
            dialog.okButton->do_callback();
        });
        EXPECT_FALSE(dialog.run("Nothing to suppress.", 0, nullptr));
        EXPECT_FALSE(boxShown);
    }
    {
        MessageDialog dialog;
        bool boxShown = false;
        const std::string text = "A long warning that does not fit the message window's first width at all, "
                                 "so the window grows.\nAnd a second line.";
        whenShown([&] {
            boxShown = dialog.dontShowAgain->visible();
            screenshot(dialog.window, "message");
            dialog.dontShowAgain->value(1);
            dialog.okButton->do_callback();
        });
        EXPECT_TRUE(dialog.run(text, 7, nullptr));
        EXPECT_TRUE(boxShown);
        int tw, th;
        zelk::measureDialogText(text, tw, th);
        EXPECT_EQ(dialog.window->w(), 263 + tw + 4 - 230);
        EXPECT_EQ(dialog.window->h(), 68 - 15 + th + 11);
    }
}

TEST(DialogsGui, QuestionAnswersAndClosingMeansCancel)
{
    REQUIRE_DISPLAY();
    {
        QuestionDialog dialog;
        whenShown([&] { dialog.noButton->do_callback(); });
        EXPECT_EQ(dialog.run("Save changes?", nullptr), 1);
    }
    {
        QuestionDialog dialog;
        whenShown([&] {
            screenshot(dialog.window, "question");
            dialog.window->do_callback(); // the window's close button
        });
        EXPECT_EQ(dialog.run("Save changes?", nullptr), 2);
    }
}

TEST(DialogsGui, InputReturnsTheTextOrNothingWhenClosed)
{
    REQUIRE_DISPLAY();
    {
        InputDialog dialog;
        whenShown([&] {
            EXPECT_STREQ(dialog.input->value(), "old");
            dialog.input->value("new name");
            dialog.okButton->do_callback();
        });
        EXPECT_EQ(dialog.run("Name:", "old", nullptr), "new name");
    }
    {
        InputDialog dialog;
        whenShown([&] {
            dialog.input->value("typed");
            dialog.window->do_callback();
        });
        EXPECT_EQ(dialog.run("Name:", "", nullptr), "");
    }
}

TEST(DialogsGui, EveryButtonOfAWideQuestionAnswersWhereItIsDrawn)
{
    REQUIRE_DISPLAY();
    struct Case
    {
        const char* what;
        std::function<void(QuestionDialog&)> act;
        int answer;
    };
    const Case cases[] = {
        {"Yes clicked", [](QuestionDialog& d) { clickOn(d.yesButton); }, 0},
        {"No clicked", [](QuestionDialog& d) { clickOn(d.noButton); }, 1},
        {"Cancel clicked", [](QuestionDialog& d) { clickOn(d.cancelButton); }, 2},
        {"Return", [](QuestionDialog& d) { zelktest::pressKey(d.window, FL_Enter, "\r"); }, 0},
        {"keypad Enter", [](QuestionDialog& d) { zelktest::pressKey(d.window, FL_KP_Enter, "\r"); }, 0},
        {"the N of No", [](QuestionDialog& d) { zelktest::pressKey(d.window, 'n', "n"); }, 1},
        {"the Y of Yes", [](QuestionDialog& d) { zelktest::pressKey(d.window, 'y', "y"); }, 0},
        {"Escape", [](QuestionDialog& d) { zelktest::pressKey(d.window, FL_Escape, "\033"); }, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QuestionDialog dialog;
        bool closed = false;
        int rightEdge = 0;
        actOnceShown(
            dialog.window,
            [&] {
                rightEdge = dialog.cancelButton->x() + dialog.cancelButton->w();
                if (c.answer == 1) screenshot(dialog.window, "question-wide");
                c.act(dialog);
            },
            closed);
        EXPECT_EQ(dialog.run(kLongQuestion, nullptr), c.answer);
        EXPECT_TRUE(closed);
        // The buttons are centred in a window far wider than the first layout's 263 pixels.
        EXPECT_GT(dialog.window->w(), 400);
        EXPECT_GT(rightEdge, 263);
    }
}

TEST(DialogsGui, EveryButtonOfAWideInputAndMessageAnswersWhereItIsDrawn)
{
    REQUIRE_DISPLAY();
    const std::string prompt = "New name for the group /db/terrain/north-east/hangar_row_3 with its taxiway lights:";
    struct Case
    {
        const char* what;
        std::function<void(InputDialog&)> act;
        std::string result;
    };
    const Case cases[] = {
        {"OK clicked", [](InputDialog& d) { clickOn(d.okButton); }, "hangars"},
        {"Cancel clicked", [](InputDialog& d) { clickOn(d.cancelButton); }, ""},
        {"Return", [](InputDialog& d) { zelktest::pressKey(d.window, FL_Enter, "\r"); }, "hangars"},
        {"Escape", [](InputDialog& d) { zelktest::pressKey(d.window, FL_Escape, "\033"); }, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        InputDialog dialog;
        bool closed = false;
        actOnceShown(
            dialog.window,
            [&] {
                if (c.result.empty()) screenshot(dialog.window, "input-wide");
                c.act(dialog);
            },
            closed);
        EXPECT_EQ(dialog.run(prompt, "hangars", nullptr), c.result);
        EXPECT_TRUE(closed);
        EXPECT_GT(dialog.cancelButton->x(), 263);
    }
    for (bool byKey : {false, true})
    {
        SCOPED_TRACE(byKey ? "message, Return" : "message, OK clicked");
        MessageDialog dialog;
        bool closed = false;
        actOnceShown(
            dialog.window,
            [&] {
                if (byKey) zelktest::pressKey(dialog.window, FL_Enter, "\r");
                else clickOn(dialog.okButton);
            },
            closed);
        dialog.run(std::string(kLongQuestion) + "\nA second line.\nA third line.", 0, nullptr);
        EXPECT_TRUE(closed);
        EXPECT_GT(dialog.okButton->x(), 263);
        EXPECT_GT(dialog.okButton->y(), 68);
    }
}
