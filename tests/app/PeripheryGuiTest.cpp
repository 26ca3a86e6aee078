// The start-up picture, the About window and Help on a display.
#include "MainWindowFixture.h"

#include <app/AboutDialog.h>
#include <app/HelpViewer.h>
#include <app/SplashScreen.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <FL/x.H>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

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

/// The top-level window of another program titled `title`, or 0.
Window findWindowTitled(Window under, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(fl_display, under, &name) && name)
    {
        const bool found = title == name;
        XFree(name);
        if (found) return under;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(fl_display, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = findWindowTitled(children[i], title);
    if (children) XFree(children);
    return found;
}

/// The window's pixels as a PPM in ZELKON_SCREENSHOT_DIR, when that is set; whether
/// any pixel of it differs from the first (something is drawn).
bool shootWindow(Window window, const char* name)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(fl_display, window, &attributes)) return false;
    XImage* image = XGetImage(fl_display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    const char* folder = std::getenv("ZELKON_SCREENSHOT_DIR");
    FILE* out = folder ? std::fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb") : nullptr;
    if (out) std::fprintf(out, "P6\n%d %d\n255\n", attributes.width, attributes.height);
    const unsigned long first = XGetPixel(image, 0, 0);
    bool drawn = false;
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const unsigned long pixel = XGetPixel(image, x, y);
            drawn = drawn || pixel != first;
            if (out)
            {
                const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                              static_cast<unsigned char>(pixel >> 8), static_cast<unsigned char>(pixel)};
                std::fwrite(rgb, 1, 3, out);
            }
        }
    if (out) std::fclose(out);
    XDestroyImage(image);
    return drawn;
}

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

TEST_F(PeripheryTest, HelpShowsTheManualBuiltBesideTheProgramAndTheViewerEndsWithTheProgram)
{
    // The program's folder as the build leaves it: zelkon, zelkon-help and help/.
    const std::string program = ZELKON_PROGRAM;
    gui->getHelpViewer().setProgramFolder(program.substr(0, program.rfind('/') + 1));
    choose("&Help...");
    Window manual = 0;
    runFor(15, [&] {
        manual = findWindowTitled(DefaultRootWindow(fl_display), "Zelkon manual");
        return manual != 0;
    });
    ASSERT_NE(manual, 0u) << "no window of the manual";
    runFor(1, [] { return false; });
    EXPECT_TRUE(shootWindow(manual, "help-manual"));

    // The viewer keeps its process in the settings folder; it ends when the program does.
    std::ifstream pidFile(dir.file("config") + "/Zelkon/help-viewer.pid");
    pid_t viewer = -1;
    pidFile >> viewer;
    ASSERT_GT(viewer, 0);
    EventHandler::destroy();
    Gui::destroy();
    gui = nullptr;
    Preferences::destroy();
    // The viewer is this process's child: it has ended once it can be reaped.
    pid_t reaped = 0;
    for (int i = 0; i < 100 && reaped != viewer; ++i)
    {
        reaped = ::waitpid(viewer, nullptr, WNOHANG);
        if (reaped != viewer) runFor(0.1, [] { return false; });
    }
    EXPECT_EQ(reaped, viewer);
    EXPECT_EQ(findWindowTitled(DefaultRootWindow(fl_display), "Zelkon manual"), 0u);
}
