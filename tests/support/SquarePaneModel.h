// -*- c++ -*-
#ifndef ZELK_TESTS_SUPPORT_SQUAREPANEMODEL
#define ZELK_TESTS_SUPPORT_SQUAREPANEMODEL 1

// The document of the viewport tests that drive a tool in one pane. Needs
// DisplayTestSupport.h (tests/display) on the include path.
#include "DisplayTestSupport.h"

#include <selection/SelectionSet.h>

#include <display/Sync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <FL/Fl_Group.H>

#include <osg/Group>

#include <vector>

namespace zelktest {

/// One grey square face at z = 0 from (-2, -2) to (2, 2), its display, history and
/// selection set; the group that holds the document's panes (`width` by `height`).
class SquarePaneModel : public Fl_Group, public ModelBase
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
    CurrentEntriesBase entries;
    Sync sync;
    osg::ref_ptr<osg::Group> root;
    SelectionSet selection;
    /// The document's current tool, when the test sets one.
    Tool* tool = nullptr;
};

} // namespace zelktest

#endif
