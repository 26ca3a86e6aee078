#include <display/FaceDisplayClasses.h>

#include <display/Sync.h>

#include <framework/base/Parallel.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>

#include <osg/GLExtensions>
#include <osg/Geometry>
#include <osg/PolygonMode>
#include <osg/State>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

const float NORMAL_SCALE = 32767.0f;

template <class T>
T clampedRound(float value, float low, float high)
{
    // std::lround of the clamped value (halves away from zero), without its call:
    // every vertex of a build packs seven numbers. The clamp keeps the value far
    // below 2^23, where the difference to its truncation is exact.
    const float clamped = std::min(high, std::max(low, value));
    int rounded = static_cast<int>(clamped);
    const float rest = clamped - static_cast<float>(rounded);
    if (rest >= 0.5f)
        ++rounded;
    else if (rest <= -0.5f)
        --rounded;
    return static_cast<T>(rounded);
}

} // namespace

osg::Vec3s packFaceNormal(const osg::Vec3f& normal)
{
    osg::Vec3f n = normal;
    const float length = n.length();
    if (!std::isfinite(length)) return osg::Vec3s();
    if (length > 1.0f) n /= length;
    return osg::Vec3s(clampedRound<short>(n.x() * NORMAL_SCALE, -NORMAL_SCALE, NORMAL_SCALE),
                      clampedRound<short>(n.y() * NORMAL_SCALE, -NORMAL_SCALE, NORMAL_SCALE),
                      clampedRound<short>(n.z() * NORMAL_SCALE, -NORMAL_SCALE, NORMAL_SCALE));
}

osg::Vec4ub packFaceColour(const osg::Vec4& colour)
{
    auto byte = [](float c) { return std::isfinite(c) ? clampedRound<unsigned char>(c * 255.0f, 0.0f, 255.0f) : 0; };
    return osg::Vec4ub(byte(colour.r()), byte(colour.g()), byte(colour.b()), byte(colour.a()));
}

osg::Vec3f unpackFaceNormal(const osg::Vec3s& n) { return osg::Vec3f(n.x(), n.y(), n.z()) / NORMAL_SCALE; }

osg::Vec3f normalAt(const osg::Array* normals, size_t i)
{
    if (const auto* packed = dynamic_cast<const FaceNormalArray*>(normals))
    {
        if (i >= packed->size()) return osg::Vec3f();
        return unpackFaceNormal((*packed)[i]);
    }
    if (const auto* floats = dynamic_cast<const osg::Vec3Array*>(normals))
        return i < floats->size() ? (*floats)[i] : osg::Vec3f();
    return osg::Vec3f();
}

osg::Vec4 colourAt(const osg::Array* colours, size_t i)
{
    if (const auto* packed = dynamic_cast<const FaceColourArray*>(colours))
    {
        if (i >= packed->size()) return osg::Vec4();
        const osg::Vec4ub& c = (*packed)[i];
        return osg::Vec4(c.r(), c.g(), c.b(), c.a()) / 255.0f;
    }
    if (const auto* floats = dynamic_cast<const osg::Vec4Array*>(colours))
        return i < floats->size() ? (*floats)[i] : osg::Vec4();
    return osg::Vec4();
}

osg::ref_ptr<FaceNormalArray> newFaceNormals(size_t size)
{
    osg::ref_ptr<FaceNormalArray> normals = new FaceNormalArray(static_cast<unsigned>(size));
    normals->setNormalize(true);
    return normals;
}

osg::ref_ptr<FaceColourArray> newFaceColours(size_t size)
{
    osg::ref_ptr<FaceColourArray> colours = new FaceColourArray(static_cast<unsigned>(size));
    colours->setNormalize(true);
    colours->setDataVariance(osg::Object::DYNAMIC);
    return colours;
}

ZelkGeode::ZelkGeode() { setName("facegeode"); }
ZelkGeode::~ZelkGeode() = default;

namespace {

bool isMarked(const osg::Drawable* drawable)
{
    const auto* data = dynamic_cast<const FaceUserData*>(drawable->getUserData());
    return data && data->mask == 0;
}

} // namespace

void ZelkGeode::removeMarkedDrawables()
{
    unsigned i = 0;
    while (i < getNumDrawables())
    {
        if (!isMarked(getDrawable(i)))
        {
            ++i;
            continue;
        }
        // The last drawable takes the marked one's place; the marked one then leaves
        // from the end through the group's own removal (parent link, traversal counts).
        const unsigned last = getNumDrawables() - 1;
        if (i != last) std::swap(_children[i], _children[last]);
        removeChildren(last, 1);
    }
    dirtyBound();
}

bool ZelkGeode::markForRemoval(osg::Drawable* drawable)
{
    auto* data = dynamic_cast<FaceUserData*>(drawable->getUserData());
    if (!data)
    {
        data = new FaceUserData;
        drawable->setUserData(data);
    }
    data->mask = 0;
    return true;
}

ZelkGeometryLink::~ZelkGeometryLink() = default;

ZelkPolygon::ZelkPolygon(GLenum mode, GLint first, GLsizei count)
    : _first(first), _count(count), _mask(0xFFFFFFFFu), _mode(static_cast<uint8_t>(mode)), _linked(false),
      _faceData(false), deferred(false), _refCount(0), _hidden(false), _face(nullptr)
{
}

// Every face of a database has a polygon: its size is what the display graph keeps
// for it beside its vertices.
static_assert(sizeof(ZelkPolygon) <= 40, "a polygon grew");

namespace {

/// Fixed-size slots for polygons, carved from blocks that are kept for later
/// polygons once freed: no allocator header per polygon. Polygons are made on
/// worker threads and freed on the GUI thread, so the free list is locked.
class PolygonPool
{
public:
    static constexpr size_t SLOT = sizeof(ZelkPolygon);
    static constexpr size_t BLOCK = 64 * 1024;

    void* allocate()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_free) addBlock();
        Slot* slot = _free;
        ASAN_UNPOISON_MEMORY_REGION(slot, SLOT);
        _free = slot->next;
        --_freeCount;
        return slot;
    }

    void release(void* memory)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto* slot = static_cast<Slot*>(memory);
        slot->next = _free;
        _free = slot;
        ++_freeCount;
        // A polygon used after its release is then a fault the address checker sees.
        ASAN_POISON_MEMORY_REGION(slot, SLOT);
    }

    /// Free slots for `count` polygons: those missing come in one block whose pages
    /// are brought in ahead, in huge pages where it spans them, rather than one
    /// fault per page as each polygon is made (fresh pages are slow to come by).
    void reserve(size_t count)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (count <= _freeCount || (count - _freeCount) * SLOT < BLOCK) return;
        const size_t slots = count - _freeCount;
        auto* block = static_cast<Slot*>(::operator new(slots * SLOT, std::nothrow));
        if (!block) return;
        fltapi::adviseHugePages(block, slots * SLOT);
        fltapi::prefaultPages(block, slots * SLOT);
        carve(block, slots);
    }

private:
    union Slot {
        Slot* next;
        alignas(ZelkPolygon) unsigned char bytes[SLOT];
    };
    static_assert(sizeof(Slot) == SLOT, "slots hold polygons without gaps");

    void addBlock() { carve(static_cast<Slot*>(::operator new(BLOCK)), BLOCK / SLOT); }

    /// Makes the `count` slots of a new block free, the first to be handed out first.
    void carve(Slot* block, size_t count)
    {
        _blocks.push_back(block);
        for (size_t i = count; i-- > 0;)
        {
            block[i].next = _free;
            _free = &block[i];
        }
        _freeCount += count;
        ASAN_POISON_MEMORY_REGION(block, count * SLOT);
    }

    std::mutex _mutex;
    Slot* _free = nullptr;
    size_t _freeCount = 0;
    /// Every block, kept for the life of the program.
    std::vector<Slot*> _blocks;
};

/// Never destroyed: polygons held by objects that outlive static destruction still
/// go back to it.
PolygonPool& polygonPool()
{
    static PolygonPool* pool = new PolygonPool;
    return *pool;
}

} // namespace

void ZelkPolygon::reserve(size_t count) { polygonPool().reserve(count); }

void* ZelkPolygon::operator new(size_t size)
{
    return size == sizeof(ZelkPolygon) ? polygonPool().allocate() : ::operator new(size);
}

void ZelkPolygon::operator delete(void* memory, size_t size)
{
    if (!memory) return;
    if (size == sizeof(ZelkPolygon))
        polygonPool().release(memory);
    else
        ::operator delete(memory);
}

namespace {

/// The polygon's face user data, made when it has none.
FaceUserData& faceDataOf(ZelkPolygon& polygon)
{
    if (auto* data = dynamic_cast<FaceUserData*>(polygon.getUserData())) return *data;
    osg::ref_ptr<FaceUserData> data = new FaceUserData;
    polygon.setUserData(data.get());
    return *data;
}

} // namespace

const ZelkPolygon::Polygons& ZelkPolygon::getReplicas() const
{
    static const Polygons none;
    return _faceData ? static_cast<const FaceUserData*>(_data.get())->replicas : none;
}

void ZelkPolygon::addReplica(ZelkPolygon* replica)
{
    if (replica) faceDataOf(*this).replicas.emplace_back(replica);
}

void ZelkPolygon::setReplicas(const Polygons& replicas)
{
    if (!replicas.empty() || _faceData) faceDataOf(*this).replicas = replicas;
}

Sync* ZelkPolygon::getSync() const
{
    if (_linked) return static_cast<const ZelkGeometryLink*>(_data.get())->sync;
    return _faceData ? static_cast<const FaceUserData*>(_data.get())->sync : nullptr;
}

ZelkPolygon* ZelkPolygon::makeIn(ZelkPolygonList& list, osg::Geometry* geometry, Sync* sync, GLenum mode, GLint first,
                                 GLsizei count)
{
    auto* polygon = new ZelkPolygon(mode, first, count);
    // What `setGeometry` does for a polygon without user data, then `setSync`.
    ZelkGeometryLink* link = list.linkTo(geometry);
    link->sync = sync;
    polygon->_data = link;
    polygon->_linked = true;
    list._polygons.emplace_back(polygon);
    list.dirty();
    noteDrawChange();
    return polygon;
}

void ZelkPolygon::setSync(Sync* sync)
{
    if (_linked)
        static_cast<ZelkGeometryLink*>(_data.get())->sync = sync;
    else
        faceDataOf(*this).sync = sync;
    noteDrawChange();
}

std::atomic<uint64_t> ZelkPolygon::_drawChanges{0};
std::atomic<uint64_t> ZelkPolygon::_polygonChanges{0};

namespace {

/// Clears the links to `parent` that its subfaces and light points hold in their
/// user data: they do not keep their parent polygon.
void clearParentLinks(const FaceUserData& data, const ZelkPolygon* parent)
{
    for (const auto& sub : data.subPolygons)
        if (auto* subData = dynamic_cast<FaceUserData*>(sub->findUserData()))
            if (subData->parentPolygon == parent) subData->parentPolygon = nullptr;
    for (const auto& node : data.attachedNodes)
        if (auto* nodeData = dynamic_cast<FaceUserData*>(node->getUserData()))
            if (nodeData->parentPolygon == parent) nodeData->parentPolygon = nullptr;
}

} // namespace

ZelkPolygon::~ZelkPolygon()
{
    // The user data may outlive the polygon (labels share it).
    if (_faceData) clearParentLinks(*static_cast<const FaceUserData*>(_data.get()), this);
    setFace(nullptr);
}

void ZelkPolygon::setFace(fltapi::FaceRecord* face)
{
    if (face == _face) return;
    if (face) face->ref();
    if (_face) _face->unref();
    _face = face;
}

bool ZelkPolygon::isShownIn(unsigned contextId) const
{
    const Sync* sync = getSync();
    if (!sync) return false;
    const FaceCullCallback::ContextMasks& masks = sync->options().contextMasks;
    auto it = masks.find(contextId);
    return it != masks.end() && (it->second & getMask()) != 0;
}

// A list made or gone can take the address of another that a geometry kept ranges of.
ZelkPolygonList::ZelkPolygonList() : osg::PrimitiveSet(PrimitiveType, GL_POLYGON) { ZelkPolygon::noteDrawChange(); }

ZelkPolygonList::ZelkPolygonList(const ZelkPolygonList& other, const osg::CopyOp& copyop)
    : osg::PrimitiveSet(other, copyop), _polygons(other._polygons)
{
    ZelkPolygon::noteDrawChange();
}

ZelkGeometryLink* ZelkPolygonList::linkTo(osg::Geometry* geometry)
{
    if (!_link.valid() || _link->geometry != geometry) _link = new ZelkGeometryLink(geometry);
    return _link.get();
}

ZelkPolygonList::~ZelkPolygonList()
{
    ZelkPolygon::noteDrawChange();
    // The highlight of a large selection lets go of hundreds of thousands of polygons,
    // each reference count a miss of its own: fetched some polygons ahead, let go in
    // the order the list's own destruction would.
    const size_t AHEAD = 16;
    for (size_t i = 0; i < _polygons.size(); ++i)
    {
        if (i + AHEAD < _polygons.size()) __builtin_prefetch(_polygons[i + AHEAD].get(), 1);
        _polygons[i] = nullptr;
    }
}

ZelkPolygonList* ZelkPolygonList::of(const osg::Geometry* geometry)
{
    if (!geometry) return nullptr;
    for (unsigned i = 0; i < geometry->getNumPrimitiveSets(); ++i)
    {
        const osg::PrimitiveSet* set = geometry->getPrimitiveSet(i);
        if (typeid(*set) == typeid(ZelkPolygonList))
            return const_cast<ZelkPolygonList*>(static_cast<const ZelkPolygonList*>(set));
    }
    return nullptr;
}

ZelkPolygon* ZelkPolygonList::polygonOf(const osg::Geometry* geometry, unsigned index)
{
    const ZelkPolygonList* list = of(geometry);
    return list && index < list->size() ? list->at(index) : nullptr;
}

void ZelkPolygonList::addTo(osg::Geometry& geometry, ZelkPolygon* polygon)
{
    ZelkPolygonList* list = of(&geometry);
    if (!list)
    {
        list = new ZelkPolygonList;
        geometry.insertPrimitiveSet(0, list);
    }
    list->add(polygon);
}

void ZelkPolygonList::add(ZelkPolygon* polygon)
{
    if (!polygon) return;
    _polygons.emplace_back(polygon);
    ZelkPolygon::noteDrawChange();
    dirty();
}

size_t ZelkPolygonList::indexOf(const ZelkPolygon* polygon) const
{
    // From the end: polygons mostly leave last first (undoing an addition, deleting
    // a run of faces), and a polygon is in the list once.
    for (size_t i = _polygons.size(); i-- > 0;)
        if (_polygons[i] == polygon) return i;
    return _polygons.size();
}

void ZelkPolygonList::set(size_t i, ZelkPolygon* polygon)
{
    if (i >= _polygons.size() || !polygon) return;
    _polygons[i] = polygon;
    ZelkPolygon::noteDrawChange();
    dirty();
}

void ZelkPolygonList::erase(size_t i)
{
    if (i >= _polygons.size()) return;
    _polygons.erase(_polygons.begin() + static_cast<std::ptrdiff_t>(i));
    ZelkPolygon::noteDrawChange();
    dirty();
}

void ZelkPolygonList::clear()
{
    if (_polygons.empty()) return;
    _polygons.clear();
    ZelkPolygon::noteDrawChange();
    dirty();
}

ZelkPolygon* ZelkPolygonList::polygonAtTriangle(int primitiveIndex) const
{
    int triangles = 0;
    for (const auto& polygon : _polygons)
    {
        if (polygon->isHidden()) continue;
        triangles += std::max(polygon->getCount() - 2, 0);
        if (triangles > primitiveIndex) return polygon.get();
    }
    return nullptr;
}

void ZelkPolygonList::draw(osg::State& state, bool) const
{
    const unsigned contextId = state.getContextID();
    for (const auto& polygon : _polygons)
        if (polygon->getCount() > 0 && !polygon->isHidden() && polygon->isShownIn(contextId))
            glDrawArrays(polygon->getMode(), polygon->getFirst(), polygon->getCount());
}

void ZelkPolygonList::accept(osg::PrimitiveFunctor& functor) const
{
    for (const auto& polygon : _polygons)
        if (polygon->getCount() > 0 && !polygon->isHidden())
            functor.drawArrays(polygon->getMode(), polygon->getFirst(), polygon->getCount());
}

void ZelkPolygonList::accept(osg::PrimitiveIndexFunctor& functor) const
{
    for (const auto& polygon : _polygons)
        if (polygon->getCount() > 0 && !polygon->isHidden())
            functor.drawArrays(polygon->getMode(), polygon->getFirst(), polygon->getCount());
}

unsigned ZelkPolygonList::index(unsigned pos) const
{
    for (const auto& polygon : _polygons)
    {
        if (polygon->isHidden()) continue;
        const unsigned count = polygon->getNumIndices();
        if (pos < count) return static_cast<unsigned>(polygon->getFirst()) + pos;
        pos -= count;
    }
    return 0;
}

unsigned ZelkPolygonList::getNumIndices() const
{
    unsigned total = 0;
    for (const auto& polygon : _polygons)
        if (!polygon->isHidden()) total += polygon->getNumIndices();
    return total;
}

void ZelkPolygonList::offsetIndices(int offset)
{
    for (const auto& polygon : _polygons) polygon->offsetIndices(offset);
    dirty();
}

ZelkGeometryDrawCallback::ZelkGeometryDrawCallback() = default;
ZelkGeometryDrawCallback::~ZelkGeometryDrawCallback() = default;

namespace {

/// Ranges of the arrays in drawing order, kept as three parallel lists for
/// glMultiDrawArrays. Triangles and quads that follow one another in the arrays
/// join into one range, as the reader of another program draws them; larger
/// polygons keep their own.
struct DrawRanges
{
    std::vector<GLenum> modes;
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;

    void add(GLenum mode, GLint first, GLsizei count)
    {
        const bool joins = (mode == GL_TRIANGLES || mode == GL_QUADS) && !modes.empty() && modes.back() == mode &&
                           firsts.back() + counts.back() == first;
        if (joins)
        {
            counts.back() += count;
            return;
        }
        modes.push_back(mode);
        firsts.push_back(first);
        counts.push_back(count);
    }

    bool empty() const { return modes.empty(); }

    void clear()
    {
        modes.clear();
        firsts.clear();
        counts.clear();
    }

    bool operator==(const DrawRanges& other) const
    {
        return modes == other.modes && firsts == other.firsts && counts == other.counts;
    }
};

/// The bits of a coordinate, with minus zero as zero.
uint32_t coordinateBits(float value)
{
    value += 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

struct ZelkGeometryDrawCallback::Outline
{
    osg::ref_ptr<const osg::Array> vertices;
    unsigned verticesModified = 0;
    DrawRanges ranges;
    std::vector<GLuint> edges;
};

struct ZelkGeometryDrawCallback::Shown
{
    unsigned contextId = 0;
    const osg::PrimitiveSet* list = nullptr;
    uint64_t changes = 0;
    bool asLines = false;
    /// The ranges drawn as they are, and those outlined as lines.
    DrawRanges ranges, outlined;
};

struct ZelkGeometryDrawCallback::Predicted
{
    const osg::PrimitiveSet* list = nullptr;
    uint64_t changes = 0;
    /// Every polygon the ranges hold has one of these synchronisers and masks, each
    /// pair once: a context draws them all where its bits meet every mask.
    std::vector<std::pair<const Sync*, unsigned>> masks;
    /// What `gather` makes of them with the outlines drawn as they are and as lines.
    Shown filled, asLines;
    /// Which of them a context has taken: the prediction goes once both have been.
    bool filledTaken = false, asLinesTaken = false;
};

bool ZelkGeometryDrawCallback::drawsOutlinesAsLines(const osg::State& state)
{
    const auto* polygonMode =
        dynamic_cast<const osg::PolygonMode*>(state.getLastAppliedAttribute(osg::StateAttribute::POLYGONMODE));
    return polygonMode && polygonMode->getMode(osg::PolygonMode::FRONT) == osg::PolygonMode::LINE &&
           polygonMode->getMode(osg::PolygonMode::BACK) == osg::PolygonMode::LINE &&
           !state.getLastAppliedMode(GL_CULL_FACE) && !state.getLastAppliedMode(GL_DEPTH_TEST) &&
           !state.getLastAppliedMode(GL_BLEND) && !state.getLastAppliedMode(GL_LINE_STIPPLE);
}

std::vector<GLuint> ZelkGeometryDrawCallback::outlineEdges(const osg::Array& vertices, const std::vector<GLenum>& modes,
                                                           const std::vector<GLint>& firsts,
                                                           const std::vector<GLsizei>& counts)
{
    std::vector<GLuint> lines;
    const auto* positions = dynamic_cast<const osg::Vec3Array*>(&vertices);
    if (!positions || positions->empty()) return lines;
    const GLint size = static_cast<GLint>(positions->size());

    // The first vertex at each position stands for the later ones there (open
    // addressing on the position's bits, minus zero as zero).
    const GLuint NONE = std::numeric_limits<GLuint>::max();
    std::vector<GLuint> standIn(static_cast<size_t>(size), NONE);
    size_t slots = 16;
    while (slots < static_cast<size_t>(size) * 2) slots *= 2;
    std::vector<GLuint> table(slots, NONE);
    auto bitsOf = [&](GLuint i) {
        const osg::Vec3f& p = (*positions)[i];
        return std::array<uint32_t, 3>{coordinateBits(p.x()), coordinateBits(p.y()), coordinateBits(p.z())};
    };
    auto standInOf = [&](GLuint i) {
        if (standIn[i] != NONE) return standIn[i];
        const std::array<uint32_t, 3> bits = bitsOf(i);
        uint64_t hash = bits[0] * 0x9E3779B97F4A7C15ull ^ bits[1] * 0xC2B2AE3D27D4EB4Full ^ bits[2] * 0x165667B19E3779F9ull;
        for (size_t slot = (hash ^ hash >> 29) & (slots - 1);; slot = (slot + 1) & (slots - 1))
        {
            if (table[slot] == NONE)
            {
                table[slot] = i;
                return standIn[i] = i;
            }
            if (bitsOf(table[slot]) == bits) return standIn[i] = table[slot];
        }
    };

    // The polygons' edges between their stand-ins, each as its lower and higher end.
    std::vector<GLuint> lower, higher;
    for (size_t r = 0; r < modes.size(); ++r)
    {
        const GLint first = firsts[r], count = counts[r];
        if (first < 0 || count <= 0 || count > size - first) continue;
        const GLint side = modes[r] == GL_TRIANGLES ? 3 : modes[r] == GL_QUADS ? 4 : count;
        if (side < 3) continue;
        for (GLint polygon = first; polygon + side <= first + count; polygon += side)
            for (GLint k = 0; k < side; ++k)
            {
                const GLuint a = standInOf(static_cast<GLuint>(polygon + k));
                const GLuint b = standInOf(static_cast<GLuint>(polygon + (k + 1) % side));
                if (a == b) continue;
                lower.push_back(std::min(a, b));
                higher.push_back(std::max(a, b));
            }
    }

    // Each edge once: edges grouped by their lower end (a counting sort), then the
    // few that share an end compared.
    std::vector<GLuint> start(static_cast<size_t>(size) + 1, 0);
    for (GLuint a : lower) ++start[a + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<GLuint> fill(start.begin(), start.end() - 1);
    std::vector<GLuint> others(lower.size());
    for (size_t e = 0; e < lower.size(); ++e) others[fill[lower[e]]++] = higher[e];
    lines.reserve(lower.size() * 2);
    for (size_t a = 0; a < static_cast<size_t>(size); ++a)
    {
        const auto begin = others.begin() + start[a], end = others.begin() + start[a + 1];
        std::sort(begin, end);
        for (auto it = begin; it != end; ++it)
        {
            if (it != begin && *it == *(it - 1)) continue;
            lines.push_back(static_cast<GLuint>(a));
            lines.push_back(*it);
        }
    }
    return lines;
}

namespace {

/// Where a polygon's range goes in a draw: its mode as drawn (a polygon of three or
/// four vertices as a triangle or quad, which join with their neighbours), and
/// whether it is filled (outlined as lines where outlines are drawn as lines).
GLenum drawnMode(const ZelkPolygon& polygon, bool& filled)
{
    GLenum mode = polygon.getMode();
    if (mode == GL_POLYGON && polygon.getCount() == 3) mode = GL_TRIANGLES;
    else if (mode == GL_POLYGON && polygon.getCount() == 4) mode = GL_QUADS;
    filled = mode == GL_POLYGON || mode == GL_TRIANGLES || mode == GL_QUADS;
    return mode;
}

/// The face geometries of a graph, each once.
class FaceGeometryCollector : public osg::NodeVisitor
{
public:
    FaceGeometryCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override
    {
        if (dynamic_cast<ZelkGeometryDrawCallback*>(geometry.getDrawCallback())) geometries.push_back(&geometry);
    }
    std::vector<osg::Geometry*> geometries;
};

/// The face geometries below `root`, each once.
std::vector<osg::Geometry*> faceGeometriesBelow(osg::Node& root)
{
    FaceGeometryCollector collector;
    root.accept(collector);
    std::vector<osg::Geometry*>& geometries = collector.geometries;
    std::sort(geometries.begin(), geometries.end());
    geometries.erase(std::unique(geometries.begin(), geometries.end()), geometries.end());
    return std::move(geometries);
}

/// Runs `work` on each geometry, in parallel.
template <class Work>
void onEachGeometry(const std::vector<osg::Geometry*>& geometries, const Work& work)
{
    zelk::parallelFor(0, geometries.size(), 8, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) work(*geometries[i]);
    });
}

} // namespace

void ZelkGeometryDrawCallback::prepareBounds(osg::Node& root)
{
    onEachGeometry(faceGeometriesBelow(root), [](osg::Geometry& geometry) { geometry.getBoundingBox(); });
}

void ZelkGeometryDrawCallback::prepareOutlines(osg::Node& root)
{
    const std::vector<osg::Geometry*> geometries = faceGeometriesBelow(root);

    // The outline the draw of a pane showing every polygon of the geometry looks for.
    auto prepare = [](osg::Geometry& geometry) {
        auto* callback = static_cast<ZelkGeometryDrawCallback*>(geometry.getDrawCallback());
        const osg::Array* vertices = geometry.getVertexArray();
        const osg::PrimitiveSet* only =
            geometry.getNumPrimitiveSets() == 1 ? geometry.getPrimitiveSet(0) : nullptr;
        if (!callback->outlines.empty() || !dynamic_cast<const osg::Vec3Array*>(vertices) || !only ||
            typeid(*only) != typeid(ZelkPolygonList) || only->getNumInstances() != 0)
            return;
        Predicted prediction;
        prediction.list = only;
        prediction.changes = ZelkPolygon::polygonChanges();
        prediction.filled.list = prediction.asLines.list = only;
        prediction.asLines.asLines = true;
        DrawRanges& outlined = prediction.asLines.outlined;
        for (const auto& polygon : static_cast<const ZelkPolygonList&>(*only).polygons())
        {
            const Sync* sync = polygon->getSync();
            const unsigned mask = polygon->getMask();
            if (!sync || mask == 0 || polygon->getCount() <= 0) continue;
            const std::pair<const Sync*, unsigned> key(sync, mask);
            if (prediction.masks.empty() || prediction.masks.back() != key)
                if (std::find(prediction.masks.begin(), prediction.masks.end(), key) == prediction.masks.end())
                    prediction.masks.push_back(key);
            bool filled = false;
            const GLenum mode = drawnMode(*polygon, filled);
            prediction.filled.ranges.add(mode, polygon->getFirst(), polygon->getCount());
            (filled ? outlined : prediction.asLines.ranges).add(mode, polygon->getFirst(), polygon->getCount());
        }
        if (!outlined.empty())
        {
            Outline outline;
            outline.vertices = vertices;
            outline.verticesModified = vertices->getModifiedCount();
            outline.edges = outlineEdges(*vertices, outlined.modes, outlined.firsts, outlined.counts);
            outline.ranges = outlined;
            callback->outlines.push_back(std::move(outline));
        }
        if (!prediction.masks.empty()) callback->predicted.push_back(std::move(prediction));
    };
    onEachGeometry(geometries, prepare);
}

namespace {

/// Draws the ranges, one glMultiDrawArrays for each run of one mode.
void drawRanges(const osg::GLExtensions& extensions, const DrawRanges& ranges)
{
    for (size_t begin = 0; begin < ranges.modes.size();)
    {
        size_t end = begin + 1;
        while (end < ranges.modes.size() && ranges.modes[end] == ranges.modes[begin]) ++end;
        extensions.glMultiDrawArrays(ranges.modes[begin], ranges.firsts.data() + begin, ranges.counts.data() + begin,
                                     static_cast<GLsizei>(end - begin));
        begin = end;
    }
}

/// The polygons of `list` the context shows, with the context's viewport bits looked
/// up once for all the polygons of one synchroniser; with `asLines`, those drawn
/// filled go to `outlined`.
void gatherShown(const ZelkPolygonList& list, unsigned contextId, bool asLines, DrawRanges& ranges,
                 DrawRanges& outlined)
{
    const Sync* bitsOf = nullptr;
    unsigned bits = 0;
    for (const auto& polygon : list.polygons())
    {
        const Sync* sync = polygon->getSync();
        if (!sync) continue;
        if (sync != bitsOf)
        {
            bitsOf = sync;
            const FaceCullCallback::ContextMasks& masks = bitsOf->options().contextMasks;
            const auto it = masks.find(contextId);
            bits = it == masks.end() ? 0u : it->second;
        }
        if ((bits & polygon->getMask()) == 0 || polygon->getCount() <= 0) continue;
        bool filled = false;
        const GLenum mode = drawnMode(*polygon, filled);
        (asLines && filled ? outlined : ranges).add(mode, polygon->getFirst(), polygon->getCount());
    }
}

} // namespace

ZelkGeometryDrawCallback::Shown& ZelkGeometryDrawCallback::keptRanges(unsigned contextId, bool asLines) const
{
    // A scribed pane draws the geometry twice a frame, filled and as lines: each
    // pass keeps its own ranges.
    auto it = std::find_if(shown.begin(), shown.end(),
                           [&](const Shown& s) { return s.contextId == contextId && s.asLines == asLines; });
    if (it != shown.end()) return *it;
    const size_t KEPT = 8;
    if (shown.size() >= KEPT) shown.erase(shown.begin());
    shown.emplace_back();
    shown.back().contextId = contextId;
    shown.back().asLines = asLines;
    return shown.back();
}

bool ZelkGeometryDrawCallback::takePredicted(Shown& kept, const osg::PrimitiveSet* only, unsigned contextId,
                                             bool asLines, uint64_t changes) const
{
    // The prediction holds where nothing changed since and the context's bits
    // meet every mask of its polygons: then it is what the walk would gather.
    const uint64_t polygonChanges = ZelkPolygon::polygonChanges();
    auto holds = [&](const Predicted& p) {
        if (p.list != only || p.changes != polygonChanges) return false;
        for (const auto& entry : p.masks)
        {
            const FaceCullCallback::ContextMasks& masks = entry.first->options().contextMasks;
            const auto bits = masks.find(contextId);
            if (bits == masks.end() || (bits->second & entry.second) == 0) return false;
        }
        return true;
    };
    if (!predicted.empty() && predicted.front().changes != polygonChanges) predicted.clear();
    const auto p = std::find_if(predicted.begin(), predicted.end(), holds);
    if (p == predicted.end()) return false;
    kept = asLines ? p->asLines : p->filled;
    kept.contextId = contextId;
    kept.changes = changes;
    (asLines ? p->asLinesTaken : p->filledTaken) = true;
    if (p->asLinesTaken && p->filledTaken) predicted.erase(p);
    return true;
}

void ZelkGeometryDrawCallback::drawOutline(osg::State& state, const osg::Array* vertices, const Shown& drawn) const
{
    const DrawRanges& outlined = drawn.outlined;
    if (outlined.empty()) return;
    auto kept = std::find_if(outlines.begin(), outlines.end(), [&](const Outline& o) {
        return o.vertices.get() == vertices && o.verticesModified == vertices->getModifiedCount() &&
               o.ranges == outlined;
    });
    if (kept == outlines.end())
    {
        // Panes that show different polygons of the geometry keep an outline each.
        const size_t KEPT = 4;
        if (outlines.size() >= KEPT) outlines.erase(outlines.begin());
        Outline outline;
        outline.vertices = vertices;
        outline.verticesModified = vertices->getModifiedCount();
        outline.edges = outlineEdges(*vertices, outlined.modes, outlined.firsts, outlined.counts);
        outline.ranges = outlined;
        outlines.push_back(std::move(outline));
        kept = outlines.end() - 1;
    }
    if (!kept->edges.empty())
    {
        state.unbindElementBufferObject();
        glDrawElements(GL_LINES, static_cast<GLsizei>(kept->edges.size()), GL_UNSIGNED_INT, kept->edges.data());
    }
}

void ZelkGeometryDrawCallback::drawImplementation(osg::RenderInfo& renderInfo, const osg::Drawable* drawable) const
{
    const osg::Geometry* geometry = drawable->asGeometry();
    osg::State& state = *renderInfo.getState();
    const osg::GLExtensions* extensions = state.get<osg::GLExtensions>();
    if (!geometry || !extensions || !extensions->glMultiDrawArrays || state.getAttributeDispatchers().active())
    {
        drawable->drawImplementation(renderInfo);
        return;
    }
    // The vertex array set-up of osg::Geometry::drawImplementation.
    const bool usingVertexBufferObjects =
        state.useVertexBufferObject(geometry->getUseVertexBufferObjects());
    const bool usingVertexArrayObjects =
        usingVertexBufferObjects && state.useVertexArrayObject(geometry->getUseVertexArrayObject());
    state.getCurrentVertexArrayState()->setVertexBufferObjectSupported(usingVertexBufferObjects);
    geometry->drawVertexArraysImplementation(renderInfo);

    // Where polygons draw as their outlines, the polygons, triangles and quads draw
    // their edges as one line list, each edge shared by neighbouring faces once:
    // the same lines for far less work than outlining every face.
    const osg::Array* vertices = geometry->getVertexArray();
    const bool asLines = dynamic_cast<const osg::Vec3Array*>(vertices) && drawsOutlinesAsLines(state);
    const unsigned contextId = state.getContextID();
    const osg::PrimitiveSet* only = geometry->getNumPrimitiveSets() == 1 ? geometry->getPrimitiveSet(0) : nullptr;
    Shown here;
    const Shown* drawn = &here;
    if (only && typeid(*only) == typeid(ZelkPolygonList) && only->getNumInstances() == 0)
    {
        // A face geometry's one polygon list: the ranges of the last frame stand while
        // nothing that decides them has changed.
        const uint64_t changes = ZelkPolygon::drawChanges();
        Shown& kept = keptRanges(contextId, asLines);
        if ((kept.list != only || kept.changes != changes || kept.asLines != asLines) &&
            !takePredicted(kept, only, contextId, asLines, changes))
        {
            kept.ranges.clear();
            kept.outlined.clear();
            gatherShown(static_cast<const ZelkPolygonList&>(*only), contextId, asLines, kept.ranges, kept.outlined);
            kept.list = only;
            kept.changes = changes;
            kept.asLines = asLines;
        }
        drawRanges(*extensions, kept.ranges);
        drawn = &kept;
    }
    else
    {
        for (unsigned i = 0; i < geometry->getNumPrimitiveSets(); ++i)
        {
            const osg::PrimitiveSet* set = geometry->getPrimitiveSet(i);
            if (typeid(*set) != typeid(ZelkPolygonList) || set->getNumInstances() > 0)
            {
                drawRanges(*extensions, here.ranges);
                here.ranges.clear();
                set->draw(state, usingVertexBufferObjects);
                continue;
            }
            gatherShown(static_cast<const ZelkPolygonList&>(*set), contextId, asLines, here.ranges, here.outlined);
        }
        drawRanges(*extensions, here.ranges);
    }
    drawOutline(state, vertices, *drawn);
    if (usingVertexArrayObjects) state.unbindVertexArrayObject();
}

osg::Geometry* ZelkPolygon::getGeometry() const
{
    if (_linked) return static_cast<const ZelkGeometryLink*>(_data.get())->geometry.get();
    return _faceData ? static_cast<const FaceUserData*>(_data.get())->geometry.get() : nullptr;
}

void ZelkPolygon::setGeometry(osg::Geometry* geometry)
{
    noteDrawChange();
    if (_faceData)
    {
        static_cast<FaceUserData*>(_data.get())->geometry = geometry;
        return;
    }
    if (!_linked && _data.valid()) return;
    Sync* sync = getSync();
    ZelkPolygonList* list = ZelkPolygonList::of(geometry);
    if (!list)
    {
        // A geometry without a polygon list has no link to share: the user data holds it.
        FaceUserData& data = faceDataOf(*this);
        data.geometry = geometry;
        data.sync = sync;
        return;
    }
    ZelkGeometryLink* link = list->linkTo(geometry);
    if (sync) link->sync = sync;
    _data = link;
    _linked = true;
}

void ZelkPolygon::setUserData(osg::Referenced* data)
{
    noteDrawChange();
    // Face user data takes over what the link or the old user data held.
    Sync* sync = getSync();
    const Polygons replicas = getReplicas();
    // The subfaces and light points of the old face user data link to the polygon:
    // the new data lists them when it lists none of its own, else they lose the link.
    osg::ref_ptr<FaceUserData> old =
        _faceData && _data.get() != data ? static_cast<FaceUserData*>(_data.get()) : nullptr;
    _data = data;
    _linked = false;
    auto* faceData = dynamic_cast<FaceUserData*>(data);
    _faceData = faceData != nullptr;
    if (old.valid())
    {
        if (faceData && faceData->subPolygons.empty() && faceData->attachedNodes.empty())
        {
            faceData->subPolygons = old->subPolygons;
            faceData->attachedNodes = old->attachedNodes;
        }
        else
            clearParentLinks(*old, this);
    }
    if (!faceData) return;
    if (!faceData->sync) faceData->sync = sync;
    if (faceData->replicas.empty()) faceData->replicas = replicas;
}

osg::Referenced* ZelkPolygon::getUserData()
{
    return const_cast<osg::Referenced*>(static_cast<const ZelkPolygon*>(this)->getUserData());
}

const osg::Referenced* ZelkPolygon::getUserData() const
{
    if (_linked)
    {
        const auto* link = static_cast<const ZelkGeometryLink*>(_data.get());
        osg::ref_ptr<FaceUserData> data = new FaceUserData;
        data->geometry = link->geometry;
        data->sync = link->sync;
        _data = data;
        _linked = false;
        _faceData = true;
    }
    return _data.get();
}

MultiTextureLayersVisitor::MultiTextureLayersVisitor(const bool enabled[8], const LayerUnits& units)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), layerUnits(units)
{
    for (int i = 0; i < 8; ++i) layerEnabled[i] = enabled[i];
}

void MultiTextureLayersVisitor::apply(osg::Geode& geode)
{
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
    {
        osg::Geometry* geometry = geode.getDrawable(i)->asGeometry();
        if (!geometry || !geometry->getStateSet()) continue;
        auto it = layerUnits.find(geometry->getStateSet());
        if (it == layerUnits.end()) continue;
        for (unsigned layer = 0; layer < 8 && layer < it->second.size(); ++layer)
        {
            const unsigned unit = it->second[layer];
            if (unit < 8)
                geometry->getStateSet()->setTextureMode(unit, GL_TEXTURE_2D,
                                                        layerEnabled[layer] ? osg::StateAttribute::ON
                                                                            : osg::StateAttribute::OFF);
        }
    }
}
