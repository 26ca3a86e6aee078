#include <app/ModelPanes.h>
#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <tree/TreeView.h>

#include <viewport/Viewport.h>

#include <algorithm>

void ModelPanes::updateNormals()
{
    std::vector<osg::Node*> selectionNodes;
    if (SelectionSet* selectionSet = model.getSelectionSet())
        for (Selection* selection : selectionSet->getSelections())
            if (osg::Node* node = selection->getNode()) selectionNodes.push_back(node);
    for (Viewport* viewport : viewports) viewport->updateNormals(&selectionNodes);
}

void ModelPanes::updateLargeVertices()
{
    // Hidden large vertices have nothing to rebuild: turning them off removed them all.
    const bool large = model.getDisplaySwitches().showVerticesLarge;
    if (!large) return;
    for (Viewport* viewport : viewports)
        if (osg::Node* node = viewport->getModelNode()) viewport->updateLargeVertices(large, node);
}

void ModelPanes::updateViewports()
{
    for (int i = 0; i < model.children(); ++i)
    {
        auto* viewport = dynamic_cast<Viewport*>(model.child(i));
        if (!viewport) continue;
        if (std::find(viewports.begin(), viewports.end(), viewport) == viewports.end())
        {
            viewports.push_back(viewport);
            // A pane already on screen (a reverted document's) is set up at once: it
            // draws with what it is given.
            if (holdingViewports && !viewport->shown()) heldViewports.push_back(viewport);
        }
        // The first held viewport, once set up, waits only to be shown: it follows changes.
        const auto held = std::find(heldViewports.begin(), heldViewports.end(), viewport);
        if (held == heldViewports.end() || (held == heldViewports.begin() && heldViewportSetUp))
            setUpViewport(viewport, i);
    }
}

void ModelPanes::setUpViewport(Viewport* viewport, int index)
{
    const DisplaySwitches& switches = model.getDisplaySwitches();
    if (osg::Group* root = model.getSceneRoot()) viewport->setSceneData(root);
    if (osg::Group* node = model.getModelNode()) viewport->setModelNode(node);
    if (osg::Group* overlay = model.getOverlayGroup()) viewport->setDecorationGroup(overlay);
    viewport->setSync(model.getSync());
    viewport->setSelectionSet(model.getSelectionSet());
    viewport->setSelectionMode(switches.selectionMode);
    viewport->setTool(model.getTool());
    viewport->setGridSnap(switches.snapToGrid);
    viewport->setShowNormals(switches.showNormals);
    if (viewport->getSync()) viewport->updateLargeVertices(switches.showVerticesLarge);
    viewport->applyPreferences();
    viewport->setNodeMask(1u << (index % 32));
    if (!Gui::instance()->isScriptMode() && viewport->shown()) viewport->make_current();
}

void ModelPanes::setHoldViewports(bool on)
{
    holdingViewports = on;
    if (!on)
        while (releaseHeldViewport())
        {
        }
}

bool ModelPanes::releaseHeldViewport()
{
    if (heldViewports.empty()) return false;
    Viewport* viewport = heldViewports.front();
    if (!heldViewportSetUp)
    {
        setUpViewport(viewport, model.find(viewport));
        heldViewportSetUp = true;
        return true;
    }
    heldViewports.erase(heldViewports.begin());
    heldViewportSetUp = false;
    // A pane of a tab not in view is shown with its tab; one shown gets its context
    // now, as a pane set up on screen does.
    if (model.window() && model.visible_r())
    {
        viewport->show();
        if (!Gui::instance()->isScriptMode()) viewport->make_current();
    }
    viewport->redraw();
    return true;
}

void ModelPanes::setActivePane(VPBase* pane)
{
    if (!pane) return;
    if (pane != activePane)
    {
        activePane = pane;
        if (auto* viewport = dynamic_cast<Viewport*>(pane)) currentViewport = viewport;
        for (Viewport* viewport : viewports)
            if (viewport != pane) viewport->setActive(false);
        TreeView* treeView = model.getTreeView();
        if (treeView && treeView != pane) treeView->setActive(false);
        pane->setActive(true);
    }
    if (auto* widget = dynamic_cast<Fl_Widget*>(pane)) EventHandler::instance()->setFocusWidget(widget);
}

void ModelPanes::refocus()
{
    if (activePane) setActivePane(activePane);
}

void ModelPanes::removeViewport(Viewport* viewport, bool destroy)
{
    auto found = std::find(viewports.begin(), viewports.end(), viewport);
    const bool owned = found != viewports.end();
    if (owned)
    {
        if (activePane == viewport)
        {
            EventHandler::forget(viewport);
            clearViewportMenu();
        }
        // A pane going away for good shows what was hidden in it only: it is still
        // attached here, where its destructor no longer is.
        if (destroy && !model.isClosing()) viewport->unhideAll();
        viewports.erase(found);
        const auto held = std::find(heldViewports.begin(), heldViewports.end(), viewport);
        if (held != heldViewports.end())
        {
            if (held == heldViewports.begin()) heldViewportSetUp = false;
            heldViewports.erase(held);
        }
        model.remove(viewport);
        viewport->setSync(nullptr);
        viewport->setSelectionSet(nullptr);
        viewport->setTool(nullptr);
    }
    if (currentViewport == viewport) currentViewport = nullptr;
    if (activePane == viewport) activePane = nullptr;
    if (owned && destroy) delete viewport;
}

void ModelPanes::removeAllViewports()
{
    while (!viewports.empty()) removeViewport(viewports.front(), true);
    clearViewportMenu();
}

void ModelPanes::clearViewportMenu()
{
    // The main menu mirrors the current document's active viewport only: another
    // document's panes going away leave it alone.
    Gui* gui = Gui::instance();
    MainWindowUi* ui = gui->getMainWindow();
    if (ui && gui->isGuiThread() && (gui->getCurrentModel() == &model || !gui->getCurrentModel()))
        ui->clearViewportMenu();
}

void ModelPanes::fitViewportsToModel()
{
    for (Viewport* viewport : viewports) viewport->fitInView();
}
