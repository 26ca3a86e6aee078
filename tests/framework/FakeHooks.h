// Application hooks for the framework tests: a recording Script Editor as a list
// of lines, an optional main window, and counters of what the framework asked for.
#ifndef ZELK_TESTS_FRAMEWORK_FAKEHOOKS
#define ZELK_TESTS_FRAMEWORK_FAKEHOOKS 1

#include <framework/FrameworkHooks.h>

#include <support/TestFrameworkHooks.h>

#include <sstream>
#include <string>
#include <vector>

class FakeHooks : public zelktest::TestFrameworkHooks
{
public:
    FakeHooks() { zelk::installFrameworkHooks(this); }
    ~FakeHooks() override { zelktest::installTestFrameworkHooks(); }

    bool beginBusy() override
    {
        ++busyBegun;
        return true;
    }
    void endBusy() override { ++busyEnded; }
    void beginScriptMode(bool) override
    {
        ++scriptModeBegun;
        scriptMode = true;
    }
    void endScriptMode() override
    {
        ++scriptModeEnded;
        scriptMode = false;
    }
    bool isScriptMode() const override { return scriptMode; }
    bool isRecording() const override { return recording; }
    int scriptLineCount() const override { return editor ? static_cast<int>(lines.size()) : -1; }
    void appendScriptComment(const std::string& text) override { append(text); }
    void appendScriptLine(const std::string& text) override { append(text); }
    void truncateScript(int count) override
    {
        truncatedTo.push_back(count);
        if (count < static_cast<int>(lines.size())) lines.resize(count);
    }
    MacroCommand* currentMacroCommand() const override { return macros.empty() ? nullptr : macros.back(); }
    void updateUndoRedo() override { ++undoRedoUpdates; }
    std::vector<CommandHistory*> openHistories() const override { return histories; }

    bool hasMainWindow() const override { return mainWindow; }
    bool getMainWindowState(int& x, int& y, int& w, int& h, bool& maximised) const override
    {
        if (!mainWindow) return false;
        x = placement[0];
        y = placement[1];
        w = placement[2];
        h = placement[3];
        maximised = isMaximised;
        return true;
    }
    void setMainWindowPlacement(int x, int y, int w, int h) override
    {
        placement[0] = x;
        placement[1] = y;
        placement[2] = w;
        placement[3] = h;
        ++placements;
    }
    std::vector<std::string> getRecentFiles() const override { return recent; }
    void addRecentFile(const std::string& path) override { recent.insert(recent.begin(), path); }
    void updateViewportLayout() override { ++layoutUpdates; }
    void warning(const std::string& text, bool, int) override { warnings.push_back(text); }

    std::string script() const
    {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }

    bool recording = false;
    bool editor = true;
    bool scriptMode = false;
    bool mainWindow = false;
    bool isMaximised = false;
    int placement[4] = {0, 0, 0, 0};
    int placements = 0;
    int busyBegun = 0, busyEnded = 0;
    int scriptModeBegun = 0, scriptModeEnded = 0;
    int undoRedoUpdates = 0;
    int layoutUpdates = 0;
    std::vector<std::string> lines;
    std::vector<int> truncatedTo;
    std::vector<MacroCommand*> macros;
    std::vector<CommandHistory*> histories;
    std::vector<std::string> recent;
    std::vector<std::string> warnings;

private:
    void append(const std::string& text)
    {
        if (!recording || !editor || text.empty()) return;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
};

#endif
