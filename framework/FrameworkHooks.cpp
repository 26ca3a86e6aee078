#include <framework/FrameworkHooks.h>
#include <framework/CommandHistory.h>

#include <atomic>

namespace zelk {

namespace {
FrameworkHooks s_defaultHooks;
std::atomic<FrameworkHooks*> s_hooks{&s_defaultHooks};
} // namespace

FrameworkHooks::~FrameworkHooks() = default;

bool FrameworkHooks::beginBusy() { return false; }
void FrameworkHooks::endBusy() {}
void FrameworkHooks::beginScriptMode(bool) {}
void FrameworkHooks::endScriptMode() {}
bool FrameworkHooks::isRecording() const { return false; }
bool FrameworkHooks::isRecordingImplicitSelections() const { return false; }
int FrameworkHooks::scriptLineCount() const { return -1; }
void FrameworkHooks::appendScriptComment(const std::string&) {}
void FrameworkHooks::appendScriptLine(const std::string&) {}
void FrameworkHooks::truncateScript(int) {}
MacroCommand* FrameworkHooks::currentMacroCommand() const { return nullptr; }

void FrameworkHooks::pushMacroCommand(MacroCommand*) {}

void FrameworkHooks::popMacroCommand() {}
void FrameworkHooks::updateUndoRedo() {}
std::vector<CommandHistory*> FrameworkHooks::openHistories() const { return {}; }
ModelBase* FrameworkHooks::currentDocument() const { return nullptr; }

void FrameworkHooks::maxCommandsChanged()
{
    for (CommandHistory* history : openHistories()) history->trim();
}

bool FrameworkHooks::getMainWindowState(int&, int&, int&, int&, bool&) const { return false; }
void FrameworkHooks::setMainWindowPlacement(int, int, int, int) {}
std::vector<std::string> FrameworkHooks::getRecentFiles() const { return {}; }
void FrameworkHooks::addRecentFile(const std::string&) {}
void FrameworkHooks::restoreFocus() {}
void FrameworkHooks::setFocusWindow(Fl_Window*) {}
void FrameworkHooks::addUndoWindow(Fl_Window*) {}
void FrameworkHooks::removeUndoWindow(Fl_Window*) {}
void FrameworkHooks::applyModeToModels() {}
void FrameworkHooks::updateViewportLayout() {}

FrameworkHooks& frameworkHooks() { return *s_hooks.load(); }

void installFrameworkHooks(FrameworkHooks* hooks)
{
    s_hooks.store(hooks ? hooks : &s_defaultHooks);
    installAppHooks(hooks);
}

} // namespace zelk
