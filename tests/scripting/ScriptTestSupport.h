// -*- c++ -*-
// Runs Lua text as a script file through a `ScriptRunner`, as the callers of a run
// do, and returns what the run wrote to its log (ZELKON_LOG).
#ifndef ZELK_TESTS_SCRIPTING_SCRIPTTESTSUPPORT
#define ZELK_TESTS_SCRIPTING_SCRIPTTESTSUPPORT 1

#include <app/Gui.h>
#include <app/Model.h>

#include <scripting/ScriptRunner.h>

#include <framework/base/Preferences.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace scripttest {

class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY"); // nothing here may open one
        unsetenv("ZELKON_NO_LINE_FEED");
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        setenv("ZELKON_LOG", dir.file("log").c_str(), 1);
        Preferences::instance()->resetValues();
        gui = Gui::instance();
    }
    void TearDown() override
    {
        for (Model* model : std::vector<Model*>(gui->getModels())) delete model;
        Gui::destroy();
        Preferences::destroy();
        unsetenv("ZELKON_LOG");
        unsetenv("XDG_CONFIG_HOME");
    }

    /// Runs `text` as the file `name` in a run of its own; the log it wrote.
    std::string run(const std::string& text, bool batch = false, const std::vector<MacroParameter>& parameters = {},
                    const std::string& name = "script.lua")
    {
        std::ofstream(dir.file(name)) << text;
        std::remove(dir.file("log").c_str());
        ScriptRunner* previous = ScriptRunner::getScriptRunner();
        {
            ScriptRunner runner(batch);
            ScriptRunner::setScriptRunner(&runner);
            succeeded = runner.runScriptFile(dir.file(name), error, parameters, {}, std::string());
            ScriptRunner::setScriptRunner(previous);
        }
        const std::vector<unsigned char> bytes = zelktest::readBytes(dir.file("log"));
        return std::string(bytes.begin(), bytes.end());
    }

    zelktest::TempDir dir;
    Gui* gui = nullptr;
    bool succeeded = false;
    std::string error;
};

} // namespace scripttest

#endif
