// The undoable record of one split: created, removed and kept polygons, inserted and
// removed vertices and texture coordinates, replayed without computing geometry.
#include <tools/SplitCommand.h>
#include <tools/CreationSupport.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>

#include <algorithm>
#include <type_traits>

// Named: the unity build joins this file with the other tools' files.
namespace splitcommand {

const int FACE_OPCODE = 5;
/// The header's next face ID field (one less than the next polygon number).
const uint64_t NEXT_FACE_FIELD = 58;

void warn(const char* text) { Messenger::instance()->warning(text, false, 0); }

/// A record taken out of its parent keeps the parent's address but no place.
bool isAttached(const fltapi::Record* record) { return record && record->getPosition() != -1 && record->getParent(); }

/// The record's place among its parent's children, -1 when it has none.
int32_t placeOf(const fltapi::Record* record)
{
    if (!isAttached(record)) return -1;
    const fltapi::PrimNodeRecord* parent = record->getParent();
    const auto& children = parent->getChildren();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].get() == record) return static_cast<int32_t>(i);
    return -1;
}

/// The entries of one parent, lowest place first (equal places in the order recorded).
std::vector<SplitCommand::RecordEntry> byPlace(std::vector<SplitCommand::RecordEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SplitCommand::RecordEntry& a, const SplitCommand::RecordEntry& b) {
                         return a.position < b.position;
                     });
    return entries;
}

bool isVertexKind(const fltapi::Record* record)
{
    return record && (record->isOpcode(68) || record->isOpcode(69) || record->isOpcode(70) || record->isOpcode(71));
}

template <class T>
osg::ref_ptr<T> swapped(const osg::ref_ptr<T>& held, fltapi::Record* oldRecord, T* replacement)
{
    return held.get() == oldRecord && replacement ? osg::ref_ptr<T>(replacement) : held;
}

} // namespace splitcommand


bool PolygonVertexOrderLess::operator()(const fltapi::Record* a, const fltapi::Record* b) const
{
    const int32_t ia = face ? face->indexOfVertex(a) : -1;
    const int32_t ib = face ? face->indexOfVertex(b) : -1;
    return ia < ib;
}

SplitCommand::SplitCommand(ModelBase& model) : document(&model) { name = "Split"; }

SplitCommand::~SplitCommand() = default;

void SplitCommand::storeSelection()
{
    SelectionSet* set = document->getSelectionSet();
    if (!set) return;
    selectionCommand = std::make_unique<SelectionCommand>(set);
    selectionCommand->setOldSelection(set, set->getPivot(), set->hasPivot());
}

void SplitCommand::storeFaceCounter(fltapi::FltFile* file, bool after)
{
    if (!file || !file->getHeader()) return;
    (after ? countersAfter : countersBefore) = {file->getNextFaceNumber(),
                                                file->getHeader()->getField<uint16_t>(splitcommand::NEXT_FACE_FIELD)};
    countersKnown = true;
}

void SplitCommand::addCreatedRecord(fltapi::PrimNodeRecord* parent, fltapi::Record* record)
{
    if (parent && record) createdRecords[parent].push_back({0, record});
}

void SplitCommand::addMadeFace(fltapi::FaceRecord* face)
{
    if (face) madeFaces.emplace_back(face);
}

void SplitCommand::dropCreatedRecord(fltapi::PrimNodeRecord* parent, fltapi::Record* record)
{
    auto list = createdRecords.find(parent);
    if (list == createdRecords.end()) return;
    auto& entries = list->second;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [record](const RecordEntry& entry) { return entry.record.get() == record; }),
                  entries.end());
    if (entries.empty()) createdRecords.erase(list);
}

void SplitCommand::addRemovedRecord(fltapi::Record* record, int32_t position)
{
    if (splitcommand::isAttached(record)) removedRecords[record->getParent()].push_back({position, record});
}

void SplitCommand::addKeptFace(fltapi::FaceRecord* polygon)
{
    if (polygon) keptFaces.emplace_back(polygon);
}

void SplitCommand::addRemovedVertex(fltapi::FaceRecord* polygon, fltapi::Record* vertex, int32_t index)
{
    if (polygon && vertex) removedVertices[polygon].emplace(index, vertex);
}

void SplitCommand::addInsertedVertex(fltapi::VertexListRecord* list, fltapi::Record* vertex, int32_t index)
{
    if (list && vertex) insertedVertices[list].emplace(index, vertex);
}

void SplitCommand::addRemovedUv(fltapi::FaceRecord* polygon, const osg::Vec2f& uv, int32_t layerSlot, int32_t index)
{
    if (polygon) removedUvs[polygon][layerSlot].emplace(index, uv);
}

void SplitCommand::addInsertedUv(fltapi::FaceRecord* polygon, const osg::Vec2f& uv, int32_t layerSlot, int32_t index)
{
    if (polygon) insertedUvs[polygon][layerSlot].emplace(index, uv);
}

// ------------------------------------------------------------ replay

void SplitCommand::detach(const ParentLists& lists)
{
    Sync* sync = document->getSync();
    for (const auto& list : lists)
    {
        fltapi::PrimNodeRecord* parent = list.first.get();
        if (sync)
        {
            std::vector<fltapi::Record*> plain;
            for (const RecordEntry& entry : list.second) plain.push_back(entry.record.get());
            sync->removeLargeVertices(plain);
        }
        for (const RecordEntry& entry : list.second)
        {
            if (!splitcommand::isAttached(entry.record.get()) || entry.record->getParent() != parent) continue;
            parent->removeChild(entry.record.get());
            if (sync) sync->addRecords(parent, entry.record.get(), true, false);
        }
    }
}

void SplitCommand::attach(const ParentLists& lists)
{
    Sync* sync = document->getSync();
    for (const auto& list : lists)
    {
        fltapi::PrimNodeRecord* parent = list.first.get();
        // Lowest place first: each record then finds the siblings that were before it in place.
        for (const RecordEntry& entry : splitcommand::byPlace(list.second))
        {
            if (splitcommand::isAttached(entry.record.get())) continue;
            const auto& children = parent->getChildren();
            if (entry.position >= 0 && static_cast<size_t>(entry.position) < children.size())
                parent->insertChildBefore(entry.record.get(), children[static_cast<size_t>(entry.position)].get());
            else
                parent->addChild(entry.record.get(), true);
            if (sync) sync->addRecords(parent, entry.record.get(), true, false);
        }
    }
}

void SplitCommand::replayVertices(bool undoing, std::set<osg::ref_ptr<fltapi::Record>>& polygons)
{
    for (const auto& polygon : removedVertices)
    {
        fltapi::VertexListRecord* list = polygon.first->getVertexList();
        if (undoing)
        {
            // Ascending: each vertex goes back where it was, the lower ones already in place.
            for (const auto& entry : polygon.second)
            {
                const int32_t count = list ? list->getNumVertices() : 0;
                if (entry.first < count)
                {
                    if (!list || !list->insertVertex(entry.first, entry.second.get()))
                        splitcommand::warn("Failed to insert vertex.");
                }
                else if (!list || !list->addVertex(entry.second.get()))
                    splitcommand::warn("Failed to add vertex.");
            }
        }
        else
            for (const auto& entry : polygon.second)
                if (!list || !list->removeVertex(entry.second.get())) splitcommand::warn("Failed to remove vertex.");
        polygons.insert(polygon.first.get());
    }
    for (const auto& inserted : insertedVertices)
    {
        fltapi::VertexListRecord* list = inserted.first.get();
        if (undoing)
        {
            for (const auto& entry : inserted.second)
                if (!list->removeVertex(entry.second.get())) splitcommand::warn("Failed to remove vertex.");
        }
        else
        {
            // Descending: each index still counts in the list as it was before the run.
            for (auto entry = inserted.second.rbegin(); entry != inserted.second.rend(); ++entry)
            {
                if (entry->first < list->getNumVertices())
                {
                    if (!list->insertVertex(entry->first, entry->second.get()))
                        splitcommand::warn("Failed to insert vertex.");
                }
                else if (!list->addVertex(entry->second.get()))
                    splitcommand::warn("Failed to add vertex.");
            }
        }
        if (fltapi::PrimNodeRecord* owner = list->getParent()) polygons.insert(owner);
    }
}

void SplitCommand::replayUvs(const std::map<osg::ref_ptr<fltapi::FaceRecord>, LayerUvs, RecordIdLess>& uvs,
                             bool removed, bool insert, std::set<osg::ref_ptr<fltapi::Record>>& polygons)
{
    for (const auto& polygon : uvs)
    {
        fltapi::FaceRecord* face = polygon.first.get();
        std::vector<fltapi::FaceRecord::TextureLayer> layers = face->getTextureLayers();
        for (const auto& slot : polygon.second)
        {
            // A layer the polygon no longer has is left alone.
            if (slot.first < 0 || static_cast<size_t>(slot.first) >= layers.size()) continue;
            std::vector<osg::Vec2f>& list = layers[static_cast<size_t>(slot.first)].uvs;
            // Every index counts in the list as it was before the run. Coordinates the
            // run took out go back lowest first and out again highest first; those it
            // put in go in again highest first and out again lowest first.
            const bool ascending = removed == insert;
            std::vector<std::pair<int32_t, osg::Vec2f>> entries(slot.second.begin(), slot.second.end());
            if (!ascending) std::reverse(entries.begin(), entries.end());
            for (const auto& entry : entries)
            {
                const size_t at = static_cast<size_t>(std::max<int32_t>(entry.first, 0));
                if (insert)
                    list.insert(at < list.size() ? list.begin() + static_cast<std::ptrdiff_t>(at) : list.end(),
                                entry.second);
                else if (at < list.size())
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        // Layer by layer, so that the polygon's layer records stay where they are.
        for (const auto& slot : polygon.second)
            if (slot.first >= 0 && static_cast<size_t>(slot.first) < layers.size())
            {
                const fltapi::FaceRecord::TextureLayer& layer = layers[static_cast<size_t>(slot.first)];
                face->setLayerUvs(layer.layer, layer.uvs);
            }
        polygons.insert(face);
    }
}

void SplitCommand::restoreNames(bool undoing)
{
    fltapi::FltFile* file = nullptr;
    for (const auto& face : madeFaces)
        if ((file = face->getFltFile())) break;
    if (!file) return;
    for (const auto& face : madeFaces)
    {
        const std::string name = face->getName();
        if (name.empty()) continue;
        // Only this polygon's own entry: another record of an equal name keeps its own.
        if (undoing)
            creation::releaseOneName(file, name);
        else
            file->checkName(name, splitcommand::FACE_OPCODE, true);
    }
    if (!countersKnown || !file->getHeader()) return;
    const std::pair<int32_t, uint16_t>& counters = undoing ? countersBefore : countersAfter;
    file->setNextFaceNumber(static_cast<uint32_t>(counters.first));
    file->getHeader()->setField<uint16_t>(splitcommand::NEXT_FACE_FIELD, counters.second);
}

void SplitCommand::undo()
{
    ModelBase* model = document;
    // The places the created records have now are where redo puts them back.
    for (auto& list : createdRecords)
        for (RecordEntry& entry : list.second) entry.position = splitcommand::placeOf(entry.record.get());
    detach(createdRecords);
    attach(removedRecords);
    std::set<osg::ref_ptr<fltapi::Record>> polygons;
    replayVertices(true, polygons);
    replayUvs(removedUvs, true, true, polygons);
    replayUvs(insertedUvs, false, false, polygons);
    restoreNames(true);
    Sync* sync = model->getSync();
    if (sync && !polygons.empty()) sync->updateRecords(polygons, true, false, true);
    // The selection comes back once its records and vertices are back.
    if (selectionCommand) selectionCommand->undo();
    if (SelectionSet* set = model->getSelectionSet()) set->update(true);
    model->setModified(true);
}

void SplitCommand::redo()
{
    storeSelection();
    ModelBase* model = document;
    detach(removedRecords);
    attach(createdRecords);
    std::set<osg::ref_ptr<fltapi::Record>> polygons;
    replayVertices(false, polygons);
    replayUvs(removedUvs, true, false, polygons);
    replayUvs(insertedUvs, false, true, polygons);
    restoreNames(false);
    Sync* sync = model->getSync();
    if (sync && !polygons.empty()) sync->updateRecords(polygons, true, false, true);
    SelectionSet* set = model->getSelectionSet();
    if (!set) return;
    set->update(true);
    FaceSelection::Records faces;
    for (const auto& list : createdRecords)
        for (const RecordEntry& entry : list.second)
            if (auto* face = dynamic_cast<fltapi::FaceRecord*>(entry.record.get())) faces.insert(face);
    for (const auto& face : keptFaces) faces.insert(face.get());
    if (faces.empty())
        set->setSelection(nullptr, false);
    else
    {
        FaceSelection selection(sync, faces);
        set->setSelection(&selection, false);
    }
    model->setModified(true);
}

void SplitCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto* newFace = dynamic_cast<fltapi::FaceRecord*>(newRecord);
    auto* newList = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    fltapi::Record* newVertex = splitcommand::isVertexKind(newRecord) ? newRecord : nullptr;
    // The parents are any node (the object of a sphere made again), not only polygons.
    fltapi::PrimNodeRecord* newNode = newRecord && !newList ? newRecord->asPrimNode() : nullptr;
    if (newNode)
    {
        auto remap = [&](const ParentLists& lists) {
            ParentLists rebuilt;
            for (const auto& list : lists)
            {
                const osg::ref_ptr<fltapi::PrimNodeRecord> parent =
                    list.first.get() == oldRecord ? osg::ref_ptr<fltapi::PrimNodeRecord>(newNode) : list.first;
                std::vector<RecordEntry> entries = list.second;
                for (RecordEntry& entry : entries)
                    if (entry.record.get() == oldRecord) entry.record = newNode;
                // A key met twice keeps the entries of the one met first.
                rebuilt.emplace(parent, std::move(entries));
            }
            return rebuilt;
        };
        createdRecords = remap(createdRecords);
        removedRecords = remap(removedRecords);
    }
    if (newFace)
    {
        for (auto& face : keptFaces) face = splitcommand::swapped(face, oldRecord, newFace);
        for (auto& face : madeFaces) face = splitcommand::swapped(face, oldRecord, newFace);
    }
    auto remapVertices = [&](auto& map, auto* newKey) {
        using Map = std::remove_reference_t<decltype(map)>;
        Map rebuilt;
        for (const auto& entry : map)
        {
            VertexIndices vertices = entry.second;
            if (newVertex)
                for (auto& vertex : vertices)
                    vertex.second = splitcommand::swapped(vertex.second, oldRecord, newVertex);
            rebuilt.emplace(splitcommand::swapped(entry.first, oldRecord, newKey), std::move(vertices));
        }
        map = std::move(rebuilt);
    };
    remapVertices(removedVertices, newFace);
    remapVertices(insertedVertices, newList);
    if (newFace)
    {
        auto remapUvs = [&](std::map<osg::ref_ptr<fltapi::FaceRecord>, LayerUvs, RecordIdLess>& map) {
            std::map<osg::ref_ptr<fltapi::FaceRecord>, LayerUvs, RecordIdLess> rebuilt;
            for (const auto& entry : map)
                rebuilt.emplace(splitcommand::swapped(entry.first, oldRecord, newFace), entry.second);
            map = std::move(rebuilt);
        };
        remapUvs(removedUvs);
        remapUvs(insertedUvs);
    }
    if (selectionCommand) selectionCommand->replaceRecord(oldRecord, newRecord);
}

std::string SplitCommand::getScriptText() const { return "zelk.split()"; }

std::string SplitCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    out << "--\n"
        << "-- zelk.split()\n"
        << "-- Splits selected edges in halves, triangulates selected polygons and splits polygons between "
           "selected vertices.\n"
        << "-- returns: true if any geometry was split.\n";
    return out.str();
}
