// -*- c++ -*-
// The running program's main window with a document of the test's own, for the tests
// of tool windows, buttons and menu items: scripts run as the Script Editor runs them.
#ifndef ZELK_TESTS_TOOLS_TOOLWINDOWFIXTURE
#define ZELK_TESTS_TOOLS_TOOLWINDOWFIXTURE 1

#include "../app/MainWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <scripting/ScriptRunner.h>

#include <app/Model.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>

#include <FL/Fl.H>

#include <fstream>
#include <string>
#include <vector>

class ToolWindowFixture : public MainWindowFixture
{
protected:
    void TearDown() override
    {
        if (gui) gui->setTool(nullptr);
        for (Model* model : std::vector<Model*>(gui ? gui->getModels() : std::vector<Model*>())) delete model;
        MainWindowFixture::TearDown();
    }
    /// Runs `text` as a script of its own, then lets the window catch up.
    void script(const std::string& text)
    {
        std::ofstream(dir.file("step.lua")) << text;
        ScriptRunner runner(false);
        ScriptRunner::setScriptRunner(&runner);
        std::string error;
        EXPECT_TRUE(runner.runScriptFile(dir.file("step.lua"), error, {}, {}, std::string())) << error;
        ScriptRunner::setScriptRunner(nullptr);
        Fl::check();
    }
    /// Lets the window take its pending events and draw.
    void settle()
    {
        for (int i = 0; i < 5; ++i) Fl::wait(0.05);
        Fl::flush();
    }
    /// The current document as saved, without the header's save stamp.
    std::vector<unsigned char> saved()
    {
        const std::string path = dir.file("saved.flt");
        EXPECT_TRUE(displaytest::writeCopy(*gui->getCurrentModel()->getFltFile(), path));
        return zelktest::readSavedFlt(path);
    }
    /// The named child of the current document's header, or null.
    fltapi::PrimNodeRecord* node(const std::string& name) const
    {
        fltapi::PrimNodeRecord* header = gui->getCurrentModel()->getFltFile()->getHeader();
        for (int i = 0; i < static_cast<int>(header->getNumPrimaryChildren()); ++i)
            if (header->getPrimaryChild(i)->getName() == name) return header->getPrimaryChild(i);
        return nullptr;
    }
};

#endif
