// The Catmull–Clark mesh of the subdivide tool: collecting the selected faces into
// one welded mesh in the model's frame, the iterations, and writing the mesh back
// as face and vertex records.
#include <tools/mesh/SubdivideTool.h>
#include <tools/TransformSupport.h>
#include <tools/mesh/MeshSupport.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/ModUserData.h>

#include <framework/base/Messenger.h>
#include <framework/base/Parallel.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/DefaultNames.h>
#include <fltapi/FltFile.h>
#include <fltapi/MeasureVisitors.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/RecordArena.h>
#include <fltapi/RecordArenaCache.h>
#include <fltapi/RecordIds.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <new>
#include <typeinfo>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Named: the unity build joins this file with the other tools' files.
namespace subdivision {

const char* const TOO_MANY =
    "Subdividing would make more than 2000000 polygons: use fewer iterations or fewer polygons.";

/// The faces below the visited record and the corners of their vertex lists, as the
/// mesh's visitor meets them (a face met twice counts twice).
class CountFaces : public fltapi::RecordVisitor
{
public:
    CountFaces() : RecordVisitor(TRAVERSE_LOCAL) { setKeepsChildren(true); }
    void apply(fltapi::FaceRecord& record) override
    {
        ++faces;
        if (const fltapi::VertexListRecord* list = record.getVertexList())
            corners += static_cast<size_t>(std::max<int32_t>(0, list->getNumVertices()));
        traverse(record);
    }
    void apply(fltapi::PrimNodeRecord& record) override
    {
        if (record.getOpcode() != fltapi::VertexListRecord::OPCODE) traverse(record);
    }
    using fltapi::RecordVisitor::apply;
    size_t faces = 0, corners = 0;
};

bool isFinite(const osg::Vec3d& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

/// The values of one vertex record as the mesh takes them.
struct Corner
{
    int opcode = 0;
    osg::Vec3d position;
    osg::Vec3d normal;
    osg::Vec2d uv;
};

using meshtools::localMatrix;

} // namespace subdivision

// ------------------------------------------------------------ points

void SubdivideTool::Point::add(const Point& other)
{
    position += other.position;
    if (other.opcode != opcode) return;
    if (hasNormal()) normal += other.normal;
    if (hasUv()) uv += other.uv;
}

void SubdivideTool::Point::divide(unsigned n)
{
    position /= static_cast<double>(n);
    if (hasNormal()) normal /= static_cast<double>(n);
    if (hasUv()) uv /= static_cast<double>(n);
}

osg::ref_ptr<fltapi::Record> SubdivideTool::Point::createRecord(fltapi::FltFile* file, const osg::Matrixd& matrix) const
{
    osg::ref_ptr<fltapi::Record> made = file->createRecord(opcode);
    writeTo(made.get(), matrix);
    return made;
}

void SubdivideTool::Point::writeTo(fltapi::Record* record, const osg::Matrixd& matrix) const
{
    switch (opcode)
    {
    case 69:
        if (auto* v = dynamic_cast<fltapi::NormalVertexRecord*>(record))
        {
            v->setCoordinates(position * matrix);
            v->setNormal(osg::Vec3f(normal));
        }
        break;
    case 70:
        if (auto* v = dynamic_cast<fltapi::NormalTextureVertexRecord*>(record))
        {
            v->setCoordinates(position * matrix);
            v->setNormal(osg::Vec3f(normal));
            v->setUv(osg::Vec2f(uv));
        }
        break;
    case 71:
        if (auto* v = dynamic_cast<fltapi::TextureVertexRecord*>(record))
        {
            v->setCoordinates(position * matrix);
            v->setUv(osg::Vec2f(uv));
        }
        break;
    default:
        if (auto* v = dynamic_cast<fltapi::VertexRecord*>(record)) v->setCoordinates(position * matrix);
        break;
    }
}

namespace subdivision {

bool cornersInStore = true;

/// Parts asked for by `useParts`; 0: as many as run at once, for a large mesh.
unsigned partsAsked = 0;
/// Items below which a part of the work is not worth handing over.
const size_t ITEMS_PER_PART = 16384;
/// Set by `failPartForTest`: the parts to run until one throws (0: none does).
std::atomic<long> partsBeforeFailure{0};

/// Throws as a part whose allocation failed would, when the test asked for it.
void partMayFail()
{
    if (partsBeforeFailure.load(std::memory_order_relaxed) > 0 && partsBeforeFailure.fetch_sub(1) == 1)
        throw std::bad_alloc();
}

/// Into how many parts work on `items` independent items is split: no more than run
/// at once, as several steps keep a table for each pair of parts.
unsigned partsFor(size_t items)
{
    if (items == 0) return 1;
    if (partsAsked > 0) return static_cast<unsigned>(std::min<size_t>(partsAsked, items));
    const size_t most = zelk::parallelism();
    return static_cast<unsigned>(std::max<size_t>(1, std::min(most, items / zelk::grainOf(ITEMS_PER_PART))));
}

/// Runs `work(part, begin, end)` on `parts` consecutive ranges of [0, items), in
/// parallel. The ranges depend on `items` and `parts` only, and each part writes only
/// what belongs to its range, so that the result is the same however they run.
template <class Work>
void inParts(size_t items, unsigned parts, const Work& work)
{
    zelk::parallelFor(0, parts, 1, [&](size_t from, size_t to) {
        partMayFail();
        for (size_t part = from; part < to; ++part)
            work(static_cast<unsigned>(part), items * part / parts, items * (part + 1) / parts);
    });
}

template <class Work>
void inParts(size_t items, const Work& work)
{
    inParts(items, partsFor(items), work);
}

/// How many of the items before each of `parts` parts are their own first (`first[c]
/// == c`), the parts counted in parallel: `before[part]` is where the part's own begin
/// in the numbering that going through the items one by one gives.
template <class Count, class Firsts>
std::vector<Count, MeshArrayAllocator<Count>> firstsBeforeParts(const Firsts& first, size_t count, unsigned parts)
{
    std::vector<Count, MeshArrayAllocator<Count>> before(parts + 1, 0);
    inParts(count, parts, [&](unsigned part, size_t begin, size_t end) {
        Count own = 0;
        for (size_t c = begin; c < end; ++c) own += first[c] == c;
        before[part + 1] = own;
    });
    for (unsigned part = 0; part < parts; ++part) before[part + 1] += before[part];
    return before;
}

/// What the faces of one write-back share: the vertex store their corners go to, and
/// a vertex record of each kind whose bytes are filled for a corner and copied there.
struct FaceMaker
{
    osg::ref_ptr<fltapi::VertexStore> store;
    osg::ref_ptr<fltapi::Record> scratch[4];

    /// The corners as a list deferred to the store; null when the store cannot take them.
    osg::ref_ptr<fltapi::VertexListRecord> storedList(fltapi::FltFile* file, const SubdivideTool::Point* const* corners,
                                                      size_t n, const osg::Matrixd& matrix)
    {
        if (!store.valid() || n > 64) return nullptr;
        uint32_t offsets[64];
        for (size_t i = 0; i < n; ++i)
        {
            const int opcode = corners[i]->opcode;
            if (!fltapi::isVertexOpcode(opcode)) return nullptr;
            osg::ref_ptr<fltapi::Record>& record = scratch[opcode - 68];
            if (!record.valid()) record = file->createRecord(opcode);
            corners[i]->writeTo(record.get(), matrix);
            offsets[i] = store->add(record->getData());
            // (A store that cannot take them leaves a few stray bytes: nothing names them.)
            if (offsets[i] == 0) return nullptr;
        }
        return fltapi::VertexListRecord::makeDeferred(file, store.get(), offsets, static_cast<int32_t>(n));
    }
};

/// The record of a face of the mesh for `matrix` (from the common frame to its owner's):
/// a copy of the face record it descends from with these corners; null without one.
/// With `names`, the face takes its default name `name` of that batch; `texWhite` is
/// the file header's wish for new faces.
osg::ref_ptr<fltapi::FaceRecord> createFaceRecord(fltapi::FaceRecord* record, const SubdivideTool::Point* const* corners,
                                                  size_t n, const osg::Matrixd& matrix, FaceMaker& maker,
                                                  const fltapi::DefaultNameBatch* names, size_t name, bool texWhite)
{
    fltapi::FltFile* file = record ? record->getFltFile() : nullptr;
    if (!file) return nullptr;
    osg::ref_ptr<fltapi::Record> copy = record->clone(file);
    osg::ref_ptr<fltapi::FaceRecord> face = dynamic_cast<fltapi::FaceRecord*>(copy.get());
    if (!face) return nullptr;
    // The copy holds the source's name in its ID field: naming the copy must not give
    // the source's name back to the file.
    face->setTextField(4, 8, std::string());
    // Most faces keep their corners in the write-back's own vertex store: no record to
    // make and free for each corner, and their values lie together.
    osg::ref_ptr<fltapi::VertexListRecord> stored = maker.storedList(file, corners, n, matrix);
    osg::ref_ptr<fltapi::Record> made = stored.get();
    if (!made.valid()) made = file->createRecord(fltapi::VertexListRecord::OPCODE);
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(made.get());
    if (!list) return nullptr;
    if (names) names->giveName(*face, name);
    else face->setDefaultName();
    if (ModUserData* state = ModUserData::get(face.get())) state->setExpanded(true);
    face->addChild(list, true);
    if (texWhite) face->setTextureWhite(true);
    if (stored.valid()) return face;
    for (size_t i = 0; i < n; ++i)
    {
        osg::ref_ptr<fltapi::Record> vertex = corners[i]->createRecord(file, matrix);
        if (vertex.valid()) list->addVertex(vertex.get());
    }
    return face;
}

const uint32_t NONE = 0xFFFFFFFFu;

/// Sorts a short range and drops repeats; the new end.
uint32_t* sortUnique(uint32_t* begin, uint32_t* end)
{
    for (uint32_t* i = begin + 1; i < end; ++i)
        for (uint32_t* j = i; j > begin && j[-1] > j[0]; --j) std::swap(j[-1], j[0]);
    return std::unique(begin, end);
}

} // namespace subdivision

void subdivision::keepCornersInStore(bool on) { cornersInStore = on; }

namespace subdivision {

/// From this many corners a collection brings fresh pages in (0: never), once a process.
std::atomic<size_t> freshPagesFrom{262144};
std::atomic<bool> freshPagesBrought{false};
/// Tests: the threads wait before each stretch while set.
std::atomic<bool> freshPagesHeld{false};
/// About what the write-back of one made face takes (its records, its corners in the
/// store, its name and its share of the mesh: 700 to 800 bytes), at its low end: the
/// pages are touched while the collection's arrays are held, so that what is brought
/// in beyond the made faces' need raises the first round's peak.
const size_t FRESH_BYTES_PER_CORNER = 704;
/// Pages are brought in and checked for a stop a stretch at a time.
const size_t FRESH_STRETCH = size_t(2) << 20;

/// One mapping of `bytes`, touched in parallel a stretch at a time in order until done
/// or stopped; what no mesh array took is then given back whole (pages given back while
/// others are still being touched would be taken again by those, and fewer fresh ones
/// brought in). While it is touched, a mesh's large temporary arrays (`mapTemporary`)
/// take their room from its front: the stretches there were the first brought in, and
/// pages the array would otherwise fault in one by one would wait behind the threads'.
class FreshPages
{
public:
    explicit FreshPages(size_t bytes)
        : length(bytes / FRESH_STRETCH * FRESH_STRETCH), stretches(length / FRESH_STRETCH),
          touched(new std::atomic<bool>[stretches])
    {
        for (size_t s = 0; s < stretches; ++s) touched[s].store(false, std::memory_order_relaxed);
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        fltapi::adviseHugePages(mapped, length);
        base = static_cast<unsigned char*>(mapped);
        {
            std::lock_guard<std::mutex> lock(takingMutex);
            if (!taking) taking = this;
        }
        // Held, no stretch is begun: the mesh's arrays take theirs untouched.
        if (freshPagesHeld.load(std::memory_order_relaxed)) return;
        try
        {
            leader.run([this] { run(); });
        }
        catch (const std::bad_alloc&)
        {
            close();
        }
    }
    ~FreshPages()
    {
        stop.store(true, std::memory_order_relaxed);
        leader.wait();
        close();
    }
    FreshPages(const FreshPages&) = delete;
    FreshPages& operator=(const FreshPages&) = delete;

    /// Room for `bytes` from the mapping being touched, its pages brought in where the
    /// threads got there first; null when there is none (`unmapTaken` gives it back).
    static void* take(size_t bytes)
    {
        std::lock_guard<std::mutex> lock(takingMutex);
        FreshPages* fresh = taking;
        if (!fresh || bytes == 0) return nullptr;
        const size_t count = (bytes + FRESH_STRETCH - 1) / FRESH_STRETCH;
        if (count > fresh->stretches - fresh->handed) return nullptr;
        try
        {
            taken.reserve(taken.size() + 1);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
        const size_t first = fresh->handed, end = first + count;
        fresh->handed = end;
        // Stretches no thread has begun are kept from them; those begun are waited for.
        size_t begun = fresh->next.load(std::memory_order_relaxed);
        while (begun < end && !fresh->next.compare_exchange_weak(begun, end, std::memory_order_relaxed)) {}
        for (size_t s = first; s < std::min(begun, end); ++s)
            while (!fresh->touched[s].load(std::memory_order_acquire)) std::this_thread::yield();
        unsigned char* room = fresh->base + first * FRESH_STRETCH;
        taken.emplace_back(room, count * FRESH_STRETCH);
        takenBytes.fetch_add(count * FRESH_STRETCH, std::memory_order_relaxed);
        return room;
    }
    /// Gives back room that `take` gave (all of its stretches); false for other blocks.
    static bool unmapTaken(void* block)
    {
        size_t bytes = 0;
        {
            std::lock_guard<std::mutex> lock(takingMutex);
            const auto at = std::find_if(taken.begin(), taken.end(),
                                         [block](const std::pair<void*, size_t>& t) { return t.first == block; });
            if (at == taken.end()) return false;
            bytes = at->second;
            taken.erase(at);
        }
        munmap(block, bytes);
        return true;
    }

private:
    void run()
    {
        // Every stretch begun is marked done, also once stopped: a taker may wait for it.
        // Each part begins the next stretch not begun or taken, so that a part is never
        // more than one stretch long.
        zelk::parallelFor(0, stretches, 1, [&](size_t from, size_t to) {
            for (size_t part = from; part < to; ++part)
            {
                const size_t s = next.fetch_add(1, std::memory_order_relaxed);
                if (s >= stretches) return;
                if (!stop.load(std::memory_order_relaxed)) fltapi::writePages(base + s * FRESH_STRETCH, FRESH_STRETCH);
                touched[s].store(true, std::memory_order_release);
            }
        });
        close();
    }
    /// No more room taken; what was not is given back.
    void close()
    {
        std::lock_guard<std::mutex> lock(takingMutex);
        if (taking == this) taking = nullptr;
        if (!base || closed) return;
        closed = true;
        if (handed < stretches) munmap(base + handed * FRESH_STRETCH, (stretches - handed) * FRESH_STRETCH);
    }

    const size_t length, stretches;
    unsigned char* base = nullptr;
    std::unique_ptr<std::atomic<bool>[]> touched;
    /// The next stretch a thread touches; those before it are begun or taken.
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    tools::Beside leader;
    // Under `takingMutex`:
    size_t handed = 0; ///< stretches taken, from the front
    bool closed = false;
    static std::mutex takingMutex;
    static FreshPages* taking;
    static std::vector<std::pair<void*, size_t>> taken;

public:
    static std::atomic<size_t> takenBytes;
};

std::mutex FreshPages::takingMutex;
FreshPages* FreshPages::taking = nullptr;
std::vector<std::pair<void*, size_t>> FreshPages::taken;
std::atomic<size_t> FreshPages::takenBytes{0};

/// The pages for a collection of `corners` corners, when it is the process's first as large.
std::shared_ptr<void> freshPagesFor(size_t corners)
{
    const size_t from = freshPagesFrom.load(std::memory_order_relaxed);
    if (from == 0 || corners < from || freshPagesBrought.exchange(true)) return nullptr;
    // Never more than a quarter of the memory the system has free.
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    const size_t free = pages > 0 && size > 0 ? size_t(pages) * size_t(size) : 0;
    if (free / 4 < FRESH_STRETCH) return nullptr;
    const size_t bytes = std::max(FRESH_STRETCH, std::min(corners * FRESH_BYTES_PER_CORNER, free / 4));
    try
    {
        return std::make_shared<FreshPages>(bytes);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

} // namespace subdivision

void subdivision::bringFreshPagesIn(size_t corners, bool again)
{
    freshPagesFrom.store(corners, std::memory_order_relaxed);
    if (again) freshPagesBrought.store(false, std::memory_order_relaxed);
}

void subdivision::useParts(unsigned parts) { partsAsked = parts; }

void subdivision::failPartForTest(long nth) { partsBeforeFailure.store(nth); }

void subdivision::holdFreshPages(bool on) { freshPagesHeld.store(on, std::memory_order_relaxed); }

// ------------------------------------------------------------ the mesh

SubdivideTool::SubdivideVisitor::SubdivideVisitor() : RecordVisitor(TRAVERSE_LOCAL)
{
    // The walk only notes the faces it meets: the children are walked as they stand,
    // with no held copy of each node's list.
    setKeepsChildren(true);
}

SubdivideTool::SubdivideVisitor::~SubdivideVisitor() { release(); }

void SubdivideTool::SubdivideVisitor::apply(fltapi::FaceRecord& record)
{
    fltapi::PrimNodeRecord* parent = record.getParent();
    // A face met twice (selected itself and below a selected node) is one face.
    if (parent && collected.insert(&record))
    {
        if (!gathering)
        {
            if (addFace(&record)) faceMap[parent].emplace_back(&record);
        }
        else
        {
            // What `addFace` leaves out at once; the rest is read after the walk.
            fltapi::PrimNodeRecord* owner = parent;
            while (owner && owner->getOpcode() == fltapi::FaceRecord::OPCODE) owner = owner->getParent();
            const fltapi::VertexListRecord* list = record.getVertexList();
            const int32_t n = list ? list->getNumVertices() : 0;
            if (owner && n > 0)
            {
                // Compared bit for bit: a matrix with a NaN compares equal to any other.
                if (gatheredMatrices.empty() ||
                    std::memcmp(gatheredMatrices.back().ptr(), matrix.ptr(), 16 * sizeof(double)) != 0)
                    gatheredMatrices.push_back(matrix);
                const size_t first = gathered.empty() ? 0 : gathered.back().firstCorner + gathered.back().corners;
                gathered.push_back({&record, parent, owner, list, first, static_cast<uint32_t>(n),
                                    static_cast<uint32_t>(gatheredMatrices.size() - 1)});
            }
        }
    }
    traverse(record);
}

void SubdivideTool::SubdivideVisitor::apply(fltapi::DofRecord& record)
{
    const osg::Matrixd saved = matrix;
    matrix = subdivision::localMatrix(record) * matrix;
    traverse(record);
    matrix = saved;
}

void SubdivideTool::SubdivideVisitor::apply(fltapi::PrimNodeRecord& record)
{
    // A vertex list holds no faces.
    if (record.getOpcode() == fltapi::VertexListRecord::OPCODE) return;
    const osg::Matrixd saved = matrix;
    matrix = subdivision::localMatrix(record) * matrix;
    traverse(record);
    matrix = saved;
}

void* subdivision::takeBroughtIn(size_t bytes) { return FreshPages::take(bytes); }

bool subdivision::giveBroughtInBack(void* block) { return FreshPages::unmapTaken(block); }

size_t subdivision::broughtInTaken() { return FreshPages::takenBytes.load(std::memory_order_relaxed); }

void* subdivision::mapTemporary(size_t bytes)
{
    if (void* room = FreshPages::take(bytes)) return room;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    fltapi::adviseHugePages(block, bytes);
    return block;
}

void subdivision::unmapTemporary(void* block, size_t bytes)
{
    if (!FreshPages::unmapTaken(block)) munmap(block, bytes);
}

namespace subdivision {

/// A temporary array of `count` items whose values are left unset until they are
/// written (a large one is filled on several threads: a serial first fill would cost
/// as much).
template <class T>
class Scratch
{
public:
    explicit Scratch(size_t count) : items(count), data(count ? alloc.allocate(count) : nullptr) {}
    ~Scratch()
    {
        if (data) alloc.deallocate(data, items);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T& operator[](size_t i) { return data[i]; }
    const T& operator[](size_t i) const { return data[i]; }
    T* get() { return data; }
    /// Gives the room back before the array goes.
    void release()
    {
        if (data) alloc.deallocate(data, items);
        data = nullptr;
    }

private:
    TemporaryAllocator<T> alloc;
    size_t items;
    T* data;
};

/// The items [0, count) sorted out to `parts` parts by `partOf(item)`, each part's in
/// their order: part p's are order[start[p]] to order[start[p + 1] - 1]. Counted and
/// then placed over ranges of the items on threads, so that a part that owns some of
/// what is to be made reads only its own items rather than all of them.
template <class PartOf>
void sortOutToParts(size_t count, unsigned parts, const PartOf& partOf, Scratch<uint32_t>& order,
                    std::vector<size_t>& start)
{
    std::vector<size_t> cursor(size_t(parts) * parts, 0); // [range * parts + part]
    inParts(count, parts, [&](unsigned range, size_t begin, size_t end) {
        size_t* own = cursor.data() + size_t(range) * parts;
        for (size_t i = begin; i < end; ++i) ++own[partOf(i)];
    });
    start.assign(parts + 1, 0);
    size_t at = 0;
    for (unsigned part = 0; part < parts; ++part)
    {
        start[part] = at;
        for (unsigned range = 0; range < parts; ++range)
        {
            const size_t n = cursor[size_t(range) * parts + part];
            cursor[size_t(range) * parts + part] = at;
            at += n;
        }
    }
    start[parts] = at;
    inParts(count, parts, [&](unsigned range, size_t begin, size_t end) {
        size_t* next = cursor.data() + size_t(range) * parts;
        for (size_t i = begin; i < end; ++i) order[next[partOf(i)]++] = static_cast<uint32_t>(i);
    });
}

} // namespace subdivision

bool SubdivideTool::SubdivideVisitor::readCorner(const fltapi::VertexListRecord* list, int32_t i,
                                                 const osg::Matrixd& matrix, Point& c)
{
    // Read in place: a stored corner needs no record made for it.
    int opcode = 0;
    if (const fltapi::VertexStore* store = list->getVertexStore())
    {
        const unsigned char* bytes = store->recordAt(list->getVertexOffset(i));
        uint16_t stored = 0;
        if (bytes) std::memcpy(&stored, bytes, 2);
        opcode = stored;
    }
    else if (const fltapi::Record* vertex = list->getVertex(i))
        opcode = fltapi::isVertexRecord(vertex) ? vertex->getOpcode() : 0;
    fltapi::VertexValues values;
    if (!fltapi::isVertexOpcode(opcode) || !list->readVertexValues(i, values)) return false;
    c = Point();
    c.opcode = opcode;
    c.position = values.coordinates;
    if (c.hasNormal()) c.normal = osg::Vec3d(values.normal);
    if (c.hasUv()) c.uv = osg::Vec2d(values.uv);
    c.position = c.position * matrix;
    return subdivision::isFinite(c.position);
}

bool SubdivideTool::SubdivideVisitor::readCorners(const fltapi::VertexListRecord* list, int32_t n,
                                                  const osg::Matrixd& matrix, Point* out)
{
    for (int32_t i = 0; i < n; ++i)
        if (!readCorner(list, i, matrix, *new (out + i) Point())) return false;
    return true;
}

void SubdivideTool::SubdivideVisitor::weldAll(const osg::Vec3d* positions, size_t count,
                                              const std::function<void(size_t, Point&)>& readPoint,
                                              const std::function<void()>& positionsDone)
{
    using subdivision::NONE;
    using subdivision::inParts;
    const unsigned parts = subdivision::partsFor(count);
    const PositionEqual equal;
    // Hashed again where asked: held for every corner, the hashes were a tenth of what
    // the collection holds at its peak.
    const PositionHash hash;
    // Each part keeps the positions whose hash falls to it, and finds the first corner
    // of each of them as the corners meet them in order: the one `weld` keeps. The
    // corners are first sorted out to their parts, keeping their order.
    auto partOf = [parts](size_t h) { return static_cast<unsigned>((uint64_t(h) >> 32) * parts >> 32); };
    subdivision::Scratch<uint32_t> byPart(count);
    std::vector<size_t> partStart;
    subdivision::sortOutToParts(
        count, parts, [&](size_t c) { return partOf(hash(positions[c])); }, byPart, partStart);
    subdivision::Scratch<uint32_t> first(count);
    inParts(parts, parts, [&](unsigned part, size_t, size_t) {
        const size_t own = partStart[part + 1] - partStart[part];
        // A position's first corner beside the low bits of its hash: only corners whose
        // hash bits agree have their positions compared (a quarter of the table's room
        // were it to hold the positions).
        struct Slot
        {
            uint32_t corner;
            uint32_t hashBits;
        };
        using Table = std::vector<Slot, subdivision::TemporaryAllocator<Slot>>;
        // Sized for a position met by several corners, as in most meshes, and doubled
        // whenever it is half full: room for every corner would be four times as much,
        // held by every part at once at the collection's peak.
        size_t capacity = 16;
        while (capacity < own / 2) capacity *= 2;
        Table table(capacity, Slot{NONE, 0});
        size_t held = 0;
        auto grow = [&] {
            Table larger(2 * table.size(), Slot{NONE, 0});
            const size_t mask = larger.size() - 1;
            for (const Slot& kept : table)
                if (kept.corner != NONE)
                {
                    size_t slot = hash(positions[kept.corner]) & mask;
                    while (larger[slot].corner != NONE) slot = (slot + 1) & mask;
                    larger[slot] = kept;
                }
            table.swap(larger);
        };
        for (size_t i = partStart[part]; i < partStart[part + 1]; ++i)
        {
            if (2 * (held + 1) > table.size()) grow();
            const size_t mask = table.size() - 1;
            const uint32_t c = byPart[i];
            const osg::Vec3d& position = positions[c];
            const size_t h = hash(positions[c]);
            const auto bits = static_cast<uint32_t>(h);
            size_t slot = h & mask;
            while (table[slot].corner != NONE &&
                   (table[slot].hashBits != bits || !equal(positions[table[slot].corner], position)))
                slot = (slot + 1) & mask;
            if (table[slot].corner == NONE)
            {
                table[slot] = Slot{c, bits};
                ++held;
            }
            first[c] = table[slot].corner;
        }
    });
    // What found the first corners goes before the points are made beside them.
    byPart.release();
    positionsDone();
    // Points numbered in the order their first corners come, a count per part first.
    const LargeArray<size_t> before = subdivision::firstsBeforeParts<size_t>(first, count, parts);
    // Room for every corner, as welding one by one reserves it: an array of its own
    // mapping rather than heap the heap keeps.
    points.reserve(count);
    fltapi::prefaultPages(points.data(), before[parts] * sizeof(Point));
    points.resize(before[parts]);
    cornerList.resize(count);
    subdivision::Scratch<uint32_t> number(count);
    inParts(count, parts, [&](unsigned part, size_t begin, size_t end) {
        auto p = static_cast<uint32_t>(before[part]);
        for (size_t c = begin; c < end; ++c)
            if (first[c] == c)
            {
                readPoint(c, points[p]);
                number[c] = p++;
            }
    });
    inParts(count, parts, [&](unsigned, size_t begin, size_t end) {
        for (size_t c = begin; c < end; ++c) cornerList[c] = number[first[c]];
    });
    // `weld` makes its table from these points if another face comes.
    LargeArray<uint32_t>().swap(welded);
    weldedCount = 0;
    weldStale = true;
}

void SubdivideTool::SubdivideVisitor::addGathered()
{
    const size_t total = gathered.empty() ? 0 : gathered.back().firstCorner + gathered.back().corners;
    const unsigned parts = subdivision::partsFor(total);
    if (parts < 2 || !points.empty() || !cornerList.empty() || total >= subdivision::NONE)
    {
        // One face at a time, as met.
        cornerList.reserve(cornerList.size() + total);
        points.reserve(points.size() + total);
        for (const Gathered& face : gathered)
        {
            matrix = gatheredMatrices[face.matrix];
            if (addFace(face.record)) faceMap[face.parent].emplace_back(face.record);
        }
        return;
    }
    // The corners' positions are read on several threads; the faces are then added in
    // order, and the corners of those left out taken out. Only the first corner of each
    // position is read whole again, as a point of the mesh: the corners' other values
    // held for all of them would triple what the collection holds for a moment.
    subdivision::Scratch<osg::Vec3d> positions(total);
    fltapi::prefaultPages(positions.get(), total * sizeof(osg::Vec3d));
    LargeArray<unsigned char> valid(gathered.size(), 0);
    subdivision::inParts(gathered.size(), parts, [&](unsigned, size_t begin, size_t end) {
        Point corner;
        for (size_t f = begin; f < end; ++f)
        {
            const Gathered& face = gathered[f];
            bool read = true;
            for (uint32_t k = 0; k < face.corners && read; ++k)
            {
                read = readCorner(face.list, static_cast<int32_t>(k), gatheredMatrices[face.matrix], corner);
                positions[face.firstCorner + k] = corner.position;
            }
            valid[f] = read;
        }
    });
    // Each kept corner's face, and each face's gathered one, to read the points from.
    subdivision::Scratch<uint32_t> faceOfCorner(total);
    std::vector<uint32_t, subdivision::TemporaryAllocator<uint32_t>> gatheredOf;
    gatheredOf.reserve(gathered.size());
    const size_t firstFace = getFaceCount();
    size_t kept = 0;
    fltapi::PrimNodeRecord* lastParent = nullptr;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>>* parentFaces = nullptr;
    for (size_t f = 0; f < gathered.size(); ++f)
    {
        if (!valid[f]) continue;
        const Gathered& face = gathered[f];
        if (kept != face.firstCorner)
        {
            std::memmove(positions.get() + kept, positions.get() + face.firstCorner,
                         face.corners * sizeof(osg::Vec3d));
        }
        for (uint32_t k = 0; k < face.corners; ++k) faceOfCorner[kept + k] = static_cast<uint32_t>(gatheredOf.size());
        gatheredOf.push_back(static_cast<uint32_t>(f));
        kept += face.corners;
        origins.push_back({face.owner, face.record});
        faceOrigin.push_back(static_cast<uint32_t>(origins.size() - 1));
        faceStart.push_back(static_cast<uint32_t>(kept));
        if (face.parent != lastParent)
        {
            parentFaces = &faceMap[face.parent];
            lastParent = face.parent;
        }
        parentFaces->emplace_back(face.record);
    }
    weldAll(
        positions.get(), kept,
        [&](size_t c, Point& point) {
            const uint32_t own = faceOfCorner[c];
            const Gathered& face = gathered[gatheredOf[own]];
            // Read as it was read above: it reads the same.
            const auto k = static_cast<int32_t>(c - faceStart[firstFace + own]);
            readCorner(face.list, k, gatheredMatrices[face.matrix], point);
        },
        [&] { positions.release(); });
    linked = false;
}

void SubdivideTool::SubdivideVisitor::collect(SelectionSet* selection)
{
    const auto* faces = transform::selectionOf<FaceSelection>(selection);
    // The mesh's arrays get their room at once: growing them face by face copied
    // each several times over, into fresh memory each time.
    subdivision::CountFaces count;
    if (faces)
        for (fltapi::FaceRecord* face : faces->getRecords()) face->accept(count);
    transform::eachNodeSelection(selection, [&](const auto* kind) {
        if (kind)
            for (auto* record : kind->getRecords()) record->accept(count);
    });
    if (!freshPages) freshPages = subdivision::freshPagesFor(count.corners);
    collected.reserve(collected.size() + count.faces);
    origins.reserve(origins.size() + count.faces);
    faceOrigin.reserve(faceOrigin.size() + count.faces);
    faceStart.reserve(faceStart.size() + count.faces);
    gathered.clear();
    gathered.reserve(count.faces);
    gatheredMatrices.clear();

    // The faces are gathered first, and read and welded together after the walk.
    gathering = true;
    auto visit = [this](fltapi::PrimNodeRecord* record) {
        matrix = record->getParentMatrix(0xFFFFFFFFu);
        record->accept(*this);
    };
    if (faces)
        for (fltapi::FaceRecord* face : faces->getRecords()) visit(face);
    transform::eachNodeSelection(selection, [&](const auto* kind) {
        if (kind)
            for (auto* record : kind->getRecords()) visit(record);
    });
    gathering = false;
    addGathered();
    decltype(gathered)().swap(gathered);
    std::vector<osg::Matrixd>().swap(gatheredMatrices);
    matrix.makeIdentity();
}

bool SubdivideTool::SubdivideVisitor::addFace(fltapi::FaceRecord* record)
{
    fltapi::PrimNodeRecord* owner = record->getParent();
    while (owner && owner->getOpcode() == fltapi::FaceRecord::OPCODE) owner = owner->getParent();
    fltapi::VertexListRecord* list = record->getVertexList();
    const int32_t n = list ? list->getNumVertices() : 0;
    if (!owner || n <= 0) return false;
    // Read every corner first: a face with a corner that is not a vertex, or lies
    // nowhere, stays out of the mesh (and keeps its place in the model).
    reading.resize(static_cast<size_t>(n));
    if (!readCorners(list, n, matrix, reading.data())) return false;
    origins.push_back({owner, record});
    faceOrigin.push_back(static_cast<uint32_t>(origins.size() - 1));
    for (const Point& c : reading)
    {
        const auto index = static_cast<uint32_t>(points.size());
        const uint32_t found = weld(c.position, index);
        if (found == subdivision::NONE) points.push_back(c);
        cornerList.push_back(found == subdivision::NONE ? index : found);
    }
    faceStart.push_back(static_cast<uint32_t>(cornerList.size()));
    linked = false;
    return true;
}

uint32_t SubdivideTool::SubdivideVisitor::weld(const osg::Vec3d& position, uint32_t index)
{
    using subdivision::NONE;
    const PositionHash hash;
    const PositionEqual equal;
    if (weldStale)
    {
        // Points welded together: each its own position, each in the table.
        weldStale = false;
        size_t capacity = 64;
        while (capacity < 2 * (points.size() + 1)) capacity *= 2;
        LargeArray<uint32_t>(capacity, NONE).swap(welded);
        for (uint32_t at = 0; at < points.size(); ++at)
        {
            size_t slot = hash(points[at].position) & (capacity - 1);
            while (welded[slot] != NONE) slot = (slot + 1) & (capacity - 1);
            welded[slot] = at;
        }
        weldedCount = points.size();
    }
    if (2 * (weldedCount + 1) > welded.size())
    {
        LargeArray<uint32_t> old(std::max<size_t>(64, 2 * welded.size()), NONE);
        old.swap(welded);
        const size_t mask = welded.size() - 1;
        for (uint32_t at : old)
        {
            if (at == NONE) continue;
            size_t slot = hash(points[at].position) & mask;
            while (welded[slot] != NONE) slot = (slot + 1) & mask;
            welded[slot] = at;
        }
    }
    const size_t mask = welded.size() - 1;
    size_t slot = hash(position) & mask;
    while (welded[slot] != NONE)
    {
        if (equal(points[welded[slot]].position, position)) return welded[slot];
        slot = (slot + 1) & mask;
    }
    welded[slot] = index;
    ++weldedCount;
    return NONE;
}

void SubdivideTool::SubdivideVisitor::link() const
{
    if (linked) return;
    const auto pointCount = static_cast<uint32_t>(points.size());
    const auto cornerCount = static_cast<uint32_t>(cornerList.size());
    // Every step below runs in parts that each own a range of what they write (points,
    // edges, corners) and read what the others write only after them: the links are
    // the same on any number of threads. A part that owns a range of points or edges
    // reads all the corners, in order, and skips those of the others.
    const unsigned parts = subdivision::partsFor(std::max(pointCount, cornerCount));
    linkRepresentatives(parts);
    LargeArray<uint32_t> halfEdge(cornerCount);
    LargeArray<uint32_t> nextCorner(cornerCount);
    linkEdges(parts, halfEdge, nextCorner);
    linkIncidences(parts, halfEdge, nextCorner);
    linked = true;
}

void SubdivideTool::SubdivideVisitor::linkRepresentatives(unsigned parts) const
{
    using subdivision::NONE;
    using subdivision::inParts;
    const auto pointCount = static_cast<uint32_t>(points.size());
    // One point stands for every point of its position: the first met in the corners,
    // which is the first in number (points are numbered in the order the corners meet
    // them). Each part keeps the positions whose hash falls to it.
    representative.assign(pointCount, NONE);
    const PositionHash hash;
    const PositionEqual equal;
    LargeArray<size_t> hashes(pointCount);
    inParts(pointCount, parts, [&](unsigned, size_t begin, size_t end) {
        for (size_t v = begin; v < end; ++v) hashes[v] = hash(points[v].position);
    });
    auto partOf = [parts](size_t h) { return static_cast<unsigned>((uint64_t(h) >> 32) * parts >> 32); };
    inParts(parts, parts, [&](unsigned part, size_t, size_t) {
        size_t own = 0;
        for (size_t h : hashes) own += partOf(h) == part;
        size_t capacity = 16;
        while (capacity < 2 * own) capacity *= 2;
        LargeArray<uint32_t> table(capacity, NONE);
        for (uint32_t v = 0; v < pointCount; ++v)
        {
            if (partOf(hashes[v]) != part) continue;
            size_t slot = hashes[v] & (capacity - 1);
            while (table[slot] != NONE && !equal(points[table[slot]].position, points[v].position))
                slot = (slot + 1) & (capacity - 1);
            if (table[slot] == NONE) table[slot] = v;
            representative[v] = table[slot];
        }
    });
}

void SubdivideTool::SubdivideVisitor::linkEdges(unsigned parts, LargeArray<uint32_t>& halfEdge,
                                                LargeArray<uint32_t>& nextCorner) const
{
    using subdivision::inParts;
    const auto pointCount = static_cast<uint32_t>(points.size());
    const auto faceCount = static_cast<uint32_t>(getFaceCount());
    const auto cornerCount = static_cast<uint32_t>(cornerList.size());
    // Edges: one per unordered pair of representatives, numbered in the order met. The
    // pairs are found through the smaller end's list of the other ends met with it; the
    // first corner of each pair numbers its edge.
    LargeArray<uint32_t> lowOf(cornerCount), highOf(cornerCount);
    inParts(faceCount, parts, [&](unsigned, size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f)
        {
            const uint32_t first = faceStart[f], n = faceStart[f + 1] - first;
            for (uint32_t k = 0; k < n; ++k)
            {
                const uint32_t a = cornerList[first + k], b = cornerList[first + (k + 1) % n];
                const uint32_t ra = representative[a], rb = representative[b];
                nextCorner[first + k] = b;
                lowOf[first + k] = std::min(ra, rb);
                highOf[first + k] = std::max(ra, rb);
            }
        }
    });
    // The corners sorted out, in their order, to the parts that own their smaller ends.
    auto pointPart = [parts, pointCount](uint32_t v) {
        auto part = static_cast<unsigned>(uint64_t(v) * parts / pointCount);
        while (part + 1 < parts && uint64_t(pointCount) * (part + 1) / parts <= v) ++part;
        return part;
    };
    subdivision::Scratch<uint32_t> byLow(cornerCount);
    std::vector<size_t> lowPart;
    subdivision::sortOutToParts(
        cornerCount, parts, [&](size_t c) { return pointPart(lowOf[c]); }, byLow, lowPart);
    LargeArray<uint32_t> lowStart(pointCount + 1, 0);
    inParts(parts, parts, [&](unsigned part, size_t, size_t) {
        for (size_t i = lowPart[part]; i < lowPart[part + 1]; ++i) ++lowStart[lowOf[byLow[i]] + 1];
    });
    for (uint32_t v = 0; v < pointCount; ++v) lowStart[v + 1] += lowStart[v];
    LargeArray<uint32_t> lowFill(pointCount, 0);
    LargeArray<std::pair<uint32_t, uint32_t>> highs(cornerCount); // other end, first corner
    LargeArray<uint32_t>& firstOf = highOf; // each corner's is read before it is written
    inParts(parts, parts, [&](unsigned part, size_t, size_t) {
        for (size_t i = lowPart[part]; i < lowPart[part + 1]; ++i)
        {
            const uint32_t c = byLow[i];
            const uint32_t low = lowOf[c];
            const uint32_t high = highOf[c];
            auto* at = highs.data() + lowStart[low];
            auto* end = at + lowFill[low];
            while (at != end && at->first != high) ++at;
            if (at == end)
            {
                *at = {high, c};
                ++lowFill[low];
            }
            firstOf[c] = at->second;
        }
    });
    // Edges numbered by their first corners in order, a count per part first.
    const LargeArray<uint32_t> before = subdivision::firstsBeforeParts<uint32_t>(firstOf, cornerCount, parts);
    edgeA.assign(before[parts], 0);
    edgeB.assign(before[parts], 0);
    inParts(cornerCount, parts, [&](unsigned part, size_t begin, size_t end) {
        uint32_t e = before[part];
        for (size_t c = begin; c < end; ++c)
            if (firstOf[c] == c)
            {
                halfEdge[c] = e;
                edgeA[e] = cornerList[c];
                edgeB[e] = nextCorner[c];
                ++e;
            }
    });
    inParts(cornerCount, parts, [&](unsigned, size_t begin, size_t end) {
        for (size_t c = begin; c < end; ++c)
            if (firstOf[c] != c) halfEdge[c] = halfEdge[firstOf[c]];
    });
}

void SubdivideTool::SubdivideVisitor::linkIncidences(unsigned parts, const LargeArray<uint32_t>& halfEdge,
                                                     const LargeArray<uint32_t>& nextCorner) const
{
    using subdivision::inParts;
    const auto pointCount = static_cast<uint32_t>(points.size());
    const auto faceCount = static_cast<uint32_t>(getFaceCount());
    const auto cornerCount = static_cast<uint32_t>(cornerList.size());
    auto range = [parts](uint32_t items, unsigned part, uint32_t& from, uint32_t& to) {
        from = static_cast<uint32_t>(uint64_t(items) * part / parts);
        to = static_cast<uint32_t>(uint64_t(items) * (part + 1) / parts);
    };
    const auto edgeCount = static_cast<uint32_t>(edgeA.size());

    // The faces of each edge and of each point, in face order without repeats; the
    // edges of each face and of each point, sorted without repeats.
    auto startFrom = [](Links& links, size_t items) {
        links.start.assign(items + 1, 0);
        links.count.assign(items, 0);
    };
    auto finishStart = [](Links& links) {
        for (size_t i = 0; i + 1 < links.start.size(); ++i) links.start[i + 1] += links.start[i];
        links.list.resize(links.start.back());
    };
    startFrom(edgeFaces, edgeCount);
    startFrom(pointEdges, pointCount);
    startFrom(pointFaces, pointCount);
    inParts(parts, parts, [&](unsigned part, size_t, size_t) {
        uint32_t pointFrom, pointTo, edgeFrom, edgeTo;
        range(pointCount, part, pointFrom, pointTo);
        range(edgeCount, part, edgeFrom, edgeTo);
        for (uint32_t c = 0; c < cornerCount; ++c)
        {
            const uint32_t a = cornerList[c], b = nextCorner[c], e = halfEdge[c];
            if (e >= edgeFrom && e < edgeTo) ++edgeFaces.start[e + 1];
            if (a >= pointFrom && a < pointTo)
            {
                ++pointEdges.start[a + 1];
                ++pointFaces.start[a + 1];
            }
            if (b >= pointFrom && b < pointTo) ++pointEdges.start[b + 1];
        }
    });
    finishStart(edgeFaces);
    finishStart(pointEdges);
    finishStart(pointFaces);
    faceEdges.start.assign(faceStart.begin(), faceStart.end());
    faceEdges.count.assign(faceCount, 0);
    faceEdges.list = halfEdge;
    inParts(faceCount, parts, [&](unsigned, size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f)
        {
            uint32_t* first = faceEdges.list.data() + faceStart[f];
            faceEdges.count[f] =
                static_cast<uint32_t>(subdivision::sortUnique(first, first + (faceStart[f + 1] - faceStart[f])) - first);
        }
    });
    inParts(parts, parts, [&](unsigned part, size_t, size_t) {
        uint32_t pointFrom, pointTo, edgeFrom, edgeTo;
        range(pointCount, part, pointFrom, pointTo);
        range(edgeCount, part, edgeFrom, edgeTo);
        auto addFace = [](Links& links, uint32_t item, uint32_t f) {
            uint32_t& count = links.count[item];
            uint32_t* list = links.list.data() + links.start[item];
            if (count == 0 || list[count - 1] != f) list[count++] = f;
        };
        for (uint32_t f = 0; f < faceCount; ++f)
            for (uint32_t c = faceStart[f]; c < faceStart[f + 1]; ++c)
            {
                const uint32_t a = cornerList[c], b = nextCorner[c], e = halfEdge[c];
                if (e >= edgeFrom && e < edgeTo) addFace(edgeFaces, e, f);
                if (a >= pointFrom && a < pointTo)
                {
                    addFace(pointFaces, a, f);
                    pointEdges.list[pointEdges.start[a] + pointEdges.count[a]++] = e;
                }
                if (b >= pointFrom && b < pointTo) pointEdges.list[pointEdges.start[b] + pointEdges.count[b]++] = e;
            }
    });
    inParts(pointCount, parts, [&](unsigned, size_t begin, size_t end) {
        for (size_t v = begin; v < end; ++v)
        {
            uint32_t* first = pointEdges.list.data() + pointEdges.start[v];
            pointEdges.count[v] =
                static_cast<uint32_t>(subdivision::sortUnique(first, first + pointEdges.count[v]) - first);
        }
    });
}

size_t SubdivideTool::SubdivideVisitor::nextPolygonCount() const
{
    link();
    size_t count = 0;
    for (uint32_t n : faceEdges.count) count += n;
    return count;
}

bool SubdivideTool::SubdivideVisitor::subdivide(unsigned iterations, bool borders)
{
    if (!prepare(iterations, borders)) return false;
    iterateTo(iterations);
    return true;
}

bool SubdivideTool::SubdivideVisitor::prepare(unsigned iterations, bool borders)
{
    if (iterations < iterationsDone || borders != subdivideBorders)
    {
        subdivideBorders = borders;
        rebuildMesh();
    }
    if (iterationsDone >= iterations) return true;
    // Every iteration after the next makes four quadrilaterals of each.
    auto after = [this, iterations](double count) {
        for (unsigned k = iterationsDone + 1; k < iterations && count <= MAX_POLYGONS; ++k) count *= 4.0;
        return count;
    };
    // A face makes one polygon per edge, no more than its corners: when their count
    // fits, the mesh need not be linked to tell (it is, for the iteration, later).
    if (after(static_cast<double>(cornerList.size())) <= MAX_POLYGONS) return true;
    if (after(static_cast<double>(nextPolygonCount())) > MAX_POLYGONS)
    {
        Messenger::instance()->warning(subdivision::TOO_MANY, false, 0);
        return false;
    }
    return true;
}

void SubdivideTool::SubdivideVisitor::iterateTo(unsigned iterations, const std::function<void()>& beforeLast)
{
    if (iterationsDone >= iterations) return;
    if (getFaceCount() == 0)
    {
        iterationsDone = iterations;
        return;
    }
    while (iterationsDone < iterations)
    {
        if (beforeLast && iterationsDone + 1 == iterations)
        {
            link();
            beforeLast();
        }
        iterate();
    }
}

SubdivideTool::SubdivideVisitor::NamesAhead SubdivideTool::SubdivideVisitor::nextNaming() const
{
    // As `createRecords` counts the faces it names, each face here standing for the
    // faces it becomes (one per edge), which come together and keep its origin.
    link();
    NamesAhead naming;
    const Naming counted = countNaming(true);
    if (!counted.oneFile) return naming;
    naming.file = counted.file;
    naming.count = counted.count;
    return naming;
}

SubdivideTool::SubdivideVisitor::Naming SubdivideTool::SubdivideVisitor::countNaming(bool perEdge) const
{
    Naming naming;
    for (size_t f = 0; f < getFaceCount(); ++f)
    {
        const fltapi::FaceRecord* record = origins[faceOrigin[f]].record.get();
        fltapi::FltFile* file = record ? record->getFltFile() : nullptr;
        if (!file || !record->getData()) continue;
        if (naming.file && file != naming.file)
        {
            naming.file = file;
            naming.oneFile = false;
            return naming;
        }
        naming.file = file;
        naming.count += perEdge ? faceEdges.count[f] : 1;
    }
    return naming;
}

void SubdivideTool::SubdivideVisitor::iterate()
{
    using subdivision::NONE;
    link();
    const auto pointCount = static_cast<uint32_t>(points.size());
    const auto faceCount = static_cast<uint32_t>(getFaceCount());
    const auto edgeCount = static_cast<uint32_t>(edgeA.size());

    // Positions move: the points found by position while collecting are out of date.
    LargeArray<uint32_t>().swap(welded);
    weldedCount = 0;
    weldStale = false;
    // The new mesh's points: the old ones, then a face point per face, then an edge
    // point per edge, numbered so at first; the new faces' corners use these numbers
    // until the points they use are renumbered.
    const uint32_t firstFacePoint = pointCount, firstEdgePoint = pointCount + faceCount;
    LargeArray<uint32_t> madeStart, madeCorners, madeOrigin;
    splitFaces(firstFacePoint, firstEdgePoint, madeStart, madeCorners, madeOrigin);

    // The points the new faces use, renumbered in the order their corners meet them.
    const size_t total = static_cast<size_t>(pointCount) + faceCount + edgeCount;
    LargeArray<uint32_t> renumbered(total, NONE);
    uint32_t used = 0;
    for (uint32_t& corner : madeCorners)
    {
        uint32_t& to = renumbered[corner];
        if (to == NONE) to = used++;
        corner = to;
    }

    LargeArray<Point> next = makePoints(renumbered, used, firstFacePoint, firstEdgePoint);
    points.swap(next);
    faceStart.swap(madeStart);
    cornerList.swap(madeCorners);
    faceOrigin.swap(madeOrigin);
    dropLinks();
    ++iterationsDone;
}

void SubdivideTool::SubdivideVisitor::splitFaces(uint32_t firstFacePoint, uint32_t firstEdgePoint,
                                                 LargeArray<uint32_t>& madeStart, LargeArray<uint32_t>& madeCorners,
                                                 LargeArray<uint32_t>& madeOrigin) const
{
    using subdivision::NONE;
    using subdivision::inParts;
    const auto faceCount = static_cast<uint32_t>(getFaceCount());
    // Each face becomes one face per edge, its winding kept: each part splits a range
    // of faces into lists of its own, joined in order.
    struct Split
    {
        LargeArray<uint32_t> sizes;
        LargeArray<uint32_t> corners;
        LargeArray<uint32_t> origins;
    };
    const unsigned parts = subdivision::partsFor(faceCount);
    std::vector<Split> splits(parts);
    inParts(faceCount, parts, [&](unsigned part, size_t begin, size_t end) {
        Split& split = splits[part];
        size_t made = 0;
        for (size_t f = begin; f < end; ++f) made += faceEdges.count[f];
        split.sizes.reserve(made);
        split.corners.reserve(4 * made);
        split.origins.reserve(made);
        for (auto f = static_cast<uint32_t>(begin); f < end; ++f)
        {
            const uint32_t first = faceStart[f], n = faceStart[f + 1] - first;
            const uint32_t* corners = cornerList.data() + first;
            const uint32_t* ownBegin = faceEdges.begin(f);
            const uint32_t* ownEnd = faceEdges.end(f);
            for (const uint32_t* edge = ownBegin; edge != ownEnd; ++edge)
            {
                const uint32_t e = *edge;
                uint32_t start = edgeB[e];
                for (uint32_t i = 0; i < n; ++i)
                    if (corners[i] == edgeA[e])
                    {
                        if (corners[(i + 1) % n] == edgeB[e]) start = edgeA[e];
                        break;
                    }
                uint32_t before = NONE;
                for (const uint32_t* other = pointEdges.begin(start); other != pointEdges.end(start); ++other)
                    if (*other != e && std::binary_search(ownBegin, ownEnd, *other))
                    {
                        before = firstEdgePoint + *other;
                        break;
                    }
                split.corners.push_back(firstFacePoint + f);
                if (before != NONE) split.corners.push_back(before);
                split.corners.push_back(start);
                split.corners.push_back(firstEdgePoint + e);
                split.sizes.push_back(before != NONE ? 4 : 3);
                split.origins.push_back(faceOrigin[f]);
            }
        }
    });
    // Joined on the same threads, each part's lists at their place in the whole.
    std::vector<size_t> faceBefore(parts + 1, 0), cornerBefore(parts + 1, 0);
    for (unsigned part = 0; part < parts; ++part)
    {
        faceBefore[part + 1] = faceBefore[part] + splits[part].sizes.size();
        cornerBefore[part + 1] = cornerBefore[part] + splits[part].corners.size();
    }
    madeStart.assign(faceBefore[parts] + 1, 0);
    madeCorners.resize(cornerBefore[parts]);
    madeOrigin.resize(faceBefore[parts]);
    inParts(parts, parts, [&](unsigned part, size_t, size_t) {
        Split& split = splits[part];
        auto corner = static_cast<uint32_t>(cornerBefore[part]);
        uint32_t* start = madeStart.data() + faceBefore[part] + 1;
        for (size_t i = 0; i < split.sizes.size(); ++i) start[i] = corner += split.sizes[i];
        std::copy(split.corners.begin(), split.corners.end(), madeCorners.begin() + cornerBefore[part]);
        std::copy(split.origins.begin(), split.origins.end(), madeOrigin.begin() + faceBefore[part]);
        LargeArray<uint32_t>().swap(split.sizes);
        LargeArray<uint32_t>().swap(split.corners);
        LargeArray<uint32_t>().swap(split.origins);
    });

}

SubdivideTool::LargeArray<SubdivideTool::Point> SubdivideTool::SubdivideVisitor::makePoints(
    const LargeArray<uint32_t>& renumbered, uint32_t used, uint32_t firstFacePoint, uint32_t firstEdgePoint) const
{
    using subdivision::NONE;
    using subdivision::inParts;
    const auto pointCount = static_cast<uint32_t>(points.size());
    const auto faceCount = static_cast<uint32_t>(getFaceCount());
    const auto edgeCount = static_cast<uint32_t>(edgeA.size());
    // Face points, then edge points and midpoints, from the old positions, each written
    // at once in its new place (a point no new face uses is not kept). Each is made
    // from values no other one of its step changes: the steps run in parts. The fresh
    // array's pages come in on several threads first.
    LargeArray<Point> next;
    next.reserve(used);
    fltapi::prefaultPages(next.data(), used * sizeof(Point));
    next.resize(used);
    auto facePoint = [&](uint32_t f) -> const Point& { return next[renumbered[firstFacePoint + f]]; };
    inParts(faceCount, [&](unsigned, size_t begin, size_t end) {
        for (auto f = static_cast<uint32_t>(begin); f < end; ++f)
        {
            const uint32_t to = renumbered[firstFacePoint + f];
            if (to == NONE) continue;
            const uint32_t first = faceStart[f], n = faceStart[f + 1] - first;
            Point point = points[cornerList[first]].zero();
            for (uint32_t k = 0; k < n; ++k) point.add(points[cornerList[first + k]]);
            point.divide(n);
            next[to] = point;
        }
    });
    // (Every face of an edge's or a point's lists makes new faces: its face point is kept.)
    LargeArray<osg::Vec3d> midpoints(edgeCount);
    inParts(edgeCount, [&](unsigned, size_t begin, size_t end) {
        for (auto e = static_cast<uint32_t>(begin); e < end; ++e)
        {
            const Point& a = points[edgeA[e]];
            const Point& b = points[edgeB[e]];
            midpoints[e] = (a.position + b.position) * 0.5;
            const uint32_t to = renumbered[firstEdgePoint + e];
            if (to == NONE) continue;
            Point point = a.zero();
            point.add(a);
            point.add(b);
            unsigned n = 2;
            if (edgeFaces.count[e] >= 2)
                for (const uint32_t* f = edgeFaces.begin(e); f != edgeFaces.end(e); ++f, ++n) point.add(facePoint(*f));
            point.divide(n);
            next[to] = point;
        }
    });

    // The vertex rule, on the point that stands for each position: the new position
    // from the face points and edge midpoints around the old one (no other old
    // position is read).
    inParts(pointCount, [&](unsigned, size_t begin, size_t end) {
        for (auto v = static_cast<uint32_t>(begin); v < end; ++v)
        {
            const uint32_t to = renumbered[v];
            if (to == NONE) continue;
            Point& moved = next[to];
            moved = points[v];
            if (representative[v] != v) continue;
            const uint32_t* edgesBegin = pointEdges.begin(v);
            const uint32_t* edgesEnd = pointEdges.end(v);
            bool border = false;
            for (const uint32_t* e = edgesBegin; e != edgesEnd && !border; ++e) border = edgeFaces.count[*e] < 2;
            if ((border && !subdivideBorders) || pointFaces.count[v] == 0 || edgesBegin == edgesEnd) continue;
            const osg::Vec3d p = points[v].position;
            if (border)
            {
                osg::Vec3d r;
                unsigned count = 0;
                for (const uint32_t* e = edgesBegin; e != edgesEnd; ++e)
                    if (edgeFaces.count[*e] < 2)
                    {
                        r += midpoints[*e];
                        ++count;
                    }
                r /= static_cast<double>(count);
                moved.position = (p * 2.0 + r) / 3.0;
                continue;
            }
            osg::Vec3d f;
            for (const uint32_t* face = pointFaces.begin(v); face != pointFaces.end(v); ++face)
                f += facePoint(*face).position;
            f /= static_cast<double>(pointFaces.count[v]);
            osg::Vec3d r;
            for (const uint32_t* e = edgesBegin; e != edgesEnd; ++e) r += midpoints[*e];
            const int n = static_cast<int>(edgesEnd - edgesBegin);
            r /= static_cast<double>(n);
            moved.position = (f + r * 2.0 + p * static_cast<double>(n - 3)) / static_cast<double>(n);
        }
    });
    return next;
}

void SubdivideTool::SubdivideVisitor::dropLinks()
{
    // The links of the new mesh are made when they are needed (the next iteration);
    // the old mesh's go now, their memory free for what comes next.
    LargeArray<uint32_t>().swap(representative);
    LargeArray<uint32_t>().swap(edgeA);
    LargeArray<uint32_t>().swap(edgeB);
    for (Links* links : {&edgeFaces, &faceEdges, &pointEdges, &pointFaces})
    {
        LargeArray<uint32_t>().swap(links->start);
        LargeArray<uint32_t>().swap(links->count);
        LargeArray<uint32_t>().swap(links->list);
    }
    linked = false;
}

void SubdivideTool::SubdivideVisitor::release()
{
    keptBox = CornerBox();
    points.clear();
    faceStart.assign(1, 0);
    cornerList.clear();
    origins.clear();
    faceOrigin.clear();
    LargeArray<uint32_t>().swap(welded);
    weldedCount = 0;
    weldStale = false;
    linked = false;
    representative.clear();
    edgeA.clear();
    edgeB.clear();
    for (Links* links : {&edgeFaces, &faceEdges, &pointEdges, &pointFaces})
    {
        links->start.clear();
        links->count.clear();
        links->list.clear();
    }
}

void SubdivideTool::SubdivideVisitor::rebuildMesh()
{
    release();
    collected.clear();
    for (const auto& entry : faceMap)
    {
        matrix = entry.first->getWorldMatrix();
        for (const auto& face : entry.second)
            if (collected.insert(face.get())) addFace(face.get());
    }
    matrix.makeIdentity();
    iterationsDone = 0;
}

void SubdivideTool::SubdivideVisitor::clearMesh()
{
    release();
    faceMap.clear();
    collected.clear();
    iterationsDone = 0;
}

void SubdivideTool::SubdivideVisitor::detachCollectedFaces(meshtools::FaceSwapCommand::PlacedMap& placed)
{
    placed.clear();
    for (auto& entry : faceMap)
    {
        fltapi::PrimNodeRecord* parent = entry.first.get();
        const auto& children = parent->getChildren();
        std::vector<meshtools::FaceSwapCommand::Placed>& list = placed[entry.first];
        list.reserve(entry.second.size());
        std::vector<fltapi::Record*> leaving;
        // Room first: once a face is handed over nothing may fail before it leaves.
        leaving.reserve(entry.second.size());
        // Each face placed is handed over: the mesh holds it no longer (its new faces
        // take the collected ones' place).
        for (auto& face : entry.second)
        {
            // The face's own position when it is its index (a parent holds a record once);
            // otherwise a search.
            int32_t place = face->getPosition();
            if (place < 0 || static_cast<size_t>(place) >= children.size() || children[place].get() != face.get())
            {
                place = -1;
                for (size_t i = 0; i < children.size(); ++i)
                    if (children[i].get() == face.get()) place = static_cast<int32_t>(i);
            }
            if (place < 0) continue;
            leaving.push_back(face.get());
            list.push_back({place, std::move(face)});
        }
        // Lowest place first: each face then finds the siblings that were before it.
        std::stable_sort(list.begin(), list.end(), [](const meshtools::FaceSwapCommand::Placed& a,
                                                      const meshtools::FaceSwapCommand::Placed& b) {
            return a.position < b.position;
        });
        parent->removeChildRefs(leaving);
    }
}

namespace subdivision {

/// Ranges of faces made for each thread that makes them: the faces of a range made are
/// joined to their owners while the next are made.
const size_t RANGES_PER_THREAD = 8;

/// The node a new face goes under and the face record it is a copy of.
struct FaceSource
{
    fltapi::PrimNodeRecord* owner;
    fltapi::FaceRecord* record;
};

/// What one range of faces makes, and what it needs ahead.
struct FaceShare
{
    size_t begin = 0, end = 0;
    /// The bytes of its corners in the store, and where they begin there.
    uint64_t bytes = 0, at = 0;
    /// Running ids its records take, and the first of them.
    uint32_t ids = 0, firstId = 0;
    /// The first face of each vertex kind (68 to 71) in the range, NONE without one.
    uint32_t firstOfKind[4] = {NONE, NONE, NONE, NONE};
    /// False when a face has more corners than a stored list takes, or a corner no
    /// vertex kind: such faces are made one by one.
    bool regular = true;
};

/// Counts what each of the `rangeCount` ranges of the faces makes: ids, corner bytes
/// (`kindBytes` a corner of each kind), the first face of each kind, and whether they
/// can be made in parts.
std::vector<FaceShare> countShares(size_t faceCount, size_t rangeCount, unsigned parts,
                                   const SubdivideTool::Point* points, const uint32_t* faceStart,
                                   const uint32_t* cornerList, const uint32_t* kindBytes,
                                   const fltapi::DefaultNameBatch& names)
{
    std::vector<FaceShare> shares(rangeCount);
    inParts(rangeCount, parts, [&](unsigned, size_t firstRange, size_t endRange) {
        for (size_t r = firstRange; r < endRange; ++r)
        {
            FaceShare& share = shares[r];
            share.begin = faceCount * r / rangeCount;
            share.end = faceCount * (r + 1) / rangeCount;
            for (size_t f = share.begin; f < share.end && share.regular; ++f)
            {
                const uint32_t n = faceStart[f + 1] - faceStart[f];
                if (n > 64) share.regular = false;
                for (uint32_t c = faceStart[f]; c < faceStart[f + 1] && share.regular; ++c)
                {
                    const int opcode = points[cornerList[c]].opcode;
                    if (!fltapi::isVertexOpcode(opcode))
                    {
                        share.regular = false;
                        break;
                    }
                    if (share.firstOfKind[opcode - 68] == NONE)
                        share.firstOfKind[opcode - 68] = static_cast<uint32_t>(f);
                    share.bytes += kindBytes[opcode - 68];
                }
                // The face, its vertex list and, for a name longer than the ID field, its long ID.
                share.ids += names.getNameLength(f) > 7 ? 3 : 2;
            }
        }
    });
    return shares;
}

/// Runs `make(r, worker)` for every range r of `count` on `parts` threads beside the
/// caller (each with a `Worker` of its own), taken in order by the next one free, and
/// `join(r)` on the calling thread for each range in order once it is made; a range
/// the caller waits for that no thread has taken yet it makes itself (a thread may not
/// have started). When a `make` throws, no range is begun after it, nothing waits for
/// one, and the exception reaches the caller once every thread is done.
template <class Worker, class Make, class Join>
void makeAndJoinInOrder(size_t count, unsigned parts, const Make& make, const Join& join)
{
    std::atomic<size_t> nextRange{0};
    std::unique_ptr<std::atomic<bool>[]> rangeMade(new std::atomic<bool>[count]);
    for (size_t r = 0; r < count; ++r) rangeMade[r].store(false, std::memory_order_relaxed);
    std::mutex madeMutex;
    std::condition_variable madeSignal;
    // Set when a range's making threw: no range is begun after it, and nothing waits.
    std::atomic<bool> failed{false};
    const auto takeAndMake = [&](Worker& worker) {
        if (failed.load(std::memory_order_relaxed)) return false;
        const size_t r = nextRange.fetch_add(1, std::memory_order_relaxed);
        if (r >= count) return false;
        try
        {
            partMayFail();
            make(r, worker);
        }
        catch (...)
        {
            {
                std::lock_guard<std::mutex> lock(madeMutex);
                failed.store(true);
            }
            madeSignal.notify_all();
            throw;
        }
        {
            std::lock_guard<std::mutex> lock(madeMutex);
            rangeMade[r].store(true, std::memory_order_release);
        }
        madeSignal.notify_all();
        return true;
    };
    tools::Beside makers;
    for (unsigned part = 0; part < parts; ++part)
        makers.run([&takeAndMake] {
            Worker worker;
            while (takeAndMake(worker)) {}
        });
    Worker worker;
    for (size_t r = 0; r < count && !failed.load(); ++r)
    {
        while (!rangeMade[r].load(std::memory_order_acquire) && !failed.load())
        {
            if (takeAndMake(worker)) continue;
            std::unique_lock<std::mutex> lock(madeMutex);
            madeSignal.wait(lock, [&] { return rangeMade[r].load(std::memory_order_acquire) || failed.load(); });
        }
        if (!failed.load()) join(r);
    }
    makers.wait();
}

/// Makes the faces of the mesh as `createFaceRecord` with a `FaceMaker` of a vertex
/// store makes them one after another, when every face is a copy of a face record of
/// `file` with bytes, named by `names`, with its corners in `store`: on several
/// threads, each taking a range of faces, the running ids that range's records take
/// one by one, and the stretch of the store its corners fill. Each range's ids and
/// bytes are counted first, so the records get the ids, the store the bytes and the
/// file the names and counts that one thread gives. The faces then join their
/// owners in order here. False, with no face made, when the faces are too few for
/// threads or one of them would be made otherwise: the caller makes them one by one,
/// `registered` telling it whether the names were registered here already.
/// `cornersWritten` runs once every corner is in the store, before the first face is
/// made: `points` and `cornerList` are not read after it.
/// What a thread that makes faces keeps from one range to the next.
struct FaceRangeMaker
{
    // Blocks a run at a time: the threads would wait on one another for each.
    fltapi::RecordArenaCache blocks;
};

/// What the ranges of faces `makeFacesInParts` makes are made from and into, shared by
/// every thread that makes them; `make` makes one range.
template <class SourceOf>
struct FaceRanges
{
    /// Read by `writeCorners` alone.
    const SubdivideTool::Point* points;
    const uint32_t* faceStart;
    const uint32_t* cornerList;
    /// Each corner's kind (its opcode less 68), written with the corners.
    unsigned char* kinds;
    const SourceOf& sourceOf;
    fltapi::FltFile* file;
    fltapi::VertexStore& store;
    fltapi::DefaultNameBatch& names;
    const std::vector<FaceShare>& shares;
    const uint32_t* kindBytes;
    const uint32_t* firstOfKind;
    uint64_t longIdBytes;
    const std::map<fltapi::PrimNodeRecord*, osg::Matrixd>& inverses;
    unsigned char* room;
    bool texWhite;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>>& faces;
    std::vector<fltapi::PrimNodeRecord::ChildCounts>& childCounts;
    std::atomic<size_t>& listsMade;

    /// Makes the faces of range `r` (their corners written by `writeCorners`); the
    /// thread's `FaceRangeMaker` keeps its blocks.
    void make(size_t r, FaceRangeMaker&) const
    {
            const FaceShare& share = shares[r];
            // Counted here and kept once the range is made: the ranges' counts lie side
            // by side, and the threads would take turns at their lines.
            // (Also when a face's making throws: the faces made hold their lists.)
            struct Kept
            {
                fltapi::PrimNodeRecord::ChildCounts& into;
                std::atomic<size_t>& listsInto;
                fltapi::PrimNodeRecord::ChildCounts counts;
                size_t lists = 0;
                ~Kept()
                {
                    into = counts;
                    listsInto.fetch_add(lists, std::memory_order_relaxed);
                }
            } kept{childCounts[r], listsMade, {}};
            fltapi::PrimNodeRecord::ChildCounts& counts = kept.counts;
            size_t& lists = kept.lists;
            fltapi::RecordIdRange running(share.firstId);
            uint64_t at = share.at;
            uint32_t offsets[64];
            std::string name;
            for (size_t f = share.begin; f < share.end; ++f)
            {
                const FaceSource source = sourceOf(f);
                osg::ref_ptr<fltapi::Record> copy = source.record->clone(file);
                osg::ref_ptr<fltapi::FaceRecord> face = dynamic_cast<fltapi::FaceRecord*>(copy.get());
                const unsigned char* const kind = kinds + faceStart[f];
                const uint32_t n = faceStart[f + 1] - faceStart[f];
                if (!face)
                {
                    for (uint32_t i = 0; i < n; ++i) at += kindBytes[kind[i]];
                    continue;
                }
                face->setTextField(4, 8, std::string());
                bool kindMet[4] = {false, false, false, false};
                for (uint32_t i = 0; i < n; ++i)
                {
                    const int k = kind[i];
                    if (firstOfKind[k] == f && !kindMet[k]) running.skip(1);
                    kindMet[k] = true;
                    offsets[i] = static_cast<uint32_t>(fltapi::VertexStore::FIRST_OFFSET + at);
                    at += kindBytes[k];
                }
                osg::ref_ptr<fltapi::VertexListRecord> list =
                    fltapi::VertexListRecord::makeDeferredHeld(file, &store, offsets, static_cast<int32_t>(n));
                if (!list.valid()) continue;
                ++lists;
                // As `giveName` names it; its long ID counts the bytes it had before its
                // text was set, as when it joins the face before that.
                name = names.getName(f);
                face->setTextField(4, 8, name.substr(0, 7));
                osg::ref_ptr<fltapi::LongIDRecord> longId;
                if (name.size() > 7)
                {
                    osg::ref_ptr<fltapi::Record> made = file->createRecord(fltapi::LongIDRecord::OPCODE);
                    longId = dynamic_cast<fltapi::LongIDRecord*>(made.get());
                    if (longId.valid()) longId->setText(name);
                }
                fltapi::Record* const children[2] = {longId.get(), list.get()};
                face->appendChildrenUncounted(children, 2, counts);
                if (longId.valid()) counts.bytes -= static_cast<uint32_t>(longId->getDataLength() - longIdBytes);
                if (ModUserData* state = ModUserData::get(face.get())) state->setExpanded(true);
                if (texWhite) face->setTextureWhite(true);
                faces[f] = face;
            }
    }

    /// Writes the corners of every range into its stretch of the store and their kinds
    /// into `kinds`, in `parts` parts: the faces are then made from these alone.
    void writeCorners(unsigned parts) const
    {
        inParts(shares.size(), parts, [this](unsigned, size_t begin, size_t end) {
            // A vertex record of each kind for the corners' bytes (ids none of the faces').
            osg::ref_ptr<fltapi::Record> scratch[4];
            {
                fltapi::RecordIdRange unseen(0);
                for (int k = 0; k < 4; ++k)
                    if (firstOfKind[k] != NONE) scratch[k] = file->createRecord(68 + k);
            }
            for (size_t r = begin; r < end; ++r)
            {
                uint64_t at = shares[r].at;
                fltapi::PrimNodeRecord* owner = nullptr;
                const osg::Matrixd* matrix = nullptr;
                for (size_t f = shares[r].begin; f < shares[r].end; ++f)
                {
                    if (sourceOf(f).owner != owner)
                    {
                        owner = sourceOf(f).owner;
                        matrix = &inverses.find(owner)->second;
                    }
                    for (uint32_t c = faceStart[f]; c < faceStart[f + 1]; ++c)
                    {
                        const SubdivideTool::Point& point = points[cornerList[c]];
                        const int k = point.opcode - 68;
                        kinds[c] = static_cast<unsigned char>(k);
                        point.writeTo(scratch[k].get(), *matrix);
                        std::memcpy(room + at, scratch[k]->getData(), kindBytes[k]);
                        at += kindBytes[k];
                    }
                }
            }
        });
    }
};

/// The placements of the owners of the `faceCount` faces, inverted once each.
template <class SourceOf>
std::map<fltapi::PrimNodeRecord*, osg::Matrixd> ownerInverses(size_t faceCount, const SourceOf& sourceOf)
{
    // Faces of one owner mostly follow one another.
    std::map<fltapi::PrimNodeRecord*, osg::Matrixd> inverses;
    fltapi::PrimNodeRecord* previous = nullptr;
    for (size_t f = 0; f < faceCount; ++f)
    {
        fltapi::PrimNodeRecord* owner = sourceOf(f).owner;
        if (owner == previous) continue;
        previous = owner;
        if (inverses.count(owner)) continue;
        osg::Matrixd toLocal;
        toLocal.invert(owner->getWorldMatrix());
        inverses.emplace(owner, toLocal);
    }
    return inverses;
}

template <class SourceOf>
bool makeFacesInParts(size_t faceCount, const SubdivideTool::Point* points, const uint32_t* faceStart,
                      const uint32_t* cornerList, const SourceOf& sourceOf, fltapi::FltFile* file,
                      fltapi::VertexStore& store, fltapi::DefaultNameBatch& names, SubdivideTool::FaceMap& made,
                      bool& registered, const std::function<void()>& cornersWritten)
{
    const unsigned parts = partsFor(faceCount);
    if (parts < 2 || !file || store.getByteSize() != 0 || faceCount > UINT32_MAX / 4) return false;
    // The bytes of a vertex record of each kind as made, and of a long ID record before
    // its text is set: from records that are made here only to be measured (their ids
    // are none of the faces').
    uint32_t kindBytes[4];
    uint64_t longIdBytes = 0;
    {
        fltapi::RecordIdRange unseen(0);
        for (int k = 0; k < 4; ++k)
        {
            osg::ref_ptr<fltapi::Record> sample = file->createRecord(68 + k);
            kindBytes[k] = static_cast<uint32_t>(sample->getDataLength());
        }
        osg::ref_ptr<fltapi::Record> longId = file->createRecord(fltapi::LongIDRecord::OPCODE);
        longIdBytes = longId->getDataLength();
    }
    // The names are registered meanwhile: nothing in making the faces looks one up.
    // (Once begun, the caller is told, also when the faces are left to it.)
    tools::Beside registering;
    registering.run([&names] { names.registerAll(); });
    registered = true;
    auto leave = [&registering] {
        registering.wait();
        return false;
    };
    // The faces are made a range at a time, more ranges than threads, each taken by the
    // next thread free; each range's ids and bytes are counted first.
    const size_t rangeCount = std::min<size_t>(faceCount, size_t(parts) * RANGES_PER_THREAD);
    std::vector<FaceShare> shares =
        countShares(faceCount, rangeCount, parts, points, faceStart, cornerList, kindBytes, names);
    uint32_t firstOfKind[4] = {NONE, NONE, NONE, NONE};
    uint64_t bytes = 0;
    for (const FaceShare& share : shares)
    {
        if (!share.regular) return leave();
        for (int k = 0; k < 4; ++k) firstOfKind[k] = std::min(firstOfKind[k], share.firstOfKind[k]);
        bytes += share.bytes;
    }
    // One scratch vertex record of each kind is made where a face first has a corner of
    // it: an id in that face's range.
    for (int k = 0; k < 4; ++k)
        if (firstOfKind[k] != NONE)
            for (FaceShare& share : shares)
                if (firstOfKind[k] >= share.begin && firstOfKind[k] < share.end) ++share.ids;
    if (fltapi::VertexStore::FIRST_OFFSET + bytes > static_cast<uint64_t>(INT32_MAX)) return leave();
    unsigned char* room = bytes ? store.room(static_cast<uint32_t>(bytes)) : nullptr;
    if (bytes && !room) return leave();
    uint64_t ids = 0;
    for (const FaceShare& share : shares) ids += share.ids;
    if (ids > UINT32_MAX) return leave();
    uint32_t nextId = fltapi::RecordIdRange::reserve(static_cast<uint32_t>(ids));
    uint64_t at = 0;
    for (FaceShare& share : shares)
    {
        share.firstId = nextId;
        share.at = at;
        nextId += share.ids;
        at += share.bytes;
    }
    const std::map<fltapi::PrimNodeRecord*, osg::Matrixd> inverses = ownerInverses(faceCount, sourceOf);
    const bool texWhite = file->getHeader() && file->getHeader()->isTexWhite();
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> faces(faceCount);
    std::vector<unsigned char, TemporaryAllocator<unsigned char>> kinds(faceStart[faceCount]);
    // Each face gets its long ID and vertex list where it is made; what they add to the
    // file's counts is given to it once they are all made.
    std::vector<fltapi::PrimNodeRecord::ChildCounts> childCounts(rangeCount);
    // Each list takes over a reference to the store taken for it here, beside the
    // making: the parts that make them would otherwise take turns at the store's
    // count, a million times. Those of lists not made are given back at the end.
    std::atomic<size_t> listsMade{0};
    tools::Beside referencing;
    referencing.run([&store, faceCount] {
        for (size_t i = 0; i < faceCount; ++i) store.ref();
    });
    const FaceRanges<SourceOf> ranges{points,      faceStart, cornerList,  kinds.data(), sourceOf,
                                      file,        store,     names,       shares,       kindBytes,
                                      firstOfKind, longIdBytes, inverses,  room,         texWhite,
                                      faces,       childCounts, listsMade};
    const auto makeRange = [&ranges](size_t r, FaceRangeMaker& maker) { ranges.make(r, maker); };
    // The faces join their owners in order, a run of one owner's faces at a time, and
    // go on to the made faces' lists (their references handed over). The store counts
    // a range's corners at once.
    std::vector<fltapi::Record*> run;
    fltapi::PrimNodeRecord* runOwner = nullptr;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>>* ownerFaces = nullptr;
    const auto joinRange = [&](size_t r) {
        const FaceShare& share = shares[r];
        store.commit(share.bytes, faceStart[share.end] - faceStart[share.begin]);
        for (size_t f = share.begin; f < share.end; ++f)
        {
            if (!faces[f]) continue;
            fltapi::PrimNodeRecord* owner = sourceOf(f).owner;
            if (owner != runOwner)
            {
                if (runOwner) runOwner->appendChildren(run.data(), run.size());
                run.clear();
                runOwner = owner;
                ownerFaces = &made[owner];
            }
            run.push_back(faces[f].get());
            ownerFaces->push_back(std::move(faces[f]));
        }
        if (runOwner) runOwner->appendChildren(run.data(), run.size());
        run.clear();
    };
    // What the made faces add to the file is given to it, and the references of lists
    // not made back, also when a part threw: the faces not joined go with their counts.
    const auto settle = [&] {
        for (const fltapi::PrimNodeRecord::ChildCounts& counts : childCounts)
            fltapi::PrimNodeRecord::addChildCounts(file, counts);
        referencing.wait();
        for (size_t i = listsMade.load(); i < faceCount; ++i) store.unref();
        registering.wait();
    };
    try
    {
        // The corners first: the faces are made from the store's bytes, and the points
        // and corners they come from may go before the faces take their room.
        ranges.writeCorners(parts);
        if (cornersWritten) cornersWritten();
        makeAndJoinInOrder<FaceRangeMaker>(rangeCount, parts, makeRange, joinRange);
    }
    catch (...)
    {
        settle();
        throw;
    }
    settle();
    return true;
}

} // namespace subdivision

SubdivideTool::FaceMap SubdivideTool::SubdivideVisitor::createRecords(NamesAhead ahead)
{
    FaceMap made;
    MadeNames naming;
    try
    {
        makeRecords(made, naming, std::move(ahead));
    }
    catch (const std::bad_alloc&)
    {
        // The made faces took the first names; the file gives back the others.
        size_t madeCount = 0;
        for (const auto& entry : made) madeCount += entry.second.size();
        if (naming.batch && naming.registered)
            for (size_t i = madeCount; i < naming.batch->size(); ++i)
                creation::releaseOneName(naming.file, naming.batch->getName(i));
        madeBeforeFailure = std::move(made);
        throw;
    }
    if (keepsMadeFaces) faceMap = made;
    else faceMap.clear();
    // The collected records are met again only when the mesh is rebuilt from them.
    collected.clear();
    return made;
}

void SubdivideTool::SubdivideVisitor::takeBackCollectedFaces(const meshtools::FaceSwapCommand::PlacedMap& placed)
{
    faceMap.clear();
    for (const auto& entry : placed)
    {
        std::vector<osg::ref_ptr<fltapi::FaceRecord>>& faces = faceMap[entry.first];
        for (const meshtools::FaceSwapCommand::Placed& face : entry.second) faces.push_back(face.face);
    }
}

void SubdivideTool::SubdivideVisitor::makeRecords(FaceMap& made, MadeNames& naming, NamesAhead ahead)
{
    std::unique_ptr<fltapi::DefaultNameBatch>& names = naming.batch;
    bool& registered = naming.registered;
    // A million faces and more are made here in one go: the arena maps their pages
    // in batches, and their corners go to one store reserved for all of them.
    fltapi::RecordArena::Bulk bulk;
    subdivision::FaceMaker maker;
    if (subdivision::cornersInStore) reserveCornerStore(maker);
    // The new faces' default names, when they all belong to one file: found at once and
    // registered on a thread of their own while the faces are made. A face is named
    // when its source record has a file and bytes (it is then copied); the names are
    // the ones that naming each in turn would give.
    const Naming counted = countNaming(false);
    fltapi::FltFile* const namingFile = counted.file;
    naming.file = namingFile;
    const size_t toName = counted.count;
    const bool oneFile = counted.oneFile;
    if (oneFile && namingFile)
    {
        // Those found ahead are the ones looked up here when they are of this file and count.
        if (ahead.batch && ahead.file == namingFile && ahead.count == toName) names = std::move(ahead.batch);
        else names = std::make_unique<fltapi::DefaultNameBatch>(namingFile, fltapi::FaceRecord::OPCODE, toName);
        if (!names->isValid()) names.reset();
    }
    else if (namingFile)
        namingFile->reserveNames(getFaceCount());
    // Each owner's list of new faces has room for all of them from the start.
    {
        std::unordered_map<fltapi::PrimNodeRecord*, size_t> perOwner;
        for (size_t f = 0; f < getFaceCount(); ++f) ++perOwner[origins[faceOrigin[f]].owner.get()];
        for (const auto& entry : perOwner) made[entry.first].reserve(entry.second);
    }
    // A mesh dropped after its commit lets its points and corners go once the corners
    // are in the store: the faces then take their room without them beside. The box of
    // the corners is kept for `measureMadeFaces`.
    const auto cornersWritten = [this] {
        if (keepsMadeFaces) return;
        keptBox.any = cornerBox(keptBox.low, keptBox.high);
        keptBox.kept = true;
        LargeArray<Point>().swap(points);
        LargeArray<uint32_t>().swap(cornerList);
    };
    if (names && oneFile && toName == getFaceCount() && maker.store.valid() && subdivision::makeFacesInParts(
                     getFaceCount(), points.data(), faceStart.data(), cornerList.data(),
                     [this](size_t f) {
                         const Origin& origin = origins[faceOrigin[f]];
                         return subdivision::FaceSource{origin.owner.get(), origin.record.get()};
                     },
                     namingFile, *maker.store, *names, made, registered, cornersWritten))
        return;
    makeRecordsInTurn(made, names, registered, maker);
}

void SubdivideTool::SubdivideVisitor::reserveCornerStore(subdivision::FaceMaker& maker) const
{
    maker.store = new fltapi::VertexStore(0, 0);
    // The bytes of every corner's vertex kind, reserved at once (the store grows
    // by itself if they are more).
    static const uint64_t kindBytes[4] = {fltapi::VertexRecord::LENGTH, fltapi::NormalVertexRecord::LENGTH,
                                          fltapi::NormalTextureVertexRecord::LENGTH,
                                          fltapi::TextureVertexRecord::LENGTH};
    std::vector<uint64_t> partBytes(subdivision::partsFor(cornerList.size()), 0);
    subdivision::inParts(cornerList.size(), static_cast<unsigned>(partBytes.size()),
                         [&](unsigned part, size_t begin, size_t end) {
                             uint64_t bytes = 0;
                             for (size_t c = begin; c < end; ++c)
                             {
                                 const int opcode = points[cornerList[c]].opcode;
                                 bytes += fltapi::isVertexOpcode(opcode) ? kindBytes[opcode - 68] : kindBytes[2];
                             }
                             partBytes[part] = bytes;
                         });
    uint64_t bytes = 0;
    for (uint64_t part : partBytes) bytes += part;
    maker.store->reserve(bytes);
}

void SubdivideTool::SubdivideVisitor::makeRecordsInTurn(FaceMap& made, std::unique_ptr<fltapi::DefaultNameBatch>& names,
                                                         bool& registered, subdivision::FaceMaker& maker)
{
    std::map<fltapi::PrimNodeRecord*, osg::Matrixd> inverses;
    std::vector<const Point*> corners;
    fltapi::PrimNodeRecord* lastOwner = nullptr;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>>* ownerFaces = nullptr;
    const fltapi::FltFile* lastFile = nullptr;
    bool texWhite = false;
    size_t named = 0;
    auto makeFace = [&](size_t f) -> fltapi::FaceRecord* {
        const Origin& origin = origins[faceOrigin[f]];
        fltapi::PrimNodeRecord* owner = origin.owner.get();
        auto inverse = inverses.find(owner);
        if (inverse == inverses.end())
        {
            osg::Matrixd toLocal;
            toLocal.invert(owner->getWorldMatrix());
            inverse = inverses.emplace(owner, toLocal).first;
        }
        corners.clear();
        for (uint32_t k = faceStart[f]; k < faceStart[f + 1]; ++k) corners.push_back(&points[cornerList[k]]);
        const fltapi::FltFile* file = origin.record.valid() ? origin.record->getFltFile() : nullptr;
        if (file != lastFile)
        {
            lastFile = file;
            texWhite = file && file->getHeader() && file->getHeader()->isTexWhite();
        }
        osg::ref_ptr<fltapi::FaceRecord> record = subdivision::createFaceRecord(
            origin.record.get(), corners.data(), corners.size(), inverse->second, maker, names.get(), named, texWhite);
        if (!record.valid()) return nullptr;
        ++named;
        owner->addChild(record.get(), true);
        // Faces of one owner mostly follow one another.
        if (owner != lastOwner)
        {
            ownerFaces = &made[owner];
            lastOwner = owner;
        }
        ownerFaces->push_back(record);
        return record.get();
    };
    // The first face shows the blocks of the record arena that each face takes (the face,
    // its vertex list, its display state): a thread of its own makes the chunks for the
    // others ready, a stretch at a time, while the faces are made, so that their fresh
    // pages are brought in on several threads and mostly before they are needed.
    size_t next = 0;
    fltapi::FaceRecord* sample = nullptr;
    while (next < getFaceCount() && !sample) sample = makeFace(next++);
    std::vector<const void*> blocks;
    if (sample)
    {
        blocks.push_back(sample);
        if (const fltapi::VertexListRecord* list = sample->getVertexList()) blocks.push_back(list);
        if (const fltapi::UserData* state = sample->getUserData()) blocks.push_back(state);
    }
    const size_t rest = getFaceCount() - next;
    std::atomic<size_t> progress{0};
    // Stretches of a sixteenth, at least a few thousand faces: a stretch's chunks are
    // made ready in one go.
    const size_t stretch = std::max<size_t>(4096, rest / 16);
    // The registry is the file's alone meanwhile: nothing in making the faces looks a
    // name up.
    {
        tools::Beside beside;
        if (names && !registered)
        {
            beside.run([&names] { names->registerAll(); });
            registered = true;
        }
        if (!blocks.empty())
            beside.run([&] {
                for (size_t ahead = 0; ahead < rest; ahead += stretch)
                {
                    const size_t upTo = std::min(rest, ahead + 2 * stretch);
                    const size_t done = progress.load(std::memory_order_relaxed);
                    if (upTo <= done) continue;
                    fltapi::RecordArena::Demand demand;
                    for (const void* block : blocks)
                        for (size_t k = done; k < upTo; ++k) demand.add(block);
                    fltapi::RecordArena::prepare(demand);
                }
            });
        for (size_t f = next; f < getFaceCount(); ++f)
        {
            makeFace(f);
            if ((f & 1023) == 0) progress.store(f - next, std::memory_order_relaxed);
        }
        beside.wait();
    }
    // An owner none of whose faces could be made has no entry.
    for (auto entry = made.begin(); entry != made.end();)
        entry = entry->second.empty() ? made.erase(entry) : std::next(entry);
    if (maker.store.valid()) maker.store->finish();
}

bool SubdivideTool::SubdivideVisitor::measureMadeFaces(const FaceMap& made, osg::Vec3d& min, osg::Vec3d& max) const
{
    size_t madeCount = 0;
    for (const auto& entry : made)
    {
        fltapi::PrimNodeRecord* owner = entry.first.get();
        if (!owner || entry.second.empty()) return false;
        madeCount += entry.second.size();
        // As the measure finds the matrix above each parent's faces (the first met),
        // and as the write-back inverted the owner's placement.
        fltapi::FaceRecord* first = entry.second.front().get();
        if (!first || first->getParent() != owner || first->hasReferencingRecords() ||
            !fltapi::isExactIdentity(first->getParentMatrix(0xFFFFFFFFu)))
            return false;
        osg::Matrixd toLocal;
        if (!toLocal.invert(owner->getWorldMatrix())) return false;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (toLocal(r, c) != (r == c ? 1.0 : 0.0)) return false;
    }
    // Every face made, each from one face of the mesh: its corners are those measured.
    if (madeCount == 0 || madeCount != getFaceCount()) return false;
    if (!keptBox.kept) return cornerBox(min, max);
    if (!keptBox.any) return false;
    min = keptBox.low;
    max = keptBox.high;
    return true;
}

bool SubdivideTool::SubdivideVisitor::cornerBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    struct Box
    {
        osg::Vec3d low, high;
        bool any = false;
    };
    const size_t corners = cornerList.size();
    const unsigned parts = subdivision::partsFor(corners);
    std::vector<Box> boxes(parts);
    subdivision::inParts(corners, parts, [&](unsigned part, size_t begin, size_t end) {
        Box box;
        box.low.set(DBL_MAX, DBL_MAX, DBL_MAX);
        box.high = -box.low;
        for (size_t c = begin; c < end; ++c)
        {
            const osg::Vec3d& p = points[cornerList[c]].position;
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z())) continue;
            for (int k = 0; k < 3; ++k)
            {
                const double v = p[k] + 0.0;
                box.low[k] = std::min(box.low[k], v);
                box.high[k] = std::max(box.high[k], v);
            }
            box.any = true;
        }
        boxes[part] = box;
    });
    bool any = false;
    osg::Vec3d low(DBL_MAX, DBL_MAX, DBL_MAX), high = -low;
    for (const Box& box : boxes)
    {
        if (!box.any) continue;
        any = true;
        for (int k = 0; k < 3; ++k)
        {
            low[k] = std::min(low[k], box.low[k]);
            high[k] = std::max(high[k], box.high[k]);
        }
    }
    if (!any) return false;
    min = low;
    max = high;
    return true;
}

bool SubdivideTool::SubdivideVisitor::canWriteBack() const
{
    std::set<fltapi::PrimNodeRecord*> owners;
    // Faces of one owner mostly follow one another.
    const fltapi::PrimNodeRecord* last = nullptr;
    for (uint32_t origin : faceOrigin)
    {
        fltapi::PrimNodeRecord* owner = origins[origin].owner.get();
        if (owner == last) continue;
        last = owner;
        owners.insert(owner);
    }
    for (fltapi::PrimNodeRecord* owner : owners)
    {
        osg::Matrixd toLocal;
        if (!toLocal.invert(owner->getWorldMatrix())) return false;
    }
    return true;
}
