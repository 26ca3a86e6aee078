// The mesh of the simplify tool: collecting the selected triangles into welded
// groups per parent and face attributes, weighting them, simplifying them by edge
// collapse, and writing the result back as face and vertex records.
#include <tools/mesh/SimplifyTool.h>
#include <tools/mesh/MeshSupport.h>
#include <tools/TransformSupport.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <framework/base/Parallel.h>

#include <display/ModUserData.h>

#include <fltapi/DefaultNames.h>
#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <system_error>
#include <typeinfo>

// Named: the unity build joins this file with the other tools' files.
namespace simplification {

bool isFinite(const osg::Vec3d& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

template <class List, class T>
void insertById(List& list, T* item)
{
    auto at = std::lower_bound(list.begin(), list.end(), item, SimplifyTool::IdLess());
    if (at == list.end() || *at != item) list.insert(at, item);
}

/// `insertById` for an item whose id is above every other in `list`.
template <class List, class T>
void appendNewest(List& list, T* item)
{
    if (list.empty() || list.back() != item) list.push_back(item);
}

template <class List, class T>
void eraseById(List& list, T* item)
{
    // A list holds each item once, so the item's place is where its pointer is: a
    // short list is scanned for it without reading the ids (each a cache miss on
    // another object); a long one is searched by id.
    if (list.size() <= 16)
    {
        for (auto at = list.begin(); at != list.end(); ++at)
            if (*at == item)
            {
                list.erase(at);
                return;
            }
        return;
    }
    auto at = std::lower_bound(list.begin(), list.end(), item, SimplifyTool::IdLess());
    if (at != list.end() && *at == item) list.erase(at);
}

template <class T>
void sortUnique(std::vector<T*>& list)
{
    std::sort(list.begin(), list.end(), SimplifyTool::IdLess());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

osg::Vec3d direction(const SimplifyTool::Edge* edge)
{
    osg::Vec3d d = edge->first->position - edge->second->position;
    const double length = d.length();
    if (length > 0.0) d /= length;
    return d;
}

using meshtools::localMatrix;

/// Removes `edge` from `edges` when it is the member there (another edge of the
/// same end positions is left alone).
void eraseMember(SimplifyTool::EdgeSet& edges, SimplifyTool::Edge* edge)
{
    auto found = edges.find(edge);
    if (found != edges.end() && *found == edge) edges.erase(found);
}

/// The count a pass stops at: the queue loses the share `level` of its `size` edges.
/// A level outside 0 to 1 (or not a number) collapses nothing.
size_t targetOf(double level, size_t size)
{
    const double target = std::trunc((1.0 - level) * static_cast<double>(size));
    if (!(target >= 0.0) || target >= static_cast<double>(size)) return size;
    return static_cast<size_t>(target);
}

bool cornersInStore = true;

void keepCornersInStore(bool on) { cornersInStore = on; }

/// The opcode of the vertex record a corner of this very class is written as; 0 for
/// a class this file does not know.
int opcodeOf(const SimplifyTool::Vertex& corner)
{
    const std::type_info& kind = typeid(corner);
    if (kind == typeid(SimplifyTool::Vertex)) return fltapi::VertexRecord::OPCODE;
    if (kind == typeid(SimplifyTool::NormalVertex)) return fltapi::NormalVertexRecord::OPCODE;
    if (kind == typeid(SimplifyTool::NormalTextureVertex)) return fltapi::NormalTextureVertexRecord::OPCODE;
    if (kind == typeid(SimplifyTool::TextureVertex)) return fltapi::TextureVertexRecord::OPCODE;
    return 0;
}

uint64_t recordLengthOf(int opcode)
{
    switch (opcode)
    {
    case fltapi::NormalVertexRecord::OPCODE: return fltapi::NormalVertexRecord::LENGTH;
    case fltapi::NormalTextureVertexRecord::OPCODE: return fltapi::NormalTextureVertexRecord::LENGTH;
    case fltapi::TextureVertexRecord::OPCODE: return fltapi::TextureVertexRecord::LENGTH;
    default: return fltapi::VertexRecord::LENGTH;
    }
}

/// What the new faces of one write-back share: the vertex store their corners go to,
/// and a vertex record of each kind whose bytes are filled for a corner (as
/// `createRecord` fills its own record) and copied there.
struct CornerWriter
{
    osg::ref_ptr<fltapi::VertexStore> store;
    osg::ref_ptr<fltapi::Record> scratch[4];
    fltapi::FltFile* scratchFile = nullptr;

    /// The corners as a list deferred to the store; null when the store cannot take
    /// them (the face's list then gets vertex records of its own).
    osg::ref_ptr<fltapi::VertexListRecord> storedList(fltapi::FltFile* file, const SimplifyTool::Vertex* const* corners,
                                                      size_t n, const osg::Matrixd& matrix)
    {
        if (!store.valid() || n > 3) return nullptr;
        if (file != scratchFile)
        {
            for (auto& record : scratch) record = nullptr;
            scratchFile = file;
        }
        uint32_t offsets[3];
        for (size_t i = 0; i < n; ++i)
        {
            const SimplifyTool::Vertex& corner = *corners[i];
            const int opcode = opcodeOf(corner);
            if (!opcode) return nullptr;
            osg::ref_ptr<fltapi::Record>& record = scratch[opcode - fltapi::VertexRecord::OPCODE];
            if (!record.valid()) record = file->createRecord(opcode);
            if (!record.valid() || !corner.writeRecord(*record, matrix)) return nullptr;
            offsets[i] = store->add(record->getData());
            // (A store that cannot take them leaves a few stray bytes: nothing names them.)
            if (offsets[i] == 0) return nullptr;
        }
        return fltapi::VertexListRecord::makeDeferred(file, store.get(), offsets, static_cast<int32_t>(n));
    }
};

} // namespace simplification

using simplification::eraseById;
using simplification::insertById;

// ------------------------------------------------------------ vertices

void SimplifyTool::Vertex::reserveClones(MeshStore& store, size_t count) const
{
    store.vertices.reserve(count);
}

SimplifyTool::Vertex* SimplifyTool::Vertex::clone(MeshStore& store) const
{
    auto* made = store.vertices.make(position);
    made->weight = weight;
    return made;
}

void SimplifyTool::Vertex::interpolate(const Vertex& a, const Vertex& b)
{
    const double t = interpolationRatio(a, b);
    position = a.position * t + b.position * (1.0 - t);
}

osg::ref_ptr<fltapi::Record> SimplifyTool::Vertex::createRecord(fltapi::FltFile* file, const osg::Matrixd& matrix) const
{
    osg::ref_ptr<fltapi::Record> made = file->createRecord(simplification::opcodeOf(*this));
    if (made.valid()) writeRecord(*made, matrix);
    return made;
}

bool SimplifyTool::Vertex::writeRecord(fltapi::Record& record, const osg::Matrixd& matrix) const
{
    auto* v = dynamic_cast<fltapi::VertexRecord*>(&record);
    if (!v) return false;
    v->setCoordinates(position * matrix);
    return true;
}

void SimplifyTool::Vertex::computeWeight(bool equalWeighting)
{
    std::vector<const Edge*> boundary;
    for (const Edge* edge : edges)
        if (edge->isBoundary()) boundary.push_back(edge);
    if (!boundary.empty())
    {
        // The sharper the corner between boundary edges, the more the vertex stays.
        double w = DBL_MIN;
        for (size_t i = 0; i < boundary.size(); ++i)
        {
            const osg::Vec3d da = simplification::direction(boundary[i]);
            for (size_t j = i + 1; j < boundary.size(); ++j)
                w = std::max(w, 1.0 - std::fabs(da * simplification::direction(boundary[j])));
        }
        weight = -w;
        return;
    }
    if (equalWeighting)
    {
        weight = 1.0;
        return;
    }
    double w = 0.0;
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = i; j < faces.size(); ++j)
            w = std::max(w, 1.0 - std::fabs(faces[i]->getNormal() * faces[j]->getNormal()));
    weight = w;
}

double SimplifyTool::Vertex::interpolationRatio(const Vertex& a, const Vertex& b)
{
    const double wa = a.weight, wb = b.weight;
    if (wa == wb) return 0.5;
    if (wa < 0.0) return wb < 0.0 && wb < wa ? 0.0 : 1.0;
    return wb < 0.0 ? 0.0 : wa / (wa + wb);
}

double SimplifyTool::Vertex::deviation(const Edge* edge, const osg::Vec3d& p) const
{
    double largest = 0.0;
    for (Face* face : faces) largest = std::max(largest, face->deviation(edge, p));
    return largest;
}

void SimplifyTool::NormalVertex::reserveClones(MeshStore& store, size_t count) const
{
    store.normalVertices.reserve(count);
}

SimplifyTool::Vertex* SimplifyTool::NormalVertex::clone(MeshStore& store) const
{
    auto* made = store.normalVertices.make(position, normal);
    made->weight = weight;
    return made;
}

void SimplifyTool::NormalVertex::interpolate(const Vertex& a, const Vertex& b)
{
    Vertex::interpolate(a, b);
    if (typeid(a) != typeid(*this) || typeid(b) != typeid(*this)) return;
    const double t = interpolationRatio(a, b);
    normal = static_cast<const NormalVertex&>(a).normal * t + static_cast<const NormalVertex&>(b).normal * (1.0 - t);
}

bool SimplifyTool::NormalVertex::writeRecord(fltapi::Record& record, const osg::Matrixd& matrix) const
{
    auto* v = dynamic_cast<fltapi::NormalVertexRecord*>(&record);
    if (!v) return false;
    v->setCoordinates(position * matrix);
    v->setNormal(osg::Vec3f(normal));
    return true;
}

void SimplifyTool::TextureVertex::reserveClones(MeshStore& store, size_t count) const
{
    store.textureVertices.reserve(count);
}

SimplifyTool::Vertex* SimplifyTool::TextureVertex::clone(MeshStore& store) const
{
    auto* made = store.textureVertices.make(position, uv);
    made->weight = weight;
    return made;
}

void SimplifyTool::TextureVertex::interpolate(const Vertex& a, const Vertex& b)
{
    Vertex::interpolate(a, b);
    if (typeid(a) != typeid(*this) || typeid(b) != typeid(*this)) return;
    const double t = interpolationRatio(a, b);
    uv = static_cast<const TextureVertex&>(a).uv * t + static_cast<const TextureVertex&>(b).uv * (1.0 - t);
}

bool SimplifyTool::TextureVertex::writeRecord(fltapi::Record& record, const osg::Matrixd& matrix) const
{
    auto* v = dynamic_cast<fltapi::TextureVertexRecord*>(&record);
    if (!v) return false;
    v->setCoordinates(position * matrix);
    v->setUv(osg::Vec2f(uv));
    return true;
}

void SimplifyTool::NormalTextureVertex::reserveClones(MeshStore& store, size_t count) const
{
    store.normalTextureVertices.reserve(count);
}

SimplifyTool::Vertex* SimplifyTool::NormalTextureVertex::clone(MeshStore& store) const
{
    auto* made = store.normalTextureVertices.make(position, normal, uv);
    made->weight = weight;
    return made;
}

void SimplifyTool::NormalTextureVertex::interpolate(const Vertex& a, const Vertex& b)
{
    Vertex::interpolate(a, b);
    if (typeid(a) != typeid(*this) || typeid(b) != typeid(*this)) return;
    const double t = interpolationRatio(a, b);
    const auto& na = static_cast<const NormalTextureVertex&>(a);
    const auto& nb = static_cast<const NormalTextureVertex&>(b);
    normal = na.normal * t + nb.normal * (1.0 - t);
    uv = na.uv * t + nb.uv * (1.0 - t);
}

bool SimplifyTool::NormalTextureVertex::writeRecord(fltapi::Record& record, const osg::Matrixd& matrix) const
{
    auto* v = dynamic_cast<fltapi::NormalTextureVertexRecord*>(&record);
    if (!v) return false;
    v->setCoordinates(position * matrix);
    v->setNormal(osg::Vec3f(normal));
    v->setUv(osg::Vec2f(uv));
    return true;
}

// ------------------------------------------------------------ faces and edges

static_assert(sizeof(SimplifyTool::Edge) == 64, "an edge on one cache line");
static_assert(sizeof(SimplifyTool::Face) == 128 && sizeof(SimplifyTool::Vertex) == 192,
              "a face's and a vertex's lists on whole cache lines");

const osg::Vec3d& SimplifyTool::Face::getNormal()
{
    if (!normalKept)
    {
        normal.set(0, 0, 0);
        normalKept = true;
    }
    if (normal == osg::Vec3d() && corners.size() >= 3)
    {
        normal = (corners[1]->position - corners[0]->position) ^ (corners[2]->position - corners[0]->position);
        normal.normalize();
    }
    return normal;
}

double SimplifyTool::Face::deviation(const Edge* edge, const osg::Vec3d& p)
{
    if (corners.size() < 3) return 0.0;
    osg::Vec3d c[3];
    for (int i = 0; i < 3; ++i)
    {
        const osg::Vec3d& at = corners[static_cast<size_t>(i)]->position;
        c[i] = at == edge->first->position || at == edge->second->position ? p : at;
    }
    osg::Vec3d n = (c[1] - c[0]) ^ (c[2] - c[0]);
    // The face vanishes in the collapse.
    if (n.length() == 0.0) return 0.0;
    n.normalize();
    return 1.0 - std::fabs(n * getNormal());
}

namespace simplification {

uint64_t mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

uint64_t bitsOf(double value)
{
    // Adding 0.0 makes -0.0 hash as 0.0, which it equals.
    value += 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

size_t hashOf(const osg::Vec3d& p)
{
    return static_cast<size_t>(mix(bitsOf(p.x()) ^ mix(bitsOf(p.y()) ^ mix(bitsOf(p.z())))));
}

} // namespace simplification

size_t SimplifyTool::EdgePositionHash::operator()(const Edge* edge) const
{
    const size_t a = simplification::hashOf(edge->first->position), b = simplification::hashOf(edge->second->position);
    const size_t low = std::min(a, b), high = std::max(a, b);
    return low ^ (high + 0x9e3779b97f4a7c15ull + (low << 6) + (low >> 2));
}

bool SimplifyTool::EdgePositionEqual::operator()(const Edge* a, const Edge* b) const
{
    const osg::Vec3d &a1 = a->first->position, &a2 = a->second->position;
    const osg::Vec3d &b1 = b->first->position, &b2 = b->second->position;
    return (a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1);
}

void SimplifyTool::EdgeList::add(Edge* edge)
{
    edge->slot = static_cast<uint32_t>(list.size());
    list.push_back(edge);
}

void SimplifyTool::EdgeList::prefetchFor(const Edge* edge) const
{
    if (edge->slot < list.size()) __builtin_prefetch(&list[edge->slot]);
    const size_t n = list.size();
    for (size_t i = n < 3 ? 0 : n - 3; i < n; ++i) __builtin_prefetch(list[i]);
}

void SimplifyTool::EdgeList::remove(Edge* edge)
{
    if (edge->slot >= list.size() || list[edge->slot] != edge) return;
    Edge* last = list.back();
    list[edge->slot] = last;
    last->slot = edge->slot;
    list.pop_back();
    edge->slot = Edge::NOT_LISTED;
}

void SimplifyTool::PositionTable::clear()
{
    slots.clear();
    used = 0;
}

void SimplifyTool::PositionTable::reserve(size_t count)
{
    size_t capacity = 64;
    while (capacity < 2 * (count + 1)) capacity *= 2;
    if (capacity <= slots.size()) return;
    std::vector<Slot> old;
    old.swap(slots);
    slots.assign(capacity, Slot());
    used = 0;
    for (const Slot& slot : old)
        if (slot.vertex) place(slot);
}

void SimplifyTool::PositionTable::place(const Slot& slot)
{
    const size_t mask = slots.size() - 1;
    size_t at = slot.hash & mask;
    while (slots[at].vertex) at = (at + 1) & mask;
    slots[at] = slot;
    ++used;
}

size_t SimplifyTool::PositionTable::hashOf(const osg::Vec3d& position) { return simplification::hashOf(position); }

void SimplifyTool::PositionTable::insert(Vertex* vertex) { insert(vertex, simplification::hashOf(vertex->position)); }

void SimplifyTool::PositionTable::insert(Vertex* vertex, size_t hash)
{
    // At most half full, so that probes stay short.
    if (2 * (used + 1) > slots.size()) reserve(2 * (used + 1));
    place(Slot{hash, vertex});
}

void SimplifyTool::PositionTable::erase(const Vertex* vertex) { erase(vertex, simplification::hashOf(vertex->position)); }

void SimplifyTool::PositionTable::erase(const Vertex* vertex, size_t hash)
{
    if (slots.empty()) return;
    const size_t mask = slots.size() - 1;
    size_t at = hash & mask;
    while (slots[at].vertex && slots[at].vertex != vertex) at = (at + 1) & mask;
    if (!slots[at].vertex) return;
    // The entries after it in its run move back into the hole wherever their probe
    // allows, so that no marker of an erased slot is left to probe past.
    size_t hole = at;
    for (size_t next = (hole + 1) & mask; slots[next].vertex; next = (next + 1) & mask)
    {
        const size_t home = slots[next].hash & mask;
        // Movable when its home is not inside (hole, next], cyclically.
        if (((next - home) & mask) >= ((next - hole) & mask))
        {
            slots[hole] = slots[next];
            hole = next;
        }
    }
    slots[hole] = Slot();
    --used;
}

void SimplifyTool::PositionTable::prefetch(const osg::Vec3d& position) const
{
    prefetch(simplification::hashOf(position));
}

void SimplifyTool::PositionTable::prefetch(size_t hash) const
{
    if (!slots.empty()) __builtin_prefetch(&slots[hash & (slots.size() - 1)]);
}

SimplifyTool::Vertex* SimplifyTool::PositionTable::find(const osg::Vec3d& position) const
{
    return find(position, simplification::hashOf(position));
}

SimplifyTool::Vertex* SimplifyTool::PositionTable::find(const osg::Vec3d& position, size_t hash) const
{
    if (slots.empty()) return nullptr;
    const size_t mask = slots.size() - 1;
    // The full hash tells most other positions apart without reading their vertices.
    for (size_t at = hash & mask; slots[at].vertex; at = (at + 1) & mask)
        if (slots[at].hash == hash && slots[at].vertex->position == position) return slots[at].vertex;
    return nullptr;
}

void SimplifyTool::Queue::addPending(Edge* edge)
{
    edge->pending = true;
    pending.push_back(edge);
    // Its place by id is read when the heap catches up: asked for now, well ahead.
    if (edge->id < slotOf.size()) __builtin_prefetch(&slotOf[edge->id]);
}

void SimplifyTool::Queue::push(Edge* edge)
{
    if (edge->queued) return;
    edge->queued = true;
    edge->queuedCost = edge->cost;
    ++count;
    if (!edge->pending) addPending(edge);
}

void SimplifyTool::Queue::remove(Edge* edge)
{
    if (!edge->queued) return;
    edge->queued = false;
    --count;
    if (!edge->pending) addPending(edge);
}

void SimplifyTool::Queue::prefetchPending() const
{
    const size_t ids = slotOf.size();
    for (const Edge* edge : pending)
    {
        if (edge->id >= ids) continue;
        const uint32_t at = slotOf[edge->id];
        if (at == NO_SLOT) continue;
        __builtin_prefetch(&heap[at]);
        if (at > 0) __builtin_prefetch(&heap[(at - 1) / 4]);
        if (4 * size_t(at) + 1 < heap.size()) __builtin_prefetch(&heap[4 * size_t(at) + 1]);
    }
}

// A heap of four children a node: half the levels of a binary one, and the children
// of a node side by side in memory.

void SimplifyTool::Queue::siftUp(size_t at, const Entry& entry)
{
    while (at > 0)
    {
        const size_t parent = (at - 1) / 4;
        if (!later(heap[parent], entry)) break;
        place(at, heap[parent]);
        at = parent;
    }
    place(at, entry);
}

void SimplifyTool::Queue::siftDown(size_t at, const Entry& entry)
{
    const size_t size = heap.size();
    for (;;)
    {
        const size_t first = 4 * at + 1;
        if (first >= size) break;
        size_t best = first;
        const size_t end = std::min(first + 4, size);
        for (size_t child = first + 1; child < end; ++child)
            if (later(heap[best], heap[child])) best = child;
        if (!later(entry, heap[best])) break;
        place(at, heap[best]);
        at = best;
    }
    place(at, entry);
}

void SimplifyTool::Queue::reserve(size_t ids, size_t entries)
{
    if (ids > slotOf.size())
    {
        slotOf.resize(ids, NO_SLOT);
        edgeOf.resize(ids, nullptr);
    }
    heap.reserve(entries);
}

void SimplifyTool::Queue::insert(const Entry& entry)
{
    if (entry.id >= slotOf.size())
    {
        const size_t size = std::max<size_t>(2 * slotOf.size(), entry.id + 1);
        slotOf.resize(size, NO_SLOT);
        edgeOf.resize(size, nullptr);
    }
    heap.push_back(entry);
    siftUp(heap.size() - 1, entry);
}

void SimplifyTool::Queue::erase(size_t at)
{
    slotOf[heap[at].id] = NO_SLOT;
    const Entry last = heap.back();
    heap.pop_back();
    if (at == heap.size()) return;
    // The last entry fills the hole, going whichever way its key asks.
    if (at > 0 && later(heap[(at - 1) / 4], last))
        siftUp(at, last);
    else
        siftDown(at, last);
}

void SimplifyTool::Queue::settle()
{
    // The pending edges' places and entries lie far apart in large tables: their lines
    // were asked for as the edges became pending and, in a collapse, before its
    // edges went back (`prefetchPending`), so that the misses overlapped.
    for (Edge* edge : pending)
    {
        edge->pending = false;
        const bool inHeap = edge->id < slotOf.size() && slotOf[edge->id] != NO_SLOT;
        if (!edge->queued)
        {
            if (inHeap) erase(slotOf[edge->id]);
            continue;
        }
        const Entry entry{edge->queuedCost, edge->id};
        if (!inHeap)
        {
            insert(entry);
            edgeOf[edge->id] = edge;
            continue;
        }
        const size_t at = slotOf[edge->id];
        if (heap[at].cost == entry.cost) continue;
        if (at > 0 && later(heap[(at - 1) / 4], entry))
            siftUp(at, entry);
        else
            siftDown(at, entry);
    }
    pending.clear();
}

SimplifyTool::Edge* SimplifyTool::Queue::pop()
{
    settle();
    Edge* edge = edgeOf[heap.front().id];
    erase(0);
    // The likely next pop's place in the table by id, for `peek` later.
    if (!heap.empty()) __builtin_prefetch(&edgeOf[heap.front().id]);
    edge->queued = false;
    --count;
    return edge;
}

void SimplifyTool::Queue::drop()
{
    pending.clear();
    heap.clear();
    count = 0;
    // The table by id keeps no place of an entry that is gone.
    std::fill(slotOf.begin(), slotOf.end(), NO_SLOT);
}

void SimplifyTool::Queue::clear()
{
    for (Edge* edge : pending)
    {
        edge->pending = false;
        edge->queued = false;
    }
    for (const Entry& entry : heap)
    {
        edgeOf[entry.id]->queued = false;
        slotOf[entry.id] = NO_SLOT;
    }
    pending.clear();
    heap.clear();
    count = 0;
}

// ------------------------------------------------------------ collecting

SimplifyTool::SimplifyVisitor::SimplifyVisitor() : RecordVisitor(TRAVERSE_LOCAL)
{
    // The walk only notes the faces it meets: the nodes' children are walked as they
    // stand, with no held copy of each node's list (a locked count up and down, and a
    // miss, for every one of a large selection's faces and their vertex lists).
    setKeepsChildren(true);
}

SimplifyTool::SimplifyVisitor::~SimplifyVisitor() { release(); }

void SimplifyTool::SimplifyVisitor::apply(fltapi::FaceRecord& record)
{
    simplified = false;
    // Noted in the walk's order and read after it (`takeCandidates`), many at once.
    if (fltapi::PrimNodeRecord* parent = record.getParent())
    {
        if (!matrixNoted)
        {
            candidateMatrices.push_back(matrix);
            matrixNoted = true;
        }
        candidates.push_back(Candidate{&record, parent, static_cast<uint32_t>(candidateMatrices.size() - 1),
                                       parent == wholeNode, false});
    }
    traverse(record);
}

void SimplifyTool::SimplifyVisitor::takeCandidates()
{
    // Reading the corners is most of a walk's time and reads the records alone: it
    // goes on a few threads, each triangle's outcome kept for the pass in order below.
    const size_t count = candidates.size();
    cornersRead.reset(count ? static_cast<std::array<Corner, 3>*>(::operator new(count * sizeof(std::array<Corner, 3>)))
                            : nullptr);
    std::vector<uint8_t> outcome(count);
    cornersInWorld.assign(count, 0);
    // Where the walk's matrix is the one the build takes (the parent's world matrix,
    // the same bits), the readers keep the corners they transform for their checks,
    // and the build does not transform them again.
    {
        const fltapi::PrimNodeRecord* parent = nullptr;
        uint32_t index = 0;
        bool same = false;
        for (Candidate& candidate : candidates)
        {
            if (candidate.parent != parent || candidate.matrix != index || !parent)
            {
                parent = candidate.parent;
                index = candidate.matrix;
                const osg::Matrixd world = candidate.parent->getWorldMatrix();
                same = std::memcmp(world.ptr(), candidateMatrices[index].ptr(), sizeof(double) * 16) == 0;
            }
            candidate.worldMatrix = same;
        }
    }
    enum : uint8_t { TAKEN, NOT_TRIANGLE, DEGENERATE };
    auto read = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
        {
            const Candidate& candidate = candidates[i];
            std::array<Corner, 3>& corners = *new (&cornersRead[i]) std::array<Corner, 3>();
            if (!readCorners(candidate.face, corners.data()))
            {
                outcome[i] = NOT_TRIANGLE;
                continue;
            }
            const osg::Matrixd& m = candidateMatrices[candidate.matrix];
            const osg::Vec3d a = corners[0].position * m, b = corners[1].position * m, c = corners[2].position * m;
            const osg::Vec3d n = (b - a) ^ (c - a);
            if (candidate.worldMatrix)
            {
                corners[0].position = a;
                corners[1].position = b;
                corners[2].position = c;
                cornersInWorld[i] = 1;
            }
            outcome[i] = !simplification::isFinite(a) || !simplification::isFinite(b) || !simplification::isFinite(c) ||
                                 !(n.length2() > 0.0) || a == b || b == c || a == c
                             ? DEGENERATE
                             : TAKEN;
        }
    };
    // Shares of a few thousand faces at least, so that a share pays for its hand-over.
    const size_t share = readingGrain > 0 ? readingGrain : 4096;
    if (count > zelk::grainOf(share)) fltapi::prefaultPages(cornersRead.get(), count * sizeof(std::array<Corner, 3>));
    zelk::parallelFor(0, count, share, read);

    for (size_t i = 0; i < count; ++i)
    {
        const Candidate& candidate = candidates[i];
        fltapi::FaceRecord* face = candidate.face;
        fltapi::PrimNodeRecord* parent = candidate.parent;
        // A face met twice (selected itself and below a selected node) is one face.
        if (collected.contains(face)) continue;
        if (outcome[i] == NOT_TRIANGLE)
        {
            ++nonTriangles;
            continue;
        }
        if (outcome[i] == DEGENERATE)
        {
            ++degenerate;
            continue;
        }
        collected.insert(face);
        if (parent != lastParent)
        {
            lastParent = parent;
            lastFaces = &sourceFaces[parent];
            lastCorners = &collectedCorners[parent];
        }
        std::vector<osg::ref_ptr<fltapi::FaceRecord>>& faces = *lastFaces;
        std::vector<uint32_t>& corners = *lastCorners;
        // A node collected whole: room for all its children at the first, so that a
        // large list is not copied as it grows.
        if (candidate.whole && faces.empty())
        {
            faces.reserve(parent->getNumChildren());
            corners.reserve(parent->getNumChildren());
            collected.reserve(collected.size() + parent->getNumChildren());
        }
        faces.emplace_back(face);
        corners.push_back(static_cast<uint32_t>(i));
    }
    candidates.clear();
    candidates.shrink_to_fit();
    candidateMatrices.clear();
    matrixNoted = false;
}

void SimplifyTool::SimplifyVisitor::apply(fltapi::DofRecord& record)
{
    const osg::Matrixd saved = matrix;
    fltapi::PrimNodeRecord* const outer = wholeNode;
    matrix = simplification::localMatrix(record) * matrix;
    matrixNoted = false;
    wholeNode = &record;
    traverse(record);
    wholeNode = outer;
    matrix = saved;
    matrixNoted = false;
}

void SimplifyTool::SimplifyVisitor::apply(fltapi::PrimNodeRecord& record)
{
    // A vertex list holds no faces.
    if (record.getOpcode() == fltapi::VertexListRecord::OPCODE) return;
    const osg::Matrixd saved = matrix;
    fltapi::PrimNodeRecord* const outer = wholeNode;
    matrix = simplification::localMatrix(record) * matrix;
    matrixNoted = false;
    wholeNode = &record;
    traverse(record);
    wholeNode = outer;
    matrix = saved;
    matrixNoted = false;
}

bool SimplifyTool::SimplifyVisitor::readCorners(fltapi::FaceRecord* face, Corner corners[3])
{
    fltapi::VertexListRecord* list = face->getVertexList();
    if (!list || list->getNumVertices() != 3) return false;
    // Read in place: a list whose vertices are still in the file's store would make
    // (and free) a record for every corner.
    const fltapi::VertexStore* store = list->getVertexStore();
    for (int32_t i = 0; i < 3; ++i)
    {
        int opcode = 0;
        if (store)
        {
            const unsigned char* bytes = store->recordAt(list->getVertexOffset(i));
            if (!bytes) return false;
            uint16_t stored = 0;
            std::memcpy(&stored, bytes, sizeof stored);
            opcode = stored;
        }
        else if (const fltapi::Record* record = list->getVertex(i))
            opcode = record->getOpcode();
        fltapi::VertexValues values;
        if (!list->readVertexValues(i, values)) return false;
        Corner& made = corners[i];
        made.position = values.coordinates;
        switch (opcode)
        {
        case fltapi::VertexRecord::OPCODE: made.kind = 0; break;
        case fltapi::NormalVertexRecord::OPCODE:
            made.kind = 1;
            made.normal = values.normal;
            break;
        case fltapi::NormalTextureVertexRecord::OPCODE:
            made.kind = 3;
            made.normal = values.normal;
            made.uv = values.uv;
            break;
        case fltapi::TextureVertexRecord::OPCODE:
            made.kind = 2;
            made.uv = values.uv;
            break;
        default: return false;
        }
    }
    return true;
}

void SimplifyTool::MeshStore::reserveVertices(int kind, size_t count)
{
    switch (kind)
    {
    case 1: normalVertices.reserve(count); break;
    case 2: textureVertices.reserve(count); break;
    case 3: normalTextureVertices.reserve(count); break;
    default: vertices.reserve(count);
    }
}

SimplifyTool::Vertex* SimplifyTool::SimplifyVisitor::makeVertex(const Corner& corner)
{
    switch (corner.kind)
    {
    case 1: return store.normalVertices.make(corner.position, osg::Vec3d(corner.normal));
    case 2: return store.textureVertices.make(corner.position, osg::Vec2d(corner.uv));
    case 3: return store.normalTextureVertices.make(corner.position, osg::Vec3d(corner.normal), osg::Vec2d(corner.uv));
    default: return store.vertices.make(corner.position);
    }
}

void SimplifyTool::SimplifyVisitor::collect(SelectionSet* selection, const SimplifyParameters& wanted)
{
    clear();
    parameters = wanted;
    lastParent = nullptr;
    auto visit = [this](fltapi::PrimNodeRecord* record) {
        matrix = record->getParentMatrix(0xFFFFFFFFu);
        matrixNoted = false;
        record->accept(*this);
    };
    if (const auto* faces = transform::selectionOf<FaceSelection>(selection))
        for (fltapi::FaceRecord* face : faces->getRecords()) visit(face);
    transform::eachNodeSelection(selection, [&](const auto* kind) {
        if (kind)
            for (auto* record : kind->getRecords()) visit(record);
    });
    matrix.makeIdentity();
    lastParent = nullptr;
    takeCandidates();
    // One order of building whatever the order of the selection, so that a run from a
    // script makes the very mesh the panel made.
    lastParent = nullptr;
    lastFaces = nullptr;
    lastCorners = nullptr;
    rebuildMesh();
    // The corners as read are done with: their blocks (tens of megabytes for a large
    // selection) are given back on a thread of their own while the work goes on (the
    // next change of the mesh, or its end, waits for it).
    struct Read
    {
        decltype(cornersRead) corners;
        decltype(collectedCorners) places;
        std::vector<uint8_t> inWorld;
    };
    auto done = std::make_unique<Read>();
    done->corners = std::move(cornersRead);
    done->places.swap(collectedCorners);
    done->inWorld.swap(cornersInWorld);
    releaseAside(std::move(done));
}

void SimplifyTool::SimplifyVisitor::clear()
{
    release();
    sourceFaces.clear();
    collected.clear();
    writeTargets.clear();
    collectedCorners.clear();
    cornersRead.reset();
    cornersInWorld.clear();
    candidates.clear();
    candidateMatrices.clear();
    matrixNoted = false;
    nonTriangles = 0;
    degenerate = 0;
    simplified = false;
}

void SimplifyTool::SimplifyVisitor::clearAside()
{
    // The edges go with the store: the queues need not tell them they left.
    openQueue.drop();
    passQueue.drop();
    auto leaving = std::make_unique<MeshStore>();
    leaving->swap(store);
    clear();
    releaseAside(std::move(leaving));
}

void SimplifyTool::SimplifyVisitor::release()
{
    // The objects of a mesh cleared aside go back to the pools' spares first, for the
    // next mesh to reuse.
    releasing.wait();
    openQueue.clear();
    passQueue.clear();
    openGroup = nullptr;
    levelLog.reset();
    loggedCollapses = 0;
    // The links are plain pointers: clearing the store frees the mesh.
    groups.clear();
    store.clear();
    faceCount = 0;
    removedFaceCount = 0;
    collapses = 0;
    largestSquaredLength = 0.0;
}

void SimplifyTool::SimplifyVisitor::rebuildMesh()
{
    release();
    simplified = false;
    // Room for the mesh at once: a closed mesh of triangles has 1.5 edges and half a
    // vertex a face (more of either come in blocks of the usual size).
    size_t total = 0;
    for (const auto& entry : sourceFaces) total += entry.second.size();
    store.faces.reserve(total);
    store.edges.reserve(total + total / 2);
    for (const auto& entry : collectedCorners)
        if (!entry.second.empty())
        {
            store.reserveVertices(cornersRead[entry.second.front()][0].kind, total / 2);
            break;
        }
    for (const auto& entry : sourceFaces)
    {
        matrix = entry.first->getWorldMatrix();
        groups.emplace_back(entry.first.get(), std::vector<FaceGroup>());
        // The corners read while collecting, when this is the build that follows.
        auto known = collectedCorners.find(entry.first.get());
        const std::vector<uint32_t>* corners =
            known != collectedCorners.end() && known->second.size() == entry.second.size() ? &known->second : nullptr;
        parentTriangles = entry.second.size();
        lastGroup = 0;
        // The first group's prototype is the parent's first triangle that goes in (its
        // first, when the collection checked its corners): whether each triangle has
        // its attributes is read on a few threads for a large parent (a miss a face).
        const size_t count = entry.second.size();
        std::vector<uint8_t> likeFirst;
        if (corners && count > 1)
        {
            likeFirst.resize(count);
            const fltapi::FaceRecord* first = entry.second.front().get();
            const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& list = entry.second;
            zelk::parallelFor(0, count, readingGrain > 0 ? readingGrain : 16384, [&](size_t from, size_t to) {
                for (size_t f = from; f < to; ++f) likeFirst[f] = first->hasEqualAttributes(*list[f]) ? 1 : 0;
            });
        }
        for (size_t i = 0; i < entry.second.size(); ++i)
        {
            fltapi::FaceRecord* face = entry.second[i].get();
            // The table's slots of a triangle a few ahead are brought into the cache
            // while this one is built: each look-up is otherwise a miss.
            constexpr size_t AHEAD = 8;
            const std::vector<FaceGroup>& built = groups.back().second;
            if (corners && i + AHEAD < corners->size() && lastGroup < built.size())
            {
                const uint32_t ahead = (*corners)[i + AHEAD];
                for (const Corner& corner : cornersRead[ahead])
                    built[lastGroup].livePositions.prefetch(cornersInWorld[ahead] ? corner.position
                                                                                  : corner.position * matrix);
            }
            Corner read[3];
            bool inWorld = false;
            if (corners)
            {
                const uint32_t at = (*corners)[i];
                std::copy(cornersRead[at].begin(), cornersRead[at].end(), read);
                inWorld = cornersInWorld[at] != 0;
            }
            else if (!readCorners(face, read))
                continue;
            const std::vector<FaceGroup>& made = groups.back().second;
            const int hint = !likeFirst.empty() && !made.empty() && made.front().prototype == entry.second.front()
                                 ? likeFirst[i]
                                 : -1;
            addTriangle(face, read, groups.back().second, inWorld, hint);
        }
    }
    matrix.makeIdentity();
    if (alwaysByPositions)
        for (auto& entry : groups)
            for (FaceGroup& group : entry.second)
            {
                group.byPositions = true;
                group.livePositions.clear();
                for (Edge* edge : group.edges) group.positionSet.insert(edge);
            }
    computeWeights();
}

bool SimplifyTool::SimplifyVisitor::hasEdgesByPositions() const
{
    for (const auto& entry : groups)
        for (const FaceGroup& group : entry.second)
            if (group.byPositions) return true;
    return false;
}

void SimplifyTool::SimplifyVisitor::addTriangle(fltapi::FaceRecord* face, Corner read[3],
                                                std::vector<FaceGroup>& parentGroups, bool inWorld, int firstsAttributes)
{
    if (!inWorld)
        for (int i = 0; i < 3; ++i) read[i].position = read[i].position * matrix;
    for (int i = 0; i < 3; ++i)
        if (!simplification::isFinite(read[i].position) || read[i].position == read[(i + 1) % 3].position) return;
    FaceGroup* group = nullptr;
    for (FaceGroup& candidate : parentGroups)
        if (&candidate == parentGroups.data() && firstsAttributes >= 0
                ? firstsAttributes == 1
                : candidate.prototype->hasEqualAttributes(*face))
        {
            group = &candidate;
            lastGroup = static_cast<size_t>(group - parentGroups.data());
            break;
        }
    if (!group)
    {
        parentGroups.emplace_back();
        group = &parentGroups.back();
        lastGroup = parentGroups.size() - 1;
        group->prototype = face;
        if (parentGroups.size() == 1)
        {
            // A closed mesh: half a vertex and 1.5 edges a triangle.
            group->livePositions.reserve(parentTriangles / 2);
            group->vertices.reserve(parentTriangles / 2);
            group->edges.reserve(parentTriangles + parentTriangles / 2);
        }
    }
    Vertex* corners[3];
    for (int i = 0; i < 3; ++i)
    {
        // Positions are finite here, so equal by value is equal by the table's hash
        // (which takes -0 as 0).
        if (Vertex* found = group->livePositions.find(read[i].position))
            corners[i] = found;
        else
        {
            corners[i] = makeVertex(read[i]);
            group->vertices.push_back(corners[i]);
            group->livePositions.insert(corners[i]);
        }
    }
    Face* made = store.faces.make(nextFaceId++);
    Edge* sides[3];
    for (int i = 0; i < 3; ++i)
    {
        // Every side takes an id, made or not, so that ids follow the sides' order.
        const uint32_t id = nextEdgeId++;
        // The corners are welded by position: the side's end positions are its ends.
        Vertex* a = corners[i];
        Vertex* b = corners[(i + 1) % 3];
        Edge* edge = nullptr;
        for (Edge* known : a->edges)
            if ((known->first == a && known->second == b) || (known->first == b && known->second == a))
            {
                edge = known;
                break;
            }
        // The face and a made edge have the highest ids yet: they go at the lists' ends
        // with no search (which would read the ids of the items it passes). A known
        // edge is in its ends' lists already.
        if (edge)
            edge->interior = true;
        else
        {
            edge = store.edges.make(a, b, id);
            group->edges.add(edge);
            largestSquaredLength = std::max(largestSquaredLength, edge->squaredLength());
            simplification::appendNewest(edge->first->edges, edge);
            simplification::appendNewest(edge->second->edges, edge);
        }
        simplification::appendNewest(edge->faces, made);
        simplification::appendNewest(edge->first->faces, made);
        simplification::appendNewest(edge->second->faces, made);
        made->corners.push_back(corners[i]);
        sides[i] = edge;
    }
    // The face's list of edges by id, put in order at once: the three are at hand.
    auto order = [](Edge*& x, Edge*& y) {
        if (y->id < x->id) std::swap(x, y);
    };
    order(sides[0], sides[1]);
    order(sides[1], sides[2]);
    order(sides[0], sides[1]);
    for (int i = 0; i < 3; ++i)
        if (i == 0 || sides[i] != sides[i - 1]) made->edges.push_back(sides[i]);
    ++faceCount;
}

// ------------------------------------------------------------ weights and costs

void SimplifyTool::SimplifyVisitor::computeWeights()
{
    // A cost depends on the final weights of its ends and on positions only, so the
    // weights go first and each cost is computed once.
    // Equal weights read the vertex's edges and their faces alone, and costs of
    // lengths alone read the edge's ends: each writes its own object, so a large group
    // takes them on a few threads (a miss or more an object either way). Weights from
    // normals compute the faces' normals as they go, and other costs use a shared list.
    const bool weightsApart = parameters.vertexWeightEqual;
    const bool costsApart = parameters.weightRatio == 0.0 && parameters.boundaryWeightRatio == 0.0;
    // Where one item's result reads another's (a face's normal is found once, by the
    // first vertex that asks), the items go in order.
    const size_t share = readingGrain > 0 ? readingGrain : 16384;
    for (auto& entry : groups)
        for (FaceGroup& group : entry.second)
        {
            Vertex* const* vertices = group.vertices.data();
            const bool equal = parameters.vertexWeightEqual;
            const auto weigh = [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i) vertices[i]->computeWeight(equal);
            };
            if (weightsApart) zelk::parallelFor(0, group.vertices.size(), share, weigh);
            else weigh(0, group.vertices.size());
        }
    for (auto& entry : groups)
        for (FaceGroup& group : entry.second)
        {
            const auto edges = group.edges.begin();
            const auto cost = [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i) computeCost(edges[static_cast<std::ptrdiff_t>(i)]);
            };
            if (costsApart) zelk::parallelFor(0, group.edges.size(), share, cost);
            else cost(0, group.edges.size());
        }
}

void SimplifyTool::SimplifyVisitor::computeCost(Edge* edge) const
{
    const double r = edge->interior ? parameters.weightRatio : parameters.boundaryWeightRatio;
    // Every edge of zero length: nothing to tell the edges apart by length.
    const double length = largestSquaredLength > 0.0 ? edge->squaredLength() / largestSquaredLength : 0.0;
    if (r == 0.0)
    {
        edge->cost = length;
        return;
    }
    double deviation = 0.0;
    if (edge->interior)
    {
        const double t = Vertex::interpolationRatio(*edge->first, *edge->second);
        const osg::Vec3d p = edge->first->position * t + edge->second->position * (1.0 - t);
        deviation = std::max(edge->second->deviation(edge, p), edge->first->deviation(edge, p));
    }
    else
    {
        std::vector<Edge*>& others = neighbourScratch;
        others.clear();
        for (Vertex* end : {edge->first, edge->second})
            for (Edge* other : end->edges)
                if (other != edge && other->isBoundary()) others.push_back(other);
        simplification::sortUnique(others);
        // An edge without a boundary neighbour has no angle to keep.
        if (!others.empty())
        {
            const osg::Vec3d de = simplification::direction(edge);
            double sum = 0.0;
            for (const Edge* other : others) sum += 1.0 - std::fabs(simplification::direction(other) * de);
            deviation = sum / static_cast<double>(others.size());
        }
    }
    edge->cost = r == 1.0 ? deviation : length * (1.0 - r) + deviation * r;
}

inline bool SimplifyTool::SimplifyVisitor::qualifies(const Edge* edge, bool boundaryPass)
{
    if (boundaryPass) return edge->isBoundary();
    return edge->interior && (edge->first->weight >= 0.0 || edge->second->weight >= 0.0);
}

void SimplifyTool::SimplifyVisitor::updateEdgeCosts(Vertex* vertex, Queue* queue, bool boundaryPass)
{
    std::vector<Edge*>& around = costScratch;
    around.clear();
    // Each edge once, in the order met (faces share their edges). The edges across
    // from the vertex were asked for as the collapse began.
    for (Face* face : vertex->faces)
    {
        face->resetNormal();
        for (Edge* edge : face->edges)
            if (!edge->gathered)
            {
                edge->gathered = true;
                around.push_back(edge);
            }
    }
    for (Edge* edge : around)
    {
        edge->gathered = false;
        __builtin_prefetch(edge->first);
        __builtin_prefetch(edge->second);
    }
    std::vector<double>& lengths = lengthScratch;
    lengths.resize(around.size());
    double longest = 0.0;
    for (size_t i = 0; i < around.size(); ++i)
    {
        lengths[i] = around[i]->squaredLength();
        longest = std::max(longest, lengths[i]);
    }
    if (longest > largestSquaredLength || alwaysInIdOrder)
    {
        // The costs in id order: each may raise the largest length the next ones
        // divide by.
        std::sort(around.begin(), around.end(), IdLess());
        for (Edge* edge : around)
        {
            computeCost(edge);
            largestSquaredLength = std::max(largestSquaredLength, edge->squaredLength());
        }
    }
    else if (parameters.weightRatio == 0.0 && parameters.boundaryWeightRatio == 0.0 && largestSquaredLength > 0.0)
        // No edge raises the largest length: every cost divides by the same one, in
        // whatever order (the queue's order is its keys', not the order edges come);
        // with no deviation weighed in, a cost is the relative squared length alone,
        // as `computeCost` finds it.
        for (size_t i = 0; i < around.size(); ++i) around[i]->cost = lengths[i] / largestSquaredLength;
    else
        for (Edge* edge : around) computeCost(edge);
    if (!queue) return;
    // A queued edge whose cost did not change (an edge across from the vertex, when the
    // largest length stayed) keeps its entry as it is: taking it out and putting it back
    // would leave the heap the same, after a look-up of its entry at the next pop.
    for (Edge* edge : around)
    {
        const bool wanted = qualifies(edge, boundaryPass) && std::isfinite(edge->cost);
        if (wanted && edge->queued && edge->queuedCost == edge->cost) continue;
        queue->remove(edge);
        if (wanted) queue->push(edge);
    }
}

// ------------------------------------------------------------ collapsing

void SimplifyTool::SimplifyVisitor::detachFace(Face* face)
{
    for (Vertex* corner : face->corners) eraseById(corner->faces, face);
    for (Edge* edge : face->edges) eraseById(edge->faces, face);
}

void SimplifyTool::SimplifyVisitor::detachEdge(Edge* edge, bool removeFaces)
{
    eraseById(edge->first->edges, edge);
    eraseById(edge->second->edges, edge);
    if (!removeFaces)
    {
        detachFromFaces(edge);
        return;
    }
    // Detaching a face takes it out of the edge's list being walked.
    std::vector<Face*>& faces = faceScratch;
    faces.assign(edge->faces.begin(), edge->faces.end());
    for (Face* face : faces) detachFace(face);
}

void SimplifyTool::SimplifyVisitor::detachFromFaces(Edge* edge)
{
    for (Face* face : edge->faces) eraseById(face->edges, edge);
}

void SimplifyTool::SimplifyVisitor::replaceEnds(Vertex* made, Vertex* first, Vertex* second,
                                                const std::vector<Edge*>& around)
{
    for (Vertex* old : {first, second})
    {
        for (Edge* edge : old->edges)
        {
            if (edge->first == old) edge->first = made;
            if (edge->second == old) edge->second = made;
        }
        for (Face* face : old->faces)
            for (Vertex*& corner : face->corners)
                if (corner == old)
                {
                    corner = made;
                    break;
                }
    }
    // Both ends' lists are by id, their union by id the new vertex's: the edges' is
    // the collapse's list of the edges around already.
    for (Edge* edge : around) made->edges.push_back(edge);
    std::set_union(first->faces.begin(), first->faces.end(), second->faces.begin(), second->faces.end(),
                   std::back_inserter(made->faces), IdLess());
    for (Vertex* old : {first, second})
    {
        old->edges.release();
        old->faces.release();
    }
}

void SimplifyTool::SimplifyVisitor::merge(Edge* kept, Edge* removed)
{
    if (removed->isBoundary()) kept->interior = false;
    for (Face* face : removed->faces)
    {
        insertById(face->edges, kept);
        insertById(kept->faces, face);
    }
    for (Vertex* end : {removed->first, removed->second})
    {
        eraseById(end->edges, removed);
        insertById(end->edges, kept);
    }
}

void SimplifyTool::SimplifyVisitor::reinsertByVertices(FaceGroup& group, const std::vector<Edge*>& around,
                                                       std::vector<Edge*>& kept)
{
    // Every live vertex has a position of its own, so edges of equal end positions
    // share both ends, and any such pair now touches the new vertex: the pair is
    // among `around`, the older edge (lower id, met first) the one that stays.
    for (Edge* other : around)
    {
        // Two ends on one vertex: nothing is left of the edge.
        if (other->first == other->second)
        {
            detachEdge(other, false);
            group.edges.remove(other);
            continue;
        }
        Edge* same = nullptr;
        for (Edge* k : kept)
            if ((k->first == other->first && k->second == other->second) ||
                (k->first == other->second && k->second == other->first))
            {
                same = k;
                break;
            }
        if (!same)
            kept.push_back(other);
        else
        {
            // The merge took it out of its ends' lists already.
            merge(same, other);
            detachFromFaces(other);
            group.edges.remove(other);
        }
    }
}

void SimplifyTool::SimplifyVisitor::reinsertByPositions(FaceGroup& group, const std::vector<Edge*>& around,
                                                        std::vector<Edge*>& kept)
{
    EdgeSet& edges = group.positionSet;
    for (Edge* other : around)
    {
        if (other->first == other->second)
        {
            detachEdge(other, false);
            group.edges.remove(other);
            continue;
        }
        auto placed = edges.insert(other);
        if (placed.second)
        {
            if (other->slot == Edge::NOT_LISTED) group.edges.add(other);
            kept.push_back(other);
        }
        else
        {
            merge(*placed.first, other);
            detachFromFaces(other);
            group.edges.remove(other);
        }
    }
}

void SimplifyTool::SimplifyVisitor::collapseEdge(Edge* edge, FaceGroup& group, Queue& queue, bool boundaryPass)
{
    Vertex* first = edge->first;
    Vertex* second = edge->second;
    // A collapse mostly waits for the lines of the objects around it, each found
    // through another: the ends' edges and faces and their places in the table of
    // positions are asked for at once, so that those misses overlap.
    for (const Edge* other : first->edges) __builtin_prefetch(other);
    for (const Edge* other : second->edges) __builtin_prefetch(other);
    for (const Face* face : first->faces) __builtin_prefetch(face);
    for (const Face* face : second->faces) __builtin_prefetch(face);
    // Each position the table is asked about is hashed once; the new vertex's
    // position is known from its ends, so its slot is asked for with theirs.
    size_t firstHash = 0, secondHash = 0, madeHash = 0;
    osg::Vec3d expected;
    if (!group.byPositions)
    {
        firstHash = PositionTable::hashOf(first->position);
        secondHash = PositionTable::hashOf(second->position);
        const double t = Vertex::interpolationRatio(*first, *second);
        expected = first->position * t + second->position * (1.0 - t);
        madeHash = PositionTable::hashOf(expected);
        group.livePositions.prefetch(firstHash);
        group.livePositions.prefetch(secondHash);
        group.livePositions.prefetch(madeHash);
    }
    // The edge's place in the group's list and the list's last edges, which move into
    // the holes the collapse leaves.
    group.edges.prefetchFor(edge);
    detachEdge(edge, true);
    if (group.byPositions) simplification::eraseMember(group.positionSet, edge);
    group.edges.remove(edge);

    // The edges whose ends move leave the queue (and the set by positions) before
    // they do.
    // Both lists are by id: their union by id is one merge.
    std::vector<Edge*>& around = collapseScratch;
    around.clear();
    std::set_union(first->edges.begin(), first->edges.end(), second->edges.begin(), second->edges.end(),
                   std::back_inserter(around), IdLess());
    for (Edge* other : around)
    {
        if (group.byPositions) simplification::eraseMember(group.positionSet, other);
        queue.remove(other);
    }
    // The next links of the chain, now that the lines above have come: the far ends
    // of the edges around (their positions for the new costs) and the edges across
    // from the ends in their faces, asked for well before the cost update reads them.
    for (const Edge* other : around)
        __builtin_prefetch(other->first == first || other->first == second ? other->second : other->first);
    for (const Vertex* end : {first, second})
        for (const Face* face : end->faces)
            for (const Edge* side : face->edges) __builtin_prefetch(side);
    // The corners across from the edge: their lists change as the sides merge.
    for (const Face* face : edge->faces)
        for (const Vertex* corner : face->corners)
            if (corner != first && corner != second)
            {
                const char* bytes = reinterpret_cast<const char*>(corner);
                for (size_t at = 0; at < sizeof(Vertex); at += 64) __builtin_prefetch(bytes + at);
            }
    // The likely next collapse's edge, its ends asked for as this collapse ends.
    if (const Edge* next = queue.peek()) __builtin_prefetch(next);

    Vertex* made = first->clone(store);
    made->interpolate(*first, *second);
    made->edges.reserve(first->edges.size() + second->edges.size());
    made->faces.reserve(first->faces.size() + second->faces.size());
    if (!group.byPositions)
    {
        group.livePositions.erase(first, firstHash);
        group.livePositions.erase(second, secondHash);
        // Equal positions hash alike (the hash takes -0 as 0); a vertex class of its
        // own may place the new vertex elsewhere.
        if (!(made->position == expected)) madeHash = PositionTable::hashOf(made->position);
        // A position that is not a number equals none, not even its own vertex's.
        if (simplification::isFinite(made->position) && !group.livePositions.find(made->position, madeHash))
            group.livePositions.insert(made, madeHash);
        else
        {
            // The new vertex lands on another: from here on edges are told apart by
            // their end positions, as a set of the edges that stay in place.
            group.byPositions = true;
            group.livePositions.clear();
            group.positionSet.clear();
            for (Edge* other : group.edges)
                if (!std::binary_search(around.begin(), around.end(), other, IdLess()))
                    group.positionSet.insert(other);
        }
    }
    replaceEnds(made, first, second, around);

    // The heap's lines of the edges that left the queue, their places come by now.
    queue.prefetchPending();
    std::vector<Edge*>& kept = keptScratch;
    kept.clear();
    if (group.byPositions)
        reinsertByPositions(group, around, kept);
    else
        reinsertByVertices(group, around, kept);
    // The ends' lists joined outgrow the vertex; what stays mostly fits it again, and
    // a later collapse of the vertex then finds its lists on the lines it reads anyway.
    made->edges.shrinkInside();
    made->faces.shrinkInside();
    made->computeWeight(parameters.vertexWeightEqual);
    updateEdgeCosts(made, &queue, boundaryPass);
    for (Edge* other : kept)
        if (qualifies(other, boundaryPass) && std::isfinite(other->cost)) queue.push(other);
    if (const Edge* next = queue.peek())
        for (const Vertex* end : {next->first, next->second})
        {
            // Its position and its lists of edges and faces, over the object's lines.
            const char* bytes = reinterpret_cast<const char*>(end);
            for (size_t at = 0; at < sizeof(Vertex); at += 64) __builtin_prefetch(bytes + at);
            __builtin_prefetch(bytes + sizeof(Vertex) - 1);
        }
    removedFaceCount += boundaryPass ? 1 : 2;
    ++collapses;
    if (logging && levelLog)
    {
        const auto at = static_cast<uint32_t>(levelLog->sizeAfter.size() + 1);
        logLine(edge, at);
        for (Edge* other : around) logLine(other, at);
        levelLog->sizeAfter.push_back(queue.size());
    }
}

void SimplifyTool::SimplifyVisitor::reserveCollapses(FaceGroup& group, size_t count)
{
    // Each collapse makes one vertex, of the class of the edge's first end.
    if (!group.vertices.empty()) group.vertices.front()->reserveClones(store, count / 3 + 1);
}

void SimplifyTool::SimplifyVisitor::startLog(FaceGroup& group, size_t size)
{
    levelLog = std::make_unique<LevelLog>();
    levelLog->size = size;
    levelLog->removedBefore = removedFaceCount;
    levelLog->points->reserve(4 * group.edges.size());
    levelLog->born.reserve(2 * group.edges.size());
    levelLog->gone.reserve(2 * group.edges.size());
    levelLog->sizeAfter.reserve(size / 2);
    for (Edge* edge : group.edges) logLine(edge, 0);
}

void SimplifyTool::SimplifyVisitor::logLine(Edge* edge, uint32_t at)
{
    LevelLog& log = *levelLog;
    if (edge->line != Edge::NO_LINE) log.gone[edge->line] = at;
    edge->line = Edge::NO_LINE;
    // An edge still in the list after the collapse draws where its ends are now.
    if (edge->slot == Edge::NOT_LISTED) return;
    edge->line = static_cast<uint32_t>(log.born.size());
    log.points->push_back(osg::Vec3(edge->first->position));
    log.points->push_back(osg::Vec3(edge->second->position));
    log.born.push_back(at);
    log.gone.push_back(LevelLog::NOT_GONE);
}

bool SimplifyTool::SimplifyVisitor::extendLog(size_t count)
{
    if (!isLogOpen()) return false;
    logging = true;
    // The queue loses about three edges a collapse.
    reserveCollapses(*openGroup, std::min(openQueue.size(), count < SIZE_MAX / 3 ? 3 * count : SIZE_MAX));
    for (size_t i = 0; i < count && !openQueue.empty(); ++i)
        collapseEdge(openQueue.pop(), *openGroup, openQueue, false);
    logging = false;
    openTarget = openQueue.size();
    // The mesh now stops where no level may stop: a run at any level simplifies again
    // or reads the log.
    parameters.level = std::numeric_limits<double>::quiet_NaN();
    return isLogOpen();
}

size_t SimplifyTool::LevelLog::collapsesAt(double level) const
{
    // A fresh run collapses while the queue is larger than its target.
    const size_t target = simplification::targetOf(level, size);
    if (size <= target) return 0;
    for (size_t i = 0; i < sizeAfter.size(); ++i)
        if (sizeAfter[i] <= target) return i + 1;
    return sizeAfter.size();
}

bool SimplifyTool::SimplifyVisitor::simplifyToLog(const SimplifyParameters& wanted)
{
    size_t groupCount = 0;
    for (const auto& entry : groups) groupCount += entry.second.size();
    if (groupCount != 1) return false;
    logging = true;
    if (!levelLog || !simplified || !parameters.sameWeighting(wanted) ||
        parameters.boundaryLevel != wanted.boundaryLevel)
        simplify(wanted);
    else if (simplification::targetOf(wanted.level, levelLog->size) < openTarget)
        // Beyond the log's end: the open pass carries on, its collapses logged.
        simplify(wanted);
    logging = false;
    if (!levelLog) return false;
    loggedCollapses = levelLog->collapsesAt(wanted.level);
    return true;
}

void SimplifyTool::SimplifyVisitor::simplify(const SimplifyParameters& wanted)
{
    // Every run gives the result of starting from the unsimplified mesh weighted as
    // asked, so that it depends on the parameters alone.
    const bool reweigh = !parameters.sameWeighting(wanted);
    if (simplified && !reweigh && openGroup && wanted.boundaryLevel == parameters.boundaryLevel &&
        (levelLog || !logging))
    {
        // A fresh run would make the same collapses up to where the last one stopped,
        // and stop at or after it: carry on from there.
        const size_t target = simplification::targetOf(wanted.level, openSize);
        if (target <= openTarget)
        {
            parameters = wanted;
            // A level log goes on with the pass, whoever carries it on.
            const bool wasLogging = logging;
            logging = levelLog != nullptr;
            reserveCollapses(*openGroup, openQueue.size() - std::min(target, openQueue.size()));
            while (openQueue.size() > target) collapseEdge(openQueue.pop(), *openGroup, openQueue, false);
            logging = wasLogging;
            openTarget = target;
            return;
        }
    }
    parameters = wanted;
    if (simplified || reweigh) rebuildMesh();
    openQueue.clear();
    openGroup = nullptr;
    largestCost = 0.0;
    size_t groupCount = 0;
    for (const auto& entry : groups) groupCount += entry.second.size();
    auto pass = [this, groupCount](FaceGroup& group, bool boundaryPass) {
        // One queue for every pass, cleared after each: its tables by edge id are
        // made once, not for each of many groups.
        Queue& queue = passQueue;
        queue.reserve(nextEdgeId, group.edges.size());
        double last = 0.0;
        for (Edge* edge : group.edges)
            if (qualifies(edge, boundaryPass) && std::isfinite(edge->cost))
            {
                queue.push(edge);
                last = std::max(last, edge->cost);
            }
        if (logging && !boundaryPass && groupCount == 1) startLog(group, queue.size());
        if (queue.empty())
        {
            // Nothing to continue: any level leaves the pass as it is.
            if (!boundaryPass && groupCount == 1)
            {
                openGroup = &group;
                openSize = openTarget = 0;
            }
            return;
        }
        largestCost = boundaryPass ? last : std::max(largestCost, last);
        const size_t size = queue.size();
        const size_t target =
            simplification::targetOf(boundaryPass ? parameters.boundaryLevel : parameters.level, size);
        if (!boundaryPass) reserveCollapses(group, size - target);
        while (queue.size() > target) collapseEdge(queue.pop(), group, queue, boundaryPass);
        // With more groups a later group's costs depend on how far this one went.
        if (!boundaryPass && groupCount == 1)
        {
            // The open pass keeps the queue; the cleared one takes its place.
            std::swap(openQueue, queue);
            openGroup = &group;
            openSize = size;
            openTarget = target;
            return;
        }
        queue.clear();
    };
    for (auto& entry : groups)
        for (FaceGroup& group : entry.second)
        {
            pass(group, true);
            pass(group, false);
        }
    simplified = true;
}

// ------------------------------------------------------------ writing back

std::vector<SimplifyTool::Face*> SimplifyTool::SimplifyVisitor::remainingFaces(const FaceGroup& group) const
{
    std::vector<Face*> faces;
    for (const Edge* edge : group.edges) faces.insert(faces.end(), edge->faces.begin(), edge->faces.end());
    // A mesh's face ids run on from one another: a large group's faces go into a table
    // by id, each id read once, in place of a sort that reads the ids of the faces it
    // passes (each a miss).
    if (faces.size() < 4096)
    {
        simplification::sortUnique(faces);
        return faces;
    }
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (const Face* face : faces)
    {
        lowest = std::min(lowest, face->id);
        highest = std::max(highest, face->id);
    }
    if (size_t(highest - lowest) >= 8 * faces.size())
    {
        simplification::sortUnique(faces);
        return faces;
    }
    std::vector<Face*> byId(size_t(highest - lowest) + 1, nullptr);
    for (Face* face : faces) byId[face->id - lowest] = face;
    faces.clear();
    for (Face* face : byId)
        if (face) faces.push_back(face);
    return faces;
}

fltapi::PrimNodeRecord* SimplifyTool::SimplifyVisitor::writeTarget(fltapi::PrimNodeRecord* parent) const
{
    auto known = writeTargets.find(parent);
    if (known != writeTargets.end()) return known->second;
    // Faces under a triangle that goes would go with it.
    while (parent && parent->getOpcode() == fltapi::FaceRecord::OPCODE &&
           collected.contains(static_cast<const fltapi::FaceRecord*>(parent)) && parent->getParent())
        parent = parent->getParent();
    return parent;
}

bool SimplifyTool::SimplifyVisitor::canWriteBack() const
{
    for (const auto& entry : groups)
    {
        osg::Matrixd toLocal;
        if (!toLocal.invert(writeTarget(entry.first)->getWorldMatrix())) return false;
    }
    return true;
}

void SimplifyTool::SimplifyVisitor::detachSourceFaces(meshtools::FaceSwapCommand::PlacedMap& removed)
{
    for (const auto& entry : groups) writeTargets[entry.first] = writeTarget(entry.first);
    for (const auto& entry : sourceFaces)
    {
        fltapi::PrimNodeRecord* parent = entry.first.get();
        const auto& children = parent->getChildren();
        std::vector<meshtools::FaceSwapCommand::Placed>& placed = removed[entry.first];
        placed.reserve(entry.second.size());
        std::vector<fltapi::Record*> leaving;
        leaving.reserve(entry.second.size());
        // The faces were collected in a walk of their parent: mostly they are its
        // children in order, each met once, and one pass over the children finds their
        // places. A collected face out of that order (or met twice) takes the search.
        const auto& faces = entry.second;
        size_t next = 0;
        bool inOrder = true;
        for (size_t i = 0; i < children.size() && inOrder; ++i)
        {
            const fltapi::Record* child = children[i].get();
            if (next < faces.size() && child == faces[next].get())
            {
                placed.push_back({static_cast<int32_t>(i), faces[next]});
                leaving.push_back(faces[next].get());
                ++next;
            }
            else if (child && child->getOpcode() == fltapi::FaceRecord::OPCODE &&
                     collected.contains(static_cast<const fltapi::FaceRecord*>(child)))
                inOrder = false;
        }
        if (inOrder && next == faces.size())
        {
            parent->removeChildRefs(leaving);
            continue;
        }
        placed.clear();
        leaving.clear();
        // The children by address, a child met twice at its last place: sorted pairs,
        // not a tree of as many nodes as there are faces.
        std::vector<std::pair<const fltapi::Record*, int32_t>> index;
        index.reserve(children.size());
        for (size_t i = 0; i < children.size(); ++i) index.emplace_back(children[i].get(), static_cast<int32_t>(i));
        std::sort(index.begin(), index.end(), [](const auto& a, const auto& b) {
            return std::less<const fltapi::Record*>()(a.first, b.first) || (a.first == b.first && a.second < b.second);
        });
        for (const auto& face : entry.second)
        {
            const fltapi::Record* key = face.get();
            auto after = std::upper_bound(index.begin(), index.end(), key,
                                          [](const fltapi::Record* k, const std::pair<const fltapi::Record*, int32_t>& e) {
                                              return std::less<const fltapi::Record*>()(k, e.first);
                                          });
            if (after == index.begin() || (after - 1)->first != key) continue;
            placed.push_back({(after - 1)->second, face});
            leaving.push_back(face.get());
        }
        // Lowest place first: each face then finds the siblings that were before it. The
        // faces mostly come in their parent's order already.
        auto byPlace = [](const meshtools::FaceSwapCommand::Placed& a, const meshtools::FaceSwapCommand::Placed& b) {
            return a.position < b.position;
        };
        if (!std::is_sorted(placed.begin(), placed.end(), byPlace))
            std::stable_sort(placed.begin(), placed.end(), byPlace);
        parent->removeChildRefs(leaving);
    }
}

SimplifyTool::FaceMap SimplifyTool::SimplifyVisitor::createFaceRecords()
{
    FaceMap made;
    // The new faces' corners go to one store of the write-back's own, back to back as a
    // file's vertex palette keeps them: no record to make and free for each corner.
    simplification::CornerWriter writer;
    if (simplification::cornersInStore) writer.store = new fltapi::VertexStore(0, 0);
    uint64_t storeBytes = 0;
    for (const auto& entry : groups)
    {
        fltapi::PrimNodeRecord* parent = writeTarget(entry.first);
        osg::Matrixd toLocal;
        toLocal.invert(parent->getWorldMatrix());
        for (const FaceGroup& group : entry.second)
        {
            fltapi::FltFile* file = group.prototype->getFltFile();
            if (!file) continue;
            const std::vector<Face*> remaining = remainingFaces(group);
            std::vector<const Face*> drawn;
            drawn.reserve(remaining.size());
            for (const Face* face : remaining)
            {
                const auto& c = face->corners;
                // A face whose corners met or fell in line in collapses has no area to
                // draw (and would be left out of the next simplification).
                if (c.size() != 3 || c[0] == c[1] || c[1] == c[2] || c[0] == c[2] ||
                    !(((c[1]->position - c[0]->position) ^ (c[2]->position - c[0]->position)).length2() > 0.0))
                    continue;
                drawn.push_back(face);
            }
            // The new faces' default names found at once, the names that naming each in
            // turn would give, and registered after them.
            if (writer.store.valid())
            {
                // Room for the group's corners at once (the store grows by itself if
                // they are more).
                for (const Face* face : drawn)
                    for (const Vertex* corner : face->corners)
                        storeBytes += simplification::recordLengthOf(simplification::opcodeOf(*corner));
                writer.store->reserve(storeBytes);
            }
            fltapi::DefaultNameBatch names(file, fltapi::FaceRecord::OPCODE, drawn.size());
            if (!names.isValid()) file->reserveNames(drawn.size());
            std::vector<osg::ref_ptr<fltapi::FaceRecord>>& parentFaces = made[parent];
            parentFaces.reserve(parentFaces.size() + drawn.size());
            size_t named = 0;
            for (const Face* face : drawn)
            {
                const auto& c = face->corners;
                osg::ref_ptr<fltapi::Record> copy = group.prototype->clone(file);
                osg::ref_ptr<fltapi::FaceRecord> record = dynamic_cast<fltapi::FaceRecord*>(copy.get());
                if (!record) continue;
                osg::ref_ptr<fltapi::VertexListRecord> stored = writer.storedList(file, c.begin(), c.size(), toLocal);
                osg::ref_ptr<fltapi::Record> listRecord = stored.get();
                if (!listRecord.valid()) listRecord = file->createRecord(fltapi::VertexListRecord::OPCODE);
                auto* list = dynamic_cast<fltapi::VertexListRecord*>(listRecord.get());
                if (!list) continue;
                // The copy holds the prototype's name in its ID field: naming the copy
                // must not give the prototype's name back to the file.
                record->setTextField(4, 8, std::string());
                if (names.isValid())
                    names.giveName(*record, named++);
                else
                    record->setDefaultName();
                if (ModUserData* state = ModUserData::get(record.get())) state->setExpanded(true);
                record->addChild(list, true);
                if (file->getHeader() && file->getHeader()->isTexWhite()) record->setTextureWhite(true);
                if (!stored.valid())
                    for (const Vertex* corner : c)
                    {
                        osg::ref_ptr<fltapi::Record> vertex = corner->createRecord(file, toLocal);
                        if (vertex.valid()) list->addVertex(vertex.get());
                    }
                parent->addChild(record.get(), true);
                parentFaces.push_back(record);
            }
            names.registerAll();
            if (parentFaces.empty()) made.erase(parent);
        }
    }
    if (writer.store.valid()) writer.store->finish();
    sourceFaces.clear();
    collected.clear();
    writeTargets.clear();
    return made;
}
