// -*- c++ -*-
// The answers a lower layer's tests give to the upward hooks that the program must
// answer (their defaults fail loudly): no document, no viewport, no window. Each
// suite links the test hooks of the layers it tests (support/Test*Hooks.cpp), which
// are installed before every test; a test that needs other answers derives from
// them and installs its own.
#ifndef ZELK_TESTS_TESTHOOKS
#define ZELK_TESTS_TESTHOOKS 1

#include <display/DisplayHooks.h>

#include <fltapi/Hooks.h>

#include <framework/FrameworkHooks.h>

#include <scripting/ScriptHooks.h>
#include <scripting/ScriptingHooks.h>

#include <tools/ToolHost.h>

#include <selection/SelectionHooks.h>

#include <viewport/ViewportHooks.h>

#include <support/TestSupport.h>

#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace zelktest {

/// Installs `hooks` (kept) before every test where nobody installed others, that is
/// where `installed()` is still the layer's own default of class `Base`; true, for a
/// static initialiser.
template <class Base, Base& (*installed)(), void (*install)(Base*)>
bool installBeforeEachTest(Base* hooks)
{
    static Base* kept = hooks;
    return beforeEachTest([] {
        if (typeid(installed()) == typeid(Base)) install(kept);
    });
}

class TestLibraryHooks : public fltapi::LibraryHooks
{
public:
    void removeExternalDisplay(fltapi::PrimNodeRecord&, const std::vector<fltapi::Record*>&) override {}
    void unassociateExternals(fltapi::PrimNodeRecord&) override {}
    void externalReloaded(fltapi::PrimNodeRecord&) override {}
    void clearCommandHistory(fltapi::FltFile&) override {}
    std::set<fltapi::PrimNodeRecord*> getInstanceNodes(fltapi::PrimNodeRecord&) const override { return {}; }
};
/// The record library's test hooks, installed again.
void installTestLibraryHooks();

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
};
/// The framework's test hooks (also the base hooks), installed again.
void installTestFrameworkHooks();

class TestDisplayHooks : public DisplayHooks
{
public:
    Sync* currentSync() const override { return nullptr; }
    std::vector<Viewport*> currentViewports() const override { return {}; }
    unsigned viewportBit(const Viewport*) const override { return 0; }
    std::vector<Viewport*> viewportsOf(const ModelBase*) const override { return currentViewports(); }
    void rebuildHierarchyView(ModelBase*) override {}
    void refreshHierarchyViewStates(ModelBase*) override {}
    void updateTextureLayers() override {}
    void displayRebuilt(ModelBase*) override {}
    void updateSelectionList(ModelBase*) override {}
};
void installTestDisplayHooks();

class TestViewportHooks : public ViewportHooks
{
public:
    void showGridSpacingDialog(Viewport*) override {}
    void showGridOffsetDialog(Viewport*) override {}
    void setRotateCursor() override {}
    void setPanCursor() override {}
    void setZoomInCursor() override {}
    void setZoomOutCursor() override {}
    bool isZoomOutCursor() const override { return false; }
    void setActivePane(ModelBase*, VPBase*) override {}
    Viewport* activeViewport() const override { return nullptr; }
    Viewport* lastActiveViewport(ModelBase*) const override { return nullptr; }
    void setStatusText(const std::string&) override {}
    std::string statusText() const override { return std::string(); }
    int menuBarShortcut() override { return -1; }
    void mirrorMenu(const Fl_Menu_Item*, int) override {}
    void clearMenuMirror() override {}
    void startAttributeTool(ModelBase*) override { ++attributeToolStarts; }
    int attributeToolStarts = 0;
};
void installTestViewportHooks();

class TestSelectionHooks : public SelectionHooks
{
public:
    void showSelectionList(ModelBase*, SelectionSet&) override {}
    void showSelectionCount(int) override {}
    void clearSelectionList() override {}
    void showPivotFields(const std::array<std::string, 10>&) override {}
    void setEditItemsActive(bool) override {}
    void updateDofPreview() override {}
    void updateNormals(ModelBase*) override {}
    void updateLargeVertices(ModelBase*) override {}
};
void installTestSelectionHooks();

/// No tool panel area; ending a tool and a changed tool table need nothing.
class TestToolHost : public zelk::ToolHost
{
public:
    Fl_Group* getToolPanel() override { return nullptr; }
    void endTool() override {}
    void toolsChanged() override {}
};
void installTestToolHost();

/// No document is open and none opens; nothing is written; no Script Editor and no
/// window to keep responsive.
class TestScriptHooks : public ScriptHooks
{
public:
    std::vector<ModelBase*> openModels() const override { return {}; }
    void setPresetAnswer(int) override {}
    ScriptEditorWindow* getScriptEditor() const override { return nullptr; }
    void refreshCurrentModel() override {}
    void newModel() override {}
    void openModel(const std::string&) override {}
    bool revertModel() override { return false; }
    bool saveModelToFile(const std::string&, int) override { return false; }
    void importModel(const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&) override
    {
    }
    bool exportModel(const std::string&) override { return false; }
    void closeModel() override {}
    bool setCurrentModelByName(const std::string&) override { return false; }
    void setScriptRunning(bool) override {}
    bool keepResponsive() override { return false; }
};
void installTestScriptHooks();

/// The folder dialog is cancelled; recording and the Script Editor need nothing.
class TestScriptingHooks : public zelk::ScriptingHooks
{
public:
    std::string chooseFolder(const std::string&, const std::string&) override { return std::string(); }
    void setRecording(bool) override {}
    void closeScriptEditor() override {}
};
void installTestScriptingHooks();
} // namespace zelktest

#endif
