// -*- c++ -*-
// The program's main window shown for one test, with a settings folder of its own.
#ifndef ZELK_TESTS_APP_MAINWINDOWFIXTURE
#define ZELK_TESTS_APP_MAINWINDOWFIXTURE 1

#include <support/GuiTestSupport.h>
#include <support/TestSupport.h>

#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>

#include <framework/base/Preferences.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Double_Window.H>

#include <chrono>
#include <cstdlib>
#include <functional>

/// A database of the default records with one group below its header, at `path`.
inline void writeGroupDatabase(const std::string& path)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    db->getHeader()->addChild(db->createRecord(fltapi::GroupRecord::OPCODE), true);
    ASSERT_TRUE(db->write(path, 1620));
}

class MainWindowFixture : public ::testing::Test
{
protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override
    {
        REQUIRE_DISPLAY();
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        Preferences::instance()->resetValues();
        gui = Gui::instance();
        gui->buildMainWindow();
        gui->getMainWindow()->window->show();
        Fl::check();
    }
    void TearDown() override
    {
        if (!gui) return;
        // As the program ends: the handler may still name a pane of a document.
        EventHandler::destroy();
        Gui::destroy();
        Preferences::destroy();
    }
    /// Runs the event loop until `done` or for `seconds`.
    void runFor(double seconds, const std::function<bool()>& done)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (Clock::now() < end && !done()) Fl::wait(0.05);
    }

    zelktest::TempDir dir;
    Gui* gui = nullptr;
};

#endif
