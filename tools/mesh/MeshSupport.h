// -*- c++ -*-
#ifndef ZELK_TOOLS_MESH_MESHSUPPORT
#define ZELK_TOOLS_MESH_MESHSUPPORT 1

#include <tools/CreationSupport.h>
#include <tools/SplitCommand.h>

#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/Command.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Parallel.h>
#include <tools/Beside.h>

#include <fltapi/FltFile.h>
#include <fltapi/HugePageAllocator.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArenaCache.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Matrixd>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

/// What the mesh tools share.
namespace meshtools {

/// The node's own placement, as `PrimNodeRecord::getWorldMatrix` composes it: its
/// Matrix records in child order (none for faces, light points and replicating
/// groups), then a DOF's current transformation.
inline osg::Matrixd localMatrix(fltapi::PrimNodeRecord& node)
{
    osg::Matrixd local;
    const int op = node.getOpcode();
    const bool placed = !(op == 5 || op == 111 || op == 130 || (op == 2 && node.getFirstChildWithOpcode(60)));
    if (placed)
        for (const auto& child : node.getChildren())
            if (child->getOpcode() == 49)
                if (const auto* matrix = dynamic_cast<const fltapi::MatrixRecord*>(child.get()))
                    local = local * matrix->getMatrix();
    if (op == fltapi::DofRecord::OPCODE)
        if (const auto* dof = dynamic_cast<const fltapi::DofRecord*>(&node)) local = local * dof->getMatrix();
    return local;
}

/// The nodes whose display is built again after faces went from or came to `parent`:
/// the nearest node above it that is not a face.
inline fltapi::PrimNodeRecord* ownerOf(fltapi::PrimNodeRecord* parent)
{
    while (parent && parent->getOpcode() == fltapi::FaceRecord::OPCODE) parent = parent->getParent();
    return parent;
}

/// The busy cursor for the length of a scope.
struct BusyCursor
{
    BusyCursor() { zelk::frameworkHooks().beginBusy(); }
    ~BusyCursor() { zelk::frameworkHooks().endBusy(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

/// How many faces a part of `releaseFaces` lets go of (tests compare others).
struct FaceRelease
{
    static inline size_t grain = 16384;
};

/// Whether `face`, held by the caller alone, takes nothing with it that reaches its
/// file beyond the byte and vertex list counts: not placed (no name to give back), not
/// referenced from outside, and only vertex lists without children and ancillary
/// records below it, held by it alone. Such faces may go on several threads at once.
inline bool goesOnItsOwn(const fltapi::FaceRecord* face)
{
    if (!face || !face->isHeldOnce() || face->getPosition() >= 0 || face->isExternallyReferenced()) return false;
    for (const auto& child : face->getChildren())
    {
        if (!child || !child->isHeldOnce()) return false;
        if (const fltapi::PrimNodeRecord* node = child->asPrimNode())
            if (node->getOpcode() != fltapi::VertexListRecord::OPCODE || node->getNumChildren() != 0) return false;
    }
    return true;
}

/// Lets `faces` go. A million faces are each a chain of misses (the face, its children,
/// their bytes, its extras) and locks of the record arena: they go in parts of
/// `grain` faces in parallel, the faces a few ahead fetched, each part's
/// changes to the file's counts summed and taken off once all are done, its blocks
/// given back to the arena in batches. Faces that reach further into their file (see
/// `goesOnItsOwn`) go afterwards on the calling thread, in their order. Nothing else
/// may change the files' byte and vertex list counts meanwhile.
inline void releaseFaces(std::vector<osg::ref_ptr<fltapi::FaceRecord>>& faces, size_t grain = FaceRelease::grain)
{
    const size_t count = faces.size();
    if (count == 0) return;
    // Fetches the faces 16 ahead, their first child 8 ahead and its bytes 4 ahead.
    const auto fetchAhead = [&faces](size_t i, size_t end) {
        if (i + 16 < end) __builtin_prefetch(faces[i + 16].get());
        if (i + 8 < end)
            if (const fltapi::FaceRecord* ahead = faces[i + 8].get())
                if (ahead->getNumChildren() > 0) __builtin_prefetch(ahead->getChildren()[0].get());
        if (i + 4 < end)
            if (const fltapi::FaceRecord* ahead = faces[i + 4].get())
                if (ahead->getNumChildren() > 0)
                    if (const fltapi::Record* child = ahead->getChildren()[0].get()) __builtin_prefetch(child->getData());
    };
    // Each part's own cache lines: the sums change with every face.
    struct alignas(64) Part
    {
        fltapi::ReleasedCounts sums;
        std::vector<size_t> later;
    };
    const size_t share = zelk::grainOf(grain);
    const size_t parts = (count + share - 1) / share;
    std::vector<Part> part(parts);
    zelk::parallelFor(0, parts, 1, [&](size_t from, size_t to) {
        for (size_t index = from; index < to; ++index)
        {
            Part& mine = part[index];
            const size_t begin = index * share, end = std::min(count, begin + share);
            fltapi::ReleasedCounts::Scope summed(mine.sums);
            fltapi::RecordArenaReleases batched;
            for (size_t i = begin; i < end; ++i)
            {
                fetchAhead(i, end);
                if (goesOnItsOwn(faces[i].get()))
                    faces[i] = nullptr;
                else
                    mine.later.push_back(i);
            }
        }
    });
    for (Part& done : part) done.sums.apply();
    for (const Part& done : part)
        for (size_t i : done.later) faces[i] = nullptr;
    faces.clear();
}

/// Face records by the node they hang under, nodes in the order they were made.
using FaceMap =
    std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::vector<osg::ref_ptr<fltapi::FaceRecord>>, RecordIdLess>;

/// The undoable record of a mesh tool that replaces faces by others: the faces taken
/// out with their places, the faces made, the names of the made faces and the
/// selection. Undo and redo swap the two sets; nothing is computed again.
class FaceSwapCommand : public Command
{
public:
    struct Placed
    {
        int32_t position;
        osg::ref_ptr<fltapi::FaceRecord> face;
    };
    using PlacedMap = std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::vector<Placed>, RecordIdLess>;

    /// With `madeUnderOwner`, the made faces hang under the nodes whose display is
    /// rebuilt; otherwise the nearest node above their parent that is not a face is.
    FaceSwapCommand(ModelBase& document, bool madeUnderOwner) : model(&document), addedOwnParents(madeUnderOwner) {}

    /// As the members would go (the selection first, then the made faces by parent,
    /// the last parent first): an undone command's made faces are records of its own,
    /// a million of them after a subdivision, each freed through a chain of misses
    /// (the face, its list, the list's bytes) that the faces a few ahead are asked for.
    ~FaceSwapCommand() override
    {
        selectionCommand.reset();
        // The faces of every parent together, in the order they went one parent at a
        // time; the parents after them, the last first.
        std::vector<osg::ref_ptr<fltapi::FaceRecord>> faces;
        faces.reserve(countAddedFaces());
        for (auto entry = addedFaces.rbegin(); entry != addedFaces.rend(); ++entry)
        {
            for (auto& face : entry->second) faces.push_back(std::move(face));
            entry->second.clear();
        }
        releaseFaces(faces);
        while (!addedFaces.empty()) addedFaces.erase(std::prev(addedFaces.end()));
    }

    /// Lets the selection go, as the destructor does first: what is left are records
    /// only (the faces and what hangs below them), which may then go on another thread.
    void releaseSelection() { selectionCommand.reset(); }
    /// The faces the command holds, made and taken out.
    size_t countHeldFaces() const
    {
        size_t count = countAddedFaces();
        for (const auto& entry : removedFaces) count += entry.second.size();
        return count;
    }
    size_t countAddedFaces() const
    {
        size_t count = 0;
        for (const auto& entry : addedFaces) count += entry.second.size();
        return count;
    }

    /// The selection as it is now becomes the selection before.
    void storeSelection()
    {
        SelectionSet* set = model->getSelectionSet();
        if (!set) return;
        selectionCommand = std::make_unique<SelectionCommand>(set);
        selectionCommand->setOldSelection(set, set->getPivot(), set->hasPivot());
    }

    void setRemovedFaces(const FaceMap& faces, const std::map<fltapi::Record*, int32_t>& places)
    {
        removedFaces.clear();
        for (const auto& entry : faces)
        {
            std::vector<Placed>& list = removedFaces[entry.first];
            for (const auto& face : entry.second)
            {
                auto place = places.find(face.get());
                if (place != places.end()) list.push_back({place->second, face});
            }
            // Lowest place first: each face then finds the siblings that were before it.
            std::stable_sort(list.begin(), list.end(),
                             [](const Placed& a, const Placed& b) { return a.position < b.position; });
        }
    }

    /// The removed faces as `setRemovedFaces` keeps them: by parent, each with its
    /// place, lowest first.
    void setRemovedFaces(PlacedMap placed) { removedFaces = std::move(placed); }

    /// The made faces; the selection as it is now becomes the selection after.
    void setNewFaces(const FaceMap& faces) { setNewFaces(FaceMap(faces)); }
    /// As above, the faces handed over rather than copied.
    void setNewFaces(FaceMap&& faces)
    {
        addedFaces = std::move(faces);
        SelectionSet* set = model->getSelectionSet();
        if (set && selectionCommand) selectionCommand->setNewSelection(set, set->getPivot(), set->hasPivot());
    }

    void setNameCounter(const creation::NameCounter& counter) { names = counter; }

    void undo() override
    {
        fltapi::FltFile* file = model->getFltFile();
        for (const auto& entry : addedFaces)
        {
            std::vector<fltapi::Record*> leaving;
            for (const auto& face : entry.second)
            {
                leaving.push_back(face.get());
                creation::releaseOneName(file, face->getName());
            }
            entry.first->removeChildRefs(leaving);
        }
        names.restoreBefore(file);
        // The faces go back to their places among their siblings, not to the end.
        for (const auto& entry : removedFaces)
        {
            fltapi::PrimNodeRecord* parent = entry.first.get();
            for (const Placed& placed : entry.second)
            {
                const auto& children = parent->getChildren();
                if (placed.position >= 0 && static_cast<size_t>(placed.position) < children.size())
                    parent->insertChildBefore(placed.face.get(), children[static_cast<size_t>(placed.position)].get());
                else
                    parent->addChild(placed.face.get(), true);
            }
        }
        resync();
        if (selectionCommand) selectionCommand->undo();
        model->setModified(true);
    }

    void redo() override
    {
        fltapi::FltFile* file = model->getFltFile();
        for (const auto& entry : removedFaces)
        {
            std::vector<fltapi::Record*> leaving;
            for (const Placed& placed : entry.second) leaving.push_back(placed.face.get());
            entry.first->removeChildRefs(leaving);
        }
        for (const auto& entry : addedFaces)
            for (const auto& face : entry.second)
            {
                entry.first->addChild(face.get(), true);
                if (file) file->checkName(face->getName(), fltapi::FaceRecord::OPCODE, true);
            }
        names.restoreAfter(file);
        resync();
        if (selectionCommand) selectionCommand->redo();
        model->setModified(true);
    }

    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override
    {
        fltapi::PrimNodeRecord* node = newRecord ? newRecord->asPrimNode() : nullptr;
        auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord);
        if (node)
        {
            const auto parentOf = [&](const osg::ref_ptr<fltapi::PrimNodeRecord>& parent) {
                return parent.get() == oldRecord ? osg::ref_ptr<fltapi::PrimNodeRecord>(node) : parent;
            };
            PlacedMap removedRebuilt;
            for (const auto& entry : removedFaces)
            {
                std::vector<Placed> list = entry.second;
                if (face)
                    for (Placed& placed : list)
                        if (placed.face.get() == oldRecord) placed.face = face;
                removedRebuilt.emplace(parentOf(entry.first), std::move(list));
            }
            removedFaces = std::move(removedRebuilt);
            FaceMap addedRebuilt;
            for (const auto& entry : addedFaces)
            {
                std::vector<osg::ref_ptr<fltapi::FaceRecord>> list = entry.second;
                if (face)
                    for (auto& made : list)
                        if (made.get() == oldRecord) made = face;
                addedRebuilt.emplace(parentOf(entry.first), std::move(list));
            }
            addedFaces = std::move(addedRebuilt);
        }
        if (selectionCommand) selectionCommand->replaceRecord(oldRecord, newRecord);
    }

    const PlacedMap& getRemovedFaces() const { return removedFaces; }
    const FaceMap& getAddedFaces() const { return addedFaces; }

protected:
    void resync()
    {
        Sync* sync = model->getSync();
        if (!sync) return;
        Sync::RecordSet owners;
        for (const auto& entry : addedFaces)
            if (addedOwnParents)
                owners.insert(entry.first.get());
            else if (fltapi::PrimNodeRecord* owner = ownerOf(entry.first.get()))
                owners.insert(owner);
        for (const auto& entry : removedFaces)
            if (fltapi::PrimNodeRecord* owner = ownerOf(entry.first.get())) owners.insert(owner);
        sync->updateRecords(owners, true, false, true);
    }

    ModelBase* model;
    const bool addedOwnParents;
    PlacedMap removedFaces;
    FaceMap addedFaces;
    creation::NameCounter names;
    std::unique_ptr<SelectionCommand> selectionCommand;
};

/// The faces met while collecting, to take each once: an open-addressed table of
/// addresses in one large array (huge pages from 4 MiB on) instead of a node per face.
class FaceSet
{
    using Slots = std::vector<const fltapi::FaceRecord*, fltapi::HugePageAllocator<const fltapi::FaceRecord*>>;

public:
    /// Room for `count` faces in all without growing.
    void reserve(size_t count)
    {
        if (2 * count > slots.size()) rehash(count);
    }
    /// False when `face` was met already.
    bool insert(const fltapi::FaceRecord* face)
    {
        if (2 * (held + 1) > slots.size()) rehash(held + 1);
        size_t slot = hash(face) & (slots.size() - 1);
        while (slots[slot])
        {
            if (slots[slot] == face) return false;
            slot = (slot + 1) & (slots.size() - 1);
        }
        slots[slot] = face;
        ++held;
        return true;
    }
    bool contains(const fltapi::FaceRecord* face) const
    {
        if (slots.empty()) return false;
        for (size_t slot = hash(face) & (slots.size() - 1); slots[slot]; slot = (slot + 1) & (slots.size() - 1))
            if (slots[slot] == face) return true;
        return false;
    }
    size_t size() const { return held; }
    void clear()
    {
        Slots().swap(slots);
        held = 0;
    }

private:
    static size_t hash(const fltapi::FaceRecord* face)
    {
        uint64_t x = reinterpret_cast<uintptr_t>(face);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        return static_cast<size_t>(x);
    }
    void rehash(size_t count)
    {
        size_t capacity = 64;
        while (capacity < 2 * count) capacity *= 2;
        Slots old(capacity, nullptr);
        old.swap(slots);
        for (const fltapi::FaceRecord* face : old)
            if (face)
            {
                size_t slot = hash(face) & (capacity - 1);
                while (slots[slot]) slot = (slot + 1) & (capacity - 1);
                slots[slot] = face;
            }
    }
    Slots slots;
    size_t held = 0;
};

} // namespace meshtools

#endif
