#include <framework/FrameworkHooks.h>
#include <framework/CommandHistory.h>

#include <framework/base/UnansweredHook.h>

#include <atomic>

namespace zelk {

namespace {
FrameworkHooks s_defaultHooks;
std::atomic<FrameworkHooks*> s_hooks{&s_defaultHooks};
} // namespace

FrameworkHooks::~FrameworkHooks() = default;

bool FrameworkHooks::beginBusy() { return false; }
void FrameworkHooks::endBusy() {}
void FrameworkHooks::beginLongWork(const std::string&) {}
void FrameworkHooks::stepLongWork(float) {}
void FrameworkHooks::endLongWork() {}
void FrameworkHooks::beginScriptMode(bool) { unansweredHook("FrameworkHooks::beginScriptMode"); }
void FrameworkHooks::endScriptMode() { unansweredHook("FrameworkHooks::endScriptMode"); }
bool FrameworkHooks::isRecording() const { unansweredHook("FrameworkHooks::isRecording"); }
bool FrameworkHooks::isRecordingImplicitSelections() const
{
    unansweredHook("FrameworkHooks::isRecordingImplicitSelections");
}
int FrameworkHooks::scriptLineCount() const { unansweredHook("FrameworkHooks::scriptLineCount"); }
void FrameworkHooks::appendScriptComment(const std::string&) { unansweredHook("FrameworkHooks::appendScriptComment"); }
void FrameworkHooks::appendScriptLine(const std::string&) { unansweredHook("FrameworkHooks::appendScriptLine"); }
void FrameworkHooks::truncateScript(int) { unansweredHook("FrameworkHooks::truncateScript"); }
MacroCommand* FrameworkHooks::currentMacroCommand() const { unansweredHook("FrameworkHooks::currentMacroCommand"); }
void FrameworkHooks::pushMacroCommand(MacroCommand*) { unansweredHook("FrameworkHooks::pushMacroCommand"); }
void FrameworkHooks::popMacroCommand() { unansweredHook("FrameworkHooks::popMacroCommand"); }
void FrameworkHooks::updateUndoRedo() { unansweredHook("FrameworkHooks::updateUndoRedo"); }
std::vector<CommandHistory*> FrameworkHooks::openHistories() const { unansweredHook("FrameworkHooks::openHistories"); }
ModelBase* FrameworkHooks::currentDocument() const { unansweredHook("FrameworkHooks::currentDocument"); }

// The trimming itself is the framework's; only the list of histories comes from above.
void FrameworkHooks::maxCommandsChanged()
{
    for (CommandHistory* history : openHistories()) history->trim();
}

bool FrameworkHooks::getMainWindowState(int&, int&, int&, int&, bool&) const
{
    unansweredHook("FrameworkHooks::getMainWindowState");
}
void FrameworkHooks::setMainWindowPlacement(int, int, int, int)
{
    unansweredHook("FrameworkHooks::setMainWindowPlacement");
}
std::vector<std::string> FrameworkHooks::getRecentFiles() const { unansweredHook("FrameworkHooks::getRecentFiles"); }
void FrameworkHooks::addRecentFile(const std::string&) { unansweredHook("FrameworkHooks::addRecentFile"); }
void FrameworkHooks::restoreFocus() { unansweredHook("FrameworkHooks::restoreFocus"); }
void FrameworkHooks::setFocusWindow(Fl_Window*) { unansweredHook("FrameworkHooks::setFocusWindow"); }
void FrameworkHooks::addUndoWindow(Fl_Window*) { unansweredHook("FrameworkHooks::addUndoWindow"); }
void FrameworkHooks::removeUndoWindow(Fl_Window*) { unansweredHook("FrameworkHooks::removeUndoWindow"); }
void FrameworkHooks::applyModeToModels() { unansweredHook("FrameworkHooks::applyModeToModels"); }
void FrameworkHooks::updateViewportLayout() { unansweredHook("FrameworkHooks::updateViewportLayout"); }

std::string FrameworkHooks::chooseFile(const std::string&, const std::string&, bool, const std::string&, std::string&)
{
    unansweredHook("FrameworkHooks::chooseFile");
}

std::vector<std::string> FrameworkHooks::chooseFiles(const std::string&, const std::string&, const std::string&,
                                                     std::string&)
{
    unansweredHook("FrameworkHooks::chooseFiles");
}

std::string FrameworkHooks::chooseFolder(const std::string&, const std::string&)
{
    unansweredHook("FrameworkHooks::chooseFolder");
}

FrameworkHooks& frameworkHooks() { return *s_hooks.load(); }

void installFrameworkHooks(FrameworkHooks* hooks)
{
    s_hooks.store(hooks ? hooks : &s_defaultHooks);
    installAppHooks(hooks);
}

LongWork::LongWork(bool shown_, const std::string& text) : shown(shown_)
{
    if (shown) frameworkHooks().beginLongWork(text);
}

LongWork::~LongWork()
{
    if (shown) frameworkHooks().endLongWork();
}

void LongWork::step(float percentage)
{
    if (shown) frameworkHooks().stepLongWork(percentage);
}

} // namespace zelk
