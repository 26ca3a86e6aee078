// The application's answers that the script frame, the commands and the dialogs
// need: without them the first call stops the program and names the method, where
// a silent default would leave a feature doing nothing.
#include <framework/FrameworkHooks.h>

#include <scripting/HierarchyHooks.h>
#include <scripting/ScriptHooks.h>
#include <scripting/ScriptingHooks.h>

#include <gtest/gtest.h>

#include <string>

TEST(UnansweredHooksDeathTest, AMissingAnswerStopsAndNamesTheMethod)
{
    zelk::FrameworkHooks framework;
    ScriptHooks script;
    zelk::ScriptingHooks scripting;
    std::string pattern;
    EXPECT_DEATH(framework.isRecording(), "FrameworkHooks::isRecording");
    EXPECT_DEATH(framework.currentDocument(), "FrameworkHooks::currentDocument");
    EXPECT_DEATH(framework.chooseFile("Open", "LUA (*.lua)", false, "", pattern), "FrameworkHooks::chooseFile");
    EXPECT_DEATH(script.openModels(), "ScriptHooks::openModels");
    EXPECT_DEATH(script.keepResponsive(), "ScriptHooks::keepResponsive");
    EXPECT_DEATH(scripting.setRecording(true), "ScriptingHooks::setRecording");
    zelk::HierarchyHooks hierarchy;
    EXPECT_DEATH(hierarchy.deleteSelection(), "HierarchyHooks::deleteSelection");
    EXPECT_DEATH(hierarchy.shift(1), "HierarchyHooks::shift");
    // Without a window there is no cursor to set: the busy cursor needs no answer.
    EXPECT_FALSE(framework.beginBusy());
    framework.endBusy();
}
