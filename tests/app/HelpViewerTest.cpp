// Help > Help...: the viewer is started with an argument vector, asked again through
// a new process, and only the process this program started is ended.
#include <gtest/gtest.h>

#include <app/Gui.h>
#include <app/HelpViewer.h>

#include <FL/Fl.H>

#include <framework/base/Preferences.h>

#include <support/TestSupport.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

class RecordingLauncher : public HelpViewer::Launcher
{
public:
    bool isInstalled(const std::string& program) const override { return installed.count(program) != 0; }
    pid_t start(const std::vector<std::string>& arguments, std::string& error) override
    {
        started.push_back(arguments);
        if (fail)
        {
            error = "No such file or directory";
            return -1;
        }
        running.insert(nextProcess);
        return nextProcess++;
    }
    bool isRunning(pid_t process, std::string& failure) override
    {
        ++checks;
        failure = failures.count(process) ? failures[process] : std::string();
        return running.count(process) != 0;
    }
    void stop(pid_t process) override { stopped.push_back(process); }

    std::set<std::string> installed = {"xdg-open", "firefox"};
    std::vector<std::vector<std::string>> started;
    std::vector<pid_t> stopped;
    std::set<pid_t> running;
    /// How the processes that ended failed.
    std::map<pid_t, std::string> failures;
    int checks = 0;
    pid_t nextProcess = 100;
    bool fail = false;
};

class HelpViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY");
        setenv("ZELKON_LOG", dir.file("zelkon.log").c_str(), 1);
        Preferences::instance()->resetValues();
        // A program folder with spaces: each path is one argument, never split.
        folder = dir.file("my program");
        ::mkdir(folder.c_str(), 0755);
        ::mkdir((folder + "/help").c_str(), 0755);
        std::ofstream(folder + "/help/index.html") << "<html></html>\n";
        gui = Gui::instance();
        gui->getHelpViewer().setLauncher(&launcher);
        gui->getHelpViewer().setProgramFolder(folder);
    }
    void TearDown() override
    {
        Gui::destroy();
        Preferences::destroy();
        unsetenv("ZELKON_LOG");
    }
    std::string logText() const
    {
        std::ifstream in(dir.file("zelkon.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    zelktest::TempDir dir;
    std::string folder;
    RecordingLauncher launcher;
    Gui* gui = nullptr;
};

} // namespace

TEST_F(HelpViewerTest, StartsTheViewerOnceAndAsksAgainThroughANewProcess)
{
    const std::vector<std::string> command = {"xdg-open", folder + "/help/index.html"};
    gui->showHelp();
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], command);
    EXPECT_EQ(gui->getHelpViewer().getHelpProcess(), 100);

    // A second request starts another process with the same command; the first is kept.
    gui->showHelp();
    ASSERT_EQ(launcher.started.size(), 2u);
    EXPECT_EQ(launcher.started[1], command);
    EXPECT_EQ(gui->getHelpViewer().getHelpProcess(), 100);

    // Shutting down ends only the first viewer, and only while it runs.
    gui->stopHelp();
    EXPECT_EQ(launcher.stopped, std::vector<pid_t>{100});
    EXPECT_EQ(gui->getHelpViewer().getHelpProcess(), -1);
    EXPECT_EQ(logText(), "");
}

TEST_F(HelpViewerTest, AViewerThatEndedIsNeitherKeptNorEnded)
{
    gui->showHelp();
    launcher.running.clear(); // xdg-open handed the file on and ended
    gui->showHelp();
    EXPECT_EQ(gui->getHelpViewer().getHelpProcess(), 101);
    launcher.running.clear();
    Gui::destroy(); // shutdown ends nothing that is not running
    gui = nullptr;
    EXPECT_TRUE(launcher.stopped.empty());
}

TEST_F(HelpViewerTest, FallsBackToABrowserAndReportsWhatIsMissing)
{
    launcher.installed = {"firefox"};
    gui->showHelp();
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0][0], "firefox");

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"no viewer", [&] { launcher.installed.clear(); },
         "WARNING: Failed starting help: no program to show it was found. Please install xdg-open (xdg-utils) or a "
         "web browser.\n"},
        {"start fails", [&] { launcher.fail = true; },
         "WARNING: Failed starting help with xdg-open: No such file or directory.\n"},
        {"no help files", [&] { std::remove((folder + "/help/index.html").c_str()); },
         nullptr},
        {"no program folder", [&] { gui->getHelpViewer().setProgramFolder(""); },
         "WARNING: Failed starting help, didn't find installation directory.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Gui::destroy();
        std::remove(dir.file("zelkon.log").c_str());
        std::ofstream(folder + "/help/index.html") << "<html></html>\n";
        launcher = RecordingLauncher();
        gui = Gui::instance();
        gui->getHelpViewer().setLauncher(&launcher);
        gui->getHelpViewer().setProgramFolder(folder);
        c.arrange();
        gui->showHelp();
        const std::string expected = c.message ? c.message
                                               : "WARNING: Failed starting help, didn't find the help files (" +
                                                     folder + "/help/index.html).\n";
        EXPECT_EQ(logText(), expected);
        EXPECT_EQ(gui->getHelpViewer().getHelpProcess(), -1);
        // A failed first start leaves the next request a first one again.
        EXPECT_TRUE(launcher.stopped.empty());
    }
}

TEST(HelpViewerLauncher, StartsTheProgramWithItsArgumentsAndNoShell)
{
    // A stand-in for xdg-open on PATH that writes down its arguments, one a line.
    zelktest::TempDir dir;
    const std::string bin = dir.file("bin");
    ::mkdir(bin.c_str(), 0755);
    const std::string out = dir.file("arguments.txt");
    {
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << out << "'; done\n";
    }
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", bin.c_str(), 1);

    HelpViewer::Launcher launcher;
    EXPECT_TRUE(launcher.isInstalled("xdg-open"));
    EXPECT_FALSE(launcher.isInstalled("firefox"));
    std::string error;
    // Shell syntax in a name stays part of the name.
    const std::string name = dir.file("a b; touch pwned $(id).html");
    const pid_t process = launcher.start({"xdg-open", name}, error);
    ASSERT_GT(process, 0) << error;
    for (int i = 0; i < 500 && launcher.isRunning(process, error); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(launcher.isRunning(process, error));
    EXPECT_EQ(error, "");
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), name + "\n");
    EXPECT_NE(::access("pwned", F_OK), 0);

    EXPECT_EQ(launcher.start({"no-such-viewer-here"}, error), -1);
    EXPECT_FALSE(error.empty());
    setenv("PATH", savedPath.c_str(), 1);
}

namespace {

/// Runs the toolkit's time-outs (no display needed) until `done` or for `seconds`.
bool waitFor(double seconds, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done() && std::chrono::steady_clock::now() < end) Fl::wait(0.05);
    return done();
}

} // namespace

TEST_F(HelpViewerTest, TheProgramFolderComesWithItsSeparator)
{
    gui->getHelpViewer().setProgramFolder(folder + "/");
    gui->showHelp();
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"xdg-open", folder + "/help/index.html"}));
    gui->stopHelp();
    std::remove((folder + "/help/index.html").c_str());
    gui->showHelp();
    EXPECT_EQ(logText(), "WARNING: Failed starting help, didn't find the help files (" + folder + "/help/index.html).\n");
}

TEST_F(HelpViewerTest, AViewerThatEndsIsReapedAtOnceAndReportedWhenItFailed)
{
    const std::string failed = "WARNING: Failed starting help: xdg-open could not show " + folder +
                               "/help/index.html (exit status 3).\nPlease check that a web browser is installed.\n";
    // Ended well: gone without another request, and nothing to say.
    gui->showHelp();
    launcher.running.clear();
    EXPECT_TRUE(waitFor(3, [&] { return gui->getHelpViewer().getHelpProcess() == -1; }));
    EXPECT_EQ(logText(), "");

    // Failed (xdg-open with no browser to hand the file to): said so.
    gui->showHelp();
    ASSERT_EQ(gui->getHelpViewer().getHelpProcess(), 101);
    launcher.running.clear();
    launcher.failures[101] = "exit status 3";
    EXPECT_TRUE(waitFor(3, [&] { return !logText().empty(); }));
    EXPECT_EQ(logText(), failed);
    EXPECT_EQ(gui->getHelpViewer().getHelpProcess(), -1);

    // A later request's process, while the first viewer runs, is watched as well.
    std::remove(dir.file("zelkon.log").c_str());
    gui->showHelp();
    gui->showHelp();
    ASSERT_EQ(launcher.started.size(), 4u);
    launcher.running.erase(103);
    launcher.failures[103] = "exit status 3";
    EXPECT_TRUE(waitFor(3, [&] { return !logText().empty(); }));
    EXPECT_EQ(logText(), failed);
    EXPECT_EQ(gui->getHelpViewer().getHelpProcess(), 102);

    // Once nothing runs, nothing is watched.
    launcher.running.clear();
    waitFor(1.5, [] { return false; });
    const int checks = launcher.checks;
    waitFor(1.5, [] { return false; });
    EXPECT_EQ(launcher.checks, checks);
    EXPECT_EQ(gui->getHelpViewer().getHelpProcess(), -1);
}

TEST_F(HelpViewerTest, ALauncherWithNoBrowserLeavesNoDefunctChild)
{
    // As sensible-browser behaves on a system without a web browser.
    const std::string bin = dir.file("bin");
    ::mkdir(bin.c_str(), 0755);
    std::ofstream(bin + "/sensible-browser") << "#!/bin/sh\necho \"Couldn't find a suitable web browser!\" >&2\nexit 1\n";
    ::chmod((bin + "/sensible-browser").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (bin + ":/bin:/usr/bin").c_str(), 1);
    if (HelpViewer::Launcher().isInstalled("xdg-open"))
    {
        setenv("PATH", savedPath.c_str(), 1);
        GTEST_SKIP() << "xdg-open is installed here: it would be tried first";
    }
    gui->getHelpViewer().setLauncher(nullptr);
    gui->showHelp();
    const pid_t process = gui->getHelpViewer().getHelpProcess();
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_GT(process, 0);

    EXPECT_TRUE(waitFor(5, [&] { return !logText().empty(); }));
    EXPECT_EQ(logText(), "WARNING: Failed starting help: sensible-browser could not show " + folder +
                             "/help/index.html (exit status 1).\nPlease check that a web browser is installed.\n");
    // Reaped: no process table entry is left behind.
    EXPECT_NE(::access(("/proc/" + std::to_string(process)).c_str(), F_OK), 0);
    EXPECT_EQ(gui->getHelpViewer().getHelpProcess(), -1);
}

TEST_F(HelpViewerTest, TheOwnViewerIsStartedWithTheSettingsFolderAndToldToShutDownAtTheEnd)
{
    // The program's own viewer beside it is preferred to the system's.
    const std::string viewer = folder + "/zelkon-help";
    std::ofstream(viewer) << "#!/bin/sh\n";
    ::chmod(viewer.c_str(), 0755);
    const std::string user = dir.file("config/Zelkon");
    gui->getHelpViewer().setUserFolder(user);
    const std::vector<std::string> display = {viewer, "-command", "displayHelp", "-data", user,
                                              folder + "/help/index.html"};
    const std::vector<std::string> shutdown = {viewer, "-command", "shutdown", "-data", user};

    gui->showHelp();
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], display);
    // The first process handed the page to a viewer already running and ended.
    launcher.running.clear();
    gui->showHelp();
    ASSERT_EQ(launcher.started.size(), 2u);
    EXPECT_EQ(launcher.started[1], display);
    launcher.running.clear();
    // The viewer is told to shut down although no process of this run still runs.
    gui->stopHelp();
    ASSERT_EQ(launcher.started.size(), 3u);
    EXPECT_EQ(launcher.started[2], shutdown);
    EXPECT_EQ(gui->getHelpViewer().getHelpProcess(), -1);

    // So is one an earlier run left, when this run never asked for help.
    Gui::destroy();
    launcher = RecordingLauncher();
    gui = Gui::instance();
    gui->getHelpViewer().setLauncher(&launcher);
    gui->getHelpViewer().setProgramFolder(folder);
    gui->getHelpViewer().setUserFolder(user);
    Gui::destroy();
    gui = nullptr;
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], shutdown);
    EXPECT_EQ(logText(), "");
}

TEST_F(HelpViewerTest, TheOwnViewerNeedsTheSettingsFolder)
{
    const std::string viewer = folder + "/zelkon-help";
    std::ofstream(viewer) << "#!/bin/sh\n";
    ::chmod(viewer.c_str(), 0755);
    gui->getHelpViewer().setUserFolder("");
    gui->showHelp();
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_EQ(logText(), "WARNING: Failed starting help, didn't find user's directory.\n");
    // Nothing to tell at the end either.
    gui->stopHelp();
    EXPECT_TRUE(launcher.started.empty());
}
