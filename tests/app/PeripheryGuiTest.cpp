// The start-up picture, the About window and Help on a display.
#include "MainWindowFixture.h"

#include <app/AboutDialog.h>
#include <app/HelpViewer.h>
#include <app/SplashScreen.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <sys/stat.h>

#include <fstream>

namespace {

class PeripheryTest : public MainWindowFixture
{
protected:
    /// A screenshot once the window is on screen and drawn.
    void shoot(Fl_Window* window, const char* name)
    {
        window->wait_for_expose();
        runFor(0.3, [] { return false; });
        zelktest::screenshot(window, name);
    }
    void TearDown() override
    {
        SplashScreen::destroy();
        MainWindowFixture::TearDown();
    }
    /// Runs a menu item as a choice in the menu bar does.
    void choose(const char* label)
    {
        Fl_Menu_Item* item = gui->getMainWindow()->findMenuItem(label);
        ASSERT_NE(item, nullptr) << label;
        ASSERT_TRUE(item->active()) << label;
        item->do_callback(gui->getMainWindow()->menuBar);
    }
};

class RecordingLauncher : public HelpViewer::Launcher
{
public:
    bool isInstalled(const std::string& program) const override { return program == "xdg-open"; }
    pid_t start(const std::vector<std::string>& arguments, std::string&) override
    {
        started.push_back(arguments);
        return 4242;
    }
    bool isRunning(pid_t, std::string&) override { return true; }
    void stop(pid_t process) override { stopped.push_back(process); }
    std::vector<std::vector<std::string>> started;
    std::vector<pid_t> stopped;
};

} // namespace

TEST_F(PeripheryTest, SplashShowsTheVersionUntilItsTimeIsUpAndAClickHidesIt)
{
    SplashScreen* splash = SplashScreen::instance();
    splash->minSeconds = 3;
    splash->show();
    ASSERT_NE(splash->window, nullptr);
    EXPECT_TRUE(splash->window->shown());
    EXPECT_EQ(splash->window->w(), 320);
    EXPECT_EQ(splash->window->h(), 200);
    EXPECT_EQ(splash->window->x(), Fl::w() / 2 - 160);
    EXPECT_FALSE(splash->window->border());
    ASSERT_EQ(splash->window->children(), 2);
    EXPECT_STREQ(splash->window->child(1)->label(), "v2.9");
    shoot(splash->window, "splash");

    zelktest::click(splash->window, 10, 10);
    ASSERT_NE(splash->window, nullptr);
    EXPECT_FALSE(splash->window->shown());
    // A dialog of the start-up brings it back while its time lasts.
    splash->raise();
    EXPECT_TRUE(splash->window->shown());
    runFor(1, [] { return false; });
    EXPECT_NE(splash->window, nullptr);
    runFor(5, [&] { return splash->window == nullptr; });
    EXPECT_EQ(splash->window, nullptr);
    EXPECT_EQ(splash->image, nullptr);
    splash->raise(); // nothing to show any more

    // With no minimum the first tick, half a second on, closes it.
    splash->minSeconds = 0;
    splash->show();
    runFor(3, [&] { return splash->window == nullptr; });
    EXPECT_EQ(splash->window, nullptr);
    SplashScreen::destroy();
    EXPECT_EQ(SplashScreen::existing(), nullptr);
}

TEST_F(PeripheryTest, AboutIsBuiltOnceAndOkHidesIt)
{
    choose("&About Zelkon...");
    AboutDialog* about = gui->getAboutDialog();
    ASSERT_NE(about, nullptr);
    Fl_Double_Window* window = about->window;
    ASSERT_TRUE(window->shown());
    EXPECT_STREQ(window->label(), "About Zelkon");
    EXPECT_EQ(window->w(), 540);
    EXPECT_EQ(window->h(), 508);
    EXPECT_TRUE(window->modal());
    Fl_Double_Window* main = gui->getMainWindow()->window;
    EXPECT_EQ(window->x(), main->x() + main->w() / 2 - 540 / 2);
    EXPECT_STREQ(about->upperLines[0]->label(), "Zelkon v2.9");
    EXPECT_NE(about->logo->image(), nullptr);
    EXPECT_NE(about->icon->image(), nullptr);
    EXPECT_STREQ(about->okButton->label(), "OK");
    EXPECT_EQ(EventHandler::instance()->getFocusWidget(), window);
    shoot(window, "about");

    about->okButton->do_callback();
    EXPECT_FALSE(window->shown());
    // Without a document the main window takes the focus back.
    EXPECT_EQ(EventHandler::instance()->getFocusWidget(), main);

    // Opened again: the same window, not a second one.
    choose("&About Zelkon...");
    EXPECT_EQ(gui->getAboutDialog(), about);
    EXPECT_EQ(about->window, window);
    EXPECT_TRUE(window->shown());
    window->do_callback(); // the close box
    EXPECT_FALSE(window->shown());
}

TEST_F(PeripheryTest, HelpMenuStartsTheViewer)
{
    const std::string folder = dir.file("program");
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/help").c_str(), 0755);
    std::ofstream(folder + "/help/index.html") << "<html></html>\n";
    RecordingLauncher launcher;
    gui->getHelpViewer().setLauncher(&launcher);
    gui->getHelpViewer().setProgramFolder(folder);
    choose("&Help...");
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"xdg-open", folder + "/help/index.html"}));
    // The program ends: its viewer is asked to end.
    EventHandler::destroy();
    Gui::destroy();
    gui = nullptr;
    Preferences::destroy();
    EXPECT_EQ(launcher.stopped, std::vector<pid_t>{4242});
}
