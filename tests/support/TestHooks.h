// -*- c++ -*-
// The answers a lower layer's tests give to the upward hooks that the program must
// answer (their defaults fail loudly): no document, no viewport, no window. Each
// suite links the test hooks of the layers it tests (support/Test*Hooks.cpp), which
// are installed before every test; a test that needs other answers derives from
// them and installs its own.
#ifndef ZELK_TESTS_TESTHOOKS
#define ZELK_TESTS_TESTHOOKS 1

#include <display/DisplayHooks.h>
#include <display/DofGadgets.h>

#include <support/TestDocument.h>
#include <support/TestFrameworkHooks.h>
#include <support/TestLibraryHooks.h>

#include <scripting/ScriptHooks.h>
#include <scripting/ScriptingHooks.h>

#include <framework/ToolHost.h>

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

/// No DOF selection: the preview has no DOFs and nothing to end.
class TestDofPreviewHooks : public DofPreview::Hooks
{
public:
    std::vector<fltapi::DofRecord*> selectedDofs(const DofSelection*) const override { return {}; }
    const DofSelection* dofSelection(ModelBase*) const override { return nullptr; }
    void endPreview(ModelBase*) override {}
};
void installTestDofPreviewHooks();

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

/// Picks nothing; every selection set is empty and shows no pivot.
class TestViewportSelectionHooks : public ViewportSelectionHooks
{
public:
    Selection* pickByBox(const PickParameters&) override { return nullptr; }
    Selection* pickByRay(const PickParameters&) override { return nullptr; }
    Selection* makeSelection(const PickHits&, Sync*) override { return nullptr; }
    void merge(Selection*, Selection*) override {}
    void destroy(Selection*) override {}
    size_t size(const Selection*) const override { return 0; }
    bool boundingSphere(const Selection*, double&, osg::Vec3d&) const override { return false; }
    bool firstEdge(const Selection*, osg::Vec3f&, osg::Vec3f&) const override { return false; }
    std::set<std::string> names(const Selection*) const override { return {}; }
    bool isEmpty(const SelectionSet*) const override { return true; }
    bool isSelected(const SelectionSet*, const fltapi::Record*) const override { return false; }
    std::set<std::string> names(const SelectionSet*) const override { return {}; }
    void setSelection(SelectionSet*, Selection*, const std::string&, const std::string&) override {}
    void select(SelectionSet*, Selection*, const std::string&, const std::string&) override {}
    void deselect(SelectionSet*, Selection*, const std::string&, const std::string&) override {}
    void setPivot(SelectionSet*, const osg::Vec3d&, int) override {}
    bool shownPivot(const SelectionSet*, osg::Vec3d&) const override { return false; }
    bool boundingBox(const SelectionSet*, osg::Vec3d&, osg::Vec3d&) const override { return false; }
    std::set<osg::Vec3f> selectedVertexPositions(const SelectionSet*) const override { return {}; }
    std::vector<fltapi::FaceRecord*> selectedFaces(const SelectionSet*) const override { return {}; }
    void update(SelectionSet*) override {}
    std::vector<fltapi::Record*> hideableRecords(const SelectionSet*) const override { return {}; }
};
void installTestViewportSelectionHooks();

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
    void setEdgePicking(bool on) override { edgePicking = on; }
    bool edgePicking = false;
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
