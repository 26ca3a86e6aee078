// Application hooks for the scripting tests: questions answered from a list, file
// dialogs answered with prepared paths, warnings kept, macro runs and the current
// document as the controller would keep them.
#ifndef ZELK_TESTS_SCRIPTING_SCRIPTINGTESTHOOKS
#define ZELK_TESTS_SCRIPTING_SCRIPTINGTESTHOOKS 1

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/MacroCommand.h>
#include <framework/ModelBase.h>

#include <support/TestHooks.h>

#include <scripting/ScriptingHooks.h>

#include <deque>
#include <string>
#include <vector>

class ScriptingTestHooks : public zelktest::TestFrameworkHooks, public zelktest::TestScriptingHooks
{
public:
    ScriptingTestHooks()
    {
        zelk::installFrameworkHooks(this);
        zelk::installScriptingHooks(this);
    }
    ~ScriptingTestHooks() override
    {
        zelktest::installTestScriptingHooks();
        zelktest::installTestFrameworkHooks();
    }

    void warning(const std::string& text, bool, int) override { warnings.push_back(text); }
    void info(const std::string& text, bool, int) override { infos.push_back(text); }
    int question(const std::string& text) override
    {
        questions.push_back(text);
        if (answers.empty()) return 2;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::string chooseFile(const std::string& title, const std::string&, bool, const std::string&,
                           std::string&) override
    {
        dialogs.push_back(title);
        if (files.empty()) return std::string();
        const std::string file = files.front();
        files.pop_front();
        return file;
    }
    void setRecording(bool on) override { recording = on; }
    void closeScriptEditor() override { ++editorClosed; }

    bool isScriptMode() const override { return scriptMode; }
    void beginScriptMode(bool) override { scriptMode = true; }
    void endScriptMode() override { scriptMode = false; }
    bool isRecording() const override { return recording; }
    MacroCommand* currentMacroCommand() const override { return macros.empty() ? nullptr : macros.back(); }
    void pushMacroCommand(MacroCommand* macro) override { macros.push_back(macro); }
    void popMacroCommand() override
    {
        if (!macros.empty()) macros.pop_back();
    }
    ModelBase* currentDocument() const override { return document; }
    std::vector<CommandHistory*> openHistories() const override { return histories; }

    std::vector<std::string> warnings;
    std::vector<std::string> infos;
    std::vector<std::string> questions;
    std::vector<std::string> dialogs;
    std::deque<int> answers;
    std::deque<std::string> files;
    bool recording = false;
    bool scriptMode = false;
    int editorClosed = 0;
    std::vector<MacroCommand*> macros;
    ModelBase* document = nullptr;
    std::vector<CommandHistory*> histories;
};

#endif
