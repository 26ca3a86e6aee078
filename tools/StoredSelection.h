// -*- c++ -*-
#ifndef ZELK_TOOLS_STOREDSELECTION
#define ZELK_TOOLS_STOREDSELECTION 1

#include <selection/VertexSelection.h>

#include <osg/ref_ptr>

#include <utility>
#include <vector>

class SelectionSet;
class Sync;
namespace fltapi {
class Record;
}

/// What was selected when a command was made, so that its redo can select it again:
/// the records of each record kind and the vertex-list positions of the selected
/// vertices and edges. It holds every record it names.
class StoredSelection
{
public:
    void store(const SelectionSet& set);
    /// Makes the stored selection the selection of `set` again, without a command;
    /// nothing when nothing was stored.
    void restore(SelectionSet& set, Sync* sync) const;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord);
    bool empty() const { return kinds.empty() && vertices.empty() && edges.empty(); }

private:
    struct Kind
    {
        int mode;
        std::vector<osg::ref_ptr<fltapi::Record>> records;
    };
    std::vector<Kind> kinds;
    std::vector<SelectedVertex> vertices;
    std::vector<std::pair<SelectedVertex, SelectedVertex>> edges;
};

#endif
