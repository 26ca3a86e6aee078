#include <app/ModelPanes.h>
#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <framework/Tool.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <tree/TreeView.h>

#include <viewport/Viewport.h>

#include <algorithm>
#include <set>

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
    // The gizmo preferences may have changed with the rest.
    if (Tool* tool = model.getTool()) tool->updateGizmo();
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
    MainWindowController* window = model.getMainWindowController();
    MainWindowUi* ui = window ? window->getUi() : nullptr;
    if (ui && gui->isGuiThread() && (gui->getCurrentModel() == &model || !gui->getCurrentModel()))
        ui->clearViewportMenu();
}

void ModelPanes::fitViewportsToModel()
{
    for (Viewport* viewport : viewports) viewport->fitInView();
}

// ------------------------------------------------------------ layouts

namespace {
struct PanePlace
{
    const char* label;
    int x, y, w, h;
};

/// The panes of a layout of `n` viewports in an area, in creation order: odd
/// pixels go to the right-hand and lower panes.
std::vector<PanePlace> layoutPlaces(int n, int x, int y, int w, int h)
{
    switch (n)
    {
    case 2: return {{"ul", x, y, w, h / 2}, {"ll", x, y + h / 2, w, h - h / 2}};
    case 3:
        return {{"ul", x, y, w / 2, h / 2}, {"ur", x + w / 2, y, w - w / 2, h / 2}, {"ll", x, y + h / 2, w, h - h / 2}};
    case 4:
        return {{"ul", x, y, w / 2, h / 2},
                {"ur", x + w / 2, y, w - w / 2, h / 2},
                {"ll", x, y + h / 2, w / 2, h - h / 2},
                {"lr", x + w / 2, y + h / 2, w - w / 2, h - h / 2}};
    default: return {{"ll", x, y, w, h}};
    }
}
} // namespace

namespace {
bool sameRow(const Fl_Widget* a, const Fl_Widget* b)
{
    return a->label() && b->label() && a->label()[0] == b->label()[0];
}
} // namespace

void ModelPanes::restoreCollapsedPanes()
{
    Model* const model = &this->model;
    const std::vector<Viewport*>& panes = viewports;
    Fl_Widget* tree = model->getHierarchyArea();
    const int areaX = model->x(), areaY = model->y(), areaBottom = model->y() + model->h();
    auto bottom = [](const Fl_Widget* w) { return w->y() + w->h(); };
    using Adjusted = std::set<const Viewport*>;

    // A hierarchy pane dragged to nothing takes a pixel from the panes above it.
    if (tree && tree->h() == 0)
    {
        Adjusted adjusted;
        for (Viewport* v : panes)
        {
            if (bottom(v) != areaBottom) continue;
            if (v->h() > 15)
            {
                v->resize(v->x(), v->y(), v->w(), v->h() - 1);
                continue;
            }
            for (Viewport* u : panes)
                if (u != v && u->h() >= 1 && !adjusted.count(u) && bottom(u) == v->y())
                {
                    u->resize(u->x(), u->y(), u->w(), u->h() - 1);
                    adjusted.insert(u);
                }
            v->resize(v->x(), v->y() - 1, v->w(), v->h());
        }
        tree->resize(tree->x(), tree->y() - 1, tree->w(), 1);
    }

    std::vector<Viewport*> below, top, right, left;
    for (Viewport* v : panes)
    {
        if (v->h() < 1) (v->y() > areaY ? below : top).push_back(v);
        if (v->w() < 1) (v->x() > areaX ? right : left).push_back(v);
    }
    auto in = [](const std::vector<Viewport*>& set, const Viewport* v) {
        return std::find(set.begin(), set.end(), v) != set.end();
    };

    if (!panes.empty() && top.size() == panes.size())
    {
        for (Viewport* v : top) v->resize(v->x(), v->label() && v->label()[0] == 'u' ? v->y() : v->y() + 1, v->w(), 1);
        if (tree) tree->resize(tree->x(), tree->y() + 2, tree->w(), tree->h() - 2);
        top.clear();
    }
    for (Viewport* v : below)
    {
        Adjusted adjusted;
        for (Viewport* u : panes)
            if (!in(below, u) && !adjusted.count(u) && bottom(u) == v->y())
            {
                u->resize(u->x(), u->y(), u->w(), u->h() - 1);
                adjusted.insert(u);
            }
        v->resize(v->x(), v->y() - 1, v->w(), 1);
    }
    for (Viewport* v : top)
    {
        Adjusted adjusted;
        for (Viewport* u : panes)
            if (!in(top, u) && !adjusted.count(u) && u->y() == v->y())
            {
                u->resize(u->x(), u->y() + 1, u->w(), u->h() - 1);
                adjusted.insert(u);
            }
        if (tree && tree->y() == v->y()) tree->resize(tree->x(), tree->y() + 1, tree->w(), tree->h() - 1);
        v->resize(v->x(), v->y(), v->w(), 1);
    }
    for (Viewport* v : right)
    {
        Adjusted adjusted;
        for (Viewport* u : panes)
            if (!in(right, u) && !adjusted.count(u) && u->x() + u->w() == v->x() && sameRow(u, v))
            {
                u->resize(u->x(), u->y(), u->w() - 1, u->h());
                adjusted.insert(u);
            }
        v->resize(v->x() - 1, v->y(), 1, v->h());
    }
    for (Viewport* v : left)
    {
        Adjusted adjusted;
        for (Viewport* u : panes)
            if (!in(left, u) && !adjusted.count(u) && u->x() == v->x() && sameRow(u, v))
            {
                u->resize(u->x() + 1, u->y(), u->w() - 1, u->h());
                adjusted.insert(u);
            }
        v->resize(v->x(), v->y(), 1, v->h());
    }
}

void ModelPanes::buildLayout(int n)
{
    Model* const model = &this->model;
    if (viewportLayout == n) return;
    restoreCollapsedPanes();
    model->getPanes().removeAllViewports();
    Fl_Widget* tree = model->getHierarchyArea();
    const int treeHeight = tree ? tree->h() : 0;
    model->getPanes().setViewportLayout(n);
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    Viewport* first = nullptr;
    for (const PanePlace& place :
         layoutPlaces(n, model->x(), model->y() + 3, model->w(), model->h() - treeHeight - 3))
    {
        auto* viewport = new Viewport(place.x, place.y, place.w, place.h, place.label);
        viewport->end();
        model->add(viewport);
        if (model->visible_r() && !model->getPanes().isHoldingViewports()) viewport->show();
        if (!first) first = viewport;
    }
    Fl_Group::current(saved);
    model->init_sizes();
    model->getPanes().setActivePane(first);
    model->getPanes().updateViewports();
    model->redrawViewports();
}
