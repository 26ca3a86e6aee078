// -*- c++ -*-
#ifndef ZELK_TOOLS_MESH_SIMPLIFYTOOL
#define ZELK_TOOLS_MESH_SIMPLIFYTOOL 1

#include <tools/SplitCommand.h>
#include <tools/mesh/MeshSupport.h>
#include <tools/ToolWindow.h>
#include <tools/CreationSupport.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>
#include <fltapi/RecordVisitor.h>

#include <osg/Array>
#include <osg/Group>
#include <osg/Matrixd>
#include <osg/Referenced>
#include <osg/Vec2d>
#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

class Fl_Button;
class Fl_Group;
class Fl_Round_Button;
class Fl_Slider;
class Fl_Value_Output;
class ModelBase;
class SelectionCommand;
class SelectionSet;
class SimplifyTool;

namespace fltapi {
class FltFile;
}

/// What one simplification is asked for: the share of the candidate edges to remove,
/// inside and on the boundary, the blend of each cost between edge length and
/// deviation, and how interior vertices are weighted.
struct SimplifyParameters
{
    double level = 0.0;
    double weightRatio = 0.0;
    double boundaryLevel = 0.0;
    double boundaryWeightRatio = 0.0;
    bool vertexWeightEqual = true;

    /// The values that decide the weights and costs of a fresh mesh.
    bool sameWeighting(const SimplifyParameters& other) const
    {
        return weightRatio == other.weightRatio && boundaryWeightRatio == other.boundaryWeightRatio &&
               vertexWeightEqual == other.vertexWeightEqual;
    }
    bool operator==(const SimplifyParameters& other) const
    {
        return sameWeighting(other) && level == other.level && boundaryLevel == other.boundaryLevel;
    }
};

/// The Simplify panel: its sliders and choices preview the simplification when
/// released or pressed; "Done" writes it into the model.
struct SimplifyToolUi : ToolWindow
{
    explicit SimplifyToolUi(SimplifyTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onExecute();
    void onDone();

    SimplifyTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Slider* level = nullptr;
    Fl_Slider* weightRatio = nullptr;
    Fl_Round_Button* equal = nullptr;
    Fl_Round_Button* normalDeviation = nullptr;
    Fl_Round_Button* uniform = nullptr;
    Fl_Round_Button* vertexWeight = nullptr;
    Fl_Round_Button* edgeWeight = nullptr;
    Fl_Value_Output* faceCount = nullptr;
    Fl_Slider* boundaryLevel = nullptr;
    Fl_Slider* boundaryWeightRatio = nullptr;
    Fl_Button* done = nullptr;
};

namespace simplification {

/// With `false`, the new faces of the next write-backs get vertex records of their
/// own in place of corners in a vertex store (as a check that both write the same).
void keepCornersInStore(bool on);

/// A list of plain values kept inside its owner up to `N` items, on the heap beyond:
/// the mesh's objects hold short lists, so most of them never allocate. The heap's
/// block takes the place of the items inside (told by the room), so that the list
/// is its count, its room and `N` items.
template <class T, size_t N>
class InlineList
{
    static_assert(std::is_trivially_copyable<T>::value, "values copied as bytes");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    InlineList() {}
    InlineList(const InlineList&) = delete;
    InlineList& operator=(const InlineList&) = delete;
    ~InlineList()
    {
        if (room > N) std::free(heap);
    }

    iterator begin() { return items(); }
    iterator end() { return items() + count; }
    const_iterator begin() const { return items(); }
    const_iterator end() const { return items() + count; }
    size_t size() const { return count; }
    size_t capacity() const { return room; }
    bool empty() const { return count == 0; }
    T& operator[](size_t i) { return items()[i]; }
    const T& operator[](size_t i) const { return items()[i]; }
    T& back() { return items()[count - 1]; }
    void clear() { count = 0; }
    /// Empty, with its heap room (if any) given back: for the lists of a vertex that
    /// leaves the mesh, so that the next vertex's lists reuse the memory.
    void release()
    {
        if (room > N) std::free(heap);
        count = 0;
        room = N;
    }
    void reserve(size_t n)
    {
        if (n > room) grow(n);
    }
    /// Back inside the owner, the heap's block given back, when the items fit there.
    void shrinkInside()
    {
        if (room <= N || count > N) return;
        T* block = heap;
        std::memcpy(local, block, count * sizeof(T));
        std::free(block);
        room = N;
    }
    void push_back(T value)
    {
        if (count == room) grow(2 * size_t(room));
        items()[count++] = value;
    }
    iterator insert(const_iterator at, T value)
    {
        const size_t i = static_cast<size_t>(at - items());
        if (count == room) grow(2 * size_t(room));
        T* list = items();
        // The items after move up by one carried along, not by a call: the lists are
        // short, and a collapse changes dozens of them.
        T carry = value;
        for (size_t k = i; k < count; ++k) std::swap(carry, list[k]);
        list[count++] = carry;
        return list + i;
    }
    iterator erase(const_iterator at)
    {
        T* list = items();
        const size_t i = static_cast<size_t>(at - list);
        if (i + 1 < count)
        {
            T carry = list[count - 1];
            for (size_t k = count - 1; k-- > i;) std::swap(carry, list[k]);
        }
        --count;
        return list + i;
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        T* list = items();
        const size_t i = static_cast<size_t>(first - list), j = static_cast<size_t>(last - list);
        std::memmove(list + i, list + j, (count - j) * sizeof(T));
        count -= static_cast<uint32_t>(j - i);
        return list + i;
    }

private:
    T* items() { return room > N ? heap : local; }
    const T* items() const { return room > N ? heap : local; }
    void grow(size_t wanted)
    {
        auto* made = static_cast<T*>(std::malloc(wanted * sizeof(T)));
        if (!made) throw std::bad_alloc();
        std::memcpy(made, items(), count * sizeof(T));
        if (room > N) std::free(heap);
        heap = made;
        room = static_cast<uint32_t>(wanted);
    }

    // 32 bits each: a mesh's lists are short, and every byte of its objects counts.
    uint32_t count = 0;
    uint32_t room = N;
    union
    {
        T local[N];
        T* heap;
    };
};

/// A list of non-null pointers kept inside its owner up to `N` items with no count
/// beside them: the items are the leading slots that are not null. Beyond `N` the
/// first slot holds the list's heap block, its lowest bit set (an object's address
/// never has it), the block starting with the count and room. Without a count of its
/// own an edge fits one cache line and a face's lists its first.
template <class T, size_t N>
class CompactList
{
    static_assert(std::is_pointer<T>::value && N >= 1, "a list of object pointers");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    CompactList() = default;
    CompactList(const CompactList&) = delete;
    CompactList& operator=(const CompactList&) = delete;
    ~CompactList()
    {
        if (onHeap()) std::free(block());
    }

    iterator begin() { return onHeap() ? heapItems() : local; }
    iterator end() { return begin() + size(); }
    const_iterator begin() const { return onHeap() ? heapItems() : local; }
    const_iterator end() const { return begin() + size(); }
    size_t size() const
    {
        if (onHeap()) return block()->count;
        size_t n = 0;
        for (size_t i = 0; i < N; ++i) n += local[i] != nullptr;
        return n;
    }
    size_t capacity() const { return onHeap() ? block()->room : N; }
    bool empty() const { return onHeap() ? block()->count == 0 : local[0] == nullptr; }
    T& operator[](size_t i) { return begin()[i]; }
    const T& operator[](size_t i) const { return begin()[i]; }
    T& back() { return begin()[size() - 1]; }
    void clear()
    {
        if (onHeap())
            block()->count = 0;
        else
            std::fill(local, local + N, nullptr);
    }
    /// Empty, with its heap room (if any) given back.
    void release()
    {
        if (onHeap()) std::free(block());
        std::fill(local, local + N, nullptr);
    }
    void reserve(size_t n)
    {
        if (n > capacity()) grow(n);
    }
    void push_back(T value)
    {
        const size_t n = size();
        if (n == capacity()) grow(2 * n);
        begin()[n] = value;
        if (onHeap()) ++block()->count;
    }
    iterator insert(const_iterator at, T value)
    {
        const size_t n = size();
        const size_t i = static_cast<size_t>(at - begin());
        if (n == capacity()) grow(2 * n);
        T* items = begin();
        // Moved up by one carried along, as in `InlineList`.
        T carry = value;
        for (size_t k = i; k < n; ++k) std::swap(carry, items[k]);
        items[n] = carry;
        if (onHeap()) ++block()->count;
        return items + i;
    }
    iterator erase(const_iterator at)
    {
        T* items = begin();
        const size_t n = size();
        const size_t i = static_cast<size_t>(at - items);
        if (i + 1 < n)
        {
            T carry = items[n - 1];
            for (size_t k = n - 1; k-- > i;) std::swap(carry, items[k]);
        }
        if (onHeap())
            --block()->count;
        else
            items[n - 1] = nullptr;
        return items + i;
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        T* items = begin();
        const size_t n = size();
        const size_t i = static_cast<size_t>(first - items), j = static_cast<size_t>(last - items);
        std::memmove(items + i, items + j, (n - j) * sizeof(T));
        if (onHeap())
            block()->count -= static_cast<uint32_t>(j - i);
        else
            std::fill(items + n - (j - i), items + n, nullptr);
        return items + i;
    }

private:
    struct Block
    {
        uint32_t count;
        uint32_t room;
    };
    static_assert(sizeof(Block) == sizeof(T), "the items follow the block's head");
    bool onHeap() const { return (reinterpret_cast<uintptr_t>(local[0]) & 1) != 0; }
    Block* block() const { return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(local[0]) & ~uintptr_t(1)); }
    T* heapItems() const { return reinterpret_cast<T*>(block() + 1); }
    void grow(size_t wanted)
    {
        const size_t n = size();
        auto* made = static_cast<Block*>(std::malloc(sizeof(Block) + wanted * sizeof(T)));
        if (!made) throw std::bad_alloc();
        std::memcpy(reinterpret_cast<T*>(made + 1), begin(), n * sizeof(T));
        made->count = static_cast<uint32_t>(n);
        made->room = static_cast<uint32_t>(wanted);
        if (onHeap()) std::free(block());
        local[0] = reinterpret_cast<T>(reinterpret_cast<uintptr_t>(made) | 1);
    }

    T local[N] = {};
};

/// Objects of one class made in blocks and destroyed all at once, so that a mesh of
/// a million objects costs a few hundred allocations. A block is 1 024 objects, or
/// as many as `reserve` asks for. Fresh memory is much of a first run's cost, so a
/// large block has its pages brought in on a few threads before it is filled, and
/// goes to the class's spares when the pool is cleared, for the next mesh to reuse.
template <class T>
class Pool
{
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { clear(); }

    template <class... Args>
    T* make(Args&&... args)
    {
        if (blocks.empty() || blocks.back().used == blocks.back().room) addBlock(BLOCK);
        Block& block = blocks.back();
        T* made = new (&block.items[block.used]) T(std::forward<Args>(args)...);
        ++block.used;
        return made;
    }
    /// Room for `count` more objects in the block being filled, a new block of that
    /// size when it has less.
    void reserve(size_t count)
    {
        // Below the size whose pages are brought in ahead, the usual blocks do as well
        // (and reuse the memory of earlier meshes).
        if (count * sizeof(Storage) < LARGE || (!blocks.empty() && blocks.back().room - blocks.back().used >= count))
            return;
        addBlock(count);
    }
    /// Trades every object made (and its blocks) with `other`'s.
    void swap(Pool& other) noexcept { blocks.swap(other.blocks); }
    /// Destroys every object made.
    void clear()
    {
        for (Block& block : blocks)
        {
            for (size_t i = 0; i < block.used; ++i) reinterpret_cast<T*>(&block.items[i])->~T();
            if (block.room > BLOCK)
                spares().give(block.items, block.room);
            else
                release(block.items);
        }
        blocks.clear();
    }

private:
    static constexpr size_t BLOCK = 1024;
    static constexpr size_t LARGE = size_t(16) << 20;
    using Storage = typename std::aligned_storage<sizeof(T), alignof(T)>::type;
    /// Blocks are made at the class's own alignment (a cache line for the mesh's).
    static void release(Storage* items)
    {
        if (items) ::operator delete(items, std::align_val_t(alignof(Storage)));
    }
    struct Block
    {
        Storage* items;
        size_t room;
        size_t used;
    };

    /// Large blocks given back, their pages still in: at most two per class and none
    /// over 64 MiB, so that what is kept stays bounded.
    class Spares
    {
    public:
        Spares() = default;
        Spares(const Spares&) = delete;
        Spares& operator=(const Spares&) = delete;
        /// The smallest kept block of at least `room` objects, or none.
        Block take(size_t room)
        {
            std::lock_guard<std::mutex> lock(mutex);
            size_t best = kept.size();
            for (size_t i = 0; i < kept.size(); ++i)
                if (kept[i].room >= room && (best == kept.size() || kept[i].room < kept[best].room)) best = i;
            if (best == kept.size()) return Block{nullptr, 0, 0};
            const Block found = kept[best];
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(best));
            return found;
        }
        void give(Storage* items, size_t room)
        {
            Storage* dropped = items;
            if (room * sizeof(Storage) <= (size_t(64) << 20))
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (kept.size() < 2)
                {
                    kept.push_back(Block{items, room, 0});
                    dropped = nullptr;
                }
                else
                {
                    // The larger blocks stay: they serve more requests.
                    auto smallest = std::min_element(kept.begin(), kept.end(),
                                                     [](const Block& a, const Block& b) { return a.room < b.room; });
                    if (smallest->room < room)
                    {
                        dropped = smallest->items;
                        *smallest = Block{items, room, 0};
                    }
                }
            }
            release(dropped);
        }

    private:
        std::mutex mutex;
        std::vector<Block> kept;
    };
    /// Made once and never destroyed: a pool cleared while the program ends (in the
    /// destructor of another static object) still finds it.
    static Spares& spares()
    {
        static Spares* made = new Spares;
        return *made;
    }

    void addBlock(size_t room)
    {
        // Room for the block's entry first, so that a failure leaks nothing.
        if (blocks.size() == blocks.capacity()) blocks.reserve(2 * blocks.size() + 16);
        if (room > BLOCK)
        {
            Block spare = spares().take(room);
            if (spare.items)
            {
                blocks.push_back(spare);
                return;
            }
        }
        auto* items = static_cast<Storage*>(::operator new(sizeof(Storage) * room, std::align_val_t(alignof(Storage))));
        blocks.push_back(Block{items, room, 0});
        // Small blocks are left to fault in as they fill.
        if (room > BLOCK) fltapi::prefaultPages(items, sizeof(Storage) * room);
    }
    std::vector<Block> blocks;
};

/// The entries of a heap of four children a node, laid out so that the four children
/// of a node share one 64-byte cache line: the first entry stands at the fourth place
/// of an aligned block, so that children `4i+1` to `4i+4` start on a line.
template <class T>
class QuadHeapEntries
{
    static_assert(std::is_trivially_copyable<T>::value && 64 % sizeof(T) == 0 && sizeof(T) * 4 == 64,
                  "four entries a cache line");

public:
    QuadHeapEntries() = default;
    QuadHeapEntries(const QuadHeapEntries&) = delete;
    QuadHeapEntries& operator=(const QuadHeapEntries&) = delete;
    QuadHeapEntries(QuadHeapEntries&& other) noexcept { swap(other); }
    QuadHeapEntries& operator=(QuadHeapEntries&& other) noexcept
    {
        swap(other);
        return *this;
    }
    ~QuadHeapEntries()
    {
        if (block) ::operator delete(block, std::align_val_t(64));
    }
    void swap(QuadHeapEntries& other) noexcept
    {
        std::swap(block, other.block);
        std::swap(items, other.items);
        std::swap(count, other.count);
        std::swap(room, other.room);
    }

    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& front() { return items[0]; }
    T& back() { return items[count - 1]; }
    void clear() { count = 0; }
    void pop_back() { --count; }
    void push_back(const T& value)
    {
        if (count == room) reserve(room ? 2 * room : 64);
        items[count++] = value;
    }
    void reserve(size_t wanted)
    {
        if (wanted <= room) return;
        void* made = ::operator new(sizeof(T) * (wanted + 3), std::align_val_t(64));
        T* placed = static_cast<T*>(made) + 3;
        if (count) std::memcpy(placed, items, count * sizeof(T));
        if (block) ::operator delete(block, std::align_val_t(64));
        block = made;
        items = placed;
        room = wanted;
    }

private:
    void* block = nullptr;
    T* items = nullptr;
    size_t count = 0;
    size_t room = 0;
};

} // namespace simplification

/// The Simplify tool: keeps the selected triangles as a welded mesh, previews its
/// simplification by edge collapse as a coloured wireframe, and replaces the
/// triangles by the simplified ones on "Done".
class SimplifyTool : public Tool
{
public:
    class Edge;
    class Face;
    struct MeshStore;

    /// Orders mesh objects by id: the order they were made in, the same in every run.
    struct IdLess
    {
        template <class T>
        bool operator()(const T* a, const T* b) const
        {
            return a->id < b->id;
        }
    };

    /// Positions compared exactly, x first; a NaN counts as greater than any number
    /// and equal to another NaN, so that a damaged value cannot break the ordering.
    struct PositionLess
    {
        static bool less(double a, double b) { return a < b || (b != b && a == a); }
        bool operator()(const osg::Vec3d& a, const osg::Vec3d& b) const
        {
            for (int k = 0; k < 3; ++k)
            {
                if (less(a[k], b[k])) return true;
                if (less(b[k], a[k])) return false;
            }
            return false;
        }
    };

    /// A welded corner of the mesh in world coordinates. The links are plain
    /// pointers: the mesh's store holds every object it made until it is cleared.
    /// The mesh's objects start on cache lines: a collapse reaches its vertices,
    /// edges and faces in no order in memory, each a miss on every line it spans.
    class alignas(64) Vertex
    {
    public:
        Vertex() = default;
        explicit Vertex(const osg::Vec3d& p) : position(p) {}
        virtual ~Vertex() = default;

        /// A new vertex of this class in `store`, with the same values and no links.
        virtual Vertex* clone(MeshStore& store) const;
        /// Becomes the blend of `a` and `b` by their weights; the other values only
        /// when both are of this very class.
        virtual void interpolate(const Vertex& a, const Vertex& b);
        /// The vertex record of this class with the position moved by `matrix`.
        osg::ref_ptr<fltapi::Record> createRecord(fltapi::FltFile* file, const osg::Matrixd& matrix) const;
        /// Writes this vertex's values into `record`, a vertex record of this class's
        /// kind, the position moved by `matrix`; false, writing nothing, for another.
        virtual bool writeRecord(fltapi::Record& record, const osg::Matrixd& matrix) const;
        /// Room in `store` for `count` more vertices of this class (those `clone` makes).
        virtual void reserveClones(MeshStore& store, size_t count) const;

        void computeWeight(bool equalWeighting);
        /// The share of `a` in the position of a collapse of `a` and `b`.
        static double interpolationRatio(const Vertex& a, const Vertex& b);
        /// The largest deviation of this vertex's faces when `edge` collapses at `p`.
        double deviation(const Edge* edge, const osg::Vec3d& p) const;

        // The position and weight first, side by side: most reads of a vertex want
        // those two alone.
        osg::Vec3d position;
        double weight = 1.0;
        simplification::InlineList<Edge*, 8> edges; // by id
        simplification::InlineList<Face*, 8> faces; // by id
    };

    class NormalVertex : public Vertex
    {
    public:
        NormalVertex(const osg::Vec3d& p, const osg::Vec3d& n) : Vertex(p), normal(n) {}
        Vertex* clone(MeshStore& store) const override;
        void interpolate(const Vertex& a, const Vertex& b) override;
        bool writeRecord(fltapi::Record& record, const osg::Matrixd& matrix) const override;
        void reserveClones(MeshStore& store, size_t count) const override;
        osg::Vec3d normal;
    };

    class TextureVertex : public Vertex
    {
    public:
        TextureVertex(const osg::Vec3d& p, const osg::Vec2d& t) : Vertex(p), uv(t) {}
        Vertex* clone(MeshStore& store) const override;
        void interpolate(const Vertex& a, const Vertex& b) override;
        bool writeRecord(fltapi::Record& record, const osg::Matrixd& matrix) const override;
        void reserveClones(MeshStore& store, size_t count) const override;
        osg::Vec2d uv;
    };

    class NormalTextureVertex : public Vertex
    {
    public:
        NormalTextureVertex(const osg::Vec3d& p, const osg::Vec3d& n, const osg::Vec2d& t)
            : Vertex(p), normal(n), uv(t)
        {
        }
        Vertex* clone(MeshStore& store) const override;
        void interpolate(const Vertex& a, const Vertex& b) override;
        bool writeRecord(fltapi::Record& record, const osg::Matrixd& matrix) const override;
        void reserveClones(MeshStore& store, size_t count) const override;
        osg::Vec3d normal;
        osg::Vec2d uv;
    };

    /// One cache line.
    class alignas(64) Edge
    {
    public:
        Edge(Vertex* a, Vertex* b, uint32_t id_) : first(a), second(b), id(id_) {}
        double squaredLength() const { return (first->position - second->position).length2(); }
        bool isBoundary() const { return !interior; }

        Vertex* first;
        Vertex* second;
        bool interior = false;
        bool queued = false;
        /// Queued or taken out since the queue's heap last caught up with it.
        bool pending = false;
        /// Met already while gathering the edges around a vertex (cleared after).
        bool gathered = false;
        // The fields the queue and the costs read come first, in one stretch.
        const uint32_t id;
        /// The cost the edge was queued at: its key while it stays queued.
        double queuedCost = 0.0;
        double cost = 0.0;
        /// The edge's place in its group's list, NOT_LISTED when it is not there.
        uint32_t slot = NOT_LISTED;
        static constexpr uint32_t NOT_LISTED = UINT32_MAX;
        /// The edge's current line in a level log, NO_LINE when none.
        uint32_t line = NO_LINE;
        static constexpr uint32_t NO_LINE = UINT32_MAX;
        simplification::CompactList<Face*, 2> faces; // by id
    };

    /// What a collapse reads in the first cache line, the normal in the second.
    class alignas(64) Face
    {
    public:
        explicit Face(uint32_t id_) : id(id_) {}
        /// The unit normal, computed on first use after a reset.
        const osg::Vec3d& getNormal();
        /// The normal counts as the null vector from here on, without a write to it
        /// (collapses with costs by length alone never read it).
        void resetNormal() { normalKept = false; }
        /// How far the face turns when `edge` collapses at `p`: 0 when it keeps its
        /// direction, flips over or disappears, up to 1 at a right angle.
        double deviation(const Edge* edge, const osg::Vec3d& p);

        // The id first: lists by id read it of every face they search.
        const uint32_t id;
        /// False when `normal` stands for the null vector.
        bool normalKept = true;
        simplification::CompactList<Vertex*, 3> corners;
        simplification::CompactList<Edge*, 4> edges; // by id
        osg::Vec3d normal;
    };

    /// Every object of a mesh, made in blocks per class and freed at once.
    struct MeshStore
    {
        simplification::Pool<Vertex> vertices;
        simplification::Pool<NormalVertex> normalVertices;
        simplification::Pool<TextureVertex> textureVertices;
        simplification::Pool<NormalTextureVertex> normalTextureVertices;
        simplification::Pool<Edge> edges;
        simplification::Pool<Face> faces;

        /// Room for `count` more vertices of the class a corner of `kind` makes.
        void reserveVertices(int kind, size_t count);
        void swap(MeshStore& other) noexcept
        {
            vertices.swap(other.vertices);
            normalVertices.swap(other.normalVertices);
            textureVertices.swap(other.textureVertices);
            normalTextureVertices.swap(other.normalTextureVertices);
            edges.swap(other.edges);
            faces.swap(other.faces);
        }
        void clear()
        {
            faces.clear();
            edges.clear();
            vertices.clear();
            normalVertices.clear();
            textureVertices.clear();
            normalTextureVertices.clear();
        }
    };

    /// Edges found by their end positions, either way round.
    struct EdgePositionHash
    {
        size_t operator()(const Edge* edge) const;
    };
    struct EdgePositionEqual
    {
        bool operator()(const Edge* a, const Edge* b) const;
    };
    /// The collapse order: cheapest first, the older edge first on equal costs. A heap
    /// of one entry per queued edge; the edges taken out and put in again between two
    /// pops (those around a collapse) are settled in the heap only at the next pop, by
    /// moving their entries, so that none is left behind to skip.
    class Queue
    {
    public:
        void push(Edge* edge);
        void remove(Edge* edge);
        /// The cheapest edge, taken out; the queue must not be empty.
        Edge* pop();
        /// The edge at the heap's top as it stands (before the edges touched since the
        /// last pop are settled: the likely next pop, to ask for its lines), or null.
        const Edge* peek() const { return heap.empty() ? nullptr : edgeOf[heap[0].id]; }
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        /// Takes every edge out.
        void clear();
        /// Forgets every edge without a look at it: for edges that go themselves.
        void drop();
        /// Room for edges of ids below `ids`, `entries` of them queued at once.
        void reserve(size_t ids, size_t entries);
        /// Brings in the heap's lines that the next pop's catching up with the edges
        /// taken out or put in since the last will read.
        void prefetchPending() const;

    private:
        struct Entry
        {
            double cost;
            uint32_t id;
        };
        static bool later(const Entry& a, const Entry& b) { return a.cost > b.cost || (a.cost == b.cost && a.id > b.id); }
        static constexpr uint32_t NO_SLOT = UINT32_MAX;
        void settle();
        void addPending(Edge* edge);
        void insert(const Entry& entry);
        void erase(size_t at);
        void siftUp(size_t at, const Entry& entry);
        void siftDown(size_t at, const Entry& entry);
        void place(size_t at, const Entry& entry)
        {
            heap[at] = entry;
            slotOf[entry.id] = static_cast<uint32_t>(at);
        }
        simplification::QuadHeapEntries<Entry> heap;
        /// By edge id: the edge and its entry's place in the heap (NO_SLOT when none).
        std::vector<Edge*> edgeOf;
        std::vector<uint32_t> slotOf;
        std::vector<Edge*> pending;
        size_t count = 0;
    };
    using EdgeSet = std::unordered_set<Edge*, EdgePositionHash, EdgePositionEqual>;

    /// The edges of a group, each pair of end positions once, in no particular order:
    /// a list with each edge knowing its place, so that leaving costs no search.
    class EdgeList
    {
    public:
        using const_iterator = std::vector<Edge*>::const_iterator;
        const_iterator begin() const { return list.begin(); }
        const_iterator end() const { return list.end(); }
        size_t size() const { return list.size(); }
        bool empty() const { return list.empty(); }
        /// Adds an edge not in the list yet.
        void add(Edge* edge);
        /// Takes an edge out when it is in the list.
        void remove(Edge* edge);
        /// Brings in what removing `edge` reads: its place and the last edges.
        void prefetchFor(const Edge* edge) const;
        void reserve(size_t count) { list.reserve(count); }

    private:
        std::vector<Edge*> list;
    };

    /// The live vertices of a group by position: an open-addressing table, so that a
    /// collapse can tell whether its new vertex lands on another vertex.
    class PositionTable
    {
    public:
        void clear();
        /// Room for `count` vertices without growing.
        void reserve(size_t count);
        void insert(Vertex* vertex);
        /// Takes out this very vertex (not another at its position).
        void erase(const Vertex* vertex);
        bool contains(const osg::Vec3d& position) const { return find(position) != nullptr; }
        /// A live vertex at `position`, or null.
        Vertex* find(const osg::Vec3d& position) const;
        /// Brings the first slot `find(position)` reads into the cache.
        void prefetch(const osg::Vec3d& position) const;
        /// The same with the position's hash (`hashOf`) given: a collapse hashes each
        /// position it looks up once.
        void insert(Vertex* vertex, size_t hash);
        void erase(const Vertex* vertex, size_t hash);
        Vertex* find(const osg::Vec3d& position, size_t hash) const;
        void prefetch(size_t hash) const;
        static size_t hashOf(const osg::Vec3d& position);

    private:
        /// The position's hash in place of the position itself: half the size, and
        /// a vertex is read only where the hashes agree. A vertex keeps its position
        /// while it is in the table.
        struct Slot
        {
            size_t hash = 0;
            Vertex* vertex = nullptr;
        };
        void place(const Slot& slot);
        std::vector<Slot> slots;
        size_t used = 0;
    };

    /// The triangles of one parent with equal face attributes: a collapse never joins
    /// triangles of different groups.
    struct FaceGroup
    {
        osg::ref_ptr<fltapi::FaceRecord> prototype;
        EdgeList edges;
        /// While every live vertex of the group has a position of its own, the edges
        /// of one pair of end positions are the edges of one pair of vertices, found
        /// through the vertices' lists. Once a collapse puts a vertex on another's
        /// position, the edges are found by their end positions from then on.
        bool byPositions = false;
        EdgeSet positionSet;
        PositionTable livePositions;
        /// The corners as built, welded by position through `livePositions` (not
        /// updated by collapses).
        std::vector<Vertex*> vertices;
    };

    /// Face records by the node they hang under, nodes in the order they were made.
    using FaceMap = meshtools::FaceMap;

    /// The interior pass of a mesh of one group as far as it went, as the lines its
    /// edges draw: every level of the pass is a prefix of its collapses, so a level
    /// the log reaches is shown by choosing the lines alive after that many collapses,
    /// with no collapse made again or undone. An edge gets a new line whenever a
    /// collapse moves one of its ends.
    struct LevelLog
    {
        /// Two points per line.
        osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
        /// The count of collapses after which each line is drawn, and after which it
        /// is not any more (NOT_GONE when it stays to the end).
        std::vector<uint32_t> born;
        std::vector<uint32_t> gone;
        static constexpr uint32_t NOT_GONE = UINT32_MAX;
        /// The queue's size at the pass's start and after each collapse.
        size_t size = 0;
        std::vector<size_t> sizeAfter;
        /// The faces removed before the pass (by the boundary pass).
        uint32_t removedBefore = 0;

        /// The collapses a fresh run of the pass makes at `level`.
        size_t collapsesAt(double level) const;
    };

    /// Collects the selected triangles and holds their mesh through a simplification.
    class SimplifyVisitor : public fltapi::RecordVisitor
    {
    public:
        SimplifyVisitor();
        ~SimplifyVisitor() override;
        SimplifyVisitor(const SimplifyVisitor&) = delete;
        SimplifyVisitor& operator=(const SimplifyVisitor&) = delete;

        void apply(fltapi::FaceRecord& record) override;
        void apply(fltapi::DofRecord& record) override;
        void apply(fltapi::PrimNodeRecord& record) override;
        using fltapi::RecordVisitor::apply;

        /// Forgets the mesh and the collected triangles.
        void clear();
        /// Collects the triangles of the selection's faces, objects, groups, header,
        /// LODs, DOFs and switches and builds their mesh weighted by `parameters`;
        /// warns once of faces left out.
        void collect(SelectionSet* selection, const SimplifyParameters& parameters);
        /// The mesh of the collected triangles again, not simplified.
        void rebuildMesh();
        /// Brings the mesh to the simplification `parameters` ask for, from the
        /// collected triangles.
        void simplify(const SimplifyParameters& parameters);
        /// For a mesh of one face group: finds the collapses of `parameters`' level in
        /// the level log of their weighting and boundary level, simplifying (from the
        /// start, or on from the log's end for a higher level) only where the log does
        /// not reach yet; the mesh stays at the highest level logged. False, with
        /// nothing done, for a mesh of several groups.
        bool simplifyToLog(const SimplifyParameters& parameters);
        /// The log of the last `simplifyToLog`, null after any other change of the mesh.
        const LevelLog* getLevelLog() const { return levelLog.get(); }
        /// The collapses of the level the last `simplifyToLog` asked for.
        size_t getLoggedCollapses() const { return loggedCollapses; }
        /// True while the level log's pass has collapses left to make.
        bool isLogOpen() const { return levelLog && openGroup && !openQueue.empty(); }
        /// Carries the level log's pass on by up to `count` collapses, as a step to a
        /// higher level would, so that the steps to come find their levels logged; the
        /// mesh is then at no level of its own. True while collapses are left.
        bool extendLog(size_t count);

        /// The collected triangles leave their parents; `removed` gets them by parent,
        /// each with its place among its parent's children as it was, lowest first.
        void detachSourceFaces(meshtools::FaceSwapCommand::PlacedMap& removed);
        /// New face records from the mesh under the parents; the collected triangles
        /// are forgotten.
        FaceMap createFaceRecords();
        /// Forgets the mesh as `clear` does, its objects destroyed on a thread of their
        /// own meanwhile (the next change of the mesh, or its end, waits for it).
        void clearAside();
        /// False when a parent that would receive faces has a placement that cannot be
        /// inverted.
        bool canWriteBack() const;

        bool isSimplified() const { return simplified; }
        /// True when the last simplification collapsed an edge.
        bool hasCollapsed() const { return collapses > 0; }
        const SimplifyParameters& getParameters() const { return parameters; }
        const FaceMap& getSourceFaces() const { return sourceFaces; }
        const std::vector<std::pair<fltapi::PrimNodeRecord*, std::vector<FaceGroup>>>& getGroups() const
        {
            return groups;
        }
        uint32_t getFaceCount() const { return faceCount; }
        uint32_t getRemovedFaceCount() const { return removedFaceCount; }
        double getLargestCost() const { return largestCost; }
        /// The faces still in the mesh, by id, of every group.
        std::vector<Face*> remainingFaces(const FaceGroup& group) const;
        /// Triangles left out of the mesh at the last collection: not triangles, or
        /// degenerate (no area, or a corner that is not a finite position).
        size_t getNonTriangles() const { return nonTriangles; }
        /// With `always`, the next builds find edges by their end positions from the
        /// start: slower, the same collapses, as a check of the way through vertices.
        void setEdgesByPositions(bool always) { alwaysByPositions = always; }
        /// True when a group of the mesh finds its edges by their end positions.
        bool hasEdgesByPositions() const;
        /// With `always`, the costs around a collapse's new vertex are computed in id
        /// order every time, not only when the largest length may change: the same
        /// collapses, as a check of the way in any order.
        void setCostsInIdOrder(bool always) { alwaysInIdOrder = always; }
        size_t getDegenerate() const { return degenerate; }
        /// With a grain above 0, the next collections read their faces' corners, and
        /// the builds weigh their vertices and cost their edges, in shares of that many
        /// (as a check that the shares leave what one leaves).
        void setReadingGrain(size_t grain) { readingGrain = grain; }

    private:
        struct Corner;
        /// Adds the triangle of `face` whose corners, as read, are `read`; with
        /// `inWorld`, their positions are in world coordinates already. With
        /// `firstsAttributes` 0 or 1, whether the face has the attributes of the first
        /// group's prototype is known already.
        void addTriangle(fltapi::FaceRecord* face, Corner read[3], std::vector<FaceGroup>& parentGroups,
                         bool inWorld = false, int firstsAttributes = -1);
        /// A corner as read from its vertex record (the normal and texture coordinates
        /// in the record's own precision: a large selection keeps many of these).
        struct Corner
        {
            osg::Vec3d position;
            osg::Vec3f normal;
            osg::Vec2f uv;
            int kind = 0;
        };
        /// The triangle's corners as its records hold them; false when it is no
        /// triangle of vertices.
        static bool readCorners(fltapi::FaceRecord* face, Corner corners[3]);
        /// A vertex of the corner's class in the store.
        Vertex* makeVertex(const Corner& corner);
        void computeWeights();
        void computeCost(Edge* edge) const;
        void updateEdgeCosts(Vertex* vertex, Queue* queue, bool boundaryPass);
        void collapseEdge(Edge* edge, FaceGroup& group, Queue& queue, bool boundaryPass);
        /// Puts the collapse's edges back into the group, joining those that now have
        /// equal end positions; `kept` gets the edges that stay.
        void reinsertByVertices(FaceGroup& group, const std::vector<Edge*>& around, std::vector<Edge*>& kept);
        void reinsertByPositions(FaceGroup& group, const std::vector<Edge*>& around, std::vector<Edge*>& kept);
        /// `made` takes the place of both ends of a collapse, whose edges left are
        /// `around` (by id).
        void replaceEnds(Vertex* made, Vertex* first, Vertex* second, const std::vector<Edge*>& around);
        /// Room for the vertices the interior pass makes while its queue loses `count`
        /// edges (three a collapse in a closed mesh: the edge and the two it merges).
        void reserveCollapses(FaceGroup& group, size_t count);
        void startLog(FaceGroup& group, size_t size);
        void logLine(Edge* edge, uint32_t at);
        void merge(Edge* kept, Edge* removed);
        void detachEdge(Edge* edge, bool removeFaces);
        /// Takes `edge` out of its faces' lists (not its ends').
        void detachFromFaces(Edge* edge);
        void detachFace(Face* face);
        static bool qualifies(const Edge* edge, bool boundaryPass);
        void release();
        /// Destroys `gone` beside the work that goes on; `release` waits for it.
        template <class T>
        void releaseAside(std::unique_ptr<T> gone)
        {
            T* leaving = gone.get();
            releasing.run([leaving] { delete leaving; });
            gone.release();
        }
        /// The objects of a mesh forgotten by `clearAside`, and the corners read by a
        /// build, being destroyed.
        tools::Beside releasing;
        fltapi::PrimNodeRecord* writeTarget(fltapi::PrimNodeRecord* parent) const;

        std::vector<std::pair<fltapi::PrimNodeRecord*, std::vector<FaceGroup>>> groups;
        FaceMap sourceFaces;
        /// The triangles collected, to take each once.
        meshtools::FaceSet collected;
        /// While collecting: the last parent met and its lists in `sourceFaces` and
        /// `collectedCorners` (a parent's faces mostly come one after another).
        const fltapi::PrimNodeRecord* lastParent = nullptr;
        std::vector<osg::ref_ptr<fltapi::FaceRecord>>* lastFaces = nullptr;
        /// While collecting: the corners of `sourceFaces`' triangles as read, as their
        /// places in `cornersRead` in the same order, so that building the mesh right
        /// after reads no record again.
        std::map<const fltapi::PrimNodeRecord*, std::vector<uint32_t>> collectedCorners;
        std::vector<uint32_t>* lastCorners = nullptr;
        /// The corners of every face the walk met, in the walk's order.
        struct RawDelete
        {
            void operator()(void* block) const { ::operator delete(block); }
        };
        std::unique_ptr<std::array<Corner, 3>[], RawDelete> cornersRead;
        /// By the same places: 1 where the corners' positions were moved into world
        /// coordinates as they were read, by the very matrix the build would use.
        std::vector<uint8_t> cornersInWorld;
        /// A face met by the walk, its corners not read yet: its parent, the matrix
        /// of the walk there (by its place in `candidateMatrices`), and whether its
        /// parent was being taken whole.
        struct Candidate
        {
            fltapi::FaceRecord* face;
            fltapi::PrimNodeRecord* parent;
            uint32_t matrix;
            bool whole;
            /// The walk's matrix there is, bit for bit, its parent's world matrix.
            bool worldMatrix;
        };
        std::vector<Candidate> candidates;
        std::vector<osg::Matrixd> candidateMatrices;
        /// True while `matrix` is the last of `candidateMatrices`.
        bool matrixNoted = false;
        /// Reads the corners of the faces the walk met and takes the triangles among
        /// them, in the walk's order, as the walk itself once did.
        void takeCandidates();
        /// While collecting: the node whose children are all being visited.
        fltapi::PrimNodeRecord* wholeNode = nullptr;
        /// Every object of the mesh, for its lifetime.
        MeshStore store;
        /// Where the faces of each parent are written back: the parent, or above a
        /// parent that is itself a collected triangle, the nearest node that stays.
        std::map<fltapi::PrimNodeRecord*, fltapi::PrimNodeRecord*> writeTargets;
        SimplifyParameters parameters;
        osg::Matrixd matrix;
        double largestSquaredLength = 0.0;
        double largestCost = 1.0;
        uint32_t faceCount = 0;
        uint32_t removedFaceCount = 0;
        uint32_t nextEdgeId = 0;
        /// The triangles of the parent being built: the first group made for it sizes
        /// its tables for them at once instead of growing them step by step.
        size_t parentTriangles = 0;
        /// The parent's group the last triangle went to, by its place.
        size_t lastGroup = 0;
        uint32_t nextFaceId = 0;
        size_t collapses = 0;
        size_t nonTriangles = 0;
        size_t degenerate = 0;
        bool simplified = false;
        bool alwaysByPositions = false;
        bool alwaysInIdOrder = false;
        size_t readingGrain = 0;
        /// The interior pass of a mesh of one group, kept open after a simplification:
        /// the collapse order does not depend on where the pass stops, so a higher
        /// level with the same weighting and boundary level continues it in place of
        /// starting again.
        Queue openQueue;
        /// The queue of the pass being made.
        Queue passQueue;
        FaceGroup* openGroup = nullptr;
        size_t openSize = 0;
        size_t openTarget = 0;
        std::unique_ptr<LevelLog> levelLog;
        bool logging = false;
        size_t loggedCollapses = 0;
        /// Lists reused from collapse to collapse, and the edge that looks sides up.
        std::vector<Edge*> collapseScratch;
        std::vector<Edge*> keptScratch;
        std::vector<Edge*> costScratch;
        std::vector<double> lengthScratch;
        mutable std::vector<Edge*> neighbourScratch;
        std::vector<Face*> faceScratch;
    };

    SimplifyTool();
    ~SimplifyTool() override;

    void selectionChanged() override;
    void apply() override;
    /// Draws the preview again from the mesh and the panel's choices as they are, then
    /// redraws the model's viewports.
    void redrawViewports() override;
    bool canApply() override;

    /// The handler of the panel's sliders and choices: refuses externally referenced
    /// geometry, otherwise previews the simplification they ask for.
    void execute();
    /// "Done": the previewed simplification replaces the selected triangles, as one
    /// command. True when triangles were replaced.
    bool commit();
    /// Collects the selection into the mesh and previews it unsimplified.
    void buildMesh();
    /// Carries the level log on by a share short enough for the panel to stay
    /// responsive, while the panel waits for input; false once the log is complete.
    bool continueLog();
    /// Levels from 0 to 1 that take the place of the panel's level sliders.
    void setLevel(double level);
    void setBoundaryLevel(double level);
    /// The values of the panel (or of the levels set), as the next run takes them.
    SimplifyParameters getParameters() const;

    SimplifyToolUi* getUi() const { return ui.get(); }
    const SimplifyVisitor& getVisitor() const { return visitor; }
    osg::Group* getPreview() const { return preview.get(); }

private:
    /// Whether the panel colours the preview in one colour (a script's tool has no panel).
    bool uniformColouring() const;
    void updatePreview();
    /// The preview of a level of the visitor's level log: the log's lines, those
    /// alive at the level drawn.
    void updateLevelPreview();
    /// A new preview group with its state, holding `geometry`.
    void startPreview(osg::Geometry* geometry);
    void removePreview();

    std::unique_ptr<SimplifyToolUi> ui;
    SimplifyVisitor visitor;
    osg::ref_ptr<osg::Group> preview;
    /// The preview's lines while it draws the visitor's level log.
    osg::ref_ptr<osg::Geometry> levelGeometry;
    size_t levelPointsDrawn = 0;
    double scriptLevel = 0.0;
    double scriptBoundaryLevel = 0.0;
    bool scriptLevelSet = false;
    bool scriptBoundaryLevelSet = false;
    bool committing = false;
};

/// Simplifies the selected triangles of a document: what "Done" in the tool's panel,
/// and `zelk.simplify`, do.
class SimplifyOperation
{
public:
    SimplifyParameters parameters;

    /// Refuses externally referenced geometry with a warning; otherwise collects the
    /// selection, simplifies it and writes it back, with `record` as one command in the
    /// document's history. True when triangles were replaced.
    bool run(ModelBase& model, bool record);
    /// Writes `mesh`, simplified by `parameters` (simplifying it first when it is
    /// not), back into the document in place of its collected triangles; the new faces
    /// become the selection. True when triangles were replaced; nothing changes when no
    /// edge collapsed. With `meshDone`, the mesh is cleared once written (its objects
    /// destroyed on a thread of their own while the display catches up).
    static bool commit(ModelBase& model, SimplifyTool::SimplifyVisitor& mesh, const SimplifyParameters& parameters,
                       bool record, bool meshDone = false);
};

/// The undoable record of one simplification: the triangles taken out with their
/// places, the faces made, the names of the made faces and the selection.
class SimplifyCommand : public meshtools::FaceSwapCommand
{
public:
    explicit SimplifyCommand(ModelBase& model);
    ~SimplifyCommand() override;

    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    SimplifyParameters parameters;
};

#endif
