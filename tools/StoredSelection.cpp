#include <tools/StoredSelection.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <fltapi/FltVertex.h>
#include <fltapi/PrimNodeRecord.h>

#include <memory>

namespace {

/// The same position with `newRecord` in place of `oldRecord` as its list.
void replaceList(SelectedVertex& vertex, fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (vertex.getRecord() != oldRecord) return;
    vertex = SelectedVertex(dynamic_cast<fltapi::VertexListRecord*>(newRecord), vertex.getIndex());
}

} // namespace

void StoredSelection::store(const SelectionSet& set)
{
    kinds.clear();
    vertices.clear();
    edges.clear();
    for (Selection* selection : set.getSelections())
    {
        if (!selection) continue;
        if (const auto* picked = dynamic_cast<const VertexSelection*>(selection))
        {
            vertices.assign(picked->getVertices().begin(), picked->getVertices().end());
            continue;
        }
        if (const auto* picked = dynamic_cast<const EdgeSelection*>(selection))
        {
            for (const osg::ref_ptr<FltEdge>& edge : picked->getEdges())
                if (edge.valid() && edge->getFirst() && edge->getSecond())
                    edges.emplace_back(SelectedVertex(*edge->getFirst()), SelectedVertex(*edge->getSecond()));
            continue;
        }
        const SelectionKind* kind = findSelectionKind(selection->getMode());
        if (!kind || !kind->records) continue;
        Kind stored{selection->getMode(), {}};
        const std::vector<fltapi::Record*> records = kind->records(*selection);
        stored.records.reserve(records.size());
        for (fltapi::Record* record : records) stored.records.emplace_back(record);
        kinds.push_back(std::move(stored));
    }
}

void StoredSelection::restore(SelectionSet& set, Sync* sync) const
{
    if (empty()) return;
    std::vector<std::unique_ptr<Selection>> made;
    for (const Kind& stored : kinds)
    {
        const SelectionKind* kind = findSelectionKind(stored.mode);
        if (!kind || !kind->fromRecords) continue;
        std::vector<fltapi::Record*> records;
        for (const osg::ref_ptr<fltapi::Record>& record : stored.records) records.push_back(record.get());
        made.emplace_back(kind->fromRecords(records, sync));
    }
    if (!vertices.empty()) made.emplace_back(new VertexSelection(sync, VertexSelection::Vertices(vertices)));
    if (!edges.empty())
    {
        FltEdgeSet picked;
        for (const auto& edge : edges)
            picked.insert(new FltEdge(edge.first.makeHandle().get(), edge.second.makeHandle().get()));
        made.emplace_back(new EdgeSelection(sync, picked));
    }
    bool first = true;
    for (std::unique_ptr<Selection>& selection : made)
    {
        if (!selection) continue;
        if (first) set.setSelection(selection.get(), false);
        else set.select(selection.get(), false);
        first = false;
    }
}

void StoredSelection::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!oldRecord || !newRecord) return;
    for (Kind& stored : kinds)
        for (osg::ref_ptr<fltapi::Record>& record : stored.records)
            if (record == oldRecord) record = newRecord;
    for (SelectedVertex& vertex : vertices) replaceList(vertex, oldRecord, newRecord);
    for (auto& edge : edges)
    {
        replaceList(edge.first, oldRecord, newRecord);
        replaceList(edge.second, oldRecord, newRecord);
    }
}
