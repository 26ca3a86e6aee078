// -*- c++ -*-
// A window holding one viewport over a benchmark document's display, with the
// selection's highlight and a decoration group in its scene as a document's viewport
// has them, and the timing of one frame drawn whole.
#ifndef ZELK_BENCH_BENCHVIEWPORTSCENE
#define ZELK_BENCH_BENCHVIEWPORTSCENE 1

#include "BenchHooks.h"
#include "BenchPaneModel.h"

#include <viewport/Viewport.h>

#include <selection/FaceSelection.h>

#include <palettes/TexturePalette.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <osg/Group>

#include <limits>
#include <memory>

namespace bench {

/// The window, its document (which the window owns, holding the viewport) and the
/// scene the viewport draws. The caller shows the window once its tool is set.
struct ViewportScene
{
    ViewportScene(fltapi::FltFile* db, int width, int height, const char* title) : window(width, height, title)
    {
        model = new PaneModel(db, width, height);
        viewport = new Viewport(0, 0, width, height);
        model->end();
        window.end();
        textures.reset(new TexturePalette(model));
        model->sync.setPalettes(textures.get(), nullptr);
        root = new osg::Group;
        model->sync.setRootNode(root.get());
        model->sync.setRootRecord(db->getHeader());
        model->sync.updateRecord(db->getHeader(), true, true);
        db->setLoading(false);

        scene = new osg::Group;
        decorations = new osg::Group;
        model->selection.attachHighlightGroup(scene.get());
        scene->addChild(decorations.get());
        viewport->setSceneData(scene.get());
        viewport->setModelNode(root.get());
        viewport->setSync(&model->sync);
        viewport->setSelectionSet(&model->selection);
        viewport->setDecorationGroup(decorations.get());
        viewport->setNodeMask(1);
    }

    /// Selects every face, as a selection of the faces themselves.
    unsigned selectEveryFace(CollectFaces& collect)
    {
        model->getFltFile()->getHeader()->accept(collect);
        FaceSelection all(&model->sync, collect.faces);
        model->selection.select(&all, false);
        return model->selection.getNumPrimitives();
    }

    /// Looks straight down at the whole database and shows the window. Every frame
    /// timed after this is drawn whole, as the frames of a drag are (a large frame asked
    /// for apart from input is otherwise drawn in slices over turns).
    void showFromAbove()
    {
        osg::Vec3f down(0, 0, -1);
        viewport->setViewDirection(down, osg::Vec3f(0, 1, 0));
        viewport->fitInView();
        Viewport::setFrameSlicing(std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max());
        window.show();
        for (int i = 0; i < 50; ++i) Fl::wait(0.01);
    }

    /// Takes the viewport out before the window goes, so that it is not drawn again.
    void dropViewport()
    {
        model->remove(viewport);
        delete viewport;
        viewport = nullptr;
    }

    Fl_Window window;
    PaneModel* model = nullptr;
    Viewport* viewport = nullptr;
    std::unique_ptr<TexturePalette> textures;
    osg::ref_ptr<osg::Group> root, scene, decorations;
};

/// One frame of a GL window drawn and finished, in milliseconds.
inline double frameOf(Fl_Gl_Window* window)
{
    const Clock::time_point t = Clock::now();
    window->redraw();
    Fl::flush();
    window->make_current();
    glFinish();
    return seconds(t) * 1000.0;
}

} // namespace bench

#endif
