// The upward hooks of every layer, as a layer sees them when nobody installed any:
// each answer that only the program gives is pure virtual or stops the program
// naming the method; the few defaults that stay are listed here, each one doing
// what the program does too.
#include <support/TestDocument.h>
#include <support/TestHooks.h>

#include <scripting/HierarchyHooks.h>
#include <scripting/ScriptHooks.h>
#include <scripting/ScriptingHooks.h>

#include <selection/SelectionHooks.h>
#include <selection/SelectionSet.h>

#include <viewport/PickParameters.h>
#include <viewport/ViewportHooks.h>

#include <display/DisplayHooks.h>
#include <display/DofGadgets.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>
#include <framework/ToolHost.h>

#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>
#include <fltapi/PrimaryRecords.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include <osg/GraphicsContext>

namespace {

using HookCalls = std::vector<std::pair<std::string, std::function<void()>>>;

/// A document with a database and the tests' answers to everything else.
struct RenamedDocument : zelktest::TestDocument
{
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    fltapi::FltFile* getFltFile() const override { return file.get(); }
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
};

struct GadgetlessHandle : zelktest::TestToolGizmo
{
    void update() override {}
    void setSelectionList(SelectionSet*) override {}
};

// A document, its current entries and a tool's handle answer everything they are
// asked: a class that answers nothing cannot be made, the tests' answers can.
static_assert(std::is_abstract<ModelBase>::value && !std::is_abstract<RenamedDocument>::value, "");
static_assert(std::is_abstract<CurrentEntriesBase>::value && !std::is_abstract<zelktest::TestCurrentEntries>::value,
              "");
static_assert(std::is_abstract<ToolGizmo>::value && !std::is_abstract<GadgetlessHandle>::value, "");

} // namespace

TEST(HookDefaultsDeathTest, EveryAnswerOfTheProgramStopsWithoutIt)
{
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    file->createDefaultRecords();
    fltapi::PrimNodeRecord& node = *file->getHeader();
    fltapi::LibraryHooks library;
    DofPreview::Hooks dofPreview;
    zelk::FrameworkHooks framework;
    zelk::ToolHost host;
    DisplayHooks display;
    ViewportHooks viewport;
    ViewportSelectionHooks picking;
    SelectionHooks selection;
    ScriptHooks script;
    zelk::ScriptingHooks scripting;
    zelk::HierarchyHooks hierarchy;
    PickParameters parameters;
    PickHits hits;
    osg::Vec3d v3;
    osg::Vec3f f1, f2;
    double radius = 0.0;
    int x = 0;
    bool flag = false;
    std::string pattern;
    // Never read: the call stops first.
    alignas(SelectionSet) unsigned char setBytes[sizeof(SelectionSet)] = {};
    auto* someSet = reinterpret_cast<SelectionSet*>(setBytes);

    const HookCalls calls = {
        {"LibraryHooks::createContractedUserData", [&] { library.createContractedUserData(node); }},
        {"LibraryHooks::isRevertingExternals", [&] { library.isRevertingExternals(); }},
        {"LibraryHooks::getTotalExternalSize", [&] { library.getTotalExternalSize(); }},
        {"LibraryHooks::getCurrentFrameNumber", [&] { library.getCurrentFrameNumber(); }},
        {"LibraryHooks::getInstanceNodes", [&] { library.getInstanceNodes(node); }},
        {"LibraryHooks::isClosingModel", [&] { library.isClosingModel(); }},
        {"LibraryHooks::isSaving", [&] { library.isSaving(); }},
        {"LibraryHooks::setRevertingExternals", [&] { library.setRevertingExternals(true); }},
        {"LibraryHooks::startExternalCheckTimer", [&] { library.startExternalCheckTimer(1.0, nullptr); }},
        {"LibraryHooks::removeExternalDisplay", [&] { library.removeExternalDisplay(node, {}); }},
        {"LibraryHooks::unassociateExternals", [&] { library.unassociateExternals(node); }},
        {"LibraryHooks::externalReloaded", [&] { library.externalReloaded(node); }},
        {"LibraryHooks::clearCommandHistory", [&] { library.clearCommandHistory(*file); }},

        {"DofPreview::Hooks::selectedDofs", [&] { dofPreview.selectedDofs(nullptr); }},
        {"DofPreview::Hooks::dofSelection", [&] { dofPreview.dofSelection(nullptr); }},
        {"DofPreview::Hooks::endPreview", [&] { dofPreview.endPreview(nullptr); }},

        {"FrameworkHooks::beginScriptMode", [&] { framework.beginScriptMode(true); }},
        {"FrameworkHooks::endScriptMode", [&] { framework.endScriptMode(); }},
        {"FrameworkHooks::isRecording", [&] { framework.isRecording(); }},
        {"FrameworkHooks::isRecordingImplicitSelections", [&] { framework.isRecordingImplicitSelections(); }},
        {"FrameworkHooks::scriptLineCount", [&] { framework.scriptLineCount(); }},
        {"FrameworkHooks::appendScriptComment", [&] { framework.appendScriptComment("c"); }},
        {"FrameworkHooks::appendScriptLine", [&] { framework.appendScriptLine("l"); }},
        {"FrameworkHooks::truncateScript", [&] { framework.truncateScript(0); }},
        {"FrameworkHooks::currentMacroCommand", [&] { framework.currentMacroCommand(); }},
        {"FrameworkHooks::pushMacroCommand", [&] { framework.pushMacroCommand(nullptr); }},
        {"FrameworkHooks::popMacroCommand", [&] { framework.popMacroCommand(); }},
        {"FrameworkHooks::updateUndoRedo", [&] { framework.updateUndoRedo(); }},
        {"FrameworkHooks::openHistories", [&] { framework.openHistories(); }},
        // Trimming is the framework's own; the histories it trims are the program's.
        {"FrameworkHooks::openHistories", [&] { framework.maxCommandsChanged(); }},
        {"FrameworkHooks::currentDocument", [&] { framework.currentDocument(); }},
        {"FrameworkHooks::getMainWindowState", [&] { framework.getMainWindowState(x, x, x, x, flag); }},
        {"FrameworkHooks::setMainWindowPlacement", [&] { framework.setMainWindowPlacement(0, 0, 1, 1); }},
        {"FrameworkHooks::getRecentFiles", [&] { framework.getRecentFiles(); }},
        {"FrameworkHooks::addRecentFile", [&] { framework.addRecentFile("a.flt"); }},
        {"FrameworkHooks::restoreFocus", [&] { framework.restoreFocus(); }},
        {"FrameworkHooks::setFocusWindow", [&] { framework.setFocusWindow(nullptr); }},
        {"FrameworkHooks::addUndoWindow", [&] { framework.addUndoWindow(nullptr); }},
        {"FrameworkHooks::removeUndoWindow", [&] { framework.removeUndoWindow(nullptr); }},
        {"FrameworkHooks::applyModeToModels", [&] { framework.applyModeToModels(); }},
        {"FrameworkHooks::updateViewportLayout", [&] { framework.updateViewportLayout(); }},
        {"FrameworkHooks::chooseFile", [&] { framework.chooseFile("Open", "", false, "", pattern); }},
        {"FrameworkHooks::chooseFiles", [&] { framework.chooseFiles("Open", "", "", pattern); }},

        {"ToolHost::getToolPanel", [&] { host.getToolPanel(); }},
        {"ToolHost::endTool", [&] { host.endTool(); }},
        {"ToolHost::toolsChanged", [&] { host.toolsChanged(); }},
        {"ToolHost::setEdgePicking", [&] { host.setEdgePicking(true); }},

        {"DisplayHooks::currentSync", [&] { display.currentSync(); }},
        {"DisplayHooks::currentViewports", [&] { display.currentViewports(); }},
        {"DisplayHooks::viewportBit", [&] { display.viewportBit(nullptr); }},
        {"DisplayHooks::viewportsOf", [&] { display.viewportsOf(nullptr); }},
        {"DisplayHooks::rebuildHierarchyView", [&] { display.rebuildHierarchyView(nullptr); }},
        {"DisplayHooks::refreshHierarchyViewStates", [&] { display.refreshHierarchyViewStates(nullptr); }},
        {"DisplayHooks::updateTextureLayers", [&] { display.updateTextureLayers(); }},
        {"DisplayHooks::displayRebuilt", [&] { display.displayRebuilt(nullptr); }},
        {"DisplayHooks::updateSelectionList", [&] { display.updateSelectionList(nullptr); }},

        {"ViewportHooks::setRotateCursor", [&] { viewport.setRotateCursor(); }},
        {"ViewportHooks::setPanCursor", [&] { viewport.setPanCursor(); }},
        {"ViewportHooks::setZoomInCursor", [&] { viewport.setZoomInCursor(); }},
        {"ViewportHooks::setZoomOutCursor", [&] { viewport.setZoomOutCursor(); }},
        {"ViewportHooks::isZoomOutCursor", [&] { viewport.isZoomOutCursor(); }},
        {"ViewportHooks::setActivePane", [&] { viewport.setActivePane(nullptr, nullptr); }},
        {"ViewportHooks::activeViewport", [&] { viewport.activeViewport(); }},
        {"ViewportHooks::lastActiveViewport", [&] { viewport.lastActiveViewport(nullptr); }},
        {"ViewportHooks::setStatusText", [&] { viewport.setStatusText("s"); }},
        {"ViewportHooks::statusText", [&] { viewport.statusText(); }},
        {"ViewportHooks::showGridSpacingDialog", [&] { viewport.showGridSpacingDialog(nullptr); }},
        {"ViewportHooks::showGridOffsetDialog", [&] { viewport.showGridOffsetDialog(nullptr); }},
        {"ViewportHooks::menuBarShortcut", [&] { viewport.menuBarShortcut(); }},
        {"ViewportHooks::mirrorMenu", [&] { viewport.mirrorMenu(nullptr, 0); }},
        {"ViewportHooks::clearMenuMirror", [&] { viewport.clearMenuMirror(); }},
        {"ViewportHooks::startAttributeTool", [&] { viewport.startAttributeTool(nullptr); }},

        {"ViewportSelectionHooks::pickByBox", [&] { picking.pickByBox(parameters); }},
        {"ViewportSelectionHooks::pickByRay", [&] { picking.pickByRay(parameters); }},
        {"ViewportSelectionHooks::makeSelection", [&] { picking.makeSelection(hits, nullptr); }},
        {"ViewportSelectionHooks::merge", [&] { picking.merge(nullptr, nullptr); }},
        {"ViewportSelectionHooks::destroy", [&] { picking.destroy(nullptr); }},
        {"ViewportSelectionHooks::size", [&] { picking.size(static_cast<const Selection*>(nullptr)); }},
        {"ViewportSelectionHooks::boundingSphere", [&] { picking.boundingSphere(nullptr, radius, v3); }},
        {"ViewportSelectionHooks::firstEdge", [&] { picking.firstEdge(nullptr, f1, f2); }},
        {"ViewportSelectionHooks::names", [&] { picking.names(static_cast<const Selection*>(nullptr)); }},
        {"ViewportSelectionHooks::isEmpty", [&] { picking.isEmpty(nullptr); }},
        {"ViewportSelectionHooks::isSelected", [&] { picking.isSelected(nullptr, nullptr); }},
        {"ViewportSelectionHooks::names", [&] { picking.names(static_cast<const SelectionSet*>(nullptr)); }},
        {"ViewportSelectionHooks::setSelection", [&] { picking.setSelection(nullptr, nullptr, "", ""); }},
        {"ViewportSelectionHooks::select", [&] { picking.select(nullptr, nullptr, "", ""); }},
        {"ViewportSelectionHooks::deselect", [&] { picking.deselect(nullptr, nullptr, "", ""); }},
        {"ViewportSelectionHooks::setPivot", [&] { picking.setPivot(nullptr, v3, 0); }},
        {"ViewportSelectionHooks::shownPivot", [&] { picking.shownPivot(nullptr, v3); }},
        {"ViewportSelectionHooks::boundingBox", [&] { picking.boundingBox(nullptr, v3, v3); }},
        {"ViewportSelectionHooks::selectedVertexPositions", [&] { picking.selectedVertexPositions(nullptr); }},
        {"ViewportSelectionHooks::selectedFaces", [&] { picking.selectedFaces(nullptr); }},
        {"ViewportSelectionHooks::update", [&] { picking.update(nullptr); }},
        {"ViewportSelectionHooks::hideableRecords", [&] { picking.hideableRecords(nullptr); }},

        {"SelectionHooks::showSelectionList", [&] { selection.showSelectionList(nullptr, *someSet); }},
        {"SelectionHooks::showSelectionCount", [&] { selection.showSelectionCount(0); }},
        {"SelectionHooks::clearSelectionList", [&] { selection.clearSelectionList(); }},
        {"SelectionHooks::showPivotFields", [&] { selection.showPivotFields({}); }},
        {"SelectionHooks::updateDofPreview", [&] { selection.updateDofPreview(); }},
        {"SelectionHooks::setEditItemsActive", [&] { selection.setEditItemsActive(true); }},
        {"SelectionHooks::updateNormals", [&] { selection.updateNormals(nullptr); }},
        {"SelectionHooks::updateLargeVertices", [&] { selection.updateLargeVertices(nullptr); }},

        {"ScriptHooks::openModels", [&] { script.openModels(); }},
        {"ScriptHooks::setPresetAnswer", [&] { script.setPresetAnswer(0); }},
        {"ScriptHooks::getScriptEditor", [&] { script.getScriptEditor(); }},
        {"ScriptHooks::refreshCurrentModel", [&] { script.refreshCurrentModel(); }},
        {"ScriptHooks::newModel", [&] { script.newModel(); }},
        {"ScriptHooks::openModel", [&] { script.openModel("a.flt"); }},
        {"ScriptHooks::revertModel", [&] { script.revertModel(); }},
        {"ScriptHooks::saveModelToFile", [&] { script.saveModelToFile("a.flt", 1620); }},
        {"ScriptHooks::importModel", [&] { script.importModel("a.obj", "", "", "", ""); }},
        {"ScriptHooks::exportModel", [&] { script.exportModel("a.obj"); }},
        {"ScriptHooks::closeModel", [&] { script.closeModel(); }},
        {"ScriptHooks::setCurrentModelByName", [&] { script.setCurrentModelByName("a.flt"); }},
        {"ScriptHooks::setScriptRunning", [&] { script.setScriptRunning(true); }},
        {"ScriptHooks::keepResponsive", [&] { script.keepResponsive(); }},

        {"ScriptingHooks::chooseFolder", [&] { scripting.chooseFolder("Folder", ""); }},
        {"ScriptingHooks::setRecording", [&] { scripting.setRecording(true); }},
        {"ScriptingHooks::closeScriptEditor", [&] { scripting.closeScriptEditor(); }},

        {"HierarchyHooks::cut", [&] { hierarchy.cut(); }},
        {"HierarchyHooks::copy", [&] { hierarchy.copy(); }},
        {"HierarchyHooks::paste", [&] { hierarchy.paste(); }},
        {"HierarchyHooks::deleteSelection", [&] { hierarchy.deleteSelection(); }},
        {"HierarchyHooks::setParent", [&] { hierarchy.setParent(); }},
        {"HierarchyHooks::changeParent", [&] { hierarchy.changeParent(); }},
        {"HierarchyHooks::shift", [&] { hierarchy.shift(1); }},
    };
    for (const auto& call : calls) EXPECT_DEATH(call.second(), call.first + " has no answer") << call.first;
}

// The defaults that stay, and why doing nothing is right in the program too.
TEST(HookDefaults, TheDefaultsThatStayAreTheseAndHarmless)
{
    // The record library's open-file set may end after the application (at the
    // program's end): with no application there is no timer to stop.
    fltapi::LibraryHooks library;
    library.stopExternalCheckTimer();

    // Without a window there is no busy cursor to set.
    zelk::FrameworkHooks framework;
    EXPECT_FALSE(framework.beginBusy());
    framework.endBusy();

    // The graphics-context counter and the view kept for Recall View belong to the
    // viewport layer itself.
    ViewportHooks viewport;
    const unsigned context = viewport.nextContextId();
    EXPECT_EQ(viewport.nextContextId(), context + 1);
    // OpenSceneGraph's registry never hands a viewport's number to another context (a
    // preview's pbuffer): that would drop the GL object lists the viewport's buffers use.
    const unsigned registry = osg::GraphicsContext::createNewContextID();
    EXPECT_NE(registry, context);
    EXPECT_NE(registry, context + 1);
    osg::GraphicsContext::decrementContextIDUsageCount(registry);
    const std::string kept = viewport.getStoredView();
    viewport.setStoredView("view");
    EXPECT_EQ(viewport.getStoredView(), "view");
    viewport.setStoredView(kept);

    // Renaming a document renames its database, which is all a document without a
    // window shows; the application adds its tab label.
    RenamedDocument document;
    ScriptHooks script;
    script.renameModel(&document, "renamed.flt");
    EXPECT_EQ(document.file->getFileName(), "renamed.flt");
}
