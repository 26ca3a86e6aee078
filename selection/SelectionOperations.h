// -*- c++ -*-
#ifndef ZELK_SELECTION_SELECTIONOPERATIONS
#define ZELK_SELECTION_SELECTIONOPERATIONS 1

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/VertexSelection.h>

#include <display/DisplaySync.h>

#include <fltapi/LightPointRecords.h>
#include <fltapi/RecordVisitor.h>

#include <set>
#include <string>
#include <vector>

/// Turning records into selections of another mode: the records of the mode's
/// class found in the records' subtrees, the records themselves included.
namespace SelectionConverter {

/// Collects every record of class T at any depth below the records it is given.
template <class ResultSet, class T>
class FindRecordTypeVisitor : public fltapi::RecordVisitor
{
public:
    explicit FindRecordTypeVisitor(int mode) : RecordVisitor(TRAVERSE_ALL), _mode(mode) {}
    void apply(T& record) override
    {
        _result.insert(&record);
        traverse(record);
    }
    using fltapi::RecordVisitor::apply;
    const ResultSet& getResult() const { return _result; }
    int getMode() const { return _mode; }

private:
    int _mode;
    ResultSet _result;
};

/// A new selection of `mode` (1 to 12) from `records` and their subtrees; null for
/// another mode. The caller owns the result.
Selection* convert(int mode, Sync* sync, std::set<fltapi::Record*> records);
/// The same for records listed once each: a selection of every face converts to
/// vertices without a tree of its faces first.
Selection* convertListed(int mode, Sync* sync, const std::vector<fltapi::Record*>& records);

} // namespace SelectionConverter

/// Collects every item of one selection mode in a record tree. Polygon mode stops
/// at faces (subfaces are never collected), light point system mode at systems;
/// vertices come from faces and light points, edges from faces only.
class SelectAllVisitor : public fltapi::RecordVisitor
{
public:
    explicit SelectAllVisitor(int mode) : RecordVisitor(TRAVERSE_ALL), _mode(mode) {}

    void apply(fltapi::HeaderRecord& record) override { collect(record, HEADER_MODE, _headers); }
    void apply(fltapi::GroupRecord& record) override { collect(record, GROUP_MODE, _groups); }
    void apply(fltapi::ObjectRecord& record) override { collect(record, OBJECT_MODE, _objects); }
    void apply(fltapi::LodRecord& record) override { collect(record, LOD_MODE, _lods); }
    void apply(fltapi::DofRecord& record) override { collect(record, DOF_MODE, _dofs); }
    void apply(fltapi::SwitchRecord& record) override { collect(record, SWITCH_MODE, _switches); }
    void apply(fltapi::ExternalRecord& record) override { collect(record, EXTERNAL_MODE, _externals); }
    void apply(fltapi::LightPointSystemRecord& record) override;
    void apply(fltapi::FaceRecord& record) override;
    void apply(fltapi::LightPointRecord& record) override;
    void apply(fltapi::IndexedLightPointRecord& record) override;
    using fltapi::RecordVisitor::apply;

    /// The selection of the visitor's mode from what was collected, which it takes;
    /// null for a mode outside 1 to 12.
    Selection* makeSelection(Sync* sync);

    /// The vertex lists whose vertices vertex mode collects.
    const std::vector<fltapi::VertexListRecord*>& getVertexLists() const { return _lists; }
    const FltEdgeSet& getEdges() const { return _edges; }

private:
    template <class R, class Set>
    void collect(R& record, int mode, Set& set)
    {
        // Records are met mostly in the order they were made, which orders the sets.
        if (_mode == mode) set.insert(set.end(), &record);
        traverse(record);
    }
    void addVertices(fltapi::VertexListRecord* list);
    void addEdges(fltapi::VertexListRecord* list);

    int _mode;
    std::vector<fltapi::VertexListRecord*> _lists;
    FltEdgeSet _edges;
    FaceSelection::Records _faces;
    ObjectSelection::Records _objects;
    GroupSelection::Records _groups;
    LodSelection::Records _lods;
    DofSelection::Records _dofs;
    ExternalSelection::Records _externals;
    SwitchSelection::Records _switches;
    LightPointSelection::LightPoints _lightPoints;
    LightPointSelection::IndexedLightPoints _indexedLightPoints;
    LightPointSystemSelection::Records _systems;
    HeaderSelection::Records _headers;
};

/// The edges of a vertex list: entry i to entry i + 1, the last back to entry 0.
void addListEdges(fltapi::VertexListRecord* list, FltEdgeSet& edges);

/// Records of the node kinds sorted by their class into one record list per
/// selection mode, and the selections built from them in a caller's order.
class RecordsByKind
{
public:
    /// Records of classes no selection kind holds (and unsupported ones) are dropped.
    void add(fltapi::Record* record);
    bool empty() const;
    /// A selection for each listed mode that received records (the caller owns them).
    std::vector<Selection*> build(const std::vector<int>& modes, Sync* sync) const;

private:
    std::vector<fltapi::Record*> _byMode[LIGHTPOINTSYSTEM_MODE + 1];
};

#endif
