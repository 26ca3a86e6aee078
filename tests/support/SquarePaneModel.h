// -*- c++ -*-
#ifndef ZELK_TESTS_SUPPORT_SQUAREPANEMODEL
#define ZELK_TESTS_SUPPORT_SQUAREPANEMODEL 1

// The document of the viewport tests that drive a tool in one pane. Needs
// DisplayTestSupport.h (tests/display) on the include path.
#include "DisplayTestSupport.h"
#include "TestDocument.h"

#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>

#include <osg/Group>

#include <cmath>
#include <vector>

namespace zelktest {

/// One grey square face at z = 0 from (-2, -2) to (2, 2), its display, history and
/// selection set; the group that holds the document's panes (`width` by `height`).
class SquarePaneModel : public Fl_Group, public TestDocument
{
public:
    SquarePaneModel(int width, int height) : Fl_Group(0, 0, width, height), root(new osg::Group), selection(this)
    {
        end();
        history.setOwner(this);
        face = db.face(db.node(db.header, 4), {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}});
        displaytest::Builder::setColour(face, 90, 90, 90, 0);
        sync.setModel(this);
        sync.setRootNode(root.get());
        sync.setRootRecord(db.file->getHeader());
        sync.updateRecord(db.file->getHeader(), true, true);
        db.file->setLoading(false);
    }
    ~SquarePaneModel() override
    {
        history.clear();
        selection.clear(false, false);
        sync.setRootNode(nullptr);
    }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return tool; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    Sync* getSync() const override { return const_cast<Sync*>(&sync); }
    SelectionSet* getSelectionSet() const override { return const_cast<SelectionSet*>(&selection); }
    fltapi::FltFile* getFltFile() const override { return db.file.get(); }
    void redrawViewports() override
    {
        for (int i = 0; i < children(); ++i) child(i)->redraw();
    }

    std::vector<osg::Vec3d> corners() const { return face->getAllVertexCoordinates(); }

    displaytest::Builder db;
    fltapi::FaceRecord* face = nullptr;
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
    Sync sync;
    osg::ref_ptr<osg::Group> root;
    SelectionSet selection;
    /// The document's current tool, when the test sets one.
    Tool* tool = nullptr;
};

/// A middle-button mouse event at `at` (window pixels) handed to `pane`.
inline void middleMouse(Fl_Widget* pane, int event, int state, const osg::Vec2& at)
{
    Fl::e_x = static_cast<int>(std::lround(at.x()));
    Fl::e_y = static_cast<int>(std::lround(at.y()));
    Fl::e_keysym = FL_Button + FL_MIDDLE_MOUSE;
    Fl::e_state = state;
    Fl::e_clicks = 0;
    pane->handle(event);
    Fl::e_state = 0;
}

/// A middle-button drag over `pane` from `from` by `by` pixels in `steps` moves.
inline void middleDrag(Fl_Widget* pane, const osg::Vec2& from, const osg::Vec2& by, int steps)
{
    middleMouse(pane, FL_MOVE, 0, from);
    middleMouse(pane, FL_PUSH, FL_BUTTON2, from);
    for (int i = 1; i <= steps; ++i) middleMouse(pane, FL_DRAG, FL_BUTTON2, from + by * (static_cast<float>(i) / steps));
    middleMouse(pane, FL_RELEASE, 0, from + by);
}

} // namespace zelktest

#endif
