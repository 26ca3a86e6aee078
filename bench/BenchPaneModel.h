// -*- c++ -*-
// The document of a benchmark's viewport: its database, display, history, selection,
// current tool and the group that holds its pane; and the faces a benchmark selects.
#ifndef ZELK_BENCH_BENCHPANEMODEL
#define ZELK_BENCH_BENCHPANEMODEL 1

#include <display/DisplaySync.h>
#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <support/TestDocument.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <FL/Fl_Group.H>

#include <vector>

namespace bench {

class PaneModel : public Fl_Group, public zelktest::TestDocument
{
public:
    PaneModel(fltapi::FltFile* db, int width, int height) : Fl_Group(0, 0, width, height), file(db), selection(this)
    {
        history.setOwner(this);
        sync.setModel(this);
    }
    ~PaneModel() override
    {
        history.clear();
        selection.clear(false, false);
    }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return tool; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    Sync* getSync() const override { return const_cast<Sync*>(&sync); }
    SelectionSet* getSelectionSet() const override { return const_cast<SelectionSet*>(&selection); }
    fltapi::FltFile* getFltFile() const override { return file.get(); }
    void redrawViewports() override
    {
        for (int i = 0; i < children(); ++i) child(i)->redraw();
    }

    osg::ref_ptr<fltapi::FltFile> file;
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
    Sync sync;
    SelectionSet selection;
    Tool* tool = nullptr;
};

/// Every face of a database, as a selection takes them and in file order.
class CollectFaces : public fltapi::RecordVisitor
{
public:
    CollectFaces() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::FaceRecord& face) override
    {
        faces.insert(&face);
        list.push_back(&face);
        traverse(face);
    }
    using fltapi::RecordVisitor::apply;
    FaceSelection::Records faces;
    std::vector<fltapi::FaceRecord*> list;
};

} // namespace bench

#endif
