// The shade tool, its panel, the shading run and its command.
#include <tools/mesh/ShadeTool.h>
#include <tools/mesh/MeshSupport.h>
#include <tools/mesh/SubdivideTool.h>

#include <tools/Beside.h>
#include <tools/TransformSupport.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>
#include <framework/base/Parallel.h>
#include <framework/base/Preferences.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>
#include <fltapi/VertexNormalBytes.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

// Named: the unity build joins this file with the other tools' files.
namespace shading {

bool isLightPointList(const fltapi::VertexListRecord& list)
{
    const fltapi::PrimNodeRecord* parent = list.getParent();
    const int op = parent ? parent->getOpcode() : 0;
    return op == 111 || op == 130;
}

/// The selected records that shading visits, in its order: faces, objects, groups,
/// the header, LODs, DOFs, switches; each kind in its selection's order.
template <class F>
void eachShadedRecord(SelectionSet* set, F&& visit)
{
    if (const auto* faces = transform::selectionOf<FaceSelection>(set))
        for (fltapi::FaceRecord* face : faces->getRecords()) visit(face);
    transform::eachNodeSelection(set, [&](const auto* kind) {
        if (kind)
            for (auto* record : kind->getRecords()) visit(record);
    });
}

bool hasNormal(const fltapi::Record* vertex)
{
    const int op = vertex ? vertex->getOpcode() : 0;
    return op == fltapi::NormalVertexRecord::OPCODE || op == fltapi::NormalTextureVertexRecord::OPCODE;
}

osg::Vec3f normalOf(const fltapi::Record* vertex)
{
    if (const auto* v = dynamic_cast<const fltapi::NormalVertexRecord*>(vertex)) return v->getNormal();
    if (const auto* v = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) return v->getNormal();
    return osg::Vec3f();
}

void setNormalOf(fltapi::Record* vertex, const osg::Vec3f& n)
{
    if (auto* v = dynamic_cast<fltapi::NormalVertexRecord*>(vertex))
        v->setNormal(n);
    else if (auto* v = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex))
        v->setNormal(n);
}

// ------------------------------------------------------------ fresh memory

/// Brings in the pages of [begin, begin + bytes), memory about to be filled, in parts
/// on several threads: one thread taking a large buffer's fresh pages one at a time
/// waits longer than it takes to fill them. Small buffers are left to fault in.
void touchPages(void* begin, size_t bytes)
{
    const uintptr_t PAGE = 4096, PART = 64 * PAGE;
    if (bytes < 4 * PART) return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + PAGE - 1) & ~(PAGE - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(PAGE - 1);
    try
    {
        zelk::parallelFor(0, (to - from + PART - 1) / PART, 1, [&](size_t first, size_t end) {
            const uintptr_t at = from + first * PART;
            fltapi::writePages(reinterpret_cast<void*>(at), std::min(to, from + end * PART) - at);
        });
    }
    catch (...)
    {
        // The pages fault in as they are filled.
    }
}

/// Room for `n` items in `items`, the pages of what it adds brought in on several
/// threads (`touchPages`) before they are made on this one.
template <class T, class A>
void reserveTouched(std::vector<T, A>& items, size_t n)
{
    if (n <= items.capacity()) return;
    items.reserve(n);
    touchPages(items.data() + items.size(), (n - items.size()) * sizeof(T));
}

/// `items.resize(n)` with the pages of the new items brought in first (`reserveTouched`).
template <class T, class A>
void resizeTouched(std::vector<T, A>& items, size_t n)
{
    reserveTouched(items, n);
    items.resize(n);
}

// ------------------------------------------------------------ gathering

void GatherVisitor::apply(fltapi::FaceRecord& record)
{
    faces.push_back(&record);
    summed = own = &record;
    summedList = record.getVertexList();
    traverse(record);
}

void GatherVisitor::apply(fltapi::VertexListRecord& record)
{
    if (!isLightPointList(record))
        visits.push_back({&record, summed, own, std::max(0, record.getNumVertices()), summed && summedList == &record});
}

/// Gathers the faces and vertex lists below the selected records into `gather`, and
/// the selected records into `visited`, in shading's order. A selection of faces alone
/// is walked in parts on several threads (a face's walk sets all its lists take), any
/// other on this one. True when a list may be met twice: a node is selected, or a
/// selected face lies below another face.
bool gatherShaded(SelectionSet* set, GatherVisitor& gather, std::vector<fltapi::Record*>& visited)
{
    const auto* selected = transform::selectionOf<FaceSelection>(set);
    bool nodes = false;
    transform::eachNodeSelection(set, [&](const auto* kind) { nodes = nodes || (kind && kind->getRecords().size() > 0); });
    if (nodes || !selected)
    {
        eachShadedRecord(set, [&](fltapi::Record* r) {
            gather.reset();
            r->accept(gather);
            visited.push_back(r);
        });
        return true;
    }
    const auto& faces = selected->getRecords();
    visited.assign(faces.begin(), faces.end());
    const size_t PART = zelk::grainOf(8192);
    std::vector<GatherVisitor> parts((faces.size() + PART - 1) / PART);
    std::atomic<bool> nested{false};
    zelk::parallelFor(0, parts.size(), 1, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p)
        {
            // Mostly a list a face: room for as many, rather than growing step by step.
            parts[p].faces.reserve(PART);
            parts[p].visits.reserve(PART);
            for (size_t k = p * PART; k < std::min(faces.size(), (p + 1) * PART); ++k)
            {
                fltapi::FaceRecord* face = *(faces.begin() + static_cast<std::ptrdiff_t>(k));
                const fltapi::Record* parent = face->getParent();
                if (parent && parent->getOpcode() == fltapi::FaceRecord::OPCODE) nested.store(true);
                parts[p].reset();
                face->accept(parts[p]);
            }
        }
    });
    // The parts joined in their order, each copied on a thread of its own.
    std::vector<std::pair<size_t, size_t>> at(parts.size() + 1);
    for (size_t p = 0; p < parts.size(); ++p)
        at[p + 1] = {at[p].first + parts[p].faces.size(), at[p].second + parts[p].visits.size()};
    resizeTouched(gather.faces, at.back().first);
    resizeTouched(gather.visits, at.back().second);
    zelk::parallelFor(0, parts.size(), 1, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p)
        {
            std::copy(parts[p].faces.begin(), parts[p].faces.end(), gather.faces.begin() + at[p].first);
            std::copy(parts[p].visits.begin(), parts[p].visits.end(), gather.visits.begin() + at[p].second);
        }
    });
    return nested.load();
}

// ------------------------------------------------------------ normals

/// The normal of the first fan triangle from corner 0 of the `n` positions at `p` that
/// is not degenerate: what a face adds at the positions of its vertices. Zero without one.
osg::Vec3d fanNormal(const osg::Vec3d* p, int32_t n)
{
    for (int32_t i = 2; i < n; ++i)
    {
        const osg::Vec3d normal = (p[i - 1] - p[0]) ^ (p[i] - p[0]);
        const double length = normal.length();
        if (length > 0.0) return normal / length;
    }
    return osg::Vec3d();
}

/// `FaceRecord::getNormal` of a face whose corners are the `n` positions at `p`, read
/// without making its vertex records.
osg::Vec3d faceNormal(const osg::Vec3d* p, int32_t n, double tolerance)
{
    if (n < 3) return osg::Vec3d();
    osg::Vec3d sum;
    for (int32_t i = 0; i < n; ++i)
    {
        const osg::Vec3d& a = p[i];
        const osg::Vec3d& b = p[(i + 1) % n];
        const bool coincident = std::fabs(a.x() - b.x()) < tolerance && std::fabs(a.y() - b.y()) < tolerance &&
                                std::fabs(a.z() - b.z()) < tolerance;
        if (!coincident) sum += a ^ b;
    }
    sum.normalize();
    return sum;
}

/// Whether shading writes the vertices of the visited list (the others only add their
/// faces' normals at their positions).
bool isShaded(const ListVisit& visit) { return visit.count >= 3; }

/// A large array of plain values left unset when made: the parallel pass that fills it
/// writes every item (a std::vector would set them all on one thread first, a pass of
/// its own over many MB).
template <class T>
class UnsetArray
{
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "plain values only");

public:
    void reset(size_t n)
    {
        _items.reset();
        _items = Items(n ? std::allocator<T>().allocate(n) : nullptr, Free{n});
        _size = n;
    }
    size_t size() const { return _size; }
    T* data() { return _items.get(); }
    const T* data() const { return _items.get(); }
    T& operator[](size_t i) { return _items.get()[i]; }
    const T& operator[](size_t i) const { return _items.get()[i]; }

private:
    struct Free
    {
        size_t n = 0;
        void operator()(T* items) const { std::allocator<T>().deallocate(items, n); }
    };
    using Items = std::unique_ptr<T, Free>;
    Items _items;
    size_t _size = 0;
};

/// The corners of every visited list, one after another, and what each needs.
struct Corners
{
    std::vector<size_t> start{0};      ///< of each visit's corners; one more than the visits
    UnsetArray<osg::Vec3d> positions;  ///< of every corner
    UnsetArray<osg::Vec3d> summed;     ///< each visit's fan normal
    UnsetArray<osg::Vec3d> own;        ///< each visit's face normal
    UnsetArray<uint32_t> visitOf;      ///< each corner's visit
    UnsetArray<uint32_t> weld;         ///< each corner's position, numbered as first met
    UnsetArray<uint32_t> atStart;      ///< of each welded position's corners, one more
    UnsetArray<uint32_t> atCorner;     ///< the corners at each welded position, in order

    /// Whether the corners of visit `v` are shaded (`isShaded`).
    bool shaded(size_t v) const { return start[v + 1] - start[v] >= 3; }
};

const size_t GRAIN = 2048;

/// `zelk::parallelFor` for the steps that change the document, once nothing refuses
/// the run any more: their bodies do nothing more when run again over items they did,
/// so where a part fails the whole range is run again on this thread.
template <class Body>
void parallelForOnceBegun(size_t begin, size_t end, size_t grain, const Body& body)
{
    try
    {
        zelk::parallelFor(begin, end, grain, body);
    }
    catch (...)
    {
        body(begin, end);
    }
}

/// What `tallySlots` counts: how many items each slot was given, and in their order
/// the items given none.
struct SlotTally
{
    std::vector<size_t> counts;
    std::vector<size_t> others;
};

const size_t NO_SLOT = SIZE_MAX;

/// How many of the items [0, n) `slotOfItem(k)` puts in each of `slots` slots, and the
/// items it puts in none (`NO_SLOT`), for steps that change the document once nothing
/// refuses the run: in parts on several threads, or where a part fails all again on
/// this one (`slotOfItem` may then be asked twice of an item).
template <class SlotOf>
SlotTally tallySlots(size_t n, size_t slots, const SlotOf& slotOfItem)
{
    auto body = [&](size_t from, size_t to, SlotTally tally) {
        for (size_t k = from; k < to; ++k)
        {
            const size_t slot = slotOfItem(k);
            if (slot == NO_SLOT)
                tally.others.push_back(k);
            else
                ++tally.counts[slot];
        }
        return tally;
    };
    auto join = [](SlotTally a, SlotTally b) {
        for (size_t slot = 0; slot < a.counts.size(); ++slot) a.counts[slot] += b.counts[slot];
        a.others.insert(a.others.end(), b.others.begin(), b.others.end());
        return a;
    };
    const SlotTally none{std::vector<size_t>(slots, 0), {}};
    try
    {
        return zelk::parallelReduce(0, n, zelk::grainOf(1 << 14), none, body, join);
    }
    catch (...)
    {
        return body(0, n, none);
    }
}

/// The positions of the corners of `face`'s vertex list: those read for `visit` when
/// it is that list, else read into `other`. The count in `n`.
const osg::Vec3d* faceCorners(const fltapi::FaceRecord* face, const fltapi::VertexListRecord* visited,
                              const osg::Vec3d* read, std::vector<osg::Vec3d>& other, int32_t& n)
{
    const fltapi::VertexListRecord* list = face ? face->getVertexList() : nullptr;
    n = list ? std::max(0, list->getNumVertices()) : 0;
    if (list == visited) return read;
    other.resize(static_cast<size_t>(n));
    n = n > 0 ? list->readCoordinates(0, other.data(), n) : 0;
    return other.data();
}

/// The positions and the face normals of the visited lists. The counts of their
/// corners, read by the walk, are summed into the starts on this thread; then the
/// corners are read on several threads.
void readCorners(const FilledLater<ListVisit>& visits, Corners& corners)
{
    const size_t n = visits.size();
    resizeTouched(corners.start, n + 1);
    corners.start[0] = 0;
    for (size_t v = 0; v < n; ++v) corners.start[v + 1] = corners.start[v] + static_cast<size_t>(visits[v].count);
    corners.positions.reset(corners.start[n]);
    corners.visitOf.reset(corners.start[n]);
    corners.summed.reset(n);
    corners.own.reset(n);
    const double tolerance = Preferences::instance()->getTolerance();
    zelk::parallelFor(0, n, zelk::grainOf(GRAIN), [&](size_t from, size_t to) {
        std::vector<osg::Vec3d> other;
        for (size_t v = from; v < to; ++v)
        {
            const ListVisit& visit = visits[v];
            osg::Vec3d* read = corners.positions.data() + corners.start[v];
            const int32_t wanted = static_cast<int32_t>(corners.start[v + 1] - corners.start[v]);
            const int32_t got = visit.list->readCoordinates(0, read, wanted);
            std::fill(read + std::max(0, got), read + wanted, osg::Vec3d());
            std::fill(corners.visitOf.data() + corners.start[v], corners.visitOf.data() + corners.start[v + 1],
                      static_cast<uint32_t>(v));
            int32_t count = wanted;
            const osg::Vec3d* p =
                visit.listOfSummed ? read : faceCorners(visit.summed, visit.list, read, other, count);
            corners.summed[v] = fanNormal(p, count);
            // Mostly one face: its corners are not looked for again.
            if (visit.own != visit.summed) p = faceCorners(visit.own, visit.list, read, other, count);
            corners.own[v] = faceNormal(p, count, tolerance);
        }
    });
}

/// An open table of item numbers filled on several threads, each slot keeping the
/// first (the smallest) of the items its callers tell to have one key.
class FirstsTable
{
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    /// Room for `count` items, numbered below `NONE` (an empty slot).
    explicit FirstsTable(size_t count)
    {
        if (count >= NONE) throw std::bad_alloc();
        while (_slots < 2 * count) _slots <<= 1;
        _table.reset(new std::atomic<uint32_t>[_slots]);
        zelk::parallelFor(0, _slots, zelk::grainOf(1 << 16), [this](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) _table[i].store(NONE, std::memory_order_relaxed);
        });
    }
    std::atomic<uint32_t>& operator[](size_t slot) { return _table[slot]; }
    /// Where a key that hashes to `hash` is looked for first.
    const std::atomic<uint32_t>* first(size_t hash) const { return &_table[hash & (_slots - 1)]; }

    /// Puts `item`, whose key hashes to `hash`, into the slot of its key (`same(held)`:
    /// whether the item held there has it), the smaller of the two kept; that slot.
    template <class Same>
    size_t keep(size_t hash, uint32_t item, const Same& same)
    {
        size_t at = hash & (_slots - 1);
        uint32_t held = _table[at].load(std::memory_order_acquire);
        for (;;)
        {
            // A failed exchange leaves in `held` what took the slot meanwhile.
            if (held == NONE)
            {
                if (_table[at].compare_exchange_weak(held, item, std::memory_order_acq_rel)) return at;
                continue;
            }
            if (same(held))
            {
                while (held > item && !_table[at].compare_exchange_weak(held, item, std::memory_order_acq_rel))
                {
                }
                return at;
            }
            at = (at + 1) & (_slots - 1);
            held = _table[at].load(std::memory_order_acquire);
        }
    }
    /// The first item of the key `same` tells, kept before with that key's `hash`.
    template <class Same>
    uint32_t firstOf(size_t hash, const Same& same) const
    {
        size_t at = hash & (_slots - 1);
        while (!same(_table[at].load(std::memory_order_relaxed))) at = (at + 1) & (_slots - 1);
        return _table[at].load(std::memory_order_relaxed);
    }

private:
    size_t _slots = 16;
    std::unique_ptr<std::atomic<uint32_t>[]> _table;
};

/// The first of the corners of one part of them at each position, in a table of the
/// part's own that stays in the processor's cache: the shared table is then asked once
/// for each position in a part rather than once for each corner.
class PartFirsts
{
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    /// Room for `count` items.
    explicit PartFirsts(size_t count)
    {
        while (_slots < 2 * count) _slots <<= 1;
        _table.assign(_slots, NONE);
    }
    void clear() { std::fill(_table.begin(), _table.end(), NONE); }
    /// The first item kept with the key `same` tells (`same(held)`: whether the item held
    /// has it), whose hash is `hash`; `item`, kept, where there was none.
    template <class Same>
    uint32_t keep(size_t hash, uint32_t item, const Same& same)
    {
        for (size_t at = hash & (_slots - 1);; at = (at + 1) & (_slots - 1))
        {
            if (_table[at] == NONE) return _table[at] = item;
            if (same(_table[at])) return _table[at];
        }
    }

private:
    size_t _slots = 16;
    std::vector<uint32_t> _table;
};

/// Whether two positions are one as `SubdivideTool::PositionEqual` tells (each
/// coordinate equal, or both NaN), asked without its ordering's steps: welding asks it of
/// every corner.
inline bool samePosition(const osg::Vec3d& a, const osg::Vec3d& b)
{
    auto same = [](double x, double y) { return x == y || (x != x && y != y); };
    return same(a.x(), b.x()) && same(a.y(), b.y()) && same(a.z(), b.z());
}

/// The fill of `weldCorners`' table, in parts of `part` corners on several threads:
/// a part's first corner at each of its positions is put into the shared table (its
/// slot into `slotOf`); every corner is given the first of its part at its position in
/// `corners.weld`.
void fillWelded(Corners& corners, FirstsTable& table, UnsetArray<uint32_t>& slotOf, size_t part)
{
    using Hash = SubdivideTool::PositionHash;
    const size_t count = corners.positions.size();
    const osg::Vec3d* positions = corners.positions.data();
    zelk::parallelFor(0, (count + part - 1) / part, 1, [&](size_t from, size_t to) {
        PartFirsts local(part);
        std::vector<std::pair<uint32_t, size_t>> firsts; // of the part, with their hashes
        for (size_t p = from; p < to; ++p)
        {
            if (p > from) local.clear();
            firsts.clear();
            for (size_t k = p * part; k < std::min(count, (p + 1) * part); ++k)
            {
                const osg::Vec3d& at = positions[k];
                const size_t hash = Hash()(at);
                const uint32_t first =
                    local.keep(hash, static_cast<uint32_t>(k), [&](uint32_t held) { return samePosition(positions[held], at); });
                corners.weld[k] = first;
                if (first == k) firsts.emplace_back(first, hash);
            }
            // Each first corner's slot is a miss of its own: the slot some ahead is asked for.
            const size_t AHEAD = 8;
            for (size_t i = 0; i < firsts.size(); ++i)
            {
                if (i + AHEAD < firsts.size()) __builtin_prefetch(table.first(firsts[i + AHEAD].second));
                const uint32_t k = firsts[i].first;
                const osg::Vec3d& at = positions[k];
                slotOf[k] = static_cast<uint32_t>(
                    table.keep(firsts[i].second, k, [&](uint32_t held) { return samePosition(positions[held], at); }));
            }
        }
    });
}

/// `weldCorners` after its table's fill (`fillWelded` in parts of `part` corners): each
/// corner given the first corner at its position, and the positions numbered in the
/// order of their first corners (in `slotOf`, by first corner), part by part on several
/// threads. The count of positions.
size_t numberWelded(Corners& corners, FirstsTable& table, UnsetArray<uint32_t>& slotOf, size_t part)
{
    const size_t count = corners.weld.size();
    const size_t parts = (count + part - 1) / part;
    // Each corner's first corner at its position: the first of its part asks the table,
    // the part's others take what it was given. Counted in parts, they number them.
    std::vector<uint32_t> firstId(parts + 1, 0);
    zelk::parallelFor(0, parts, 1, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p)
        {
            uint32_t firsts = 0;
            const size_t end = std::min(count, (p + 1) * part);
            // Each first corner's slot is a miss of its own: the slot of a corner some
            // ahead is asked for, when it is a first one (the others have none).
            const size_t AHEAD = 16;
            for (size_t k = p * part; k < end; ++k)
            {
                if (k + AHEAD < end && corners.weld[k + AHEAD] == k + AHEAD)
                    __builtin_prefetch(&table[slotOf[k + AHEAD]]);
                const uint32_t partFirst = corners.weld[k];
                const uint32_t first =
                    partFirst == k ? table[slotOf[k]].load(std::memory_order_relaxed) : corners.weld[partFirst];
                corners.weld[k] = first;
                firsts += first == k;
            }
            firstId[p + 1] = firsts;
        }
    });
    for (size_t p = 0; p < parts; ++p) firstId[p + 1] += firstId[p];
    // The slots are done with: the first corners' numbers go where theirs were.
    UnsetArray<uint32_t>& idOf = slotOf;
    zelk::parallelFor(0, parts, 1, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p)
        {
            uint32_t id = firstId[p];
            for (size_t k = p * part; k < std::min(count, (p + 1) * part); ++k)
                if (corners.weld[k] == k) idOf[k] = id++;
        }
    });
    return firstId[parts];
}

/// Puts the corners at one position in order. Most positions have a handful, which a
/// general sort takes longer to set out for than to order; the rest are left to one.
inline void sortCornersAt(uint32_t* begin, uint32_t* end)
{
    if (end - begin > 16)
    {
        std::sort(begin, end);
        return;
    }
    for (uint32_t* i = begin + 1; i < end; ++i)
    {
        const uint32_t item = *i;
        uint32_t* j = i;
        for (; j > begin && *(j - 1) > item; --j) *j = *(j - 1);
        *j = item;
    }
}

/// Each corner given the number of its position from `idOf` (by first corner, see
/// `numberWelded`), and the corners at each of the `ids` positions listed in order:
/// counted, summed into their starts in parts, placed and put into order, each on
/// several threads.
void listCorners(Corners& corners, const UnsetArray<uint32_t>& idOf, size_t ids)
{
    const size_t count = corners.weld.size();
    std::unique_ptr<std::atomic<uint32_t>[]> at(new std::atomic<uint32_t>[ids + 1]);
    zelk::parallelFor(0, ids + 1, zelk::grainOf(1 << 16), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) at[i].store(0, std::memory_order_relaxed);
    });
    zelk::parallelFor(0, count, zelk::grainOf(1 << 14), [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
        {
            const uint32_t id = idOf[corners.weld[k]];
            corners.weld[k] = id;
            at[id + 1].fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Each position's start sums the counts before it, in parts; its corners then go
    // from there (`at` becomes where the next one goes).
    const size_t PART = zelk::grainOf(1 << 14);
    const size_t parts = (ids + PART) / PART;
    std::vector<uint32_t> partStart(parts + 1, 0);
    zelk::parallelFor(0, parts, 1, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p)
        {
            uint32_t sum = 0;
            for (size_t i = p * PART; i < std::min(ids + 1, (p + 1) * PART); ++i)
                sum += at[i].load(std::memory_order_relaxed);
            partStart[p + 1] = sum;
        }
    });
    for (size_t p = 0; p < parts; ++p) partStart[p + 1] += partStart[p];
    corners.atStart.reset(ids + 1);
    zelk::parallelFor(0, parts, 1, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p)
        {
            uint32_t sum = partStart[p];
            for (size_t i = p * PART; i < std::min(ids + 1, (p + 1) * PART); ++i)
            {
                sum += at[i].load(std::memory_order_relaxed);
                corners.atStart[i] = sum;
                at[i].store(sum, std::memory_order_relaxed);
            }
        }
    });
    corners.atCorner.reset(count);
    zelk::parallelFor(0, count, zelk::grainOf(1 << 14), [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            corners.atCorner[at[corners.weld[k]].fetch_add(1, std::memory_order_relaxed)] = static_cast<uint32_t>(k);
    });
    zelk::parallelFor(0, ids, zelk::grainOf(1 << 14), [&](size_t from, size_t to) {
        for (size_t id = from; id < to; ++id)
            if (corners.atStart[id + 1] - corners.atStart[id] > 1)
                sortCornersAt(corners.atCorner.data() + corners.atStart[id], corners.atCorner.data() + corners.atStart[id + 1]);
    });
}

/// Gives every corner the number of its position (equal as `PositionEqual` tells them),
/// numbered as first met so that the lists of neighbouring corners lie together, and
/// lists the corners at each position in order. The corners are
/// welded in parts on several threads: each part finds the first of its corners at
/// each position in a small table of its own, and only those go into an open table
/// shared by the parts, each slot keeping the first corner at its position. The
/// numbering and the lists are made in parts on several threads too.
void weldCorners(Corners& corners)
{
    const size_t count = corners.positions.size();
    // The table's slots, up to twice as many as the corners, are numbered in 32 bits.
    if (count >= 0x80000000u) throw std::bad_alloc();
    FirstsTable table(count);
    corners.weld.reset(count);
    UnsetArray<uint32_t> slotOf;
    slotOf.reset(count);
    const size_t part = zelk::grainOf(1 << 14);
    fillWelded(corners, table, slotOf, part);
    const size_t ids = numberWelded(corners, table, slotOf, part);
    listCorners(corners, slotOf, ids);
}

/// Whether the crease of the face normal `faceNormal` takes in the normal `s` at a
/// corner's position.
inline bool withinCrease(const osg::Vec3d& s, const osg::Vec3d& faceNormal, double cosCrease)
{
    return s == faceNormal || s * faceNormal > cosCrease;
}

/// The smooth normal of a corner of visit `v` at the welded position `id`: the sum of the
/// normals at its position within the crease of its face's, made unit length; its
/// face's own where none is.
osg::Vec3d cornerNormal(const Corners& corners, size_t v, uint32_t id, double cosCrease)
{
    const osg::Vec3d& faceNormal = corners.own[v];
    osg::Vec3d sum;
    bool summed = false;
    for (uint32_t e = corners.atStart[id]; e < corners.atStart[id + 1]; ++e)
    {
        const osg::Vec3d& s = corners.summed[corners.visitOf[corners.atCorner[e]]];
        if (withinCrease(s, faceNormal, cosCrease))
        {
            sum += s;
            summed = true;
        }
    }
    if (!summed) return faceNormal;
    const double length = sum.length();
    return length > 0.0 ? sum / length : sum;
}

/// The smooth normals of the shaded corners at the welded positions [from, to), a
/// position at a time: the unit sum of all the normals at a position is made once, for
/// every corner whose crease takes them all in (most do); the others sum their own.
void smoothNormals(const Corners& corners, size_t from, size_t to, double cosCrease, osg::Vec3f* normals)
{
    for (size_t id = from; id < to; ++id)
    {
        const uint32_t begin = corners.atStart[id], end = corners.atStart[id + 1];
        osg::Vec3d sum;
        for (uint32_t e = begin; e < end; ++e) sum += corners.summed[corners.visitOf[corners.atCorner[e]]];
        const double length = sum.length();
        const osg::Vec3f whole(length > 0.0 ? sum / length : sum);
        for (uint32_t e = begin; e < end; ++e)
        {
            const uint32_t k = corners.atCorner[e];
            const uint32_t v = corners.visitOf[k];
            if (!corners.shaded(v))
            {
                normals[k] = osg::Vec3f();
                continue;
            }
            bool all = true;
            for (uint32_t o = begin; o < end && all; ++o)
                all = withinCrease(corners.summed[corners.visitOf[corners.atCorner[o]]], corners.own[v], cosCrease);
            normals[k] = all ? whole : osg::Vec3f(cornerNormal(corners, v, static_cast<uint32_t>(id), cosCrease));
        }
    }
}

/// The normals of the shaded corners (the others' are left zero): flat, each its face's
/// own; smooth, made at each welded position (`smoothNormals`).
UnsetArray<osg::Vec3f> cornerNormals(const FilledLater<ListVisit>& visits, const Corners& corners, bool flat,
                                     double cosCrease)
{
    UnsetArray<osg::Vec3f> normals;
    normals.reset(corners.positions.size());
    if (flat)
    {
        zelk::parallelFor(0, visits.size(), zelk::grainOf(GRAIN), [&](size_t from, size_t to) {
            for (size_t v = from; v < to; ++v)
                std::fill(normals.data() + corners.start[v], normals.data() + corners.start[v + 1],
                          corners.shaded(v) ? osg::Vec3f(corners.own[v]) : osg::Vec3f());
        });
        return normals;
    }
    zelk::parallelFor(0, corners.atStart.size() - 1, zelk::grainOf(GRAIN), [&](size_t from, size_t to) {
        smoothNormals(corners, from, to, cosCrease, normals.data());
    });
    return normals;
}

// ------------------------------------------------------------ writing

/// Writes the normals of one visited list whose vertices are records: a vertex of a
/// kind without a normal is replaced by one of the kind with it. One entry per vertex.
void writeRecordNormals(fltapi::VertexListRecord& list, const osg::Vec3f* normals,
                        std::vector<VertexNormalEntry>& entries)
{
    const int32_t n = list.getNumVertices();
    for (int32_t i = 0; i < n; ++i)
    {
        osg::ref_ptr<fltapi::Record> before = list.getVertex(i);
        if (!before) continue;
        osg::ref_ptr<fltapi::Record> after = before;
        if (before->getOpcode() == fltapi::VertexRecord::OPCODE)
            after = fltapi::convertToNormalVertex(before.get(), &list);
        else if (before->getOpcode() == fltapi::TextureVertexRecord::OPCODE)
            after = fltapi::convertToNormalTextureVertex(before.get(), &list);
        if (!after) after = before;
        osg::Vec3f normalBefore;
        if (hasNormal(after.get()))
        {
            normalBefore = normalOf(after.get());
            setNormalOf(after.get(), normals[i]);
        }
        entries.push_back({before, after, &list, normalBefore});
    }
}

/// The kind a stored vertex takes to hold a normal and the bytes it then has; 0 when
/// the bytes are no vertex record.
uint32_t shadedLength(const unsigned char* bytes)
{
    if (!bytes) return 0;
    uint16_t opcode = 0;
    std::memcpy(&opcode, bytes, 2);
    switch (opcode)
    {
    case fltapi::VertexRecord::OPCODE:
        return static_cast<uint32_t>(fltapi::getVertexRecordSize(fltapi::NormalVertexRecord::OPCODE));
    case fltapi::TextureVertexRecord::OPCODE:
        return static_cast<uint32_t>(fltapi::getVertexRecordSize(fltapi::NormalTextureVertexRecord::OPCODE));
    case fltapi::NormalVertexRecord::OPCODE:
    case fltapi::NormalTextureVertexRecord::OPCODE: return static_cast<uint32_t>(fltapi::getRecordLength(bytes));
    default: return 0;
    }
}

/// The bytes of `list`'s shaded vertices, or 0 when it cannot stay in its store (its
/// vertices are records, or one is no whole vertex record there).
uint64_t storedBytes(const fltapi::VertexListRecord& list)
{
    const fltapi::VertexStore* store = list.getVertexStore();
    if (!store || !list.getFltFile()) return 0;
    uint64_t bytes = 0;
    const int32_t n = list.getNumVertexOffsets();
    for (int32_t i = 0; i < n; ++i)
    {
        const uint32_t length = shadedLength(store->recordAt(list.getVertexOffset(i)));
        if (length == 0) return 0;
        bytes += length;
    }
    return bytes;
}

/// Whether the normals of `list`'s vertices may be written where they are stored: the
/// store may be written in place and every vertex holds a normal.
bool normalsInPlace(const fltapi::VertexListRecord& list)
{
    const fltapi::VertexStore* store = list.getVertexStore();
    if (!store || !list.getFltFile() || !store->isExclusive()) return false;
    const int32_t n = list.getNumVertexOffsets();
    for (int32_t i = 0; i < n; ++i)
    {
        const unsigned char* bytes = store->recordAt(list.getVertexOffset(i));
        if (!bytes || !fltapi::holdsVertexNormal(bytes)) return false;
    }
    return true;
}

/// Copies the vertices of the list of `entry` into `room` (the shaded store's bytes
/// from palette offset `at`) with the kinds and normals shading gives them, keeping
/// the offsets before and after. Whether every copy holds its whole normal.
bool copyStoredVertices(const StoredListEntry& entry, const osg::Vec3f* normals, uint64_t at, unsigned char* room,
                        StoredLists& lists)
{
    const fltapi::VertexListRecord& list = *entry.list;
    const fltapi::VertexStore& store = *list.getVertexStore();
    bool whole = true;
    for (int32_t i = 0; i < entry.count; ++i)
    {
        const uint32_t offset = list.getVertexOffset(i);
        const unsigned char* from = store.recordAt(offset);
        unsigned char* to = room + (at - fltapi::VertexStore::FIRST_OFFSET);
        uint16_t opcode = 0;
        std::memcpy(&opcode, from, 2);
        uint32_t length = 0;
        if (opcode == fltapi::VertexRecord::OPCODE)
            length = fltapi::convertVertexBytes(from, fltapi::NormalVertexRecord::OPCODE, to);
        else if (opcode == fltapi::TextureVertexRecord::OPCODE)
            length = fltapi::convertVertexBytes(from, fltapi::NormalTextureVertexRecord::OPCODE, to);
        else
        {
            length = static_cast<uint32_t>(fltapi::getRecordLength(from));
            std::memcpy(to, from, length);
        }
        // The normal's floats that lie inside the record.
        for (uint32_t k = 0; k < 3 && 32 + 4 * k + 4 <= length; ++k) std::memcpy(to + 32 + 4 * k, normals[i].ptr() + k, 4);
        whole = whole && length >= 44;
        lists.before[entry.first + static_cast<uint32_t>(i)] = offset;
        lists.after[entry.first + static_cast<uint32_t>(i)] = static_cast<uint32_t>(at);
        at += length;
    }
    return whole;
}

/// Shades the stored lists of `lists.entries` (`visitOf` gives each one's visit, `at`
/// its first byte in `shaded`, whose `room` of `bytes` is reserved for them): their
/// vertices copied into that store of their own with the normals, and the lists naming
/// the copies; with `held`, whether each visit's list holds its normals as made. False, and nothing changed,
/// without the store (the copies do not fit one).
bool shadeStoredLists(StoredLists& lists, const FilledLater<size_t>& visitOf, const FilledLater<uint64_t>& at,
                      uint64_t bytes, const osg::ref_ptr<fltapi::VertexStore>& shaded, unsigned char* room,
                      const Corners& corners, const UnsetArray<osg::Vec3f>& normals, char* held)
{
    if (lists.entries.empty()) return true;
    if (!room) return false;
    const size_t count = lists.entries.back().first + static_cast<size_t>(lists.entries.back().count);
    resizeTouched(lists.before, count);
    resizeTouched(lists.after, count);
    parallelForOnceBegun(0, lists.entries.size(), zelk::grainOf(GRAIN), [&](size_t from, size_t to) {
        for (size_t e = from; e < to; ++e)
        {
            const bool whole = copyStoredVertices(lists.entries[e], normals.data() + corners.start[visitOf[e]],
                                                  fltapi::VertexStore::FIRST_OFFSET + at[e], room, lists);
            if (held) held[visitOf[e]] = whole;
        }
    });
    shaded->commit(bytes, count);
    // Room taken from another store may be larger.
    shaded->finish();
    shaded->nameEachOnce();
    lists.shaded = shaded;
    // No list names the store yet: the lists' references to it are taken at once.
    lists.held.takeFromNew(shaded.get(), lists.entries.size());
    std::vector<size_t> left;
    lists.relink(false, held ? &left : nullptr);
    // A list that did not come to the copies shows the vertices it names.
    for (size_t e : left) held[visitOf[e]] = 0;
    return true;
}

} // namespace shading

// ------------------------------------------------------------ stored lists

shading::HeldStoreReferences::HeldStoreReferences(HeldStoreReferences&& other) noexcept
    : _kept(std::move(other._kept))
{
    other._kept.clear();
}

shading::HeldStoreReferences& shading::HeldStoreReferences::operator=(HeldStoreReferences&& other) noexcept
{
    if (this != &other)
    {
        release();
        _kept = std::move(other._kept);
        other._kept.clear();
    }
    return *this;
}

void shading::HeldStoreReferences::keep(fltapi::VertexStore* store, size_t n)
{
    if (!store || n == 0) return;
    for (auto& kept : _kept)
        if (kept.first == store)
        {
            kept.second += n;
            return;
        }
    try
    {
        _kept.emplace_back(store, n);
    }
    catch (...)
    {
        for (size_t i = 0; i < n; ++i) store->unref();
    }
}

void shading::HeldStoreReferences::takeFromNew(fltapi::VertexStore* store, size_t n)
{
    if (!store || n == 0) return;
    if (!store->countReferencesAlone(static_cast<int64_t>(n)))
        for (size_t i = 0; i < n; ++i) store->ref();
    keep(store, n);
}

size_t shading::HeldStoreReferences::handOut(const fltapi::VertexStore* store, size_t n)
{
    for (auto& kept : _kept)
        if (kept.first == store)
        {
            const size_t given = std::min(n, kept.second);
            kept.second -= given;
            return given;
        }
    return 0;
}

size_t shading::HeldStoreReferences::referencesTo(const fltapi::VertexStore* store) const
{
    for (const auto& kept : _kept)
        if (kept.first == store) return kept.second + 1;
    return 0;
}

void shading::HeldStoreReferences::release()
{
    std::vector<std::pair<osg::ref_ptr<fltapi::VertexStore>, size_t>> kept = std::move(_kept);
    _kept.clear();
    for (auto& entry : kept)
    {
        fltapi::VertexStore* store = entry.first.get();
        const size_t n = entry.second;
        // With the one of `entry`, they may be all the store has left: none is then
        // made or let go elsewhere meanwhile.
        if (n == 0 || (static_cast<size_t>(store->referenceCount()) == n + 1 &&
                       store->countReferencesAlone(-static_cast<int64_t>(n))))
            continue;
        for (size_t i = 0; i < n; ++i) store->unref();
    }
}

bool shading::StoredLists::relink(bool undoing, std::vector<size_t>* left)
{
    const size_t n = entries.size();
    if (n == 0) return false;
    auto target = [&](const StoredListEntry& e) { return undoing ? stores[e.store].get() : shaded.get(); };
    auto source = [&](const StoredListEntry& e) { return undoing ? shaded.get() : stores[e.store].get(); };
    const FilledLater<uint32_t>& fromOffsets = undoing ? after : before;
    const FilledLater<uint32_t>& toOffsets = undoing ? before : after;
    // Each list takes a reference to the store it comes to and gives back the one to
    // the store it leaves: the references kept for lists that left a store before go
    // to those coming back (counted here on one thread where there are none), and
    // those given back are kept in turn. Slot 0 is the copies' store, slot 1 + i
    // `stores[i]`.
    auto slotOf = [&](const fltapi::VertexStore* store, const StoredListEntry& e) {
        return store == shaded.get() ? size_t(0) : 1 + size_t(e.store);
    };
    auto storeOf = [&](size_t slot) { return slot == 0 ? shaded.get() : stores[slot - 1].get(); };
    // Where each list gives back the reference to the store it leaves: a slot, or
    // one of these. Counted in parts on several threads, which mark every list first.
    const uint32_t NOT_MOVED = UINT32_MAX, LEFT_ANOTHER = UINT32_MAX - 1;
    const size_t slots = stores.size() + 1;
    std::unique_ptr<uint32_t[]> givenTo(new uint32_t[n]);
    std::unique_ptr<fltapi::VertexStore*[]> leaving(new fltapi::VertexStore*[n]); // of each list moved
    const std::vector<size_t> wanted = tallySlots(n, slots, [&](size_t k) {
        givenTo[k] = NOT_MOVED;
        return slotOf(target(entries[k]), entries[k]);
    }).counts;
    for (size_t slot = 0; slot < wanted.size(); ++slot)
        for (size_t k = held.handOut(storeOf(slot), wanted[slot]); k < wanted[slot]; ++k) storeOf(slot)->ref();
    // A list moved before is not moved again: it no longer names the store it leaves.
    parallelForOnceBegun(0, n, zelk::grainOf(GRAIN), [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
        {
            const StoredListEntry& e = entries[k];
            fltapi::VertexListRecord& list = *e.list;
            if (list.getVertexStore() != source(e) || list.getNumVertexOffsets() != e.count) continue;
            bool same = true;
            for (int32_t i = 0; same && i < e.count; ++i) same = list.getVertexOffset(i) == fromOffsets[e.first + i];
            if (!same || !list.deferToHeld(target(e), toOffsets.data() + e.first, e.count, leaving[k])) continue;
            givenTo[k] = leaving[k] == source(e) ? static_cast<uint32_t>(slotOf(leaving[k], e)) : LEFT_ANOTHER;
        }
    });
    // The references given back are counted in parts too; the lists that came to no
    // other store, or left another than they were planned to, are seen to here in
    // their order.
    SlotTally given = tallySlots(n, slots, [&](size_t k) { return givenTo[k] < slots ? givenTo[k] : NO_SLOT; });
    bool swapped = false;
    for (size_t k : given.others)
    {
        const StoredListEntry& e = entries[k];
        if (givenTo[k] == LEFT_ANOTHER)
        {
            if (leaving[k]) leaving[k]->unref();
            continue;
        }
        if (left) left->push_back(k);
        // Its reference to the store it did not come to is kept for another list.
        ++given.counts[slotOf(target(e), e)];
        swapped = swapRecords(e, *target(e), toOffsets.data() + e.first) || swapped;
    }
    for (size_t slot = 0; slot < given.counts.size(); ++slot) held.keep(storeOf(slot), given.counts[slot]);
    return swapped;
}

fltapi::VertexStore* shading::StoredLists::heldAlone() const
{
    if (!shaded || static_cast<size_t>(shaded->referenceCount()) != 1 + held.referencesTo(shaded.get())) return nullptr;
    return shaded.get();
}

bool shading::StoredLists::swapRecords(const StoredListEntry& e, const fltapi::VertexStore& to, const uint32_t* offsets)
{
    // The list made vertex records of its own since: they are swapped for those of
    // the other state, the ones taken out kept for the way back.
    fltapi::VertexListRecord& list = *e.list;
    if (list.isDeferred() || list.getNumVertices() != e.count || !list.getFltFile()) return false;
    std::vector<osg::ref_ptr<fltapi::Record>>& taken = kept[&list];
    std::vector<osg::ref_ptr<fltapi::Record>> now(static_cast<size_t>(e.count));
    for (int32_t i = 0; i < e.count; ++i) now[static_cast<size_t>(i)] = list.getVertex(i);
    for (int32_t i = 0; i < e.count; ++i)
    {
        osg::ref_ptr<fltapi::Record> in;
        if (taken.size() == now.size())
            in = taken[static_cast<size_t>(i)];
        else if (const unsigned char* bytes = to.recordAt(offsets[i]))
            in = fltapi::VertexStore::makeVertexFrom(bytes, list.getFltFile());
        if (in) list.setVertex(i, in.get());
    }
    taken = std::move(now);
    return true;
}

bool shading::StoredNormals::namesShaded(const StoredListEntry& e) const
{
    const fltapi::VertexListRecord& list = *e.list;
    if (list.getVertexStore() != stores[e.store].get() || list.getNumVertexOffsets() != e.count) return false;
    for (int32_t i = 0; i < e.count; ++i)
        if (list.getVertexOffset(i) != offsets[e.first + static_cast<uint32_t>(i)]) return false;
    return true;
}

bool shading::StoredNormals::swapInStore(const StoredListEntry& e)
{
    if (!namesShaded(e)) return false;
    fltapi::VertexStore& store = *stores[e.store];
    // All of the list's normals are swapped, or none.
    for (int32_t i = 0; i < e.count; ++i)
    {
        const unsigned char* bytes = store.writable(offsets[e.first + static_cast<uint32_t>(i)], 44);
        if (!bytes || !fltapi::holdsVertexNormal(bytes)) return false;
    }
    for (int32_t i = 0; i < e.count; ++i)
    {
        unsigned char* at = store.writable(offsets[e.first + static_cast<uint32_t>(i)], 44) + 32;
        Normal& kept = normals[e.first + static_cast<uint32_t>(i)];
        const osg::Vec3f now = fltapi::loadVertexNormal(at);
        fltapi::storeVertexNormal(at, kept.get());
        kept.set(now);
    }
    return true;
}

void shading::StoredNormals::swapInRecords(const StoredListEntry& e)
{
    fltapi::VertexListRecord& list = *e.list;
    if (!list.getFltFile()) return;
    // Still naming the shaded vertices, of a store that may not be written now: the
    // list makes its records of them (the others naming the store keep its bytes).
    if (namesShaded(e)) list.ensureVertices();
    if (list.isDeferred() || list.getNumVertices() != e.count) return;
    for (int32_t i = 0; i < e.count; ++i)
    {
        fltapi::Record* vertex = list.getVertex(i);
        if (!hasNormal(vertex)) continue;
        Normal& kept = normals[e.first + static_cast<uint32_t>(i)];
        const osg::Vec3f now = normalOf(vertex);
        setNormalOf(vertex, kept.get());
        kept.set(now);
    }
}

void shading::StoredNormals::swap()
{
    const size_t n = entries.size();
    if (n == 0) return;
    // The first write to a store stops what its thread makes ahead: here, before the
    // threads write.
    for (const osg::ref_ptr<fltapi::VertexStore>& store : stores)
        store->writable(fltapi::VertexStore::FIRST_OFFSET, 4);
    // Each list swapped in its store is marked, so that where a part fails and the
    // whole range is run again, none is swapped twice.
    enum : char { WAITING, SWAPPED, LEFT };
    std::vector<char> state(n, WAITING);
    parallelForOnceBegun(0, n, zelk::grainOf(GRAIN), [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (state[k] == WAITING) state[k] = swapInStore(entries[k]) ? SWAPPED : LEFT;
    });
    // The others on this thread: making records takes the lists' lock.
    for (size_t k = 0; k < n; ++k)
        if (state[k] == LEFT) swapInRecords(entries[k]);
}

// ------------------------------------------------------------ operation

namespace shading {

const char* const OUT_OF_MEMORY = "Not enough memory to shade the selected polygons.";

/// What one run changed, for its command.
struct Changes
{
    std::vector<FaceLightModeEntry> faceEntries;
    std::vector<VertexNormalEntry> vertexEntries;
    StoredNormals inPlace;
    StoredLists stored;
    bool lightModeChanged = false;
};

/// The stored lists among the shaded visits, each once: those whose normals are
/// written in place, and those copied, with the room their copies take; the other
/// visits' vertices are records, which `writeRecordNormals` writes.
struct Plan
{
    StoredNormals inPlace;
    FilledLater<size_t> inPlaceVisitOf; ///< of each list written in place
    StoredLists stored;
    FilledLater<size_t> visitOf;  ///< of each copied list
    FilledLater<uint64_t> at;     ///< of each copied list's copies among all of them
    FilledLater<size_t> records;  ///< the visits whose vertices are records
    uint64_t bytes = 0;
    osg::ref_ptr<fltapi::VertexStore> shaded; ///< the copies' store, `bytes` reserved at `room`
    unsigned char* room = nullptr;            ///< none when there are no copies or they do not fit
};

/// What planning reads of each visited list, read on several threads.
struct ListPlan
{
    uint64_t bytes = 0; ///< of its shaded vertices in a store (`storedBytes`), 0 for none
    fltapi::VertexStore* store = nullptr;
    int32_t count = 0; ///< of its stored vertices
    bool shaded = false; ///< `isShaded`
    bool inPlace = false; ///< `normalsInPlace` (its bytes are then not counted)
};

/// The stored lists of one way of shading them (in place, or copied), in the visits'
/// order: each one's visit, store (in the plan's stores of that way) and first vertex
/// among those of all of them.
struct PlannedLists
{
    FilledLater<size_t> visitOf;
    FilledLater<uint32_t> storeOf;
    FilledLater<uint32_t> firstCorner;

    /// Their entries, filled on several threads.
    std::vector<StoredListEntry> entries(const FilledLater<ListVisit>& visits, const UnsetArray<ListPlan>& read) const
    {
        std::vector<StoredListEntry> made;
        resizeTouched(made, visitOf.size());
        zelk::parallelFor(0, made.size(), zelk::grainOf(GRAIN), [&](size_t from, size_t to) {
            for (size_t e = from; e < to; ++e)
            {
                const size_t v = visitOf[e];
                made[e] = {visits[v].list, storeOf[e], firstCorner[e], read[v].count};
            }
        });
        return made;
    }
};

/// How the plan takes a visited list: not at all (not shaded, or met before), its
/// vertices as records, or its stored vertices written in place or copied (the two
/// ways of `PlannedLists`, numbered 0 and 1).
enum PlannedWay : uint8_t
{
    PLANNED_IN_PLACE = 0,
    PLANNED_COPIED = 1,
    PLANNED_RECORDS,
    PLANNED_NOT
};

/// One part of the visits as the plan takes them, counted before it is written: the
/// visits of records, the stored lists of each way with their corners and (copied)
/// bytes, and the stores those lists name in the order the part meets them. Then where
/// the part's items go among the plan's, and its stores' places among the plan's.
struct PlanPart
{
    size_t records = 0;
    size_t lists[2] = {0, 0};
    uint32_t corners[2] = {0, 0};
    uint64_t bytes = 0;
    std::vector<const fltapi::VertexStore*> stores[2];
    std::vector<uint32_t> storeAt[2];

    /// The place of `store` in the part's stores of `way`, added where it is not there.
    uint32_t storeOf(int way, const fltapi::VertexStore* store)
    {
        auto& known = stores[way];
        auto found = std::find(known.begin(), known.end(), store);
        if (found == known.end()) found = known.insert(known.end(), store);
        return static_cast<uint32_t>(found - known.begin());
    }
};

/// Counts the visits [from, to) into `part` (`wayOf` tells each one's way).
template <class WayOf>
void countPlanPart(PlanPart& part, size_t from, size_t to, const UnsetArray<ListPlan>& read, const WayOf& wayOf)
{
    for (size_t v = from; v < to; ++v)
    {
        const PlannedWay way = wayOf(v);
        if (way == PLANNED_RECORDS) ++part.records;
        if (way != PLANNED_IN_PLACE && way != PLANNED_COPIED) continue;
        ++part.lists[way];
        part.corners[way] += static_cast<uint32_t>(read[v].count);
        if (way == PLANNED_COPIED) part.bytes += read[v].bytes;
        // Mostly the one store the last list named.
        if (part.stores[way].empty() || part.stores[way].back() != read[v].store) part.storeOf(way, read[v].store);
    }
}

/// Where the parts' items go, summed over the parts before them, and the plan's stores
/// of each way in the order the visits first name them (`PlanPart::storeAt`). The parts
/// then hold their starts in the counts they had.
void placePlanParts(std::vector<PlanPart>& parts, Plan& plan, PlannedLists* lists)
{
    std::vector<osg::ref_ptr<fltapi::VertexStore>>* stores[2] = {&plan.inPlace.stores, &plan.stored.stores};
    size_t records = 0, counts[2] = {0, 0};
    uint32_t corners[2] = {0, 0};
    uint64_t bytes = 0;
    for (PlanPart& part : parts)
    {
        std::swap(records, part.records);
        records += part.records;
        std::swap(bytes, part.bytes);
        bytes += part.bytes;
        for (int way = 0; way < 2; ++way)
        {
            std::swap(counts[way], part.lists[way]);
            counts[way] += part.lists[way];
            std::swap(corners[way], part.corners[way]);
            corners[way] += part.corners[way];
            for (const fltapi::VertexStore* store : part.stores[way])
            {
                auto& known = *stores[way];
                auto found = std::find(known.begin(), known.end(), store);
                if (found == known.end())
                    found = known.insert(known.end(), const_cast<fltapi::VertexStore*>(store));
                part.storeAt[way].push_back(static_cast<uint32_t>(found - known.begin()));
            }
        }
    }
    resizeTouched(plan.records, records);
    resizeTouched(plan.at, counts[PLANNED_COPIED]);
    plan.bytes = bytes;
    for (int way = 0; way < 2; ++way)
    {
        resizeTouched(lists[way].visitOf, counts[way]);
        resizeTouched(lists[way].storeOf, counts[way]);
        resizeTouched(lists[way].firstCorner, counts[way]);
    }
}

/// Writes the visits [from, to) of `part` (its starts placed) into the plan.
template <class WayOf>
void writePlanPart(PlanPart& part, size_t from, size_t to, const UnsetArray<ListPlan>& read, const WayOf& wayOf,
                   Plan& plan, PlannedLists* lists)
{
    // The place of the store the last list of each way named.
    const fltapi::VertexStore* last[2] = {nullptr, nullptr};
    uint32_t lastAt[2] = {0, 0};
    for (size_t v = from; v < to; ++v)
    {
        const PlannedWay way = wayOf(v);
        if (way == PLANNED_RECORDS) plan.records[part.records++] = v;
        if (way != PLANNED_IN_PLACE && way != PLANNED_COPIED) continue;
        if (!last[way] || last[way] != read[v].store)
        {
            last[way] = read[v].store;
            lastAt[way] = part.storeAt[way][part.storeOf(way, read[v].store)];
        }
        const size_t k = part.lists[way]++;
        lists[way].visitOf[k] = v;
        lists[way].storeOf[k] = lastAt[way];
        lists[way].firstCorner[k] = part.corners[way];
        part.corners[way] += static_cast<uint32_t>(read[v].count);
        if (way != PLANNED_COPIED) continue;
        plan.at[k] = part.bytes;
        part.bytes += read[v].bytes;
    }
}

/// Whether each visit is the first of its list: a list met again (its face and a node
/// above it both selected) is planned once, as its first meeting. The lists are found
/// by address in an open table filled on several threads, each slot keeping the first
/// visit of its list.
std::vector<char> firstMeetings(const FilledLater<ListVisit>& visits)
{
    const size_t n = visits.size();
    FirstsTable table(n);
    auto hashOf = [](const fltapi::VertexListRecord* list) {
        return SubdivideTool::PositionHash::mix(0, reinterpret_cast<uintptr_t>(list));
    };
    zelk::parallelFor(0, n, zelk::grainOf(1 << 14), [&](size_t from, size_t to) {
        for (size_t v = from; v < to; ++v)
        {
            const fltapi::VertexListRecord* list = visits[v].list;
            table.keep(hashOf(list), static_cast<uint32_t>(v), [&](uint32_t held) { return visits[held].list == list; });
        }
    });
    std::vector<char> first(n, 0);
    zelk::parallelFor(0, n, zelk::grainOf(1 << 14), [&](size_t from, size_t to) {
        for (size_t v = from; v < to; ++v)
        {
            const fltapi::VertexListRecord* list = visits[v].list;
            first[v] = table.firstOf(hashOf(list), [&](uint32_t held) { return visits[held].list == list; }) == v;
        }
    });
    return first;
}

Plan planWrites(const FilledLater<ListVisit>& visits, bool listsMetTwice)
{
    // The lists are read on several threads; the plan is then made from what they
    // gave in the visits' order, in parts on several threads (counted, placed, then
    // written), and its entries filled on several threads again.
    UnsetArray<ListPlan> read;
    read.reset(visits.size());
    zelk::parallelFor(0, visits.size(), zelk::grainOf(GRAIN), [&](size_t from, size_t to) {
        for (size_t v = from; v < to; ++v)
        {
            read[v] = ListPlan();
            if (!isShaded(visits[v])) continue;
            const fltapi::VertexListRecord& list = *visits[v].list;
            const bool inPlace = normalsInPlace(list);
            read[v] = {inPlace ? 0 : storedBytes(list), list.getVertexStore(), list.getNumVertexOffsets(), true,
                       inPlace};
        }
    });
    const std::vector<char> first = listsMetTwice ? firstMeetings(visits) : std::vector<char>();
    auto wayOf = [&](size_t v) {
        if (!read[v].shaded) return PLANNED_NOT;
        if (read[v].bytes == 0 && !read[v].inPlace) return PLANNED_RECORDS;
        // A list met again comes out as its first meeting made it.
        if (!first.empty() && !first[v]) return PLANNED_NOT;
        return read[v].inPlace ? PLANNED_IN_PLACE : PLANNED_COPIED;
    };
    const size_t PART = zelk::grainOf(1 << 14);
    std::vector<PlanPart> parts((visits.size() + PART - 1) / PART);
    auto partEnd = [&](size_t p) { return std::min(visits.size(), (p + 1) * PART); };
    zelk::parallelFor(0, parts.size(), 1, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) countPlanPart(parts[p], p * PART, partEnd(p), read, wayOf);
    });
    Plan plan;
    PlannedLists lists[2];
    placePlanParts(parts, plan, lists);
    zelk::parallelFor(0, parts.size(), 1, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) writePlanPart(parts[p], p * PART, partEnd(p), read, wayOf, plan, lists);
    });
    plan.inPlace.entries = lists[PLANNED_IN_PLACE].entries(visits, read);
    plan.inPlaceVisitOf = std::move(lists[PLANNED_IN_PLACE].visitOf);
    plan.stored.entries = lists[PLANNED_COPIED].entries(visits, read);
    plan.visitOf = std::move(lists[PLANNED_COPIED].visitOf);
    return plan;
}

/// Room for what the lists whose normals are written in place keep.
void keepRoomForStoredNormals(StoredNormals& lists)
{
    if (lists.entries.empty()) return;
    const size_t count = lists.entries.back().first + static_cast<size_t>(lists.entries.back().count);
    lists.offsets.reset(new uint32_t[count]);
    lists.normals.reset(new StoredNormals::Normal[count]);
}

/// Writes the normals of the lists planned to be written in place where their vertices
/// are stored (`visitOf` gives each one's visit), keeping their offsets and the normals
/// found; with `held`, whether each visit's list holds its normals as made. False, and nothing written, when
/// a store may no longer be written in place.
bool writeStoredNormals(StoredNormals& lists, const FilledLater<size_t>& visitOf, const Corners& corners,
                        const UnsetArray<osg::Vec3f>& normals, char* held)
{
    // The first write to a store stops what its thread makes ahead: here, before the
    // threads write.
    for (const osg::ref_ptr<fltapi::VertexStore>& store : lists.stores)
        if (!store->writable(fltapi::VertexStore::FIRST_OFFSET, 4)) return false;
    // Each list written is marked, so that where a part fails and the whole range is
    // run again, none keeps the normals it was just given.
    std::vector<char> written(lists.entries.size(), 0);
    parallelForOnceBegun(0, lists.entries.size(), zelk::grainOf(GRAIN), [&](size_t from, size_t to) {
        for (size_t e = from; e < to; ++e)
        {
            if (written[e]) continue;
            const StoredListEntry& entry = lists.entries[e];
            fltapi::VertexStore& store = *lists.stores[entry.store];
            const osg::Vec3f* shaded = normals.data() + corners.start[visitOf[e]];
            bool all = true;
            for (int32_t i = 0; i < entry.count; ++i)
            {
                const uint32_t offset = entry.list->getVertexOffset(i);
                const size_t k = entry.first + static_cast<size_t>(i);
                lists.offsets[k] = offset;
                // The plan found each a whole record holding its normal.
                unsigned char* bytes = store.writable(offset, 44);
                lists.normals[k].set(bytes ? fltapi::loadVertexNormal(bytes + 32) : shaded[i]);
                if (bytes) fltapi::storeVertexNormal(bytes + 32, shaded[i]);
                all = all && bytes;
            }
            if (held) held[visitOf[e]] = all;
            written[e] = 1;
        }
    });
    return true;
}

/// The store of the planned copies, its pages brought in; where `reused` bytes (the
/// room of a store the run takes, see `takeReusedRoom`) hold them, without its room.
void reserveCopies(Plan& plan, uint64_t reused)
{
    if (plan.stored.entries.empty() || plan.bytes > uint64_t(INT32_MAX) - fltapi::VertexStore::FIRST_OFFSET) return;
    plan.shaded = new fltapi::VertexStore(plan.bytes > reused ? plan.bytes : 0, uint64_t(INT32_MAX), false);
    if (plan.bytes > reused) plan.room = plan.shaded->room(static_cast<uint32_t>(plan.bytes));
}

/// The room of `plan`'s copies, where `reserveCopies` left it for the room of `reused`
/// (null for none): taken once nothing refuses the run, or reserved as it would have been.
void takeReusedRoom(Plan& plan, fltapi::VertexStore* reused)
{
    if (!plan.shaded || plan.room) return;
    if (reused) plan.shaded->takeRoomOf(*reused);
    plan.room = plan.shaded->room(static_cast<uint32_t>(plan.bytes));
}

/// Whether adding `coming` to `history` drops a redo list of shading runs alone: the
/// run then takes it out once nothing refuses it (`takeDroppedRuns`), and may take the
/// room of their copies (`droppedCopiesStore`).
bool dropsShadingRuns(const CommandHistory& history, const Command& coming)
{
    if (history.getRedoList().empty() || !history.dropsRedoListOnAdd(coming)) return false;
    for (const auto& command : history.getRedoList())
        if (!dynamic_cast<const ShadeCommand*>(command.get())) return false;
    return true;
}

/// The redo list that adding `coming` to `history` drops, taken out of it once nothing
/// refuses the run when it holds shading runs alone (`dropsShadingRuns`): they let go of
/// their records beside the run's writes (`ShadeCommand::letGoOfEntries`). Empty (the
/// list stays for `add`) otherwise.
CommandHistory::CommandList takeDroppedRuns(CommandHistory& history, const Command& coming)
{
    return dropsShadingRuns(history, coming) ? history.takeRedoList() : CommandHistory::CommandList();
}

/// The copies' store of a run in `history`'s redo list that adding `coming` drops
/// (`dropsShadingRuns`: the run takes the list out before it takes the room), held by
/// nothing but that run's command (its lists came back to the vertices from before):
/// the largest where there are several, null where there is none. Its room, every
/// page of it brought in, can then hold the next run's copies (`takeReusedRoom`) rather
/// than new pages brought in while those are given back.
fltapi::VertexStore* droppedCopiesStore(const CommandHistory& history, const Command& coming)
{
    if (!dropsShadingRuns(history, coming)) return nullptr;
    fltapi::VertexStore* largest = nullptr;
    for (const auto& command : history.getRedoList())
        if (const auto* shade = dynamic_cast<const ShadeCommand*>(command.get()))
            if (fltapi::VertexStore* store = shade->storedLists.heldAlone())
                if (!largest || store->getCapacity() > largest->getCapacity()) largest = store;
    return largest;
}

/// The light modes of the visited faces, each visit kept, for a run that leaves them: on
/// several threads, while the normals are made (nothing changes).
void keepLightModes(const FilledLater<fltapi::FaceRecord*>& faces, std::vector<FaceLightModeEntry>& entries)
{
    resizeTouched(entries, faces.size());
    zelk::parallelFor(0, faces.size(), zelk::grainOf(GRAIN), [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) entries[k] = {faces[k], static_cast<uint8_t>(faces[k]->getLightMode())};
    });
}

/// The light modes of the visited faces set to `lightMode` (0 or 1), each visit kept;
/// true when one changed.
bool setLightModes(const FilledLater<fltapi::FaceRecord*>& faces, int32_t lightMode,
                   std::vector<FaceLightModeEntry>& entries)
{
    bool changed = false;
    entries.reserve(faces.size());
    for (fltapi::FaceRecord* face : faces)
    {
        entries.push_back({face, static_cast<uint8_t>(face->getLightMode())});
        if (lightMode >= 0 && face->getLightMode() != lightMode + 2)
        {
            face->setLightMode(lightMode + 2);
            changed = true;
        }
    }
    return changed;
}

/// The faces of a run's display found and checked beside the run's normals
/// (`Sync::checkListedVertexPositions`): whether the check ran, and whether they fit.
struct ShownFaces
{
    CheckedFacePositions faces;
    bool checked = false;
    bool fit = false;
    /// Whether each visit's list holds the normals the run made as made (its vertex
    /// records, in place or copied, each hold a whole normal): the display may then be
    /// given them rather than read the records again (`GivenNormals`). Empty where it
    /// may not be given any (a list met twice is not shown at each visit's place).
    std::vector<char> held;
};

/// The normals a run made, given to the display's rewrite of the faces it checked
/// (`Sync::writeCheckedFacePositions`): a face checked at the place of a visit of its
/// list takes that visit's, where they are held as made; the others' records are read.
struct GivenNormals
{
    const FilledLater<ListVisit>& visits;
    const Corners& corners;
    const UnsetArray<osg::Vec3f>& normals;
    const std::vector<char>& held;

    const osg::Vec3f* operator()(size_t face, const fltapi::VertexListRecord* list, size_t count) const
    {
        if (face >= held.size() || !held[face] || visits[face].list != list) return nullptr;
        if (count > corners.start[face + 1] - corners.start[face]) return nullptr;
        return normals.data() + corners.start[face];
    }
};

/// The display brought in step with a change of the normals of the vertices below
/// `records` (listed once each) and, with `rebuild`, of other values the display
/// builds from (light modes, vertices replaced by records of another kind). Without
/// it, the normals are rewritten where they are drawn (the positions are the same),
/// in the faces `shown` checked when it has them; where they cannot be, the display is
/// built again; `given` gives the rewrite the normals the run holds as made. True when
/// the display was built again.
bool showShading(ModelBase& model, std::vector<fltapi::Record*> records, bool rebuild, ShownFaces* shown = nullptr,
                 const GivenFaceNormals* given = nullptr)
{
    Sync* sync = model.getSync();
    if (!sync || records.empty()) return false;
    if (!rebuild && shown && shown->checked)
    {
        if (shown->fit && sync->writeCheckedFacePositions(shown->faces, true, given)) return false;
        // Faces that do not fit are not checked again.
        rebuild = !shown->fit;
    }
    // Rewriting in place gives the same normals in any order, a record listed twice
    // included.
    if (!rebuild && sync->updateListedVertexPositions(records, true)) return false;
    // In the order a set of them would give.
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    sync->updateListedRecords(records, rebuild, false, true);
    return true;
}

/// The selection shown again after `showShading`: as the display was built again, or
/// with its positions as they were (the normals shown for it are read again).
void showSelection(SelectionSet& set, bool rebuilt)
{
    if (rebuilt) set.update(false);
    else set.updateShownNormals();
}

} // namespace shading

bool ShadeOperation::run(ModelBase& model, bool record)
{
    SelectionSet* set = model.getSelectionSet();
    if (!set) return false;
    meshtools::BusyCursor busy;
    shading::GatherVisitor gather;
    std::vector<fltapi::Record*> visited;
    shading::Corners corners;
    shading::UnsetArray<osg::Vec3f> normals;
    shading::Plan plan;
    shading::Changes changes;
    shading::ShownFaces shown;
    std::unique_ptr<ShadeCommand> command;
    fltapi::VertexStore* reused = nullptr;
    try
    {
        if (record) command = std::make_unique<ShadeCommand>(model);
        if (command) reused = shading::droppedCopiesStore(model.getCommandHistory(), *command);
        const bool listsMetTwice = shading::gatherShaded(set, gather, visited);
        const bool giveNormals = !listsMetTwice;
        // The display's faces found and checked beside as well, where they will be
        // rewritten (a run that sets light modes builds them again).
        Sync* sync = model.getSync();
        tools::Beside checking;
        if (lightMode < 0 && sync && !visited.empty() && sync->readyListedVertexPositions())
        {
            shown.checked = true;
            checking.run([&] { shown.fit = sync->checkListedVertexPositions(visited, shown.faces); });
        }
        // The plan of the writes, the room of what they keep and the light modes left
        // beside the normals: they only read the lists and faces, as the normals do.
        tools::Beside planning;
        planning.run([&] {
            plan = shading::planWrites(gather.visits, listsMetTwice);
            shading::keepRoomForStoredNormals(plan.inPlace);
            shading::reserveCopies(plan, reused ? reused->getCapacity() : 0);
            if (lightMode < 0) shading::keepLightModes(gather.faces, changes.faceEntries);
            if (shown.checked && giveNormals) shown.held.assign(gather.visits.size(), 0);
        });
        shading::readCorners(gather.visits, corners);
        if (!flat) shading::weldCorners(corners);
        const double radians = creaseAngle * 3.141592653589793 / 180.0;
        normals = shading::cornerNormals(gather.visits, corners, flat, std::cos(radians));
        planning.wait();
        checking.wait();
    }
    catch (const std::bad_alloc&)
    {
        Messenger::instance()->warning(shading::OUT_OF_MEMORY, false, 0);
        return false;
    }
    // Nothing refuses the run any more: the runs its command drops from the redo list
    // let go of their records beside the writes.
    CommandHistory::CommandList dropped;
    if (command) dropped = shading::takeDroppedRuns(model.getCommandHistory(), *command);
    tools::Beside dropping;
    if (!dropped.empty())
        dropping.run([&dropped] {
            for (const auto& run : dropped) static_cast<ShadeCommand*>(run.get())->letGoOfEntries();
        });
    changes.lightModeChanged = lightMode >= 0 && shading::setLightModes(gather.faces, lightMode, changes.faceEntries);
    char* held = shown.held.empty() ? nullptr : shown.held.data();
    if (shading::writeStoredNormals(plan.inPlace, plan.inPlaceVisitOf, corners, normals, held))
        changes.inPlace = std::move(plan.inPlace);
    else
    {
        // Their store may no longer be written: the lists make their records.
        plan.records.insert(plan.records.end(), plan.inPlaceVisitOf.begin(), plan.inPlaceVisitOf.end());
        std::sort(plan.records.begin(), plan.records.end());
    }
    shading::takeReusedRoom(plan, reused);
    changes.stored = std::move(plan.stored);
    if (!shading::shadeStoredLists(changes.stored, plan.visitOf, plan.at, plan.bytes, plan.shaded, plan.room, corners,
                                   normals, held))
    {
        // No store of their own for the copies: the lists make their records.
        for (size_t k = 0; k < changes.stored.entries.size(); ++k) plan.records.push_back(plan.visitOf[k]);
        std::sort(plan.records.begin(), plan.records.end());
        changes.stored = shading::StoredLists();
    }
    for (size_t v : plan.records)
        shading::writeRecordNormals(*gather.visits[v].list, normals.data() + corners.start[v], changes.vertexEntries);
    // Vertices left in their store keep what the display built from them but for the
    // normals; records of another kind are other records.
    bool converted = false;
    for (const shading::VertexNormalEntry& entry : changes.vertexEntries)
        converted = converted || entry.vertexBefore != entry.vertexAfter;
    const bool any = !visited.empty();
    const shading::GivenNormals givenNormals{gather.visits, corners, normals, shown.held};
    const GivenFaceNormals given = std::cref(givenNormals);
    const bool rebuilt = shading::showShading(model, std::move(visited), changes.lightModeChanged || converted, &shown,
                                              shown.held.empty() ? nullptr : &given);
    if (any) model.setModified(true);
    try
    {
        dropping.wait();
    }
    catch (...)
    {
        // The dropped runs let go of what they still hold as they go, below.
    }
    dropped.clear();
    if (command)
    {
        command->faceEntries = std::move(changes.faceEntries);
        command->vertexEntries = std::move(changes.vertexEntries);
        command->storedLists = std::move(changes.stored);
        command->storedNormals = std::move(changes.inPlace);
        command->flat = flat;
        command->lightMode = lightMode;
        command->creaseAngle = creaseAngle;
        model.getCommandHistory().add(std::move(command));
    }
    shading::showSelection(*set, rebuilt);
    return any;
}

// ------------------------------------------------------------ panel

Fl_Double_Window* ShadeToolUi::build()
{
    beginWindow(210, 630);
    outer = new Fl_Group(0, 0, 215, 635);
    outer->box(FL_FLAT_BOX);
    auto* frame = new Fl_Group(0, 0, 210, 235);
    frame->box(FL_THIN_UP_BOX);
    {
        auto* title = new Fl_Group(0, 0, 210, 15, "Shade");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_HELVETICA_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        title->end();
        shadingGroup = new Fl_Group(17, 30, 175, 70);
        shadingGroup->box(FL_PLASTIC_DOWN_FRAME);
        {
            flatButton = new Fl_Round_Button(50, 35, 35, 20, "Flat");
            flatButton->type(FL_RADIO_BUTTON);
            flatButton->down_box(FL_ROUND_DOWN_BOX);
            flatButton->labelsize(11);
            flatButton->value(1);
            flatButton->callback(forward<ShadeToolUi, &ShadeToolUi::onFlat>);
            smoothButton = new Fl_Round_Button(111, 35, 54, 20, "Smooth");
            smoothButton->type(FL_RADIO_BUTTON);
            smoothButton->down_box(FL_ROUND_DOWN_BOX);
            smoothButton->labelsize(11);
            smoothButton->value(0);
            smoothButton->callback(forward<ShadeToolUi, &ShadeToolUi::onSmooth>);
            creaseAngle = new FittedText<Fl_Value_Input>(69, 73, 70, 20, "Crease Angle:");
            creaseAngle->labelsize(11);
            creaseAngle->textsize(11);
            creaseAngle->maximum(180);
            creaseAngle->value(180);
            creaseAngle->align(FL_ALIGN_TOP_LEFT);
            creaseAngle->deactivate();
        }
        shadingGroup->end();
        lightGroup = new Fl_Group(17, 110, 175, 80);
        lightGroup->box(FL_PLASTIC_DOWN_FRAME);
        {
            updateButton = new Fl_Check_Button(30, 120, 105, 20, "Update Light Mode");
            updateButton->down_box(FL_DOWN_BOX);
            updateButton->labelsize(11);
            updateButton->value(1);
            updateButton->callback(forward<ShadeToolUi, &ShadeToolUi::onUpdateLightMode>);
            lightMode = new Fl_Choice(31, 160, 150, 20, "Light Mode:");
            lightMode->labelsize(11);
            lightMode->textsize(11);
            lightMode->align(FL_ALIGN_TOP_LEFT);
            // Added one by one: a slash in an item would make a submenu.
            lightMode->add("Polygon Color Lit", 0, nullptr, nullptr, 0);
            lightMode->add("Vertex Color Lit", 0, nullptr, nullptr, 0);
            lightMode->value(0);
        }
        lightGroup->end();
        shadeButton = new Fl_Button(67, 200, 75, 23, "Shade");
        shadeButton->labelsize(11);
        shadeButton->callback(forward<ShadeToolUi, &ShadeToolUi::onShade>);
    }
    frame->end();
    endWindowFilledBy(outer);
    return window;
}

void ShadeToolUi::onFlat()
{
    if (smoothButton->value() == 1)
        creaseAngle->activate();
    else
        creaseAngle->deactivate();
}

void ShadeToolUi::onSmooth() { onFlat(); }

void ShadeToolUi::onUpdateLightMode()
{
    if (updateButton->value())
        lightMode->activate();
    else
        lightMode->deactivate();
}

void ShadeToolUi::onShade()
{
    tool->setFlat(flatButton->value() != 0);
    tool->setLightMode(updateButton->value() ? static_cast<int32_t>(lightMode->value()) : -1);
    tool->setCreaseAngle(creaseAngle->value());
    tool->recordOnNextApply = true;
    if (tool->canApply()) tool->run();
}

// ------------------------------------------------------------ tool

ShadeTool::ShadeTool()
{
    modifiesGeometry = true;
    ui = ToolWindow::open<ShadeToolUi>(this);
}

ShadeTool::~ShadeTool() { ui.reset(); }

bool ShadeTool::canApply() { return selection && selection->hasSelection(); }

bool ShadeTool::shade()
{
    run();
    return changed;
}

void ShadeTool::apply()
{
    if (!model) return;
    const bool record = recordOnNextApply;
    recordOnNextApply = false;
    if (operation.run(*model, record)) changed = true;
}

// ------------------------------------------------------------ command

ShadeCommand::ShadeCommand(ModelBase& document) : model(&document) { name = "Shade"; }

namespace shading {

/// Lets go of the reference `refOf(item)` of each of `items`, in parts on several
/// threads: a million records lie apart in memory, a miss each for one thread. A record
/// whose last reference goes is not deleted but put into `unheld` (`deleteUnheld`
/// deletes it), so that this may run on any thread while the document changes. When a
/// part fails, the items keep what is still held.
template <class Item, class RefOf>
void releaseInParts(std::vector<Item>& items, RefOf refOf, std::vector<std::vector<const osg::Referenced*>>& unheld)
{
    const size_t PART = zelk::grainOf(8192);
    std::vector<std::vector<const osg::Referenced*>> last;
    try
    {
        last.resize((items.size() + PART - 1) / PART);
        unheld.reserve(unheld.size() + last.size());
        zelk::parallelFor(0, last.size(), 1, [&](size_t from, size_t to) {
            for (size_t p = from; p < to; ++p)
            {
                last[p].reserve(PART);
                for (size_t k = p * PART; k < std::min(items.size(), (p + 1) * PART); ++k)
                {
                    auto& ref = refOf(items[k]);
                    const osg::Referenced* record = ref.get();
                    if (!record) continue;
                    // Held once more here, the reference goes without deleting it.
                    record->ref();
                    ref = nullptr;
                    if (record->unref_nodelete() == 0) last[p].push_back(record);
                }
            }
        });
        items.clear();
    }
    catch (...)
    {
        // What is still held goes with the items.
    }
    // Room was reserved before any reference went.
    for (auto& part : last)
        if (!part.empty()) unheld.push_back(std::move(part));
}

/// Deletes the records `releaseInParts` let go of last, on the thread that may.
void deleteUnheld(std::vector<std::vector<const osg::Referenced*>>& unheld)
{
    for (const auto& part : unheld)
        for (const osg::Referenced* record : part)
        {
            record->ref();
            record->unref();
        }
    unheld.clear();
}

} // namespace shading

ShadeCommand::~ShadeCommand()
{
    letGoOfEntries();
    shading::deleteUnheld(unheld);
}

void ShadeCommand::letGoOfEntries()
{
    shading::releaseInParts(faceEntries, [](shading::FaceLightModeEntry& e) -> auto& { return e.face; }, unheld);
    shading::releaseInParts(storedLists.entries, [](shading::StoredListEntry& e) -> auto& { return e.list; }, unheld);
    shading::releaseInParts(storedNormals.entries, [](shading::StoredListEntry& e) -> auto& { return e.list; }, unheld);
}

void ShadeCommand::swap(bool undoing)
{
    Sync* sync = model ? model->getSync() : nullptr;
    if (!model || !sync) return;
    // A vertex several faces share has one entry per visit, each with the value from
    // just before it: undo goes back through them, redo forward.
    bool rebuild = false;
    const size_t n = vertexEntries.size();
    for (size_t k = 0; k < n; ++k)
    {
        shading::VertexNormalEntry& entry = vertexEntries[undoing ? n - 1 - k : k];
        if (entry.vertexBefore == entry.vertexAfter)
        {
            if (!shading::hasNormal(entry.vertexAfter.get())) continue;
            const osg::Vec3f now = shading::normalOf(entry.vertexAfter.get());
            shading::setNormalOf(entry.vertexAfter.get(), entry.normalBefore);
            entry.normalBefore = now;
            continue;
        }
        if (!entry.list) continue;
        rebuild = true;
        fltapi::Record* out = undoing ? entry.vertexAfter.get() : entry.vertexBefore.get();
        fltapi::Record* in = undoing ? entry.vertexBefore.get() : entry.vertexAfter.get();
        const int32_t at = entry.list->indexOf(out);
        if (at >= 0) entry.list->setVertex(at, in);
    }
    // Records swapped for those of the other kind are other records to the display.
    rebuild = storedLists.relink(undoing) || rebuild;
    storedNormals.swap();
    std::vector<fltapi::Record*> shown;
    shown.reserve(faceEntries.size());
    for (shading::FaceLightModeEntry& entry : faceEntries)
    {
        if (!entry.face) continue;
        const uint8_t now = static_cast<uint8_t>(entry.face->getLightMode());
        if (now != entry.lightMode) rebuild = true;
        entry.face->setLightMode(entry.lightMode);
        entry.lightMode = now;
        // Faces of a tree the history no longer shows have no display to bring in step.
        if (entry.face->getParent()) shown.push_back(entry.face.get());
    }
    const bool rebuilt = shading::showShading(*model, std::move(shown), rebuild);
    model->setModified(true);
    if (SelectionSet* set = model->getSelectionSet()) shading::showSelection(*set, rebuilt);
}

void ShadeCommand::undo() { swap(true); }

void ShadeCommand::redo() { swap(false); }

void ShadeCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!newRecord || oldRecord == newRecord) return;
    const int op = newRecord->getOpcode();
    if (op == fltapi::FaceRecord::OPCODE)
    {
        auto* face = static_cast<fltapi::FaceRecord*>(newRecord);
        for (shading::FaceLightModeEntry& entry : faceEntries)
            if (entry.face.get() == oldRecord) entry.face = face;
        return;
    }
    if (!fltapi::isVertexOpcode(op) && op != fltapi::VertexListRecord::OPCODE) return;
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    if (list)
    {
        for (shading::StoredListEntry& entry : storedLists.entries)
            if (entry.list.get() == oldRecord) entry.list = list;
        for (shading::StoredListEntry& entry : storedNormals.entries)
            if (entry.list.get() == oldRecord) entry.list = list;
    }
    for (shading::VertexNormalEntry& entry : vertexEntries)
    {
        if (entry.vertexBefore.get() == oldRecord) entry.vertexBefore = newRecord;
        if (entry.vertexAfter.get() == oldRecord) entry.vertexAfter = newRecord;
        if (list && entry.list.get() == oldRecord) entry.list = list;
    }
}

std::string ShadeCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.shade(" << (flat ? "true" : "false") << ", " << (lightMode > -1 ? "true" : "false") << ", "
        << (lightMode == 1 ? "true" : "false") << ", " << creaseAngle << ")";
    return out.str();
}

std::string ShadeCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.shade(flat, updateLightMode, vertexColorLit, creaseAngle)\n"
           "-- Smooth or flat shades polygons in the selected geometry.\n"
           "-- flat: true if the polygons should be flat shaded.\n"
           "-- updateLightMode: true if the polygon light mode should be updated..\n"
           "-- vertexColorLit (optional, default false): true if the polygon light mode should be set to 'vertex "
           "color lit', false if 'polygon color lit'. Both require updateLightMode to be true.\n"
           "-- creaseAngle (optional, default 180): The crease angle to use when smooth shading.\n"
           "-- returns: true if any polygons were shaded.\n";
}
