#include <tools/TransformSupport.h>
#include <tools/ApplyMatrixTool.h>
#include <tools/StoredVertices.h>
#include <tools/Beside.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/Selection.h>
#include <selection/SelectionSet.h>
#include <selection/SoftSelection.h>
#include <selection/SoftSelectionUi.h>
#include <selection/VertexSelection.h>

#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/ToolHost.h>

#include <fltapi/FltFile.h>

#include <fltapi/MeasureVisitors.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexNormalBytes.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

#include <framework/base/Messenger.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Value_Input.H>

#include <osg/GL>
#include <osgUtil/SceneView>

#include <framework/base/Parallel.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <exception>
#include <thread>
#include <string>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace transform {

namespace {

bool isFiniteMatrix(const osg::Matrixd& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m(r, c))) return false;
    return true;
}

bool isExternal(const fltapi::Record* record)
{
    const fltapi::PrimNodeRecord* node = record ? record->asPrimNode() : nullptr;
    return node && node->isExternallyReferenced();
}

} // namespace

fltapi::PrimNodeRecord* WorldFrames::placingOf(fltapi::Record* owner)
{
    fltapi::PrimNodeRecord* node = owner ? owner->asPrimNode() : nullptr;
    if (!node) return nullptr;
    // A face places nothing, nor does a vertex list without Matrix records: unless
    // something references them or their parent is an instance definition, they lie
    // in their parent's frame, which the lists of all its faces then share instead
    // of each walking the parents (and their children) for its world matrix.
    for (;;)
    {
        fltapi::PrimNodeRecord* parent = node->getParent();
        const int op = node->getOpcode();
        const bool placesNothing = op == fltapi::FaceRecord::OPCODE ||
                                   (op == fltapi::VertexListRecord::OPCODE && node->getNumChildren() == 0);
        if (!parent || !placesNothing || node->hasReferencingRecords() ||
            parent->isOpcode(fltapi::InstanceDefinitionRecord::OPCODE))
            break;
        node = parent;
    }
    return node;
}

const WorldFrames::Frame& WorldFrames::lookUp(fltapi::Record* owner)
{
    fltapi::PrimNodeRecord* node = placingOf(owner);
    return node ? frameOfPlacing(node) : none;
}

const WorldFrames::Frame& WorldFrames::frameOfPlacing(fltapi::PrimNodeRecord* node)
{
    // The faces of one node come one after another: its frame is found once.
    if (node == lastPlacing) return *lastPlacingFrame;
    const auto entry = frames.emplace(node, Frame());
    Frame& frame = entry.first->second;
    if (entry.second)
    {
        frame.toWorld = node->getWorldMatrix();
        frame.identity = frame.toWorld.isIdentity();
        if (!frame.identity)
            frame.invertible = isFiniteMatrix(frame.toWorld) && frame.toLocal.invert(frame.toWorld) &&
                               isFiniteMatrix(frame.toLocal);
    }
    lastPlacing = node;
    lastPlacingFrame = &frame;
    return frame;
}

size_t ChangedVertices::slotOf(const fltapi::Record* vertex) const
{
    // The page is scattered, the place within it kept: records made one after
    // another (as a list's vertices mostly are) then use neighbouring slots, and a
    // walk over a large selection reads the table about as it reads the records.
    // Records are at least 8-byte aligned: the low three bits say nothing.
    const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(vertex));
    const uint64_t page = (address >> 12) * 0x9E3779B97F4A7C15ull;
    const size_t mask = slots.size() - 1;
    size_t at = static_cast<size_t>((page >> 20 << 9) | ((address >> 3) & 511u)) & mask;
    while (slots[at] && slots[at] != vertex) at = (at + 1) & mask;
    return at;
}

size_t ChangedVertices::count(const fltapi::Record* vertex) const
{
    if (!vertex || used == 0) return 0;
    return slots[slotOf(vertex)] ? 1 : 0;
}

namespace {

// Tables this large are kept for the next applies, emptied: a gesture over a large
// selection would otherwise have fresh pages of memory zeroed for it by the system
// on every step, which costs more than the whole walk. Two: a gesture's snapshot
// and its step's walk each hold one.
const size_t POOLED_SLOTS = size_t(1) << 16;
const size_t POOLED_TABLES = 2;

using Slots = std::vector<const fltapi::Record*>;

std::vector<Slots>& spareTables()
{
    thread_local std::vector<Slots> spare;
    return spare;
}

/// Swaps the smallest spare table of at least `size` slots into `table`; false when
/// there is none.
bool takeSpare(Slots& table, size_t size)
{
    std::vector<Slots>& spare = spareTables();
    Slots* best = nullptr;
    for (Slots& s : spare)
        if (s.size() >= size && (!best || s.size() < best->size())) best = &s;
    if (!best) return false;
    table.swap(*best);
    spare.erase(spare.begin() + (best - spare.data()));
    return true;
}

/// Keeps `table` (emptied) as a spare when it is large and among the largest.
void giveSpare(Slots& table)
{
    if (table.size() < POOLED_SLOTS) return;
    std::vector<Slots>& spare = spareTables();
    Slots* smallest = nullptr;
    for (Slots& s : spare)
        if (!smallest || s.size() < smallest->size()) smallest = &s;
    if (spare.size() >= POOLED_TABLES && smallest->size() >= table.size()) return;
    std::fill(table.begin(), table.end(), nullptr);
    // The smaller spare it replaces goes with `table`, which its owner lets go.
    if (spare.size() < POOLED_TABLES) spare.emplace_back().swap(table);
    else smallest->swap(table);
}

} // namespace

ChangedVertices::~ChangedVertices() { release(); }

void ChangedVertices::release()
{
    giveSpare(slots);
    Slots().swap(slots);
    used = 0;
    listsOnly = listsOnce = false;
    checkedAbove = nullptr;
}

bool ChangedVertices::mayMeetAgain(const fltapi::VertexListRecord& list)
{
    if (!listsOnce) return true;
    const fltapi::Record* owner = list.getParent();
    const fltapi::Record* above = owner ? owner->getParent() : nullptr;
    if (!above) return true;
    // The lists of one node's faces come one after another.
    if (above != checkedAbove)
    {
        faceAbove = false;
        for (const fltapi::Record* record = above; record && !faceAbove; record = record->getParent())
            faceAbove = record->isOpcode(fltapi::FaceRecord::OPCODE);
        checkedAbove = above;
    }
    return faceAbove;
}

const fltapi::Record* ChangedVertices::listKey(const fltapi::VertexListRecord* list, ListState state)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(static_cast<const fltapi::Record*>(list));
    return reinterpret_cast<const fltapi::Record*>(address + (state == LIST_PART ? 1 : 0));
}

ChangedVertices::ListState ChangedVertices::listState(const fltapi::VertexListRecord* list) const
{
    if (!list || used == 0) return LIST_NEW;
    if (slots[slotOf(listKey(list, LIST_WHOLE))]) return LIST_WHOLE;
    if (slots[slotOf(listKey(list, LIST_PART))]) return LIST_PART;
    return LIST_NEW;
}

void ChangedVertices::setListState(const fltapi::VertexListRecord* list, ListState state)
{
    if (list && state != LIST_NEW) insert(listKey(list, state));
}

void ChangedVertices::reserve(size_t expected)
{
    size_t size = slots.empty() ? 1024 : slots.size();
    while (expected * 4 > size * 3) size *= 2;
    if (size > slots.size()) rehash(size);
}

void ChangedVertices::rehash(size_t size)
{
    Slots old;
    old.swap(slots);
    // A spare table is all nulls: taken whole when it is at least as large.
    if (size < POOLED_SLOTS || !takeSpare(slots, size)) slots.assign(size, nullptr);
    for (const fltapi::Record* vertex : old)
        if (vertex) slots[slotOf(vertex)] = vertex;
    giveSpare(old);
}

void ChangedVertices::insert(const fltapi::Record* vertex)
{
    if (!vertex) return;
    // At most three quarters full, so that probes stay short (the slots of one
    // page's records lie together, and a full block spills into the next).
    if ((used + 1) * 4 > slots.size() * 3) grow();
    const size_t at = slotOf(vertex);
    if (slots[at]) return;
    slots[at] = vertex;
    ++used;
}

void ChangedRecords::coalesce()
{
    // Each item once.
    if (mayRepeat)
    {
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.item < b.item; });
        items.erase(std::unique(items.begin(), items.end(),
                                [](const Item& a, const Item& b) { return a.item == b.item; }),
                    items.end());
        mayRepeat = false;
    }

    // Parents counted level by level: the items' parents first, then the parents of
    // the parents that rose.
    std::unordered_set<const fltapi::Record*> risen;
    std::vector<fltapi::Record*> rose;
    std::unordered_map<fltapi::Record*, int> counts;
    fltapi::Record* lastParent = nullptr;
    int* lastCount = nullptr;
    auto count = [&](fltapi::Record* parent) {
        if (!parent) return;
        // The next item mostly has the parent of the last one.
        if (parent != lastParent)
        {
            lastParent = parent;
            lastCount = &counts[parent];
        }
        ++*lastCount;
    };
    for (const Item& item : items) count(item.parent);
    while (!counts.empty())
    {
        std::unordered_map<fltapi::Record*, int> level;
        level.swap(counts);
        lastParent = nullptr;
        for (const auto& entry : level)
        {
            fltapi::PrimNodeRecord* parent = entry.first ? entry.first->asPrimNode() : nullptr;
            if (!parent || risen.count(parent)) continue;
            const unsigned children = parent->getNumPrimaryChildren();
            if (static_cast<double>(entry.second) < 0.9 * static_cast<double>(children)) continue;
            risen.insert(parent);
            rose.push_back(parent);
            fltapi::Record* grand = parent->getParent();
            if (grand && !grand->isOpcode(fltapi::InstanceDefinitionRecord::OPCODE)) count(grand);
        }
    }

    // A record whose parent rose goes in with its parent (an item's parent is the
    // one it was added with; the items of one parent mostly come together).
    changed.clear();
    const fltapi::Record* lastAsked = nullptr;
    bool lastRisen = false;
    auto risenParent = [&](const fltapi::Record* parent) {
        if (risen.empty() || !parent) return false;
        if (parent != lastAsked)
        {
            lastAsked = parent;
            lastRisen = risen.count(parent) != 0;
        }
        return lastRisen;
    };
    for (const Item& item : items)
        if (!risenParent(item.parent)) changed.insert(item.item);
    for (fltapi::Record* parent : rose)
        if (!risenParent(parent->getParent())) changed.insert(parent);
    items.clear();
}

void ChangedRecords::addFace(fltapi::FaceRecord* face, fltapi::Record* parent)
{
    if (!face) return;
    items.push_back(Item{face, parent});
    if (facePass) faceSync->writeFacePositions(*facePass, face);
}

void ChangedRecords::addFace(fltapi::FaceRecord* face, fltapi::Record* parent, const StoredFaceVertices& stored)
{
    if (!face) return;
    items.push_back(Item{face, parent});
    if (facePass) faceSync->writeFacePositions(*facePass, face, stored);
}

namespace {

/// When a pass over the faces goes in parts: from how many faces (by default a grain,
/// lowered with the others for tests), and how many faces a part takes at a time.
struct FacePassParts
{
    size_t leastFaces;
    size_t stretch;
};

/// `ChangedRecords::setFaceFollowing`.
using FaceFollowing = FacePassParts;

FaceFollowing& faceFollowing()
{
    static FaceFollowing following{zelk::grainOf(ChangedRecords::FOLLOW_LEAST_FACES), ChangedRecords::FOLLOW_STRETCH};
    return following;
}

/// Set by `failPartForTest`: the parts to run until one throws (0: none does).
std::atomic<long> partsBeforeFailure{0};

/// Throws as a part whose allocation failed would, when the test asked for it.
void partMayFail()
{
    if (partsBeforeFailure.load(std::memory_order_relaxed) > 0 && partsBeforeFailure.fetch_sub(1) == 1)
        throw std::bad_alloc();
}

} // namespace

void ChangedRecords::setFaceFollowing(size_t leastFaces, size_t stretch)
{
    faceFollowing() = FaceFollowing{leastFaces ? leastFaces : zelk::grainOf(FOLLOW_LEAST_FACES),
                                    stretch ? stretch : FOLLOW_STRETCH};
}

void ChangedRecords::prepareFaceFollowing(size_t faces)
{
    if (faces >= faceFollowing().leastFaces && zelk::parallelism() > 1)
        Sync::prepareDeferredFacePositions(faces);
}

void failPartForTest(long nth) { partsBeforeFailure.store(nth); }

void putBackRefusedStep(VertexSnapshot* snapshot, ChangedRecords& changed, ModelBase* model, bool modified)
{
    try
    {
        if (snapshot && !snapshot->empty())
            snapshot->restore(model);
        else if (model)
            changed.update(model->getSync(), model->getSelectionSet());
    }
    catch (const std::bad_alloc&)
    {
        // Still no memory: the display may lag the records until its next update.
        if (snapshot) snapshot->clear();
    }
    if (model) model->setModified(modified);
}

void ChangedRecords::expectFaces(fltapi::FaceRecord* const* faces, size_t count, bool stored)
{
    // Room for them at once: a large selection's list would otherwise be copied as
    // it grows.
    items.reserve(items.size() + count);
    if (!facePass || count == 0) return;
    const FaceFollowing& following = faceFollowing();
    if (stored && count >= following.leastFaces && zelk::parallelism() > 1)
        faceSync->deferFacePositions(*facePass, count, following.stretch);
    else
        faceSync->expectFaces(*facePass, faces, count);
}

void ChangedRecords::facesDone()
{
    if (facePass) faceSync->writeDeferredFacePositions(*facePass);
}

PartedFacePositions* ChangedRecords::beginPartedFaces(unsigned parts)
{
    if (!facePass || !faceSync || parts == 0) return nullptr;
    partedPass.reset(new PartedFacePositions(parts));
    partedCount = parts;
    faceSync->beginPartedFacePositions(*partedPass, turnsNormals);
    return partedPass.get();
}

bool ChangedRecords::partedFacesHeld() const
{
    if (!partedPass) return false;
    for (unsigned part = 0; part < partedCount; ++part)
        if (partedPass->refused(part)) return false;
    return true;
}

void ChangedRecords::rewriteFacesAsTheyCome(Sync* sync, bool turns)
{
    facePass.reset();
    partedPass.reset();
    turnsNormals = turns;
    faceSync = sync;
    if (sync && verticesOnly) facePass.reset(new FacePositionPass);
    if (facePass && !turns) facePass->keepNormals();
}

bool ChangedRecords::update(Sync* sync, SelectionSet* selection)
{
    const auto shownAsWritten = [&] {
        facePass.reset();
        items.clear();
        changed.clear();
        inPlace = true;
        updateSelection(selection);
        return true;
    };
    // The faces written by the threads of a walk in parts, the same.
    if (partedPass)
    {
        std::unique_ptr<PartedFacePositions> parted = std::move(partedPass);
        if (sync == faceSync && faceSync->finishPartedFacePositions(*parted, false)) return shownAsWritten();
    }
    // The faces written as they came need only the refresh (the pass holds only when
    // it wrote every change, so there was one).
    if (facePass && sync == faceSync && faceSync->finishFacePositions(*facePass, false)) return shownAsWritten();
    facePass.reset();
    coalesce();
    if (changed.empty()) return false;
    inPlace = sync && verticesOnly && sync->updateVertexPositions(changed, false);
    if (sync && !inPlace) sync->updateRecords(changed, false, false, false);
    updateSelection(selection);
    return true;
}

void ChangedRecords::updateSelection(SelectionSet* selection) const
{
    if (!selection) return;
    if (inPlace) selection->updateMovedVertices();
    else selection->update(false);
}

VertexListWalker::VertexListWalker(const SoftSelection* soft, fltapi::Record* n, ChangedVertices* changed)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL), softSelection(soft), node(n), changedVertices(changed)
{
    // Only vertices change.
    setKeepsChildren(true);
}

void VertexListWalker::apply(fltapi::VertexListRecord& list)
{
    const bool perPrimitive = softSelection && softSelection->getWeightMode() == SoftSelection::WEIGHT_PER_PRIMITIVE;
    // Per vertex, each vertex's own weight is read below.
    double weight = 1.0;
    if (node && perPrimitive)
    {
        weight = softSelection->getWeight(node);
        if (weight == 0.0) return;
    }
    ChangedVertices* table = changedVertices;
    // Records that only this list holds are not entered while every vertex so far
    // changed; the list is entered instead.
    bool ownSkipped = table && table->keepsListsOnly();
    const bool entered = ownSkipped && table->mayMeetAgain(list);
    ChangedVertices::ListState state = ChangedVertices::LIST_NEW;
    if (entered)
    {
        state = table->listState(&list);
        if (state == ChangedVertices::LIST_WHOLE) return;
        ownSkipped = state == ChangedVertices::LIST_NEW;
    }
    const int32_t count = list.getNumVertices();
    bool whole = true;
    for (int32_t i = 0; i < count; ++i)
    {
        fltapi::Record* vertex = list.getVertex(i);
        if (!vertex) continue;
        const bool own = ownSkipped && vertex->isHeldOnce();
        const fltapi::Record** place = table && !own ? table->place(vertex) : nullptr;
        if (place && *place) continue;
        if (!perPrimitive) weight = softSelection ? softSelection->getWeight(vertex) : 1.0;
        bool changed = weight != 0.0;
        if (changed && !changeVertex(list, i, vertex, weight))
        {
            singular = true;
            changed = false;
        }
        if (!changed)
        {
            if (ownSkipped)
            {
                // The list is met again only as a list walked in part: every record
                // before this one changed (or had before), and those not entered yet,
                // which only this list held, go into the table after all.
                ownSkipped = false;
                for (int32_t j = 0; j < i; ++j) table->insert(list.getVertex(j));
            }
            whole = false;
            continue;
        }
        if (place) table->fill(place, vertex);
    }
    if (entered)
        table->setListState(&list, whole && state == ChangedVertices::LIST_NEW ? ChangedVertices::LIST_WHOLE
                                                                              : ChangedVertices::LIST_PART);
}

namespace {

// Whether the face's list (its one child) may have its stored vertices changed, each
// of its first `n` vertices lying in the store where the records made from them would
// read and write them in place; `seen(i, offset, bytes)` is told each one checked.
template <class Seen>
bool holdsStoredInPlace(const fltapi::FaceRecord* face, const fltapi::VertexListRecord* list, int32_t n, Seen seen)
{
    if (!list || face->getNumChildren() != 1 || !list->getFltFile() || !mayChangeStored(list)) return false;
    const fltapi::VertexStore* store = list->getVertexStore();
    const unsigned char* words = list->getData() + 4;
    for (int32_t i = 0; i < n; ++i)
    {
        uint32_t offset;
        std::memcpy(&offset, words + 4 * static_cast<size_t>(i), sizeof offset);
        const unsigned char* bytes = store->recordAt(offset);
        if (!bytes || !fltapi::holdsVertexInPlace(bytes)) return false;
        seen(i, offset, bytes);
    }
    return true;
}

/// Whether `face`, whose only child is `list` of `stored` vertices just written back into
/// the store, can hand them over to the display as they lie there; `found` then holds
/// their bytes.
bool handsStoredOver(const fltapi::FaceRecord* face, const fltapi::VertexListRecord* list, int32_t stored,
                     const unsigned char** found)
{
    return stored <= SelectionWalk::STORED_MOST && face->getNumChildren() == 1 &&
           face->getChildren().front().get() == list &&
           holdsStoredInPlace(face, list, stored,
                              [found](int32_t i, uint32_t, const unsigned char* bytes) { found[i] = bytes; });
}

} // namespace

fltapi::VertexListRecord* storedListOf(fltapi::FaceRecord* face)
{
    fltapi::VertexListRecord* list = face ? face->getVertexList() : nullptr;
    const int32_t n = list ? list->getNumVertexOffsets() : 0;
    return holdsStoredInPlace(face, list, n, [](int32_t, uint32_t, const unsigned char*) {}) ? list : nullptr;
}

fltapi::VertexListRecord* SelectionWalk::storedListOf(fltapi::FaceRecord* face)
{
    stored.list = nullptr;
    fltapi::VertexListRecord* list = face && face == currentFace ? currentList : face ? face->getVertexList() : nullptr;
    if (!list) return nullptr;
    const int32_t n = list->getNumVertexOffsets();
    if (n > STORED_MOST) return transform::storedListOf(face);
    const bool inPlace = holdsStoredInPlace(face, list, n, [this](int32_t i, uint32_t offset, const unsigned char* bytes) {
        stored.offsets[i] = offset;
        stored.bytes[i] = bytes;
    });
    if (!inPlace) return nullptr;
    stored.count = n;
    stored.list = list;
    return list;
}

namespace {

/// `SelectionWalk::setFaceParts`.
using WalkFaceParts = FacePassParts;

WalkFaceParts& walkFaceParts()
{
    static WalkFaceParts parts{zelk::grainOf(SelectionWalk::PARTS_LEAST_FACES), SelectionWalk::PARTS_STRETCH};
    return parts;
}

/// Runs `work(part)` for each of `parts` parts in parallel, each part on one thread.
template <class Work>
void eachPart(unsigned parts, const Work& work)
{
    zelk::parallelFor(0, parts, 1, [&work](size_t from, size_t to) {
        for (size_t part = from; part < to; ++part) work(static_cast<unsigned>(part));
    });
}

std::atomic<size_t> partedWalkCount{0};

/// The faces' entries of a walk in parts, kept emptied for the thread's next walk (a
/// large selection's would otherwise be fresh pages every time).
std::vector<StoredFaceEntry>& spareFaceEntries()
{
    thread_local std::vector<StoredFaceEntry> entries;
    return entries;
}

/// What a stretch of the faces found ahead: the records their vertices lie in the
/// frame of (in turn), and how many states, runs and normals the snapshot keeps of it.
struct StretchCount
{
    std::vector<fltapi::PrimNodeRecord*> placings;
    size_t states = 0, runs = 0, normals = 0;
    bool refused = false;
};

} // namespace

void StoredFacePart::show(size_t f) const
{
    if (display->refused(thread)) return;
    const StoredFaceEntry& entry = entries[f];
    const unsigned char* found[SelectionWalk::STORED_MOST];
    if (handsStoredOver(faces[f], entry.list, static_cast<int32_t>(entry.offsets), found))
        sync->writePartedFacePositions(*display, thread, faces[f],
                                       StoredFaceVertices{entry.list, found, entry.offsets});
    else
        display->refuse(thread);
}

void SelectionWalk::setFaceParts(size_t leastFaces, size_t stretch)
{
    walkFaceParts() = WalkFaceParts{leastFaces ? leastFaces : zelk::grainOf(PARTS_LEAST_FACES),
                                    stretch ? stretch : PARTS_STRETCH};
}

size_t SelectionWalk::partedWalks() { return partedWalkCount.load(); }

namespace {

/// Runs `work(part, k)` for each stretch `k` of `stretches` on `parts` parts in
/// parallel, each part taking the next stretch not taken (a part slowed by the host's
/// other work holds up little). Once a work gives false no part takes another
/// stretch, and the result is false.
template <class Work>
bool eachStretch(unsigned parts, size_t stretches, const Work& work)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    eachPart(parts, [&](unsigned part) {
        for (size_t k; !stopped.load(std::memory_order_relaxed) && (k = next++) < stretches;)
            if (!work(part, k)) stopped = true;
    });
    return !stopped.load();
}

/// Reads faces [begin, end) ahead of the change, changing nothing: whether each is one
/// the node function changes in `store`, its entry (list, parent, frame), and what the
/// snapshot keeps of the stretch. False at the first face that is not.
bool readStretch(fltapi::FaceRecord* const* faces, size_t begin, size_t end, fltapi::VertexStore& store,
                 bool normals, StretchCount& stretch, StoredFaceEntry* entries)
{
    fltapi::PrimNodeRecord* lastPlacing = nullptr;
    for (size_t f = begin; f < end; ++f)
    {
        // Each face is a chain of misses (the face, its children, its list, the list's
        // offsets, the stored vertices): later faces are asked for a link at a time, so
        // that the misses of several wait side by side.
        if (f + 16 < end) __builtin_prefetch(faces[f + 16]);
        if (f + 8 < end && faces[f + 8])
            if (const fltapi::VertexListRecord* ahead = faces[f + 8]->getVertexList())
            {
                ahead->prefetchList();
                ahead->prefetchVertexReferences();
            }
        if (f + 4 < end && faces[f + 4])
            if (const fltapi::VertexListRecord* ahead = faces[f + 4]->getVertexList()) ahead->prefetchVertices();
        fltapi::FaceRecord* face = faces[f];
        fltapi::VertexListRecord* list = face ? face->getVertexList() : nullptr;
        if (!list || face->getNumChildren() != 1 || list->getVertexStore() != &store || !list->getFltFile())
            return false;
        const int32_t n = list->getNumVertexOffsets();
        if (n < 0) return false;
        const unsigned char* words = list->getData() + 4;
        uint32_t kept = 0;
        for (int32_t i = 0; i < n; ++i)
        {
            uint32_t offset;
            std::memcpy(&offset, words + 4 * static_cast<size_t>(i), sizeof offset);
            const unsigned char* bytes = store.recordAt(offset);
            if (!bytes || !fltapi::holdsVertexInPlace(bytes)) return false;
            if (!store.at(offset, 32)) continue;
            ++kept;
            if (normals && fltapi::holdsVertexNormal(bytes)) ++stretch.normals;
        }
        fltapi::PrimNodeRecord* placing = WorldFrames::placingOf(list);
        if (placing != lastPlacing || stretch.placings.empty())
        {
            stretch.placings.push_back(placing);
            lastPlacing = placing;
        }
        entries[f] = StoredFaceEntry{list, face->getParent(), static_cast<uint32_t>(stretch.placings.size() - 1),
                                     static_cast<uint32_t>(n), kept, false};
        stretch.states += kept;
        stretch.runs += kept > 0 ? 1 : 0;
    }
    return true;
}

/// The stretches as parts to change, their frames found in `frames` in the walk's order
/// (finding one may ask the program), and where each stretch's states, runs and normals
/// begin in the snapshot (`firsts`, three a stretch), with the totals.
struct PlacedStretches
{
    std::vector<StoredFacePart> parts;
    std::vector<size_t> firsts;
    size_t states = 0, runs = 0, normals = 0;
};

PlacedStretches placeStretches(const std::vector<StretchCount>& counts, StoredFaceEntry* entries, size_t count,
                               size_t stretch, WorldFrames& frames)
{
    PlacedStretches placed;
    placed.parts.resize(counts.size());
    placed.firsts.resize(3 * counts.size());
    for (size_t k = 0; k < counts.size(); ++k)
    {
        StoredFacePart& part = placed.parts[k];
        part.entries = entries;
        part.begin = k * stretch;
        part.end = std::min(count, (k + 1) * stretch);
        part.frames.reserve(counts[k].placings.size());
        for (fltapi::PrimNodeRecord* placing : counts[k].placings)
            part.frames.push_back(placing ? &frames.frameOfPlacing(placing) : &frames.frameOf(nullptr));
        placed.firsts[3 * k] = placed.states;
        placed.firsts[3 * k + 1] = placed.runs;
        placed.firsts[3 * k + 2] = placed.normals;
        placed.states += counts[k].states;
        placed.runs += counts[k].runs;
        placed.normals += counts[k].normals;
    }
    return placed;
}

} // namespace

bool SelectionWalk::mayWalkFacesInParts(fltapi::FaceRecord* const* faces, size_t count,
                                        const ChangedRecords& changed) const
{
    // A walk in parts that fails is put back from the snapshot.
    if (!changeStoredInParts || !framesInParts || !snapshotInParts || count < walkFaceParts().leastFaces || count == 0)
        return false;
    // Faces alone: no vertex or edge changed before them, nothing after them.
    for (const Selection* kind : selection->getSelections())
        if (kind && kind->getNumPrimitives() > 0 && !dynamic_cast<const FaceSelection*>(kind)) return false;
    // The display must take the faces after the walk, and no face may be external.
    if (!changed.keepsFacesForLater() || fltapi::PrimNodeRecord::countExternallyReferenced() != 0) return false;
    const fltapi::VertexListRecord* first = faces[0] ? faces[0]->getVertexList() : nullptr;
    return first && mayChangeStored(first) && first->getVertexStore();
}

void SelectionWalk::changeStretches(std::vector<StoredFacePart>& parts, const std::vector<size_t>& firsts,
                                    fltapi::FaceRecord* const* faces, unsigned used, ChangedRecords& changed)
{
    // Made before any part runs: a part then allocates nothing of the walk's own.
    std::vector<VertexSnapshot::PartWriter> writers;
    writers.reserve(parts.size());
    for (size_t k = 0; k < parts.size(); ++k)
        writers.emplace_back(*snapshotInParts, firsts[3 * k], firsts[3 * k + 1], firsts[3 * k + 2]);
    PartedFacePositions* display = changed.beginPartedFaces(used);
    for (size_t k = 0; k < parts.size(); ++k)
    {
        parts[k].sync = display ? changed.syncOfFaces() : nullptr;
        parts[k].display = display;
        parts[k].faces = faces;
        parts[k].snapshot = &writers[k];
    }
    try
    {
        eachStretch(used, parts.size(), [&](unsigned thread, size_t k) {
            parts[k].thread = thread;
            changeStoredInParts(parts[k]);
            return true;
        });
    }
    catch (...)
    {
        // What the parts changed goes back as it was; the faces the display showed
        // changed are shown again from the records once the caller updates.
        for (const VertexSnapshot::PartWriter& writer : writers) writer.putBack();
        snapshotInParts->clear();
        changed.dropPartedFaces();
        for (const StoredFacePart& part : parts)
            for (size_t f = part.begin; f < part.end; ++f)
                if (part.entries[f].changed) changed.add(faces[f], part.entries[f].parent);
        throw;
    }
    for (StoredFacePart& part : parts) part.snapshot = nullptr;
}

void SelectionWalk::handOverStretches(const std::vector<StoredFacePart>& parts, fltapi::FaceRecord* const* faces,
                                      ChangedRecords& changed)
{
    size_t changedFaces = 0;
    for (const StoredFacePart& part : parts)
    {
        singularInParts = singularInParts || part.singular;
        changedFaces += part.changedFaces;
    }
    changedAny = changedAny || changedFaces > 0;
    // Shown by the parts: nothing to hand over. Otherwise the faces go to the pass
    // after the walk, which writes them all again.
    if (parts.empty() || (parts.front().display && changed.partedFacesHeld())) return;
    const StoredFaceEntry* entries = parts.front().entries;
    for (size_t f = 0; f < parts.back().end; ++f)
    {
        const StoredFaceEntry& entry = entries[f];
        if (!entry.changed) continue;
        // As the one-thread walk hands a face over: its list found with its stored
        // vertices only where it has few enough (the display keeps the list alone).
        if (entry.offsets <= static_cast<uint32_t>(STORED_MOST))
            changed.addFace(faces[f], entry.parent, StoredFaceVertices{entry.list, nullptr, 0});
        else
            changed.addFace(faces[f], entry.parent);
        changedAny = true;
    }
}

bool SelectionWalk::facesInParts(fltapi::FaceRecord* const* faces, size_t count, ChangedRecords& changed)
{
    if (!mayWalkFacesInParts(faces, count, changed)) return false;
    fltapi::VertexStore& store = *faces[0]->getVertexList()->getVertexStore();
    const size_t stretch = walkFaceParts().stretch;
    const size_t stretches = (count + stretch - 1) / stretch;
    const unsigned used = static_cast<unsigned>(std::min<size_t>(zelk::parallelism(), stretches));
    // First, read only: every face is one to change in its store.
    std::vector<StretchCount> counts(stretches);
    std::vector<StoredFaceEntry>& entries = spareFaceEntries();
    entries.resize(count);
    const bool normals = snapshotInParts->keepsNormals();
    const bool read = eachStretch(used, stretches, [&](unsigned, size_t k) {
        partMayFail();
        return readStretch(faces, k * stretch, std::min(count, (k + 1) * stretch), store, normals, counts[k],
                           entries.data());
    });
    if (!read) return false;
    PlacedStretches placed = placeStretches(counts, entries.data(), count, stretch, *framesInParts);
    if (!snapshotInParts->makeRoomForParts(placed.states, placed.runs, placed.normals)) return false;
    ++partedWalkCount;
    // The store's first write (which stops its thread making records ahead) on this thread.
    if (placed.states > 0) store.writable(fltapi::VertexStore::FIRST_OFFSET, 32);
    changeStretches(placed.parts, placed.firsts, faces, used, changed);
    handOverStretches(placed.parts, faces, changed);
    return true;
}

SelectionWalk::SelectionWalk(SelectionSet* set, const SoftSelection* soft, bool matrix)
    : selection(set), softSelection(soft), applyMatrix(matrix)
{
}

void SelectionWalk::run(const VertexFunction& vertex, const NodeFunction& node, ChangedRecords& changed,
                        ChangedVertices& done)
{
    // Room for what a selection of vertices, edges and polygons mostly changes (a
    // polygon has about four vertices), so that the table does not grow on the way.
    auto count = [](const Selection* kind) {
        return kind ? static_cast<size_t>(std::max(0, kind->getNumPrimitives())) : size_t(0);
    };
    const size_t faces = applyMatrix ? 0 : count(selectionOf<FaceSelection>(selection));
    done.reserve(count(selectionOf<VertexSelection>(selection)) + 2 * count(selectionOf<EdgeSelection>(selection)));
    vertices(vertex, changed, done);
    edges(vertex, changed, done);
    // The lists below the nodes are kept instead of their records (about a list a
    // polygon) unless selected vertices or edges are in the table already.
    if (done.empty()) done.keepListsOnly();
    if (onlyFacesSelected()) done.meetListsOnce();
    done.reserve(done.size() + (done.keepsListsOnly() ? faces : 4 * faces));
    nodes(node, changed);
}

bool SelectionWalk::onlyFacesSelected() const
{
    if (!selection) return false;
    for (const Selection* kind : selection->getSelections())
        if (kind && kind->getNumPrimitives() > 0 && !dynamic_cast<const FaceSelection*>(kind) &&
            !dynamic_cast<const VertexSelection*>(kind) && !dynamic_cast<const EdgeSelection*>(kind))
            return false;
    return true;
}

template <class S>
bool SelectionWalk::refused()
{
    if (!applyMatrix) return false;
    const S* kind = selectionOf<S>(selection);
    if (kind && kind->getNumPrimitives() > 0) unsupportedSeen = true;
    return true;
}

void SelectionWalk::changeVertex(const VertexFunction& vertex, const VertexItem& item, ChangedRecords& changed,
                                 ChangedVertices& done)
{
    if (!vertex(item))
    {
        singularSeen = true;
        return;
    }
    done.insert(item.record);
    fltapi::Record* parent = item.list->getParent();
    changed.add(parent, parent ? parent->getParent() : nullptr);
    changedAny = true;
}

void SelectionWalk::vertices(const VertexFunction& vertex, ChangedRecords& changed, ChangedVertices& done)
{
    if (refused<VertexSelection>()) return;
    const auto* kind = selectionOf<VertexSelection>(selection);
    if (!kind) return;
    for (const SelectedVertex& v : kind->getVertices())
    {
        fltapi::VertexListRecord* list = v.getRecord();
        fltapi::Record* record = v.getVertexRecord();
        if (!list || !record || done.count(record)) continue;
        const double weight = softSelection ? softSelection->getWeight(record) : 1.0;
        if (weight == 0.0) continue;
        if (list->isExternallyReferenced())
        {
            externalSeen = true;
            continue;
        }
        changeVertex(vertex, VertexItem{list, v.getIndex(), record, weight, nullptr}, changed, done);
    }
}

void SelectionWalk::edges(const VertexFunction& vertex, ChangedRecords& changed, ChangedVertices& done)
{
    if (refused<EdgeSelection>()) return;
    const auto* kind = selectionOf<EdgeSelection>(selection);
    if (!kind) return;
    for (const osg::ref_ptr<FltEdge>& edge : kind->getEdges())
    {
        FltVertex* ends[2] = {edge->getFirst(), edge->getSecond()};
        if (!ends[0] || !ends[1]) continue;
        fltapi::Record* records[2] = {ends[0]->getVertexRecord(), ends[1]->getVertexRecord()};
        double weights[2];
        for (int e = 0; e < 2; ++e) weights[e] = softSelection ? softSelection->getWeight(records[e]) : 1.0;
        if (weights[0] == 0.0 && weights[1] == 0.0) continue;
        fltapi::VertexListRecord* lists[2] = {ends[0]->getRecord(), ends[1]->getRecord()};
        if (!lists[0] || !lists[1]) continue;
        if (lists[0]->isExternallyReferenced() || lists[1]->isExternallyReferenced())
        {
            externalSeen = true;
            continue;
        }
        // An end that several selected edges share changes once.
        for (int e = 0; e < 2; ++e)
        {
            if (weights[e] == 0.0 || !records[e] || done.count(records[e])) continue;
            changeVertex(vertex, VertexItem{lists[e], ends[e]->getIndex(), records[e], weights[e], edge.get()},
                         changed, done);
        }
    }
}

void SelectionWalk::nodes(const NodeFunction& node, ChangedRecords& changed)
{
    auto one = [&](fltapi::Record* record, bool external, bool face) {
        if (!record) return;
        if (external && isExternal(record))
        {
            externalSeen = true;
            return;
        }
        stored.list = nullptr;
        if (!node(record, face)) return;
        if (face && stored.list)
            changed.addFace(static_cast<fltapi::FaceRecord*>(record), record->getParent(),
                            StoredFaceVertices{stored.list, stored.bytes, static_cast<size_t>(stored.count)});
        else if (face)
            changed.addFace(static_cast<fltapi::FaceRecord*>(record), record->getParent());
        else
            changed.addOnce(record, record->getParent());
        changedAny = true;
    };
    auto each = [&](auto* kind, bool external) {
        if (!kind) return;
        for (auto* record : kind->getRecords()) one(record, external, false);
    };
    if (!refused<FaceSelection>())
        if (const auto* faces = selectionOf<FaceSelection>(selection))
        {
            const auto& records = faces->getRecords();
            // Without a soft selection every face's vertices change: the lists of faces
            // read from a file make their vertex records a batch at a time, under one
            // lock, as the walk comes to them.
            const bool everyVertex = !softSelection || !softSelection->isActive();
            // The display writes on threads of its own only what lies in a store (see
            // `Sync::deferFacePositions`): a selection whose first face is elsewhere is taken as
            // one whose faces are mostly elsewhere too.
            if (!records.empty())
                changed.expectFaces(&*records.begin(), records.size(),
                                    everyVertex && leavesStoredLists && transform::storedListOf(*records.begin()));
            const size_t BATCH = 64;
            const fltapi::VertexListRecord* lists[BATCH];
            fltapi::VertexListRecord* faceLists[BATCH];
            const bool inParts = everyVertex && leavesStoredLists && !records.empty() &&
                                 facesInParts(&*records.begin(), records.size(), changed);
            for (auto at = inParts ? records.end() : records.begin(); at != records.end();)
            {
                const auto end = at + std::min<size_t>(BATCH, static_cast<size_t>(records.end() - at));
                if (everyVertex)
                {
                    size_t n = 0;
                    size_t left = 0;
                    for (auto face = at; face != end; ++face)
                    {
                        fltapi::VertexListRecord* list = (*face)->getVertexList();
                        const bool stored = leavesStoredLists && mayChangeStored(list);
                        // The lists left in the store are asked for their offsets, then
                        // for the stored vertices, while the others make their records.
                        if (stored) list->prefetchVertexReferences();
                        left += stored ? 1 : 0;
                        faceLists[n] = list;
                        lists[n++] = stored ? nullptr : list;
                    }
                    for (size_t k = 0; left > 0 && k < n; ++k)
                        if (const fltapi::VertexListRecord* list = faceLists[k])
                            if (mayChangeStored(list)) list->prefetchVertices();
                    fltapi::VertexListRecord::ensureVerticesOf(lists, n);
                }
                for (size_t k = 0; at != end; ++at, ++k)
                {
                    // The list found above, for the node function's look-up of its vertices.
                    currentFace = everyVertex ? *at : nullptr;
                    currentList = everyVertex ? faceLists[k] : nullptr;
                    one(*at, true, true);
                }
                currentFace = nullptr;
            }
            changed.facesDone();
        }
    each(selectionOf<ObjectSelection>(selection), true);
    each(selectionOf<GroupSelection>(selection), true);
    if (!refused<HeaderSelection>()) each(selectionOf<HeaderSelection>(selection), false);
    each(selectionOf<LodSelection>(selection), true);
    if (!refused<DofSelection>()) each(selectionOf<DofSelection>(selection), true);
    each(selectionOf<SwitchSelection>(selection), true);
    if (!refused<LightPointSelection>())
        if (const auto* lights = selectionOf<LightPointSelection>(selection))
        {
            for (fltapi::LightPointRecord* light : lights->getLightPoints()) one(light, true, false);
            for (fltapi::IndexedLightPointRecord* light : lights->getIndexedLightPoints()) one(light, true, false);
        }
    each(selectionOf<LightPointSystemSelection>(selection), true);
    // An external reference changes only by a transformation record of its own.
    if (applyMatrix) each(selectionOf<ExternalSelection>(selection), true);
    else if (const auto* externals = selectionOf<ExternalSelection>(selection))
        if (!externals->getRecords().empty()) externalSeen = true;
}

namespace {

// Blocks start on a cache line, so that no state straddles two.
const std::align_val_t SNAPSHOT_BLOCK_ALIGNMENT{64};

void freeSnapshotBlock(void* block) { ::operator delete(block, SNAPSHOT_BLOCK_ALIGNMENT); }

// Blocks of snapshot states let go, kept for the next snapshots of this thread: a
// gesture over a large selection would otherwise have fresh pages cleared for it.
const size_t SPARE_SNAPSHOT_BLOCKS = 48;

// Set when the thread's pool is gone (at its exit): a snapshot let go later (a
// command of a history destroyed at the program's end) frees its blocks itself.
thread_local bool snapshotPoolGone = false;

std::vector<void*>* spareSnapshotBlocks()
{
    thread_local struct Spares
    {
        std::vector<void*> blocks;
        ~Spares()
        {
            for (void* block : blocks) freeSnapshotBlock(block);
            snapshotPoolGone = true;
        }
    } spares;
    return snapshotPoolGone ? nullptr : &spares.blocks;
}

/// The normals of a snapshot of this thread let go last, kept emptied for the next
/// one (a turn of a large selection keeps a million, which would otherwise grow anew
/// through fresh pages every gesture); null once the thread's pool is gone.
std::vector<osg::Vec3f>* spareNormals()
{
    thread_local struct Spare
    {
        std::vector<osg::Vec3f> normals;
        ~Spare() { snapshotPoolGone = true; }
    } spare;
    return snapshotPoolGone ? nullptr : &spare.normals;
}

} // namespace

VertexSnapshot::~VertexSnapshot()
{
    releaseBlocks();
    releaseRuns();
}

namespace {

/// What `VertexSnapshot::prepareFor` makes ready for the snapshots of its thread: the
/// blocks, run list and normals are the preparing thread's alone until it is joined.
template <class Run>
struct SnapshotPreparation
{
    tools::Beside touching;
    std::vector<void*> blocks;
    std::vector<Run> runs;
    std::vector<osg::Vec3f> normals;
    bool pending = false;
    ~SnapshotPreparation()
    {
        touching.wait();
        for (void* block : blocks) freeSnapshotBlock(block);
    }
};

template <class Run>
SnapshotPreparation<Run>& snapshotPreparation()
{
    thread_local SnapshotPreparation<Run> preparation;
    return preparation;
}

/// How many vertices of `store` have a normal, which a turn keeps.
size_t countNormals(const fltapi::VertexStore& store)
{
    size_t count = 0;
    const uint64_t end = fltapi::VertexStore::FIRST_OFFSET + store.getByteSize();
    for (uint64_t at = fltapi::VertexStore::FIRST_OFFSET; at < end;)
    {
        const unsigned char* bytes = store.at(static_cast<uint32_t>(at));
        if (fltapi::holdsVertexNormal(bytes)) ++count;
        // Every stored record holds at least its four header bytes.
        at += fltapi::getRecordLength(bytes);
    }
    return count;
}

/// Brings in the pages of the storage of `items`, which holds no element yet.
template <class T>
void prefaultCapacity(std::vector<T>& items)
{
    if (items.capacity() > 0)
        fltapi::prefaultBlocks({static_cast<void*>(items.data())}, items.capacity() * sizeof(T));
}

} // namespace

bool VertexSnapshot::prepareFor(const fltapi::VertexStore& store, size_t lists)
{
    SnapshotPreparation<Run>& preparation = snapshotPreparation<Run>();
    std::vector<void*>* spare = spareSnapshotBlocks();
    const size_t vertices = store.getNumVertices();
    if (preparation.pending || !spare || !spare->empty() || vertices == 0) return false;
    const size_t count = std::min((vertices + BLOCK - 1) / BLOCK, SPARE_SNAPSHOT_BLOCKS);
    try
    {
        preparation.blocks.reserve(count);
        for (size_t i = 0; i < count; ++i)
            preparation.blocks.push_back(::operator new(BLOCK * sizeof(State), SNAPSHOT_BLOCK_ALIGNMENT));
        osg::ref_ptr<const fltapi::VertexStore> held(&store);
        preparation.touching.run([&preparation, held, lists] {
            fltapi::prefaultBlocks(preparation.blocks, BLOCK * sizeof(State));
            try
            {
                preparation.runs.reserve(lists);
                prefaultCapacity(preparation.runs);
                const size_t normalCount = countNormals(*held);
                preparation.normals.reserve(normalCount);
                prefaultCapacity(preparation.normals);
                // Sized here, so that the first snapshot in parts does not write them.
                preparation.normals.resize(normalCount);
            }
            catch (const std::bad_alloc&)
            {
                // The snapshot grows them as it goes.
            }
        });
    }
    catch (const std::exception&)
    {
        // Without the memory or a thread, snapshots make their blocks as they need them.
        for (void* block : preparation.blocks) freeSnapshotBlock(block);
        preparation.blocks.clear();
        return false;
    }
    preparation.pending = true;
    return true;
}

void VertexSnapshot::adoptPrepared()
{
    SnapshotPreparation<Run>& preparation = snapshotPreparation<Run>();
    if (!preparation.pending) return;
    preparation.pending = false;
    preparation.touching.wait();
    std::vector<void*>* spare = spareSnapshotBlocks();
    std::vector<Run>* spareList = spareRuns();
    std::vector<osg::Vec3f>* spareKept = spareNormals();
    if (spare && spareList && spareKept)
    {
        spare->insert(spare->end(), preparation.blocks.begin(), preparation.blocks.end());
        preparation.blocks.clear();
        if (spareList->capacity() < preparation.runs.capacity()) spareList->swap(preparation.runs);
        if (spareKept->capacity() < preparation.normals.capacity()) spareKept->swap(preparation.normals);
    }
    for (void* block : preparation.blocks) freeSnapshotBlock(block);
    preparation.blocks.clear();
    std::vector<Run>().swap(preparation.runs);
    std::vector<osg::Vec3f>().swap(preparation.normals);
}

std::vector<VertexSnapshot::Run>* VertexSnapshot::spareRuns()
{
    thread_local struct Spare
    {
        std::vector<Run> runs;
        ~Spare() { snapshotPoolGone = true; }
    } spare;
    return snapshotPoolGone ? nullptr : &spare.runs;
}

void VertexSnapshot::releaseRuns()
{
    // A large snapshot lets go of hundreds of thousands of lists, which lie apart in
    // memory: each is asked for some runs ahead.
    const size_t AHEAD = 16;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        if (r + AHEAD < runs.size()) __builtin_prefetch(runs[r + AHEAD].list.get(), 1);
        runs[r].list = nullptr;
    }
    runs.clear();
    std::vector<Run>* spare = spareRuns();
    if (spare && spare->capacity() < runs.capacity()) spare->swap(runs);
    std::vector<Run>().swap(runs);
}

VertexSnapshot& VertexSnapshot::operator=(VertexSnapshot&& other)
{
    if (this == &other) return *this;
    releaseBlocks();
    releaseRuns();
    blocks = std::move(other.blocks);
    other.blocks.clear();
    count = other.count;
    other.count = 0;
    normals = std::move(other.normals);
    other.normals.clear();
    runs = std::move(other.runs);
    other.runs.clear();
    kept = std::move(other.kept);
    checking = other.checking;
    other.checking = false;
    positionsOnly = other.positionsOnly;
    return *this;
}

void VertexSnapshot::releaseBlocks()
{
    std::vector<void*>* spare = spareSnapshotBlocks();
    for (State* block : blocks)
    {
        if (spare && spare->size() < SPARE_SNAPSHOT_BLOCKS) spare->push_back(block);
        else freeSnapshotBlock(block);
    }
    blocks.clear();
    count = 0;
    // Kept for the thread's next snapshot, as the run list is, with its size: a snapshot
    // in parts sizes it to about as many again without writing a million normals anew
    // (one that appends empties it first).
    std::vector<osg::Vec3f>* spareKept = spareNormals();
    if (spareKept && spareKept->capacity() < normals.capacity()) spareKept->swap(normals);
    std::vector<osg::Vec3f>().swap(normals);
}

void VertexSnapshot::clear()
{
    releaseBlocks();
    releaseRuns();
    seal();
}

fltapi::Record* VertexSnapshot::vertexAt(const fltapi::VertexListRecord* list, int32_t index)
{
    if (!list || index < 0 || index >= list->getNumVertices()) return nullptr;
    return list->getVertex(index);
}

void VertexSnapshot::makeRoom(fltapi::VertexListRecord* list)
{
    if (runs.empty() || runs.back().list != list)
    {
        if (runs.capacity() == 0)
        {
            adoptPrepared();
            if (std::vector<Run>* spare = spareRuns()) runs.swap(*spare);
        }
        runs.push_back(Run{list, count});
    }
    if (count == blocks.size() * BLOCK) addBlock();
}

void VertexSnapshot::addBlock()
{
    std::vector<void*>* spare = spareSnapshotBlocks();
    void* block = nullptr;
    if (spare && spare->empty()) adoptPrepared();
    if (spare && spare->empty())
    {
        // As many fresh blocks again as the snapshot holds (at most what the pool
        // keeps), their pages brought in at once; the others wait in the pool.
        const size_t fresh = std::max<size_t>(1, std::min(blocks.size(), SPARE_SNAPSHOT_BLOCKS / 2));
        std::vector<void*> made;
        made.reserve(fresh);
        try
        {
            for (size_t i = 0; i < fresh; ++i)
                made.push_back(::operator new(BLOCK * sizeof(State), SNAPSHOT_BLOCK_ALIGNMENT));
        }
        catch (const std::bad_alloc&)
        {
            // As many as there was memory for; none fails as one block would.
            if (made.empty()) throw;
        }
        // A block's first states would otherwise each wait for a fresh page.
        fltapi::prefaultBlocks(made, BLOCK * sizeof(State));
        spare->insert(spare->end(), made.rbegin(), made.rend());
    }
    if (spare && !spare->empty())
    {
        block = spare->back();
        spare->pop_back();
    }
    else
        block = ::operator new(BLOCK * sizeof(State), SNAPSHOT_BLOCK_ALIGNMENT);
    // States are plain values: the block's bytes become states as they are written.
    blocks.push_back(static_cast<State*>(block));
}

bool VertexSnapshot::makeRoomForParts(size_t states, size_t runCount, size_t normalCount)
{
    if (checking || count != 0 || !runs.empty() || !blocks.empty() || !normals.empty()) return false;
    if (runs.capacity() == 0)
    {
        adoptPrepared();
        if (std::vector<Run>* spare = spareRuns()) runs.swap(*spare);
    }
    runs.resize(runCount);
    while (blocks.size() * BLOCK < states) addBlock();
    if (!positionsOnly && normalCount > 0)
    {
        // Sized as the spare was left: the parts write every normal counted.
        if (normals.capacity() == 0)
            if (std::vector<osg::Vec3f>* spare = spareNormals()) normals.swap(*spare);
        normals.resize(normalCount);
    }
    count = states;
    return true;
}

void VertexSnapshot::adoptSpareNormals()
{
    if (std::vector<osg::Vec3f>* spare = spareNormals()) normals.swap(*spare);
    normals.clear();
}

void VertexSnapshot::rememberInNewPlace(fltapi::Record* vertex, fltapi::VertexListRecord* list, int index, double x,
                                        double y, double z)
{
    if (!vertex || !list || index < 0) return;
    if (checking)
    {
        const fltapi::Record** place = kept.place(vertex);
        if (*place) return;
        kept.fill(place, vertex);
    }
    if (runs.empty() || runs.back().list != list || count == blocks.size() * BLOCK) makeRoom(list);
    State state;
    // A list's places are below 2^31: its length is a record's.
    state.place = static_cast<uint32_t>(index);
    state.coordinate.set(x, y, z);
    const unsigned char* normalBytes = positionsOnly ? nullptr : fltapi::vertexNormalBytes(vertex);
    if (!positionsOnly && normals.capacity() == 0) adoptSpareNormals();
    switch (positionsOnly || normalBytes ? 0 : vertex->getOpcode())
    {
    case fltapi::NormalVertexRecord::OPCODE:
        state.normal = static_cast<uint32_t>(normals.size());
        normals.push_back(static_cast<fltapi::NormalVertexRecord*>(vertex)->getNormal());
        state.place |= State::NORMAL_KEPT;
        break;
    case fltapi::NormalTextureVertexRecord::OPCODE:
        state.normal = static_cast<uint32_t>(normals.size());
        normals.push_back(static_cast<fltapi::NormalTextureVertexRecord*>(vertex)->getNormal());
        state.place |= State::NORMAL_KEPT;
        break;
    default: break;
    }
    if (normalBytes)
    {
        state.normal = static_cast<uint32_t>(normals.size());
        normals.push_back(fltapi::loadVertexNormal(normalBytes));
        state.place |= State::NORMAL_KEPT;
    }
    stateAt(count++) = state;
}

void VertexSnapshot::nextStep()
{
    if (checking || count == 0) return;
    kept.reserve(count);
    for (size_t r = 0; r < runs.size(); ++r)
        for (size_t i = runs[r].first; i < runEnd(r); ++i)
            kept.insert(vertexAt(runs[r].list.get(), stateAt(i).index()));
    checking = true;
}

template <class Writable>
void VertexSnapshot::restoreStoredOf(size_t r, const fltapi::VertexListRecord& list, Writable writable)
{
    restoreStoredOf(runs[r].first, runEnd(r), list, writable);
}

template <class Writable>
void VertexSnapshot::restoreStoredOf(size_t first, size_t end, const fltapi::VertexListRecord& list, Writable writable)
{
    const int32_t stored = list.getNumVertexOffsets();
    const unsigned char* words = list.getData() + 4;
    for (size_t i = end; i-- > first;)
    {
        const State& state = stateAt(i);
        if (state.index() >= stored) continue;
        uint32_t offset;
        std::memcpy(&offset, words + 4 * static_cast<size_t>(state.index()), sizeof offset);
        unsigned char* bytes = writable(offset);
        if (!bytes) continue;
        storeCoordinates(bytes, state.coordinate);
        if (state.hasNormal() && fltapi::holdsVertexNormal(bytes))
            fltapi::storeVertexNormal(bytes + 32, normals[state.normal]);
    }
}

void VertexSnapshot::PartWriter::putBack() const
{
    for (size_t r = firstRun; r < run; ++r)
    {
        const fltapi::VertexListRecord* list = snapshot->runs[r].list.get();
        fltapi::VertexStore* store = list ? list->getVertexStore() : nullptr;
        if (!store) continue;
        const size_t end = r + 1 < run ? snapshot->runs[r + 1].first : state;
        snapshot->restoreStoredOf(snapshot->runs[r].first, end, *list,
                                  [store](uint32_t offset) { return store->writable(offset, 32); });
    }
}

bool VertexSnapshot::restore(ModelBase* model)
{
    if (count == 0) return false;
    if (restoreInParts(model)) return true;
    // The owners of the lists, in the order they are written back: backwards, so
    // that were a vertex kept twice, the state kept first is the one left.
    std::vector<fltapi::Record*> owners;
    owners.reserve(runs.size());
    bool facesOnly = true;
    // The lists lie apart in memory: each is asked for some runs ahead.
    const size_t AHEAD = 16;
    for (size_t r = runs.size(); r-- > 0;)
    {
        if (r >= AHEAD && runs[r - AHEAD].list) __builtin_prefetch(runs[r - AHEAD].list.get());
        const fltapi::VertexListRecord* list = runs[r].list.get();
        fltapi::Record* owner = list ? list->getParent() : nullptr;
        if (!owner || (!owners.empty() && owners.back() == owner)) continue;
        owners.push_back(owner);
        facesOnly = facesOnly && owner->classOpcode() == fltapi::FaceRecord::OPCODE;
    }
    Sync* sync = model ? model->getSync() : nullptr;
    // Faces whose vertices alone go back are written into the display as soon as
    // they are, their records still in the caches.
    std::unique_ptr<FacePositionPass> pass;
    std::vector<fltapi::FaceRecord*> faces;
    if (sync && facesOnly && !owners.empty())
    {
        faces.reserve(owners.size());
        for (fltapi::Record* owner : owners) faces.push_back(static_cast<fltapi::FaceRecord*>(owner));
        pass.reset(new FacePositionPass);
        // Without a normal kept, none goes back: the normals shown stay right.
        if (normals.empty()) pass->keepNormals();
        sync->expectFaces(*pass, faces.data(), faces.size());
    }
    // As the display's rewrite: the list first, then its references, then its records.
    const size_t LIST_AHEAD = 24, REFERENCES_AHEAD = 16, RECORDS_AHEAD = 8;
    for (size_t r = runs.size(); r-- > 0;)
    {
        if (r >= LIST_AHEAD && runs[r - LIST_AHEAD].list) runs[r - LIST_AHEAD].list->prefetchList();
        if (r >= REFERENCES_AHEAD && runs[r - REFERENCES_AHEAD].list)
            runs[r - REFERENCES_AHEAD].list->prefetchVertexReferences();
        if (r >= RECORDS_AHEAD && runs[r - RECORDS_AHEAD].list) runs[r - RECORDS_AHEAD].list->prefetchVertices();
        fltapi::VertexListRecord* list = runs[r].list.get();
        // A list still in a store that may be changed in place goes back there, as
        // its vertices were changed (it would otherwise make its records first).
        fltapi::VertexStore* store = mayChangeStored(list) && list->getFltFile() ? list->getVertexStore() : nullptr;
        const int32_t stored = store ? list->getNumVertexOffsets() : 0;
        if (store)
            restoreStoredOf(r, *list, [store](uint32_t offset) { return store->writable(offset, 32); });
        else
            restoreRecordsOf(r);
        // A face is written once its last run is.
        fltapi::Record* owner = list ? list->getParent() : nullptr;
        if (pass && owner && (r == 0 || !runs[r - 1].list || runs[r - 1].list->getParent() != owner))
        {
            // A face whose only child is a list written back into the store hands its
            // vertices over as found here (its offsets and records are in the caches).
            auto* face = static_cast<fltapi::FaceRecord*>(owner);
            const unsigned char* found[SelectionWalk::STORED_MOST];
            if (store && handsStoredOver(face, list, stored, found))
                sync->writeFacePositions(*pass, face, StoredFaceVertices{list, found, static_cast<size_t>(stored)});
            else
                sync->writeFacePositions(*pass, face);
        }
        // Let go while the list is at hand: a hold left to the end is a miss each.
        runs[r].list = nullptr;
    }
    clear();
    if (!model) return true;
    showRestored(model, sync, pass && sync->finishFacePositions(*pass, true), owners);
    return true;
}

void VertexSnapshot::restoreRecordsOf(size_t r)
{
    fltapi::VertexListRecord* list = runs[r].list.get();
    for (size_t i = runEnd(r); i-- > runs[r].first;)
    {
        const State& state = stateAt(i);
        fltapi::Record* vertex = vertexAt(list, state.index());
        if (!vertex) continue;
        fltapi::setVertexCoordinates(vertex, state.coordinate);
        if (!state.hasNormal()) continue;
        if (unsigned char* at = fltapi::vertexNormalBytes(vertex))
            fltapi::storeVertexNormal(at, normals[state.normal]);
        else
            setVertexNormal(vertex, normals[state.normal]);
    }
}

void VertexSnapshot::showRestored(ModelBase* model, Sync* sync, bool inPlace, const std::vector<fltapi::Record*>& owners)
{
    // Unless written in place, the positions are rewritten from the lists as they are
    // (an owner met twice is rewritten twice, to the same values); only the
    // translation takes a set.
    if (sync && !inPlace) inPlace = sync->updateListedVertexPositions(owners, true);
    if (sync && !inPlace)
    {
        std::set<osg::ref_ptr<fltapi::Record>> parents(owners.begin(), owners.end());
        sync->updateRecords(parents, true, false, true);
    }
    if (SelectionSet* set = model->getSelectionSet())
    {
        if (inPlace) set->updateMovedVertices();
        else set->update(false);
    }
    model->setModified(true);
}

namespace {

/// More stretches of rising list addresses than this: the runs are in no such order.
const size_t MOST_RESTORE_STRETCHES = 4096;

VertexSnapshot::RestoreParts& restorePartsInForce()
{
    // A smaller snapshot goes back in about a millisecond on one thread.
    static VertexSnapshot::RestoreParts parts{zelk::grainOf(size_t(1) << 14), size_t(1) << 13};
    return parts;
}

std::atomic<size_t> restoresInParts{0};

} // namespace

VertexSnapshot::RestoreParts VertexSnapshot::restoreParts() { return restorePartsInForce(); }

void VertexSnapshot::setRestoreParts(const RestoreParts& parts) { restorePartsInForce() = parts; }

size_t VertexSnapshot::partedRestores() { return restoresInParts.load(std::memory_order_relaxed); }

bool VertexSnapshot::restoreInParts(ModelBase* model)
{
    const RestoreParts parts = restorePartsInForce();
    if (parts.chunkRuns == 0 || runs.size() < parts.leastRuns) return false;
    // Each run must be of a list of its own: the lists come in stretches of rising
    // addresses (the records' blocks, in the order they were read), each list met once
    // when no two stretches overlap. Each list in an exclusive store alone names its
    // stored vertices, and each face whose only child is its list alone shows them: no
    // two threads then write the same bytes. The rest is left to this thread, in the
    // order `restore` takes it.
    struct Stretch
    {
        uintptr_t low, high;
    };
    std::vector<Stretch> stretches;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        if (!runs[r].list) return false;
        const uintptr_t at = reinterpret_cast<uintptr_t>(runs[r].list.get());
        if (!stretches.empty() && stretches.back().high < at)
            stretches.back().high = at;
        else if (stretches.size() == MOST_RESTORE_STRETCHES)
            return false;
        else
            stretches.push_back(Stretch{at, at});
    }
    std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) { return a.low < b.low; });
    for (size_t k = 1; k < stretches.size(); ++k)
        if (stretches[k - 1].high >= stretches[k].low) return false;
    // Beginning the display's pass makes it ready for a rewrite in place, as `restore`
    // does for a snapshot with an owner; one without is left to it.
    if (!runs.front().list->getParent()) return false;

    const size_t chunks = (runs.size() + parts.chunkRuns - 1) / parts.chunkRuns;
    // Parts that each take the next chunk not taken.
    const unsigned used = static_cast<unsigned>(std::min<size_t>(zelk::parallelism(), chunks));
    Sync* sync = model ? model->getSync() : nullptr;
    std::unique_ptr<PartedFacePositions> pass;
    if (sync)
    {
        pass.reset(new PartedFacePositions(used));
        // Without a normal kept, none goes back: the normals shown stay right.
        sync->beginPartedFacePositions(*pass, !normals.empty());
    }
    std::vector<fltapi::Record*> ownerOf(runs.size(), nullptr);
    std::vector<std::vector<size_t>> leftOver(used);
    std::atomic<size_t> nextChunk{0};
    // The first write into a store stops its thread that makes records ahead: one
    // thread at a time.
    std::mutex firstWrite;
    auto work = [&](unsigned part) {
        fltapi::VertexStore* begun = nullptr;
        for (;;)
        {
            const size_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) return;
            const size_t begin = chunk * parts.chunkRuns, end = std::min(runs.size(), begin + parts.chunkRuns);
            // As the one thread's loop: the list first, then its references, then its records.
            const size_t LIST_AHEAD = 24, REFERENCES_AHEAD = 16, RECORDS_AHEAD = 8;
            for (size_t r = end; r-- > begin;)
            {
                if (r >= begin + LIST_AHEAD) runs[r - LIST_AHEAD].list->prefetchList();
                if (r >= begin + REFERENCES_AHEAD) runs[r - REFERENCES_AHEAD].list->prefetchVertexReferences();
                if (r >= begin + RECORDS_AHEAD) runs[r - RECORDS_AHEAD].list->prefetchVertices();
                fltapi::VertexListRecord* list = runs[r].list.get();
                fltapi::Record* owner = list->getParent();
                ownerOf[r] = owner;
                fltapi::VertexStore* store = mayChangeStored(list) && list->getFltFile() ? list->getVertexStore() : nullptr;
                if (!store)
                {
                    // Its records may be shared or not made yet: written here afterwards.
                    leftOver[part].push_back(r);
                    if (pass) pass->refuse(part);
                    continue;
                }
                const int32_t stored = list->getNumVertexOffsets();
                restoreStoredOf(r, *list, [store, &begun, &firstWrite](uint32_t offset) {
                    if (store == begun) return store->writable(offset, 32);
                    std::lock_guard<std::mutex> lock(firstWrite);
                    unsigned char* bytes = store->writable(offset, 32);
                    if (bytes) begun = store;
                    return bytes;
                });
                if (pass && owner && !pass->refused(part))
                {
                    if (owner->classOpcode() != fltapi::FaceRecord::OPCODE)
                        pass->refuse(part);
                    else
                    {
                        auto* face = static_cast<fltapi::FaceRecord*>(owner);
                        const unsigned char* found[SelectionWalk::STORED_MOST];
                        if (handsStoredOver(face, list, stored, found))
                            sync->writePartedFacePositions(*pass, part, face,
                                                           StoredFaceVertices{list, found, static_cast<size_t>(stored)});
                        else
                            pass->refuse(part);
                    }
                }
                // Let go while the list is at hand, unless the hold is its last (the
                // list then goes on this thread, at the end).
                if (!list->isHeldOnce()) runs[r].list = nullptr;
            }
        }
    };
    eachPart(used, work);
    restoresInParts.fetch_add(1, std::memory_order_relaxed);

    // The lists left over, as `restore` writes the records of such a list.
    std::vector<size_t> left;
    for (const std::vector<size_t>& own : leftOver) left.insert(left.end(), own.begin(), own.end());
    std::sort(left.begin(), left.end(), [](size_t a, size_t b) { return a > b; });
    for (size_t r : left) restoreRecordsOf(r);
    clear();
    if (!model) return true;
    const bool inPlace = pass && sync->finishPartedFacePositions(*pass, true);
    // The owners as `restore` lists them: backwards, each run of one owner once.
    std::vector<fltapi::Record*> owners;
    if (sync && !inPlace)
    {
        owners.reserve(ownerOf.size());
        for (size_t r = ownerOf.size(); r-- > 0;)
            if (ownerOf[r] && (owners.empty() || owners.back() != ownerOf[r])) owners.push_back(ownerOf[r]);
    }
    showRestored(model, sync, inPlace, owners);
    return true;
}

void VertexSnapshot::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    // A vertex record replaced in its list is found at its place: only lists change here.
    auto* newList = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    bool changed = false;
    for (Run& run : runs)
        if (run.list.get() == oldRecord)
        {
            run.list = newList;
            changed = true;
        }
    if (!changed || !checking) return;
    kept.release();
    checking = false;
    nextStep();
}

Reach::Reach(const SelectionSet* set, const SoftSelection* soft)
{
    if (!set) return;
    try
    {
        measure(*set, soft);
    }
    catch (const std::bad_alloc&)
    {
        // A part of the measurement ran out of memory: no change fits.
        valid = false;
        unmeasured = true;
    }
}

void Reach::measure(const SelectionSet& selectionSet, const SoftSelection* soft)
{
    const SelectionSet* set = &selectionSet;
    const double far = std::numeric_limits<double>::max();
    // Measured with the pivot and nothing moved since: a pass over every vertex less.
    const bool held = set->heldReachBox(min, max, valid);
    for (Selection* selection : held ? std::vector<Selection*>() : set->getSelections())
    {
        osg::Vec3d low(far, far, far), high(-far, -far, -far);
        selection->getBoundingBox(low, high);
        if (low.x() > high.x()) continue;
        if (!valid) min = low, max = high;
        for (int k = 0; k < 3; ++k)
        {
            min[k] = std::min(min[k], low[k]);
            max[k] = std::max(max[k], high[k]);
        }
        valid = true;
    }
    if (valid && soft && soft->isActive())
    {
        const osg::Vec3d widen(soft->getRadius(), soft->getRadius(), soft->getRadius());
        min -= widen;
        max += widen;
    }
}

bool Reach::fitsMove(const osg::Vec3d& delta) const
{
    if (unmeasured) return false;
    return !valid || (isFinite(min + delta) && isFinite(max + delta));
}

bool Reach::fitsMoveTo(const osg::Vec3d& target) const
{
    if (unmeasured) return false;
    const osg::Vec3d size = max - min;
    return !valid || (isFinite(size) && isFinite(target + size) && isFinite(target - size));
}

bool Reach::fitsScale(const osg::Vec3d& centre, const osg::Vec3d& factors) const
{
    if (unmeasured) return false;
    if (!valid) return true;
    // Per axis a scaling is monotone: the box's ends go furthest. Soft weights scale
    // by less than the factor.
    for (int k = 0; k < 3; ++k)
        for (double end : {min[k], max[k]})
            if (!std::isfinite(centre[k] + (end - centre[k]) * factors[k])) return false;
    return true;
}

bool Reach::fitsTurn(const osg::Vec3d& centre) const
{
    if (unmeasured) return false;
    if (!valid) return true;
    // A turned point keeps its distance from the centre, which the box's corners bound.
    double reach = 0.0;
    for (int corner = 0; corner < 8; ++corner)
    {
        const osg::Vec3d p((corner & 1) ? max.x() : min.x(), (corner & 2) ? max.y() : min.y(),
                           (corner & 4) ? max.z() : min.z());
        reach = std::max(reach, (p - centre).length());
    }
    const osg::Vec3d widen(reach, reach, reach);
    return std::isfinite(reach) && isFinite(centre + widen) && isFinite(centre - widen);
}

bool Reach::fitsMap(const osg::Matrixd& m) const
{
    if (unmeasured) return false;
    if (!valid) return true;
    // Each coordinate of an affine map of the box is furthest out at a corner.
    for (int corner = 0; corner < 8; ++corner)
    {
        const osg::Vec3d p((corner & 1) ? max.x() : min.x(), (corner & 2) ? max.y() : min.y(),
                           (corner & 4) ? max.z() : min.z());
        if (!isFinite(m.preMult(p))) return false;
    }
    return true;
}

bool Reach::fitsEachCoordinate(const std::function<double(double)>& change) const
{
    if (unmeasured) return false;
    if (!valid) return true;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(change(min[k])) || !std::isfinite(change(max[k]))) return false;
    return true;
}

void warnOutOfReach(const char* done, const Reach& reach, const char* outOfMemory)
{
    if (reach.outOfMemory()) Messenger::instance()->warning(outOfMemory, false, 0);
    else warnOutOfReach(done);
}

void warnOutOfReach(const char* done)
{
    Messenger::instance()->warning(std::string("The selection was not ") + done +
                                       ": it would lie beyond the coordinates a model can hold.",
                                   false, 0);
}

void reportWarnings(bool unsupported, bool external, bool singular)
{
    std::string text;
    auto append = [&text](const char* line) { text += (text.empty() ? "" : "\n") + std::string(line); };
    if (unsupported)
        append("At least one of the selected primitives doesn't support transformation matrices and was not "
               "transformed.");
    if (external) append("At least one externally referenced node was selected and was not transformed.");
    if (singular)
        append("At least one selected item lies under a transformation that cannot be inverted and was not moved.");
    if (!text.empty()) Messenger::instance()->warning(text, false, 0);
}

void KeptPlacements::keep(fltapi::PrimNodeRecord& node, ApplyMatrixTool::RecordList& list)
{
    auto* matrix = dynamic_cast<fltapi::MatrixRecord*>(node.getFirstChildWithOpcode(fltapi::MatrixRecord::OPCODE));
    fltapi::FltFile* file = node.getFltFile();
    if (!list.empty() || !matrix || !file) return;
    osg::ref_ptr<fltapi::Record> placement = file->createRecord(fltapi::GeneralMatrixRecord::OPCODE);
    // The same layout: the sixteen values as stored, bit for bit.
    if (!placement || placement->getDataLength() != matrix->getDataLength() || matrix->getDataLength() < 68) return;
    std::memcpy(placement->getData() + 4, matrix->getData() + 4, 64);
    list.push_back(placement);
    _matrices[&node] = matrix;
}

osg::ref_ptr<fltapi::Record> KeptPlacements::takeBack(fltapi::PrimNodeRecord& node, ApplyMatrixTool::RecordList& list)
{
    const auto found = _matrices.find(&node);
    if (found == _matrices.end()) return nullptr;
    osg::ref_ptr<fltapi::Record> matrix = found->second;
    _matrices.erase(found);
    if (!list.empty() && list.back()->getOpcode() == fltapi::GeneralMatrixRecord::OPCODE) list.pop_back();
    return matrix;
}

void KeptPlacements::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    const auto found = oldRecord && newRecord ? _matrices.find(oldRecord) : _matrices.end();
    if (found == _matrices.end() || !newRecord->asPrimNode()) return;
    osg::ref_ptr<fltapi::Record> matrix = found->second;
    _matrices.erase(found);
    _matrices[newRecord] = matrix;
}

bool writeFrontMatrix(ModelBase* model, fltapi::Record* record, bool remove, bool exists,
                      const ApplyMatrixTool::MatrixParameters& values, KeptPlacements* kept)
{
    auto* node = dynamic_cast<fltapi::PrimNodeRecord*>(record);
    if (!node) return false;
    ApplyMatrixOperation operation;
    operation.node = node;
    operation.updatePivot = false;
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    // Without a selection the node's list is not edited.
    if (!set || set->getNumSelections() == 0)
    {
        operation.canWrite();
        return true;
    }
    operation.matrices = ApplyMatrixOperation::copiesOf(*node);
    ApplyMatrixOperation::RecordList& list = operation.matrices;
    bool changed = false;
    osg::ref_ptr<fltapi::Record> placement;
    if (remove)
    {
        changed = !list.empty();
        if (changed) list.erase(list.begin());
        if (changed && kept) placement = kept->takeBack(*node, list);
    }
    else
    {
        fltapi::FltFile* file = node->getFltFile();
        osg::ref_ptr<fltapi::Record> added = !exists && file ? file->createRecord(values.kind) : nullptr;
        if (added)
        {
            if (kept) kept->keep(*node, list);
            list.insert(list.begin(), added);
            changed = true;
        }
        if (!list.empty())
        {
            // A front record of another kind takes its own values again.
            fltapi::Record& front = *list.front();
            ApplyMatrixTool::MatrixParameters own;
            if (front.getOpcode() != values.kind) ApplyMatrixTool::parametersOf(&front, own);
            if (ApplyMatrixTool::writeMatrixValues(front, front.getOpcode() != values.kind ? own : values) > 0)
                changed = true;
        }
    }
    if (!operation.canWrite() || !changed || !operation.run(*model, false)) return true;
    if (placement)
    {
        ApplyMatrixOperation::putMatrixRecord(*node, placement.get());
        if (Sync* sync = model->getSync()) sync->updateRecord(node, false, false);
    }
    return true;
}

bool SoftSelectionWindow::lendSoftSelectionPanel(SelectionSet* selection, bool weighs)
{
    if (!selection || !window || !window->parent()) return false;
    SoftSelectionUi* panel = selection->getSoftSelection().getPanel();
    if (!panel || !panel->window || panel->window->parent()) return false;
    panel->window->resize(inner->x(), inner->h(), inner->w(), panel->window->h());
    outer->add(panel->window);
    selection->getSoftSelection().showPanel();
    activateSoftSelectionPanel(selection, weighs);
    window->redraw();
    return true;
}

void SoftSelectionWindow::returnSoftSelectionPanel(SelectionSet* selection)
{
    if (!selection) return;
    SoftSelectionUi* panel = selection->getSoftSelection().getPanel();
    if (!panel || !panel->window || panel->window->parent() != outer) return;
    selection->getSoftSelection().hidePanel();
    outer->remove(panel->window);
}

void SoftSelectionWindow::activateSoftSelectionPanel(SelectionSet* selection, bool active)
{
    if (!selection) return;
    SoftSelectionUi* panel = selection->getSoftSelection().getPanel();
    if (!panel || !panel->window || panel->window->parent() != outer) return;
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(panel->activeButton), static_cast<Fl_Widget*>(panel->optionsGroup)})
        active ? w->activate() : w->deactivate();
}

void showStatus(const std::string& text)
{
    if (!zelk::frameworkHooks().isScriptMode()) viewportHooks().setStatusText(text);
}

osg::Vec3d AxisPicker::chooseAxis(int axis)
{
    pickEdge->value(0);
    osg::Vec3d a;
    a[axis] = 1.0;
    return a;
}

void AxisPicker::pickEdgePressed()
{
    for (Fl_Button* b : axisButtons) b->value(0);
    zelk::toolHost().setEdgePicking(pickEdge->value() != 0);
}

void AxisPicker::showPickedEdge(const osg::Vec3f& vector)
{
    for (int k = 0; k < 3; ++k)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(vector[k]));
        edge[k]->value(text);
    }
    pickEdge->value(0);
}

void AxisPicker::endEdgePicking()
{
    if (pickEdge->value()) zelk::toolHost().setEdgePicking(false);
}

Fl_Check_Button* makeCheckButton(int x, int y, int w, int h, const char* label)
{
    auto* button = new Fl_Check_Button(x, y, w, h, label);
    button->down_box(FL_DOWN_BOX);
    button->labelsize(11);
    return button;
}

Fl_Value_Input* makeValueInput(int x, int y, int w, int h, const char* label, double low, double high)
{
    auto* input = new FittedText<Fl_Value_Input>(x, y, w, h, label);
    input->labelsize(11);
    input->textsize(11);
    input->range(low, high);
    input->value(0);
    return input;
}

osg::Vec3d worldCentre(fltapi::Record* node)
{
    if (!node) return osg::Vec3d();
    osg::Matrixd start;
    if (fltapi::PrimNodeRecord* parent = node->getParent()) start = parent->getWorldMatrix();
    FltBoundingSphereVisitor visitor(start);
    node->accept(visitor);
    const FltBoundingSphereVisitor::BoundingSphere sphere = visitor.getBoundingSphere();
    return osg::Vec3d(sphere.x, sphere.y, sphere.z);
}

void drawAxisLine(osgUtil::SceneView* view, const osg::Vec3f& pivot, const osg::Vec3d& axis, const char* warning)
{
    osg::Vec3d direction = axis;
    direction.normalize();
    osg::Vec3f first, second;
    if (!view->projectObjectIntoWindow(pivot, first) ||
        !view->projectObjectIntoWindow(pivot + osg::Vec3f(direction), second))
        Messenger::instance()->warning(warning, false, 0);
    osg::Vec3f d = second - first;
    d.normalize();
    // An axis along the line of sight has no direction on the screen.
    if (!isFinite(osg::Vec3d(d)) || !isFinite(osg::Vec3d(first))) return;
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(2.5f);
    glBegin(GL_LINES);
    glColor3f(0.2f, 0.2f, 0.0f);
    glVertex3f(first.x(), first.y(), 0.0f);
    glColor3f(1.0f, 1.0f, 0.0f);
    const osg::Vec3f tip = first + d * 60.0f;
    glVertex3f(tip.x(), tip.y(), tip.z());
    glEnd();
    glLineWidth(1.0f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

} // namespace transform
