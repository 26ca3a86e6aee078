// The merge command: undo and redo of a merge of polygons, of edge loops and of a
// triangulation of points.
#include <tools/MergeCommand.h>
#include <tools/CreationSupport.h>
#include <tools/MergeTool.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <cmath>

namespace merging {

// Where the header keeps the last default-name numbers of objects and polygons.
constexpr uint64_t HEADER_OBJECT_NUMBER = 56;
constexpr uint64_t HEADER_FACE_NUMBER = 58;
// The file's counter of object names.
constexpr int OBJECT_COUNTER = 4;

bool coincide(const osg::Vec3d& a, const osg::Vec3d& b, double tolerance)
{
    return std::fabs(a.x() - b.x()) < tolerance && std::fabs(a.y() - b.y()) < tolerance &&
           std::fabs(a.z() - b.z()) < tolerance;
}

NameNumbers NameNumbers::of(const fltapi::FltFile* file)
{
    NameNumbers numbers;
    if (!file) return numbers;
    numbers.nextFace = file->getNextFaceNumber();
    numbers.nextObject = file->getNextObjectNumber();
    if (const fltapi::HeaderRecord* header = file->getHeader())
    {
        numbers.headerObject = header->getField<uint16_t>(HEADER_OBJECT_NUMBER);
        numbers.headerFace = header->getField<uint16_t>(HEADER_FACE_NUMBER);
    }
    return numbers;
}

void NameNumbers::restore(fltapi::FltFile* file) const
{
    if (!file) return;
    file->setNextFaceNumber(static_cast<uint32_t>(nextFace));
    file->setNextNumber(OBJECT_COUNTER, nextObject);
    if (fltapi::HeaderRecord* header = file->getHeader())
    {
        header->setField<uint16_t>(HEADER_OBJECT_NUMBER, headerObject);
        header->setField<uint16_t>(HEADER_FACE_NUMBER, headerFace);
    }
}

/// Whether `record` hangs under `parent` now (a removed record keeps its parent link).
bool attachedTo(const fltapi::Record* record, const fltapi::PrimNodeRecord* parent)
{
    return record && parent && record->getPosition() >= 0 && record->getParent() == parent;
}

const char* const NOTHING_REDONE =
    "The triangulation could not be made again (the parent or the points are no longer usable): nothing was redone.";

} // namespace merging

MergeCommand::MergeCommand(ModelBase* m, Sync* s) : model(m), sync(s)
{
    name = "Merge";
    numbersBefore = numbersAfter = merging::NameNumbers::of(model ? model->getFltFile() : nullptr);
}

MergeCommand::~MergeCommand() = default;

void MergeCommand::snapshotSelection()
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    selectionCommand.reset(new SelectionCommand(set));
    if (set) selectionCommand->setOldSelection(set, set->getPivot(), set->isPivotValid());
}

void MergeCommand::restoreSelection()
{
    if (selectionCommand) selectionCommand->undo();
}

void MergeCommand::addOldPolygon(fltapi::FaceRecord* face)
{
    if (!face || !face->getParent()) return;
    for (const Placed& placed : oldPolygons)
        if (placed.face == face) return;
    Placed placed{face, face->getParent(), nullptr};
    const auto& siblings = face->getParent()->getChildren();
    for (size_t i = 0; i + 1 < siblings.size(); ++i)
        if (siblings[i].get() == face)
        {
            placed.follower = siblings[i + 1].get();
            break;
        }
    oldPolygons.push_back(placed);
}

void MergeCommand::addNewPolygon(fltapi::FaceRecord* face)
{
    if (face && face->getParent()) newPolygons.push_back(Placed{face, face->getParent(), nullptr});
}

void MergeCommand::removeNewPolygon(fltapi::FaceRecord* face)
{
    for (auto it = newPolygons.begin(); it != newPolygons.end(); ++it)
        if (it->face == face)
        {
            newPolygons.erase(it);
            return;
        }
}

void MergeCommand::setObject(fltapi::ObjectRecord* made, const std::vector<osg::Vec3f>& madeFrom)
{
    object = made;
    if (!made) return;
    objectParent = made->getParent();
    objectName = made->getName();
    triangleNames.clear();
    for (const auto& child : made->getChildren())
        if (child->isOpcode(fltapi::FaceRecord::OPCODE)) triangleNames.push_back(child->getName());
    points = madeFrom;
}

void MergeCommand::captureNumbersAfter() { numbersAfter = merging::NameNumbers::of(model ? model->getFltFile() : nullptr); }

void MergeCommand::restoreNumbersBefore() { numbersBefore.restore(model ? model->getFltFile() : nullptr); }

void MergeCommand::refresh(fltapi::PrimNodeRecord* parent, fltapi::Record* record)
{
    if (sync) sync->addRecords(parent, record, true, false);
}

void MergeCommand::undo()
{
    if (!model) return;
    fltapi::FltFile* file = model->getFltFile();
    if (object && objectParent && merging::attachedTo(object.get(), objectParent.get()))
    {
        objectParent->removeChild(object.get());
        refresh(objectParent.get(), object.get());
        creation::releaseOneName(file, object->getName());
        for (const auto& child : object->getChildren())
            if (child->isOpcode(fltapi::FaceRecord::OPCODE)) creation::releaseOneName(file, child->getName());
        model->setModified(true);
    }
    for (auto it = newPolygons.rbegin(); it != newPolygons.rend(); ++it)
    {
        if (!merging::attachedTo(it->face.get(), it->parent.get())) continue;
        it->parent->removeChild(it->face.get());
        refresh(it->parent.get(), it->face.get());
        creation::releaseOneName(file, it->face->getName());
    }
    // Last taken out first back: each goes before the sibling that followed it then.
    for (auto it = oldPolygons.rbegin(); it != oldPolygons.rend(); ++it)
    {
        if (!it->parent || it->face->getPosition() >= 0) continue;
        if (merging::attachedTo(it->follower.get(), it->parent.get()))
            it->parent->insertChildBefore(it->face.get(), it->follower.get());
        else
            it->parent->addChild(it->face.get(), true);
        refresh(it->parent.get(), it->face.get());
    }
    numbersBefore.restore(file);
    if (selectionCommand) selectionCommand->undo();
    if (SelectionSet* set = model->getSelectionSet()) set->update(true);
}

void MergeCommand::redo()
{
    if (!model) return;
    snapshotSelection();
    if (object && objectParent) redoTriangulation();
    else redoPolygons();
}

void MergeCommand::redoPolygons()
{
    fltapi::FltFile* file = model->getFltFile();
    for (const Placed& placed : oldPolygons)
    {
        if (!merging::attachedTo(placed.face.get(), placed.parent.get())) continue;
        placed.parent->removeChild(placed.face.get());
        refresh(placed.parent.get(), placed.face.get());
    }
    FaceSelection::Records created;
    for (const Placed& placed : newPolygons)
    {
        if (!placed.parent || placed.face->getPosition() >= 0) continue;
        placed.parent->addChild(placed.face.get(), true);
        if (file) file->checkName(placed.face->getName(), fltapi::FaceRecord::OPCODE, true);
        refresh(placed.parent.get(), placed.face.get());
        created.insert(placed.face.get());
    }
    numbersAfter.restore(file);
    SelectionSet* set = model->getSelectionSet();
    if (!set) return;
    if (!created.empty())
    {
        FaceSelection selection(sync, created);
        set->setSelection(&selection, false);
    }
    else
        set->clear(false, true);
}

void MergeCommand::redoTriangulation()
{
    MergeOperation operation(loose);
    operation.setObjectName(objectName);
    operation.setPolygonNames(triangleNames);
    operation.setTriangulation(points, objectParent.get());
    operation.run(*model);
    fltapi::ObjectRecord* made = operation.getCreatedObject();
    if (!made)
    {
        // The history keeps pointing at the records it knows.
        Messenger::instance()->warning(merging::NOTHING_REDONE, false, 0);
        return;
    }
    CommandHistory& history = model->getCommandHistory();
    const unsigned count = std::min(object->getNumChildren(), made->getNumChildren());
    for (unsigned i = 0; i < count; ++i)
    {
        auto* was = dynamic_cast<fltapi::FaceRecord*>(object->getChild(static_cast<int>(i)));
        auto* is = dynamic_cast<fltapi::FaceRecord*>(made->getChild(static_cast<int>(i)));
        if (!was || !is) continue;
        fltapi::VertexListRecord* oldList = was->getVertexList();
        fltapi::VertexListRecord* newList = is->getVertexList();
        if (oldList && newList)
        {
            const int32_t vertices = std::min(oldList->getNumVertices(), newList->getNumVertices());
            for (int32_t j = 0; j < vertices; ++j)
                if (oldList->getVertex(j) && newList->getVertex(j))
                    history.replaceRecord(oldList->getVertex(j), newList->getVertex(j));
            history.replaceRecord(oldList, newList);
        }
        history.replaceRecord(was, is);
    }
    history.replaceRecord(object.get(), made);
    if (selectionCommand) selectionCommand->replaceRecord(object.get(), made);
    object = made;
    numbersAfter.restore(model->getFltFile());
}

void MergeCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord);
    auto* node = newRecord ? newRecord->asPrimNode() : nullptr;
    for (std::vector<Placed>* list : {&newPolygons, &oldPolygons})
        for (Placed& placed : *list)
        {
            if (placed.face.get() == oldRecord && face) placed.face = face;
            if (placed.parent.get() == oldRecord && node) placed.parent = node;
            if (placed.follower.get() == oldRecord) placed.follower = newRecord;
        }
    if (object.get() == oldRecord)
    {
        if (auto* madeObject = dynamic_cast<fltapi::ObjectRecord*>(newRecord)) object = madeObject;
    }
    else if (objectParent.get() == oldRecord && node)
        objectParent = node;
    if (selectionCommand) selectionCommand->replaceRecord(oldRecord, newRecord);
}

std::string MergeCommand::getScriptText() const { return loose ? "zelk.merge(true)" : "zelk.merge()"; }

std::string MergeCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    out << "--\n"
        << "-- zelk.merge(loose)\n"
        << "-- Merges all polygons in the selected sub-tree that are adjacent and in the same plane.\n"
        << "-- If vertices are selected, a triangle mesh is created beneath a new object node.\n"
        << "-- loose (optional, default false): True to not consider same plane.\n"
        << "-- returns: true if any polygons were merged.\n";
    return out.str();
}

bool MergeCommand::isSameVertex(const FltVertex& a, const FltVertex& b, double tolerance)
{
    // An unresolved vertex reads as the origin.
    return merging::coincide(a.getCoordinate(), b.getCoordinate(), tolerance);
}

bool MergeCommand::isSameEdge(const FltEdge& a, const FltEdge& b, double tolerance)
{
    const FltVertex *a1 = a.getFirst(), *a2 = a.getSecond(), *b1 = b.getFirst(), *b2 = b.getSecond();
    if (!a1 || !a2 || !b1 || !b2) return false;
    return (isSameVertex(*a1, *b1, tolerance) && isSameVertex(*a2, *b2, tolerance)) ||
           (isSameVertex(*a2, *b1, tolerance) && isSameVertex(*a1, *b2, tolerance));
}
