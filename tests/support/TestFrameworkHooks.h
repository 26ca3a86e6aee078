// -*- c++ -*-
// The framework's test answers, on their own: the fuzzers' and benches' harnesses
// use them without the test runner (see TestHooks.h for the other layers).
#ifndef ZELK_TESTS_TESTFRAMEWORKHOOKS
#define ZELK_TESTS_TESTFRAMEWORKHOOKS 1

#include <framework/FrameworkHooks.h>

#include <string>
#include <vector>

namespace zelktest {

/// Nothing records, no macro is open, there is no document, history or main window,
/// and every dialog is cancelled.
class TestFrameworkHooks : public zelk::FrameworkHooks
{
public:
    void beginScriptMode(bool) override {}
    void endScriptMode() override {}
    bool isRecording() const override { return false; }
    bool isRecordingImplicitSelections() const override { return false; }
    int scriptLineCount() const override { return -1; }
    void appendScriptComment(const std::string&) override {}
    void appendScriptLine(const std::string&) override {}
    void truncateScript(int) override {}
    MacroCommand* currentMacroCommand() const override { return nullptr; }
    void pushMacroCommand(MacroCommand*) override {}
    void popMacroCommand() override {}
    void updateUndoRedo() override {}
    std::vector<CommandHistory*> openHistories() const override { return {}; }
    ModelBase* currentDocument() const override { return nullptr; }
    bool getMainWindowState(int&, int&, int&, int&, bool&) const override { return false; }
    void setMainWindowPlacement(int, int, int, int) override {}
    std::vector<std::string> getRecentFiles() const override { return {}; }
    void addRecentFile(const std::string&) override {}
    void restoreFocus() override {}
    void setFocusWindow(Fl_Window*) override {}
    void addUndoWindow(Fl_Window*) override {}
    void removeUndoWindow(Fl_Window*) override {}
    void applyModeToModels() override {}
    void updateViewportLayout() override {}
    std::string chooseFile(const std::string&, const std::string&, bool, const std::string&,
                           std::string& pattern) override
    {
        pattern.clear();
        return std::string();
    }
    std::vector<std::string> chooseFiles(const std::string&, const std::string&, const std::string&,
                                         std::string& pattern) override
    {
        pattern.clear();
        return {};
    }
    std::string chooseFolder(const std::string&, const std::string&) override { return std::string(); }
};
/// Installs test framework hooks (also the base hooks) again.
inline void installTestFrameworkHooks()
{
    static TestFrameworkHooks hooks;
    zelk::installFrameworkHooks(&hooks);
}

} // namespace zelktest

#endif
