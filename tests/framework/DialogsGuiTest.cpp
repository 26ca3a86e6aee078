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
