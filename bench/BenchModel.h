// -*- c++ -*-
// The document of a windowless benchmark: its database, display, history and selection.
#ifndef ZELK_BENCH_BENCHMODEL
#define ZELK_BENCH_BENCHMODEL 1

#include <display/DisplaySync.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <support/TestDocument.h>

#include <fltapi/FltFile.h>

namespace bench {

class BenchModel : public zelktest::TestDocument
{
public:
    explicit BenchModel(fltapi::FltFile* db) : file(db), selection(this)
    {
        history.setOwner(this);
        sync.setModel(this);
    }
    ~BenchModel() override
    {
        history.clear();
        selection.clear(false, false);
    }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    Sync* getSync() const override { return const_cast<Sync*>(&sync); }
    SelectionSet* getSelectionSet() const override { return const_cast<SelectionSet*>(&selection); }
    fltapi::FltFile* getFltFile() const override { return file.get(); }

    osg::ref_ptr<fltapi::FltFile> file;
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
    Sync sync;
    SelectionSet selection;
};

} // namespace bench

#endif
