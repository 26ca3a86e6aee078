// -*- c++ -*-
#ifndef ZELK_TESTS_TOOLS_TOOLPANE
#define ZELK_TESTS_TOOLS_TOOLPANE 1

// A window with one viewport pane showing the square of `SquarePaneModel`, all
// selected, with a transform tool current, as the viewport tests of the transform
// tools drive it with FLTK mouse events. Needs DisplayTestSupport.h (tests/display)
// on the include path and an X display.
#include "DisplayTestSupport.h"

#include <support/GuiTestSupport.h>
#include <support/SquarePaneModel.h>
#include <support/TestFrameworkHooks.h>
#include <support/TestHooks.h>

#include <gizmos/Gizmo.h>

#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Preferences.h>

#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include <osgUtil/SceneView>

#include <memory>

namespace zelktest {

const int PANE_WIDTH = 480, PANE_HEIGHT = 360;

/// The document: the square, in a group the size of the window.
struct PaneModel : SquarePaneModel
{
    PaneModel() : SquarePaneModel(PANE_WIDTH, PANE_HEIGHT) {}
};

/// The undo of a tool's command acts on the current document: the pane's.
class CurrentDocumentHooks : public TestFrameworkHooks
{
public:
    ModelBase* currentDocument() const override { return model; }
    ModelBase* model = nullptr;
};

/// A window with one pane showing the square, all selected, with a `T` current.
template <class T>
struct ToolPane
{
    ToolPane() : window(PANE_WIDTH, PANE_HEIGHT, "tool")
    {
        window.begin();
        model = new PaneModel;
        model->begin();
        pane = new Viewport(0, 0, PANE_WIDTH, PANE_HEIGHT);
        model->end();
        window.end();
        hooks.model = model;
        previousHooks = &zelk::frameworkHooks();
        zelk::installFrameworkHooks(&hooks);
        scene->addChild(decorations.get());
        pane->setSceneData(scene.get());
        pane->setModelNode(model->root.get());
        pane->setSync(&model->sync);
        pane->setSelectionSet(&model->selection);
        pane->setDecorationGroup(decorations.get());
        pane->setNodeMask(1);
        FaceSelection all(&model->sync, FaceSelection::Records{model->face});
        model->selection.select(&all, false);
        tool.reset(new T);
        model->tool = tool.get();
        tool->setModel(model);
        tool->setDecorationGroup(decorations.get());
        pane->setTool(tool.get());
        tool->selectionChanged();
        window.show();
        // Orthographic from above: a ray meets the arrows' plane straight below the pointer.
        pane->setProjectionMode(0);
        osg::Vec3f down(0, 0, -1);
        pane->setViewDirection(down, osg::Vec3f(0, 1, 0));
        pane->getManipulator()->setView(osg::Vec3f(0, 0, 0), 12.0, pane->getManipulator()->getRotation());
        settle();
    }
    ~ToolPane()
    {
        pane->setTool(nullptr);
        model->tool = nullptr;
        tool.reset();
        decorations->removeChildren(0, decorations->getNumChildren());
        window.hide();
        model->remove(pane);
        delete pane;
        // The document goes with the window, after this: it still reaches the test's hooks.
        zelk::installFrameworkHooks(previousHooks);
    }

    void settle()
    {
        for (int i = 0; i < 10; ++i) Fl::wait(0.01);
        pane->redraw();
        Fl::flush();
        for (int i = 0; i < 3; ++i) Fl::wait(0.01);
    }

    Gizmo* gizmo() const { return static_cast<Gizmo*>(decorations->getChild(0)); }
    osg::Vec3d pivot() const { return model->selection.getPivot(); }

    /// FLTK's window position (y downward) of a world point.
    osg::Vec2 windowOf(const osg::Vec3d& world) const
    {
        osgUtil::SceneView* view = pane->getSceneView();
        view->setViewMatrix(pane->getManipulator()->getInverseMatrix());
        osg::Vec3f w;
        view->projectObjectIntoWindow(osg::Vec3f(world), w);
        return osg::Vec2(w.x(), static_cast<float>(pane->h()) - w.y());
    }

    /// Where a point of the gizmo, in gizmo units from the pivot, is in the window.
    osg::Vec2 handle(const osg::Vec3& local) const
    {
        const double unit = gizmo()->getScreenTransform()->getScale().x();
        return windowOf(pivot() + osg::Vec3d(local) * (Preferences::instance()->gizmoSize * unit));
    }

    /// A middle-button drag from `from` by `by` pixels in `steps` moves.
    void drag(const osg::Vec2& from, const osg::Vec2& by, int steps = 6)
    {
        middleDrag(pane, from, by, steps);
        settle();
    }

    Fl_Window window;
    PaneModel* model = nullptr;
    Viewport* pane = nullptr;
    std::unique_ptr<T> tool;
    CurrentDocumentHooks hooks;
    zelk::FrameworkHooks* previousHooks = nullptr;
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<osg::Group> decorations = new osg::Group;
};

} // namespace zelktest

#endif
