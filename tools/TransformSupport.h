// -*- c++ -*-
#ifndef ZELK_TOOLS_TRANSFORMSUPPORT
#define ZELK_TOOLS_TRANSFORMSUPPORT 1

#include <tools/ApplyMatrixTool.h>
#include <tools/ToolWindow.h>

#include <display/DisplaySync.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexNormalBytes.h>
#include <fltapi/VertexRecords.h>
#include <framework/Tool.h>
#include <framework/base/FloatRange.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

class FltEdge;
namespace osgUtil {
class SceneView;
}
class Fl_Button;
class Fl_Check_Button;
class Fl_Group;
class Fl_Output;
class Fl_Value_Input;
class ModelBase;
class SelectionSet;
class SoftSelection;
class Sync;
namespace fltapi {
class PrimNodeRecord;
class Record;
class VertexListRecord;
class VertexStore;
}

namespace transform {

/// Coordinates of vertices before a gesture changed them, by vertex list and index;
/// the undo of a move to a point writes them back.
using OldPositions = std::map<osg::ref_ptr<fltapi::VertexListRecord>, std::map<int, osg::Vec3d>>;

/// The world frames of the vertex lists that one walk meets, each computed once.
/// A transform tool changes a vertex in the world frame of its list and stores it
/// back in the list's own frame, so that the transformation records above stay as
/// they are.
class WorldFrames
{
public:
    struct Frame
    {
        osg::Matrixd toWorld;
        osg::Matrixd toLocal;
        bool identity = true;
        /// False when the world matrix cannot be inverted: nothing can be stored back.
        bool invertible = true;
    };

    /// The frame of `owner` (a vertex list or any primary record); identity for null.
    const Frame& frameOf(fltapi::Record* owner)
    {
        if (owner != lastOwner || !lastFrame)
        {
            lastFrame = &lookUp(owner);
            lastOwner = owner;
        }
        return *lastFrame;
    }
    /// The record whose world frame the vertices of `owner` lie in (what `frameOf`
    /// finds the frame of): reads the records only, so that threads may ask.
    static fltapi::PrimNodeRecord* placingOf(fltapi::Record* owner);
    /// The frame of a record `placingOf` gave, computed the first time.
    const Frame& frameOfPlacing(fltapi::PrimNodeRecord* node);
    /// `frameOf(owner)` is to give `frame`, found by another table (a thread's walk
    /// of a part of a selection takes the frames the calling thread found).
    void take(fltapi::Record* owner, const Frame& frame)
    {
        lastOwner = owner;
        lastFrame = &frame;
    }

private:
    std::map<fltapi::Record*, Frame> frames;
    const Frame& lookUp(fltapi::Record* owner);

    Frame none;
    // The vertices of one list come one after another: their owner's frame is
    // looked up once (map entries stay where they are).
    fltapi::Record* lastOwner = nullptr;
    const Frame* lastFrame = nullptr;
    // The record that places the owner last looked up, and its frame.
    fltapi::Record* lastPlacing = nullptr;
    const Frame* lastPlacingFrame = nullptr;
};

/// True when every component is a finite number (inline: every changed vertex asks).
inline bool isFinite(const osg::Vec3d& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

/// The direction of a rotation axis, divided by its largest component so that its
/// length neither overflows (an axis of 1e308) nor falls below what a rotation takes
/// for no axis (1e-300). A zero axis, or one that is not finite, gives zero, which
/// turns nothing.
inline osg::Vec3d axisDirection(const osg::Vec3d& axis)
{
    const double most = std::max(std::fabs(axis.x()), std::max(std::fabs(axis.y()), std::fabs(axis.z())));
    if (!(most > 0.0) || !std::isfinite(most)) return osg::Vec3d();
    return axis / most;
}

/// `v` rounded to single precision, as a typed value is taken (beyond a float's range,
/// an infinity of its sign). Through a volatile:
/// GCC 12 at -O2 drops the rounding of two such values that it pairs for a vector
/// of doubles, so that an optimised build moved by 0.1 where others moved by float(0.1).
inline double inSinglePrecision(double v)
{
    volatile float single = zelk::toFloat(v);
    return single;
}

/// `to = from`, a number at a time from registers. `from` is mostly just computed and
/// stored a number at a time; a wider load of two of its numbers would have to wait
/// until every store before it reached the cache, once a vertex in a large walk.
inline void assignApart(osg::Vec3d& to, const osg::Vec3d& from)
{
    double x = from.x(), y = from.y(), z = from.z();
#if defined(__SSE2__)
    __asm__("" : "+x"(x), "+x"(y), "+x"(z));
#endif
    to.set(x, y, z);
}

/// `coordinate`, stored in the frame of `owner`, taken into the world, changed there
/// by `change` (a function of an `osg::Vec3d&`) and stored back. Without an owner the
/// world is the coordinate's frame. False, and `coordinate` unchanged, when the frame
/// cannot be inverted or the result is not a finite number.
template <class Change>
bool changeInWorld(osg::Vec3d& coordinate, fltapi::Record* owner, WorldFrames& frames, Change&& change)
{
    osg::Vec3d point = coordinate;
    if (!owner)
    {
        change(point);
        if (!isFinite(point)) return false;
        assignApart(coordinate, point);
        return true;
    }
    const WorldFrames::Frame& frame = frames.frameOf(owner);
    if (!frame.invertible) return false;
    if (!frame.identity) point = frame.toWorld.preMult(point);
    change(point);
    if (!frame.identity) point = frame.toLocal.preMult(point);
    if (!isFinite(point)) return false;
    assignApart(coordinate, point);
    return true;
}

/// The vertex list of the polygon `face` when it is the polygon's only child and its
/// vertices are still in a store that may be changed in place (`VertexStore::writable`,
/// so that no other list names them), each a whole vertex record with its coordinates
/// and, for the kinds with a normal, its normal inside: a transform then changes the
/// stored bytes and makes no vertex records. Null otherwise (the records are changed).
fltapi::VertexListRecord* storedListOf(fltapi::FaceRecord* face);
/// The cheap part of that test, for a walk that makes the records of the other lists
/// ahead: the list's vertices are in a store that may be changed in place.
inline bool mayChangeStored(const fltapi::VertexListRecord* list)
{
    const fltapi::VertexStore* store = list ? list->getVertexStore() : nullptr;
    return store && store->isExclusive();
}
/// The coordinates of a stored vertex record (its bytes, as `storedListOf` checked them).
inline osg::Vec3d storedCoordinates(const unsigned char* bytes)
{
    double x, y, z;
    std::memcpy(&x, bytes + 8, sizeof x);
    std::memcpy(&y, bytes + 16, sizeof y);
    std::memcpy(&z, bytes + 24, sizeof z);
    return osg::Vec3d(x, y, z);
}
/// Writes them back, as `fltapi::setVertexCoordinates` writes a record's.
inline void storeCoordinates(unsigned char* bytes, const osg::Vec3d& c)
{
    double x = c.x(), y = c.y(), z = c.z();
#if defined(__SSE2__)
    __asm__("" : "+x"(x), "+x"(y), "+x"(z));
    _mm_storeu_pd(reinterpret_cast<double*>(bytes + 8), _mm_set_pd(y, x));
#else
    std::memcpy(bytes + 8, &x, sizeof x);
    std::memcpy(bytes + 16, &y, sizeof y);
#endif
    std::memcpy(bytes + 24, &z, sizeof z);
}
/// Hands each vertex of a list from `storedListOf` to `change(index, bytes)`, `bytes`
/// the stored record to change in place; true when `change` said it changed any.
template <class Change>
bool changeStoredVertices(fltapi::VertexListRecord& list, Change&& change)
{
    fltapi::VertexStore* store = list.getVertexStore();
    const int32_t n = list.getNumVertexOffsets();
    const unsigned char* words = list.getData() + 4;
    bool any = false;
    for (int32_t i = 0; i < n; ++i)
    {
        uint32_t offset;
        std::memcpy(&offset, words + 4 * static_cast<size_t>(i), sizeof offset);
        if (unsigned char* bytes = store->writable(offset, 32)) any = change(i, bytes) || any;
    }
    return any;
}

/// The vertex records already changed by one apply: a vertex record that several
/// lists share is changed once. An open-addressed table of pointers: an apply over
/// a large selection enters a million of them, which a node-based set pays for in
/// allocations and cache misses.
class ChangedVertices
{
public:
    ChangedVertices() = default;
    ChangedVertices(const ChangedVertices&) = default;
    ChangedVertices(ChangedVertices&&) = default;
    ChangedVertices& operator=(const ChangedVertices&) = default;
    ChangedVertices& operator=(ChangedVertices&&) = default;
    /// A large table goes back, emptied, to be a next large table of this thread.
    ~ChangedVertices();
    /// Empties the table, handing a large one back as the destructor does.
    void release();

    size_t count(const fltapi::Record* vertex) const;
    void insert(const fltapi::Record* vertex);
    size_t size() const { return used; }
    bool empty() const { return used == 0; }
    /// Makes room for `expected` records at once instead of growing step by step.
    void reserve(size_t expected);

    /// A vertex record that only its list holds (a reference count of 1) is reached
    /// through that list alone: as long as each list is walked once, the walk of the
    /// vertex lists below the selected nodes need not enter such a record. With this
    /// on, the table keeps the lists walked instead (a quarter as many entries) and
    /// the records that other lists or holders share. Only for a table that nothing
    /// was entered in yet; off again when the table is released.
    void keepListsOnly() { listsOnly = true; }
    bool keepsListsOnly() const { return listsOnly; }
    /// With lists kept only: no selected node of the walk lies above another, so a
    /// list is met a second time only below a face that lies below a face (a face
    /// and its subface both selected); the other lists need not be entered either.
    void meetListsOnce() { listsOnce = listsOnly; }
    /// Whether `list` may be met again in this walk and must be entered.
    bool mayMeetAgain(const fltapi::VertexListRecord& list);
    enum ListState
    {
        LIST_NEW,
        /// Every vertex of it changed (or had changed before): nothing left to do.
        LIST_WHOLE,
        /// Some vertex of it stayed: its changed records are in the table.
        LIST_PART
    };
    ListState listState(const fltapi::VertexListRecord* list) const;
    void setListState(const fltapi::VertexListRecord* list, ListState state);

    /// The place of `vertex` in the table: holding it when it is there, else the
    /// empty place it would take, with room made for it. For a test followed by an
    /// insert with one search; valid until anything else changes the table.
    const fltapi::Record** place(const fltapi::Record* vertex)
    {
        if ((used + 1) * 4 > slots.size() * 3) grow();
        return &slots[slotOf(vertex)];
    }
    /// Puts `vertex` into its empty `place`.
    void fill(const fltapi::Record** at, const fltapi::Record* vertex)
    {
        *at = vertex;
        ++used;
    }

private:
    size_t slotOf(const fltapi::Record* vertex) const;
    void grow() { rehash(slots.empty() ? 1024 : slots.size() * 2); }
    void rehash(size_t size);

    // A list walked whole is entered as its address, one walked in part as its
    // address plus one: neither is ever a vertex record's.
    static const fltapi::Record* listKey(const fltapi::VertexListRecord* list, ListState state);

    std::vector<const fltapi::Record*> slots;
    size_t used = 0;
    bool listsOnly = false;
    bool listsOnce = false;
    // The last record above a list's owner checked for faces above it, and the answer.
    const fltapi::Record* checkedAbove = nullptr;
    bool faceAbove = false;
};

/// The coordinates and normals of vertex records before a gesture first changed
/// them, so that an undo writes back exactly what was there: turning and scaling
/// back by the inverse would leave rounding in the last bits. Each vertex is kept by
/// its list and place in it (as a move to a point keeps its old positions), not by
/// a reference of its own: a snapshot of a million vertices is then a million
/// small values in large blocks, which come from a pool and go back to it, instead
/// of a million references to take and let go record by record.
class VertexSnapshot
{
public:
    VertexSnapshot() = default;
    /// `positionsOnly`: for a gesture that changes coordinates alone (a move, a
    /// scaling), whose undo need not write any normal back: none is kept.
    explicit VertexSnapshot(bool positionsOnly) : positionsOnly(positionsOnly) {}
    VertexSnapshot(const VertexSnapshot&) = delete;
    VertexSnapshot& operator=(const VertexSnapshot&) = delete;
    VertexSnapshot(VertexSnapshot&& other) { *this = std::move(other); }
    VertexSnapshot& operator=(VertexSnapshot&& other);
    ~VertexSnapshot();

    /// Keeps the state of `vertex`, vertex `index` of `list`, unless an earlier step
    /// kept it. A walk hands each vertex over once: only the vertices of earlier steps
    /// are looked for. Nothing without a list. `coordinate`: the vertex's coordinates,
    /// which the caller has read already.
    void remember(fltapi::Record* vertex, fltapi::VertexListRecord* list, int index, const osg::Vec3d& coordinate)
    {
        // Inline for the common case, a vertex without a normal in the list of the
        // vertex before, with room in the block: walks keep millions. The other cases
        // take the coordinates as numbers, not by address, so that the caller's
        // coordinates can stay in registers.
        if (checking || !vertex || !list || index < 0 || runs.empty() || runs.back().list != list ||
            count == blocks.size() * BLOCK)
            return rememberInNewPlace(vertex, list, index, coordinate.x(), coordinate.y(), coordinate.z());
        // A normal that lies in the record's bytes goes inline too, once the normals
        // kept have their room (a rotation of a large selection keeps a million).
        uint32_t normal = 0, normalKept = 0;
        if (!positionsOnly)
        {
            const uint16_t opcode = vertex->getOpcode();
            if (opcode == fltapi::NormalVertexRecord::OPCODE || opcode == fltapi::NormalTextureVertexRecord::OPCODE)
            {
                const unsigned char* normalBytes = fltapi::vertexNormalBytes(vertex);
                if (!normalBytes || normals.capacity() == 0)
                    return rememberInNewPlace(vertex, list, index, coordinate.x(), coordinate.y(), coordinate.z());
                normal = static_cast<uint32_t>(normals.size());
                normals.push_back(fltapi::loadVertexNormal(normalBytes));
                normalKept = State::NORMAL_KEPT;
            }
        }
        stateAt(count++).keep(coordinate, index, normalKept, normal);
    }
    /// A step of the gesture begins: from the second on, what earlier steps kept is
    /// looked up (a table of it built once), so that a drag keeps each vertex once.
    void nextStep();
    /// `remember` for the stored vertex `bytes` (from `changeStoredVertices`) of `list`
    /// at `index`, in the first step of a gesture. `restore` writes a list still left in
    /// such a store back into it, and the records of any other.
    void rememberStored(fltapi::VertexListRecord* list, int index, const osg::Vec3d& coordinate,
                        const unsigned char* bytes)
    {
        if (runs.empty() || runs.back().list != list || count == blocks.size() * BLOCK) makeRoom(list);
        uint32_t normal = 0, normalKept = 0;
        if (!positionsOnly && fltapi::holdsVertexNormal(bytes))
        {
            if (normals.capacity() == 0) adoptSpareNormals();
            normal = static_cast<uint32_t>(normals.size());
            normals.push_back(fltapi::loadVertexNormal(bytes + 32));
            normalKept = State::NORMAL_KEPT;
        }
        stateAt(count++).keep(coordinate, index, normalKept, normal);
    }
    /// Room for a walk of stored faces in parts, in the first step of a gesture:
    /// `states` states in `runs` runs and `normals` normals, which `PartWriter`s fill
    /// where they lie, each from its own first state, run and normal on, so that the
    /// snapshot holds what one thread's `rememberStored` calls keep. False, nothing
    /// made, when anything is kept already.
    bool makeRoomForParts(size_t states, size_t runs, size_t normals);
    /// `rememberStored` of one part of such a walk, on a thread of its own: the lists
    /// of its faces one after another, each a run, as one thread keeps them.
    class PartWriter
    {
    public:
        PartWriter(VertexSnapshot& kept, size_t firstState, size_t firstRun, size_t firstNormal)
            : snapshot(&kept), state(firstState), run(firstRun), normal(firstNormal), firstRun(firstRun)
        {
        }
        /// Writes every vertex this part kept back into its store, as it was before the
        /// part changed it: for a walk given up half way.
        void putBack() const;
        void rememberStored(fltapi::VertexListRecord* list, int index, const osg::Vec3d& coordinate,
                            const unsigned char* bytes)
        {
            if (list != lastList)
            {
                Run& begun = snapshot->runs[run++];
                begun.list = list;
                begun.first = state;
                lastList = list;
            }
            uint32_t at = 0, normalKept = 0;
            if (!snapshot->positionsOnly && fltapi::holdsVertexNormal(bytes))
            {
                at = static_cast<uint32_t>(normal);
                snapshot->normals[normal++] = fltapi::loadVertexNormal(bytes + 32);
                normalKept = State::NORMAL_KEPT;
            }
            snapshot->stateAt(state++).keep(coordinate, index, normalKept, at);
        }

    private:
        VertexSnapshot* snapshot;
        size_t state, run, normal;
        size_t firstRun;
        const fltapi::VertexListRecord* lastList = nullptr;
    };
    /// Whether the gesture keeps normals.
    bool keepsNormals() const { return !positionsOnly; }
    /// Writes every kept state back, re-synchronises the changed polygons and
    /// refreshes the selection without moving its pivot; false when nothing is kept.
    /// The states are let go as they are written: the snapshot is then empty (an
    /// undone command keeps none; its redo keeps them anew).
    bool restore(ModelBase* model);
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord);
    bool empty() const { return count == 0; }
    /// How `restore` writes a large snapshot back in parallel: from `leastRuns` runs on
    /// (by default a grain), `chunkRuns` at a time.
    struct RestoreParts
    {
        size_t leastRuns;
        size_t chunkRuns;
    };
    static RestoreParts restoreParts();
    /// For tests: parts of a few runs, or none.
    static void setRestoreParts(const RestoreParts& parts);
    /// How many restores of this process were made in parts.
    static size_t partedRestores();

    void clear();
    /// Makes ready, for the snapshots of this thread, the blocks, run list and normals
    /// that one keeping every vertex of `store` in `lists` vertex lists takes, their
    /// pages brought in on a thread of their own meanwhile: the first gesture on a large
    /// database just opened would otherwise wait for every fresh page. The first
    /// snapshot that needs them waits for that thread. Does nothing, and gives false,
    /// when a preparation is under way or the pool holds blocks already.
    static bool prepareFor(const fltapi::VertexStore& store, size_t lists);
    /// The gesture is over: the table of kept records goes (a command holds the
    /// states for its undo, not the table).
    void seal()
    {
        kept.release();
        checking = false;
    }

private:
    /// 32 bytes, two to a cache line: a large gesture keeps millions. The normals of
    /// the vertex kinds that have one are kept apart.
    struct State
    {
        osg::Vec3d coordinate;
        /// The vertex's place in its list, with NORMAL_KEPT set when it has a normal.
        uint32_t place = 0;
        /// Where its normal is in `normals`.
        uint32_t normal = 0;
        static const uint32_t NORMAL_KEPT = 0x80000000u;
        int32_t index() const { return static_cast<int32_t>(place & ~NORMAL_KEPT); }
        bool hasNormal() const { return (place & NORMAL_KEPT) != 0; }
        /// The vertex at `index` of its list was at `at`; `normalKept` (NORMAL_KEPT or
        /// 0) says whether its normal is kept, at `normalAt` of `normals`.
        void keep(const osg::Vec3d& at, int index, uint32_t normalKept, uint32_t normalAt)
        {
            coordinate = at;
            place = static_cast<uint32_t>(index) | normalKept;
            normal = normalAt;
        }
    };
    /// States [first, the next run's first) are of vertices of `list`.
    struct Run
    {
        fltapi::MovableRef<fltapi::VertexListRecord> list;
        size_t first;
    };
    static const size_t BLOCK = size_t(1) << 15;
    State& stateAt(size_t i) const { return blocks[i / BLOCK][i % BLOCK]; }
    /// One past the last state of run `r`.
    size_t runEnd(size_t r) const { return r + 1 < runs.size() ? runs[r + 1].first : count; }
    /// The vertex record a state was kept for, as the list holds it now; null when the
    /// place is gone.
    static fltapi::Record* vertexAt(const fltapi::VertexListRecord* list, int32_t index);
    void releaseBlocks();
    void releaseRuns();
    /// `restore` of a large snapshot whose runs are each of a list of its own, on
    /// several threads in chunks of runs, the display of the faces written back as
    /// they are; the result is that of one thread. False, nothing done, for any other.
    bool restoreInParts(ModelBase* model);
    /// Writes run `r`'s states back into the store of `list`, its list, each vertex's
    /// bytes as `writable(offset)` gives them (null: left as it is).
    template <class Writable>
    void restoreStoredOf(size_t r, const fltapi::VertexListRecord& list, Writable writable);
    /// The same for states [first, end) of a run of `list`.
    template <class Writable>
    void restoreStoredOf(size_t first, size_t end, const fltapi::VertexListRecord& list, Writable writable);
    /// Writes run `r`'s states back into its list's vertex records.
    void restoreRecordsOf(size_t r);
    /// What follows a restore: the display of `owners` rewritten unless `inPlace` (the
    /// restore wrote it), the selection kept in step, the document modified.
    static void showRestored(ModelBase* model, Sync* sync, bool inPlace, const std::vector<fltapi::Record*>& owners);
    /// Begins a run of `list` where the last is of another list, and a block where the
    /// last is full.
    void makeRoom(fltapi::VertexListRecord* list);
    /// Adds a block of states, from this thread's pool where it has one.
    void addBlock();
    /// Takes this thread's spare normals, emptied (the spare keeps its size).
    void adoptSpareNormals();
    /// The run list of a snapshot of this thread let go last, kept emptied for the
    /// next one (a large gesture's list would otherwise grow anew through fresh
    /// pages); null once the thread's pool is gone.
    static std::vector<Run>* spareRuns();
    /// Moves what `prepareFor` made ready into this thread's pools, once its thread is
    /// done (waiting for it); nothing when none is under way.
    static void adoptPrepared();

    /// `remember` for the other cases: a list or block to begin, a normal to keep,
    /// earlier steps to look in.
    void rememberInNewPlace(fltapi::Record* vertex, fltapi::VertexListRecord* list, int index, double x, double y,
                            double z);

    std::vector<State*> blocks;
    size_t count = 0;
    std::vector<osg::Vec3f> normals;
    std::vector<Run> runs;
    ChangedVertices kept;
    /// Whether `kept` holds every kept record and is to be looked in.
    bool checking = false;
    /// Normals are not kept (the gesture leaves them as they are).
    bool positionsOnly = false;
};

/// What one walk of a transform tool changed, condensed for the display: an item
/// counts towards its parent, and a parent with at least 90 % of its primary
/// children changed is re-synchronised as a whole, repeatedly upwards (not past an
/// instance definition).
class ChangedRecords
{
public:
    /// `item` changed; `parent` is its parent (null for none), whose count it joins.
    void add(fltapi::Record* item, fltapi::Record* parent)
    {
        // Items mostly come in runs (the faces of one list's vertices): a repeat of
        // the last one is dropped here, the others when the update sorts them.
        if (!item || (!items.empty() && items.back().item == item)) return;
        if (facePass) facePass->refuse();
        items.push_back(Item{item, parent});
        mayRepeat = true;
    }
    /// As `add`, for an item that the caller adds once only (a selected node).
    void addOnce(fltapi::Record* item, fltapi::Record* parent)
    {
        if (!item) return;
        if (facePass) facePass->refuse();
        items.push_back(Item{item, parent});
    }
    /// As `addOnce` for a selected face whose vertices alone changed: while the
    /// display rewrites faces as they come (`rewriteFacesAsTheyCome`), it writes this
    /// face's positions now, its records still in the caches.
    void addFace(fltapi::FaceRecord* face, fltapi::Record* parent);
    /// The same for a face whose vertices were changed in the store, handed over as found.
    void addFace(fltapi::FaceRecord* face, fltapi::Record* parent, const StoredFaceVertices& stored);
    /// The faces about to be handed to `addFace`, in that order (held by the caller
    /// until the update): the display looks their polygons up ahead. `stored`: every
    /// face's vertices are to change in stores no other list names: the display of a
    /// large selection then writes the faces on several threads once they all changed
    /// (`Sync::deferFacePositions`), at `facesDone`.
    void expectFaces(fltapi::FaceRecord* const* faces, size_t count, bool stored = false);
    /// No more face's vertices change in this walk: the faces kept are written.
    void facesDone();
    /// Whether the faces handed to `addFace` after `expectFaces` are kept to be
    /// written after the walk (or no display is written at all): a walk may then
    /// change them on other threads first and hand them over in order afterwards.
    bool keepsFacesForLater() const { return !facePass || faceSync->facePositionsDeferred(*facePass); }
    /// For a walk in parts whose threads write the display of the faces they change
    /// themselves, `parts` of them: the pass they write into; null where the display
    /// is not written face by face (the faces are then handed over as usual).
    PartedFacePositions* beginPartedFaces(unsigned parts);
    Sync* syncOfFaces() const { return faceSync; }
    /// The parts' pass is given up (their walk failed): the faces are handed over again.
    void dropPartedFaces() { partedPass.reset(); }
    /// Whether the parts wrote every face they changed (none refused): the faces then
    /// need not be handed over, and the update only refreshes.
    bool partedFacesHeld() const;
    /// From how many faces on and in stretches of how many faces the display writes the
    /// faces of a walk of stored faces after it, in parallel; 0, and without a call, the
    /// defaults (the first a grain). For tests that hold the parallel path to the one
    /// that writes face by face on small selections; not while a walk runs.
    static void setFaceFollowing(size_t leastFaces = 0, size_t stretch = 0);
    /// Where a database of `faces` faces is large enough for the display's threads,
    /// makes their room ready for this thread's walks (`Sync::prepareDeferredFacePositions`).
    static void prepareFaceFollowing(size_t faces);
    /// A fifth of a move is the display's, written in parallel.
    static constexpr size_t FOLLOW_LEAST_FACES = size_t(1) << 16;
    static constexpr size_t FOLLOW_STRETCH = 2048;
    /// Has `sync` write the display of each face handed to `addFace` as it comes,
    /// when only vertices change: the update then only refreshes, unless anything
    /// else changed or a face could not be written so (the update is then made as
    /// usual). Nothing without a display. `turns`: false where the normals stay as
    /// they are (a translation, a scaling), so that those shown stay too.
    void rewriteFacesAsTheyCome(Sync* sync, bool turns = true);
    bool empty() const { return items.empty() && changed.empty(); }
    /// Only coordinates and normals of vertices changed (no records added, removed or
    /// otherwise changed): the display may then rewrite its positions in place.
    void setVerticesOnly(bool on) { verticesOnly = on; }
    /// Re-synchronises the highest changed records once and refreshes the selection
    /// without moving its pivot. False (nothing done) when nothing changed.
    bool update(Sync* sync, SelectionSet* selection);
    /// The records `update` re-synchronised; none when the display wrote the faces as
    /// they came.
    const std::set<osg::ref_ptr<fltapi::Record>>& records() const { return changed; }
    /// True when the last update rewrote the display's positions where they are.
    bool rewroteInPlace() const { return inPlace; }
    /// Refreshes the selection after `update`, keeping its highlight where the
    /// display was rewritten in place.
    void updateSelection(SelectionSet* selection) const;

private:
    struct Item
    {
        fltapi::Record* item;
        fltapi::Record* parent;
    };
    void coalesce();

    // The items in the order added; a walk over a large selection adds hundreds of
    // thousands, which a node-based set would pay for in allocations.
    std::vector<Item> items;
    std::set<osg::ref_ptr<fltapi::Record>> changed;
    Sync* faceSync = nullptr;
    std::unique_ptr<FacePositionPass> facePass;
    std::unique_ptr<PartedFacePositions> partedPass;
    unsigned partedCount = 0;
    bool turnsNormals = true;
    // Whether an item may be in `items` more than once.
    bool mayRepeat = false;
    bool verticesOnly = false;
    bool inPlace = false;
};

/// The vertices of the vertex lists below one selected node, handed one at a time to
/// `changeVertex` with their soft-selection weight: per primitive the node's, per
/// vertex the vertex record's (vertices of weight 0 stay). A vertex record that
/// several lists share, or that an earlier part of the same apply changed, is
/// changed once. Does not enter external references; mesh vertex pools stay.
class VertexListWalker : public fltapi::RecordVisitor
{
public:
    VertexListWalker(const SoftSelection* softSelection, fltapi::Record* node, ChangedVertices* changedVertices);

    void apply(fltapi::VertexListRecord& list) override;
    using fltapi::RecordVisitor::apply;

    /// Vertices left where they were because their world frame cannot be inverted.
    bool skippedSingular() const { return singular; }
    /// The walker is to walk `next` as one made for it would: the walkers of an
    /// apply's many faces are one, made once.
    void walkNext(fltapi::Record* next)
    {
        node = next;
        _visitedInstanceDefinitions.clear();
    }
    /// Looks frames up in `shared`, which the walkers of one apply share, instead of
    /// a table of this walker's own: the faces of a node then find its frame once.
    void shareFrames(WorldFrames& shared) { sharedFrames = &shared; }

protected:
    /// Changes vertex `index` of `list` (the record `vertex`) and writes it back; false
    /// when it stays as it was (its frame cannot be inverted, or no finite result).
    virtual bool changeVertex(fltapi::VertexListRecord& list, int index, fltapi::Record* vertex, double weight) = 0;

    WorldFrames& frames()
    {
        if (sharedFrames) return *sharedFrames;
        // Made when first asked: walkers made a face at a time mostly share a table.
        if (!ownFrames) ownFrames.reset(new WorldFrames);
        return *ownFrames;
    }

    const SoftSelection* softSelection;
    fltapi::Record* node;

private:
    ChangedVertices* changedVertices;
    std::unique_ptr<WorldFrames> ownFrames;
    WorldFrames* sharedFrames = nullptr;
    bool singular = false;
};

/// One face of a walk of stored faces in parts (`SelectionWalk::changeStoredInParts`):
/// its list, its only child, whose vertices lie in a store no other list names, its
/// parent, the frame its vertices lie in (in its part's `frames`), and what it changed.
struct StoredFaceEntry
{
    fltapi::VertexListRecord* list;
    fltapi::Record* parent;
    uint32_t frame;
    /// The list's vertex offsets, and how many of them are stored vertices to change.
    uint32_t offsets;
    uint32_t stored;
    bool changed;
};

/// A stretch of such a walk's faces, changed on a thread of its own.
struct StoredFacePart
{
    StoredFaceEntry* entries = nullptr;
    size_t begin = 0, end = 0;
    /// The frames of the part's faces, each found once by the calling thread.
    std::vector<const WorldFrames::Frame*> frames;
    /// Where the part's vertices are kept, as one thread keeps them; null without a snapshot.
    VertexSnapshot::PartWriter* snapshot = nullptr;
    /// Set by the change: a vertex stayed (its frame cannot be inverted, or no finite result).
    bool singular = false;
    /// How many of its faces changed.
    size_t changedFaces = 0;
    /// Where the part's thread writes the display of each face it changed, as the
    /// walk's pass writes a face handed over with its stored vertices (null: the faces
    /// are handed over after the walk); `thread` its part of that pass.
    Sync* sync = nullptr;
    PartedFacePositions* display = nullptr;
    unsigned thread = 0;
    fltapi::FaceRecord* const* faces = nullptr;
    /// Writes the display of face `f`, which changed.
    void show(size_t f) const;
};

/// What the node function of a tool does to a face left in its store, for the faces
/// of `part`: each vertex kept in the part's snapshot, then `change(list, coordinate,
/// bytes, frames)` (false: the vertex stayed); a face changed when any vertex did,
/// or always with `everyFace`.
template <class Change>
void changeStoredPart(StoredFacePart& part, bool everyFace, Change&& change)
{
    WorldFrames frames;
    for (size_t f = part.begin; f < part.end; ++f)
    {
        if (f + 8 < part.end) part.entries[f + 8].list->prefetchVertexReferences();
        if (f + 4 < part.end) part.entries[f + 4].list->prefetchVertices();
        StoredFaceEntry& entry = part.entries[f];
        fltapi::VertexListRecord* list = entry.list;
        frames.take(list, *part.frames[entry.frame]);
        const bool any = changeStoredVertices(*list, [&](int32_t i, unsigned char* bytes) {
            osg::Vec3d coordinate = storedCoordinates(bytes);
            if (part.snapshot) part.snapshot->rememberStored(list, i, coordinate, bytes);
            if (change(list, coordinate, bytes, frames)) return true;
            part.singular = true;
            return false;
        });
        entry.changed = any || everyFace;
        if (!entry.changed) continue;
        ++part.changedFaces;
        if (part.display) part.show(f);
    }
}

/// One selected vertex or edge end, as `SelectionWalk` hands it over.
struct VertexItem
{
    fltapi::VertexListRecord* list;
    int index;
    fltapi::Record* record;
    double weight;
    /// The selected edge when the vertex is one of its ends, else null.
    const FltEdge* edge;
};

/// The walk that the move, rotate and scale tools share over every kind of
/// selection, in one order: vertices, edge ends, polygons, objects, groups, the
/// header, LODs, DOFs, switches, light points, light point systems, external
/// references. Vertices of weight 0, vertex records already changed by this apply
/// and externally referenced items stay and are noted; with Apply Matrix only the
/// kinds that can carry transformation records are handed over (the others are
/// noted as unsupported), and external reference nodes only then.
class SelectionWalk
{
public:
    /// Changes one vertex (in its list's frame) and writes it back; false when it stays.
    using VertexFunction = std::function<bool(const VertexItem&)>;
    /// Changes one node (`face`: a polygon); false when nothing changed.
    using NodeFunction = std::function<bool(fltapi::Record* node, bool face)>;

    SelectionWalk(SelectionSet* selection, const SoftSelection* softSelection, bool applyMatrix);
    /// The faces' lists whose vertices may be changed in the store (`mayChangeStored`)
    /// are not made to hold records ahead: the node function changes them there.
    bool leavesStoredLists = false;

    /// `transform::storedListOf` of the face the node function was handed, the list
    /// taken from the walk's batch; a list of up to `STORED_MOST` vertices keeps
    /// its stored vertices found, for `changeStored` and the display's rewrite, so that
    /// neither looks for the list, its offsets and its records again.
    fltapi::VertexListRecord* storedListOf(fltapi::FaceRecord* face);
    static constexpr int32_t STORED_MOST = 16;
    /// `transform::changeStoredVertices` of the list `storedListOf` just gave.
    template <class Change>
    bool changeStored(fltapi::VertexListRecord& list, Change&& change)
    {
        if (stored.list != &list) return changeStoredVertices(list, change);
        fltapi::VertexStore* store = list.getVertexStore();
        bool any = false;
        for (int32_t i = 0; i < stored.count; ++i)
            if (unsigned char* bytes = store->writable(stored.offsets[i], 32)) any = change(i, bytes) || any;
        return any;
    }

    /// A large selection of faces alone, each whose only child is a list in a store no
    /// other list names, with every vertex to change (the conditions of
    /// `leavesStoredLists`, no soft selection): when set, the faces are cut into
    /// stretches in the walk's order, changed on several threads by this function
    /// instead of the node function, and handed to `changed` in order, with the
    /// snapshot's states, runs and normals placed by counts found ahead: the bytes,
    /// the snapshot and the display are those of one thread. Any face that the node
    /// function would not change in its store leaves the whole walk to one thread.
    std::function<void(StoredFacePart&)> changeStoredInParts;
    /// The gesture's snapshot for those parts; null when it keeps none.
    VertexSnapshot* snapshotInParts = nullptr;
    /// The table of frames the node function uses: the parts' frames are found in it.
    WorldFrames* framesInParts = nullptr;
    /// A part left a vertex as it was.
    bool singularInParts = false;
    /// From how many faces on and in stretches of how many faces `changeStoredInParts`
    /// is used; 0, and without a call, the defaults (the first a grain). For tests that
    /// compare the parts with the walk face by face on small selections.
    static void setFaceParts(size_t leastFaces = 0, size_t stretch = 0);
    static constexpr size_t PARTS_LEAST_FACES = size_t(1) << 16;
    static constexpr size_t PARTS_STRETCH = 8192;
    /// How many walks of this process were made in parts.
    static size_t partedWalks();

    /// Walks the selection; what changed joins `changed`, changed vertex records join `done`.
    void run(const VertexFunction& vertex, const NodeFunction& node, ChangedRecords& changed,
             ChangedVertices& done);

    bool changedAny = false;
    bool unsupportedSeen = false;
    bool externalSeen = false;
    bool singularSeen = false;

private:
    void vertices(const VertexFunction& vertex, ChangedRecords& changed, ChangedVertices& done);
    void edges(const VertexFunction& vertex, ChangedRecords& changed, ChangedVertices& done);
    void nodes(const NodeFunction& node, ChangedRecords& changed);
    /// `changeStoredInParts` of the selected `faces`; false, nothing changed, where it
    /// cannot hold.
    bool facesInParts(fltapi::FaceRecord* const* faces, size_t count, ChangedRecords& changed);
    /// Whether the selection, the faces and the display allow `facesInParts`.
    bool mayWalkFacesInParts(fltapi::FaceRecord* const* faces, size_t count, const ChangedRecords& changed) const;
    /// Changes the stretches `parts` on `used` parts, keeping each one's vertices from
    /// its `firsts` on. Should a part throw, every vertex changed goes back as it was
    /// (the snapshot's room let go), its face is handed to `changed` to be shown again,
    /// and the exception goes on.
    void changeStretches(std::vector<StoredFacePart>& parts, const std::vector<size_t>& firsts,
                         fltapi::FaceRecord* const* faces, unsigned used, ChangedRecords& changed);
    /// What the changed stretches found, and their faces handed to `changed` where the
    /// parts did not show them.
    void handOverStretches(const std::vector<StoredFacePart>& parts, fltapi::FaceRecord* const* faces,
                           ChangedRecords& changed);
    /// Whether faces are the only nodes selected.
    bool onlyFacesSelected() const;
    /// Kinds that cannot take transformation records: noted and skipped under Apply Matrix.
    template <class S>
    bool refused();
    void changeVertex(const VertexFunction& vertex, const VertexItem& item, ChangedRecords& changed,
                      ChangedVertices& done);

    SelectionSet* selection;
    const SoftSelection* softSelection;
    bool applyMatrix;
    // The face being handed to the node function and its list from the batch.
    const fltapi::FaceRecord* currentFace = nullptr;
    fltapi::VertexListRecord* currentList = nullptr;
    struct StoredFace
    {
        fltapi::VertexListRecord* list = nullptr;
        int32_t count = 0;
        uint32_t offsets[STORED_MOST];
        const unsigned char* bytes[STORED_MOST];
    } stored;
};

/// Where an exact change of a selection may take its points, as a test made before
/// anything changes: a change whose result would not be a finite number is refused
/// whole, with a message, rather than left half done.
class Reach
{
public:
    /// The world box of what may change: the box of `set`'s selections, widened by the
    /// soft selection's radius when `soft` is on. Empty without a selection.
    Reach(const SelectionSet* set, const SoftSelection* soft);
    bool empty() const { return !valid; }
    /// Memory ran out while the box was measured: no change fits.
    bool outOfMemory() const { return unmeasured; }
    /// Whether every point of the box stays finite when moved by `delta`.
    bool fitsMove(const osg::Vec3d& delta) const;
    /// Whether every point of the box stays finite when moved to `target`, keeping its
    /// place relative to the rest of the box (a move of each node to the point).
    bool fitsMoveTo(const osg::Vec3d& target) const;
    /// Whether every point of the box stays finite when scaled by `factors` about `centre`.
    bool fitsScale(const osg::Vec3d& centre, const osg::Vec3d& factors) const;
    /// Whether every point of the box stays finite when turned about `centre`.
    bool fitsTurn(const osg::Vec3d& centre) const;
    /// Whether every point of the box stays finite under the affine map `m` (row vectors).
    bool fitsMap(const osg::Matrixd& m) const;
    /// Whether `change`, a function of a coordinate that never decreases as the
    /// coordinate grows, gives finite numbers for every coordinate of the box.
    bool fitsEachCoordinate(const std::function<double(double)>& change) const;

private:
    void measure(const SelectionSet& set, const SoftSelection* soft);
    bool valid = false;
    bool unmeasured = false;
    osg::Vec3d min, max;
};

/// The warning of an exact change refused by its `Reach`: "The selection was not " +
/// `done` + ...
void warnOutOfReach(const char* done);
/// The same for `reach`, or `outOfMemory` where its measurement ran out of memory.
void warnOutOfReach(const char* done, const Reach& reach, const char* outOfMemory);

/// Shows the warnings a transform gesture collected, in one message: selected
/// primitives that cannot take transformation records, externally referenced nodes,
/// items under a transformation that cannot be inverted. Nothing when none was seen.
void reportWarnings(bool unsupported, bool external, bool singular);

/// The widgets that the transform tools' panels share: a check box and a value
/// input with the panels' 11-point labels.
Fl_Check_Button* makeCheckButton(int x, int y, int w, int h, const char* label);
Fl_Value_Input* makeValueInput(int x, int y, int w, int h, const char* label, double low, double high);

/// The nodes that a Matrix record alone placed (as OpenSceneGraph writes them) when
/// a transform gesture put the first transformation record on them, with that Matrix
/// record: the gesture's list keeps the placement under its record as a General Matrix
/// record at its end, and undo gives the node the very Matrix record back. One per
/// gesture, shared by its operation and its command.
class KeptPlacements
{
public:
    /// With `list` empty and a Matrix record on `node`: appends the General Matrix
    /// record of the placement to `list` and keeps the Matrix record.
    void keep(fltapi::PrimNodeRecord& node, ApplyMatrixTool::RecordList& list);
    /// The Matrix record kept for `node` (null when none), no longer kept; the General
    /// Matrix record `keep` appended leaves `list` (the node's list without the front record).
    osg::ref_ptr<fltapi::Record> takeBack(fltapi::PrimNodeRecord& node, ApplyMatrixTool::RecordList& list);
    /// A node made again by a redo keeps the placement of the one it replaces.
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord);

private:
    std::map<osg::ref_ptr<fltapi::Record>, osg::ref_ptr<fltapi::Record>> _matrices;
};

/// Writes the front transformation record of a node for a transform gesture through
/// the apply-matrix operation, which records nothing itself (the gesture's command is
/// the one record of the change). With `remove` (an undo) the node's first record
/// goes again; otherwise a record of the kind of `values` goes in front unless
/// `exists` (an earlier step of the gesture put it there), and takes the whole
/// gesture's `values`. `kept` (of the gesture, may be null) keeps the placement of a
/// node that a Matrix record alone placed. False when `record` is no node.
bool writeFrontMatrix(ModelBase* model, fltapi::Record* record, bool remove, bool exists,
                      const ApplyMatrixTool::MatrixParameters& values, KeptPlacements* kept);

/// The window of a transform tool: its controls in `inner`, inside `outer`, which
/// holds the model's soft-selection panel below them while the window sits in the main
/// window's tool panel.
struct SoftSelectionWindow : ToolWindow
{
    /// Lends the model's panel when it is not lent yet (and the window is in the tool
    /// panel), its controls active by `weighs`, and redraws; true when lent now.
    bool lendSoftSelectionPanel(SelectionSet* selection, bool weighs);
    /// Hides the lent panel and hands it back, when `outer` holds it.
    void returnSoftSelectionPanel(SelectionSet* selection);
    /// The lent panel's controls work only while the tool weighs vertices:
    /// transformation records take no weights.
    void activateSoftSelectionPanel(SelectionSet* selection, bool active);

    Fl_Group* outer = nullptr;
    Fl_Group* inner = nullptr;
};

/// Shows `text` in the status line, except in script runs.
void showStatus(const std::string& text);

/// The axis of the Rotate and Revolve tools in a viewport: a line from the pivot 60
/// pixels along `axis` on the screen, dark to yellow, over the scene. `warning` when the
/// pivot can't be projected; nothing when the axis has no direction on the screen.
void drawAxisLine(osgUtil::SceneView* view, const osg::Vec3f& pivot, const osg::Vec3d& axis, const char* warning);

/// The axis of the Rotate and Revolve windows: a button per axis, or an edge picked
/// in a viewport, whose vector the three fields show. The two are alternatives.
struct AxisPicker
{
    /// An axis button was pressed: the edge pick ends; the unit vector of that axis.
    osg::Vec3d chooseAxis(int axis);
    /// The edge pick button was pressed: the axis buttons are released and edge
    /// picking in the viewports follows the button.
    void pickEdgePressed();
    /// Shows a picked edge's vector and releases the edge pick button.
    void showPickedEdge(const osg::Vec3f& vector);
    /// Ends edge picking in the viewports when this button holds it (the window goes).
    void endEdgePicking();

    Fl_Button* axisButtons[3] = {nullptr, nullptr, nullptr};
    Fl_Button* pickEdge = nullptr;
    Fl_Output* edge[3] = {nullptr, nullptr, nullptr};
};

/// What the Move, Rotate and Scale tools do with their window of class `Ui`: while
/// the tool has a model, the window holds the model's soft-selection panel, whose
/// controls work only while the tool weighs vertices.
template <class Ui>
class SoftSelectionTool : public Tool
{
public:
    ~SoftSelectionTool() override
    {
        closeUi();
        showStatus(std::string());
        if (ToolGizmo* handle = getToolGizmo()) handle->setSelectionList(nullptr);
    }

    void modelChanged() override
    {
        if (ui) ui->lendSoftSelectionPanel(selection, weighsVertices());
    }
    /// The lent panel's controls follow `weighsVertices`.
    void updateSoftSelectionPanel()
    {
        if (ui) ui->activateSoftSelectionPanel(selection, weighsVertices());
    }
    Ui* getUi() const { return ui.get(); }

protected:
    /// `status`: the status line while the tool lasts. The subclass opens the window.
    explicit SoftSelectionTool(const std::string& status)
    {
        // External references are skipped item by item and reported, not refused as a whole.
        modifiesGeometry = false;
        showStatus(status);
    }
    /// False while the tool writes transformation records, which take no weights.
    virtual bool weighsVertices() const = 0;
    /// Hands the panel back and closes the window.
    void closeUi()
    {
        if (!ui) return;
        ui->returnSoftSelectionPanel(selection);
        ui.reset();
    }

    std::unique_ptr<Ui> ui;
};

/// The world-frame centre of the bounding box of the vertices below `node`.
osg::Vec3d worldCentre(fltapi::Record* node);

/// The selection of kind `S` in `set`, or null.
template <class S>
const S* selectionOf(SelectionSet* set)
{
    return set ? dynamic_cast<const S*>(set->getSelection(typeid(S))) : nullptr;
}

/// Calls `each` with the selection (possibly null) of each kind of node whose records
/// hold polygons below them, in the order the tools take them: objects, groups, the
/// header, LODs, DOFs, switches.
template <class F>
void eachNodeSelection(SelectionSet* set, F&& each)
{
    each(selectionOf<ObjectSelection>(set));
    each(selectionOf<GroupSelection>(set));
    each(selectionOf<HeaderSelection>(set));
    each(selectionOf<LodSelection>(set));
    each(selectionOf<DofSelection>(set));
    each(selectionOf<SwitchSelection>(set));
}

/// For tests: the `nth` part of a walk in parts from now throws std::bad_alloc while
/// it reads the faces (before any is changed), as an allocation does when memory runs
/// out; 0: none does.
void failPartForTest(long nth);

/// After a step of a move, rotation or scaling that memory ran out in (std::bad_alloc,
/// from any of its parts): puts back what the step changed from `snapshot`, which holds
/// all of it (it was empty as the step began; null when it was not), or else shows the
/// records `changed` holds as they are now, and leaves the document marked `modified`.
void putBackRefusedStep(VertexSnapshot* snapshot, ChangedRecords& changed, ModelBase* model, bool modified);

} // namespace transform

#endif
