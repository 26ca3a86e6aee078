// -*- c++ -*-
#ifndef ZELK_TOOLS_MESH_SUBDIVIDETOOL
#define ZELK_TOOLS_MESH_SUBDIVIDETOOL 1

#include <tools/SplitCommand.h>
#include <tools/mesh/MeshSupport.h>
#include <tools/ToolWindow.h>
#include <tools/CreationSupport.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/DefaultNames.h>
#include <fltapi/HugePageAllocator.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <osg/Group>
#include <osg/Matrixd>
#include <osg/Referenced>
#include <osg/Vec2d>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class Fl_Button;
class Fl_Check_Button;
class Fl_Counter;
class Fl_Group;
class ModelBase;
class SelectionCommand;
class SelectionSet;
class SubdivideTool;

namespace fltapi {
class FltFile;
}

namespace subdivision {
struct FaceMaker;
/// A mapping of its own for a large temporary array, given back to the system when it
/// is freed: the heap would keep it (and grow by it) after the operation. Throws
/// `std::bad_alloc` when the system has none.
void* mapTemporary(size_t bytes);
void unmapTemporary(void* block, size_t bytes);

/// The allocator of a mesh operation's large temporary arrays (see `mapTemporary`);
/// small ones come from the heap.
template <class T>
struct TemporaryAllocator
{
    using value_type = T;
    static const size_t MAPPED = size_t(1) << 20;

    TemporaryAllocator() noexcept = default;
    template <class U>
    TemporaryAllocator(const TemporaryAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) >= MAPPED) return static_cast<T*>(mapTemporary(n * sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* block, std::size_t n) noexcept
    {
        if (n * sizeof(T) >= MAPPED) unmapTemporary(block, n * sizeof(T));
        else std::allocator<T>().deallocate(block, n);
    }
    template <class U>
    bool operator==(const TemporaryAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const TemporaryAllocator<U>&) const noexcept
    {
        return false;
    }
};

/// Room of `bytes` from the pages a process's first large collection brings in
/// (`bringFreshPagesIn`) while they are brought in; null when there is none.
void* takeBroughtIn(size_t bytes);
/// Gives back room that `takeBroughtIn` gave; false, and nothing done, for any other.
bool giveBroughtInBack(void* block);
/// The bytes `takeBroughtIn` has given since the process began.
size_t broughtInTaken();

/// The allocator of a mesh's large arrays: from the pages brought in while they are,
/// else the heap's, marked for huge pages from 4 MiB on.
template <class T>
struct MeshArrayAllocator : fltapi::HugePageAllocator<T>
{
    static const size_t BROUGHT_IN = size_t(1) << 20;

    MeshArrayAllocator() noexcept = default;
    template <class U>
    MeshArrayAllocator(const MeshArrayAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) >= BROUGHT_IN)
            if (void* room = takeBroughtIn(n * sizeof(T))) return static_cast<T*>(room);
        return fltapi::HugePageAllocator<T>::allocate(n);
    }
    void deallocate(T* block, std::size_t n) noexcept
    {
        if (n * sizeof(T) >= BROUGHT_IN && giveBroughtInBack(block)) return;
        fltapi::HugePageAllocator<T>::deallocate(block, n);
    }
};
} // namespace subdivision

/// The Subdivide panel: the iteration counter and the border option preview the
/// subdivision at once; "Done" writes it into the model.
struct SubdivideToolUi : ToolWindow
{
    explicit SubdivideToolUi(SubdivideTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onExecute();
    void onDone();

    SubdivideTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Counter* iterations = nullptr;
    Fl_Check_Button* subdivideBorders = nullptr;
    Fl_Button* done = nullptr;
};

/// The Subdivide tool: previews the Catmull–Clark subdivision of the selected
/// polygons as a wireframe while its counter and border option change, and replaces
/// the polygons by the subdivided ones on "Done".
class SubdivideTool : public Tool
{
public:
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
    /// Hashing and equality that agree with `PositionLess`: positions neither of which
    /// is less than the other are one key (0 and -0 are; NaNs are one another's).
    struct PositionHash
    {
        static size_t of(double value)
        {
            if (value != value) return 0x7ff8000000000000ull;
            if (value == 0.0) return 0;
            uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            return static_cast<size_t>(bits);
        }
        /// Spreads the bits of `value` over the word (positions on a grid differ in a few
        /// high bits only), folded into `seed`.
        static size_t mix(size_t seed, size_t value)
        {
            uint64_t x = static_cast<uint64_t>(seed) ^ static_cast<uint64_t>(value);
            x ^= x >> 30;
            x *= 0xbf58476d1ce4e5b9ull;
            x ^= x >> 27;
            x *= 0x94d049bb133111ebull;
            x ^= x >> 31;
            return static_cast<size_t>(x);
        }
        size_t operator()(const osg::Vec3d& p) const { return mix(mix(mix(0, of(p.x())), of(p.y())), of(p.z())); }
        size_t operator()(const std::pair<osg::Vec3d, osg::Vec3d>& e) const
        {
            return mix((*this)(e.first), (*this)(e.second));
        }
    };
    struct PositionEqual
    {
        bool operator()(const osg::Vec3d& a, const osg::Vec3d& b) const
        {
            PositionLess less;
            return !less(a, b) && !less(b, a);
        }
        bool operator()(const std::pair<osg::Vec3d, osg::Vec3d>& a, const std::pair<osg::Vec3d, osg::Vec3d>& b) const
        {
            return (*this)(a.first, b.first) && (*this)(a.second, b.second);
        }
    };
    /// The mesh's large arrays (see `subdivision::MeshArrayAllocator`).
    template <class T>
    using LargeArray = std::vector<T, subdivision::MeshArrayAllocator<T>>;
    /// A corner of the mesh: a position in the common frame and, by the vertex record
    /// it comes from (opcode 68 to 71), a normal and texture coordinates.
    struct Point
    {
        osg::Vec3d position;
        osg::Vec3d normal;
        osg::Vec2d uv;
        int opcode = 68;

        bool hasNormal() const { return opcode == 69 || opcode == 70; }
        bool hasUv() const { return opcode == 70 || opcode == 71; }
        /// A point of the same kind at the origin, its values zero.
        Point zero() const
        {
            Point p;
            p.opcode = opcode;
            return p;
        }
        /// Adds the other's position, and its other values when it is of this very kind.
        void add(const Point& other);
        void divide(unsigned n);
        /// The vertex record of this kind with the position moved by `matrix`.
        osg::ref_ptr<fltapi::Record> createRecord(fltapi::FltFile* file, const osg::Matrixd& matrix) const;
        /// Writes the position moved by `matrix` and the kind's other values into
        /// `record`, a vertex record of this kind.
        void writeTo(fltapi::Record* record, const osg::Matrixd& matrix) const;
    };

    /// Face records by the node they hang under, nodes in the order they were made.
    using FaceMap = std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::vector<osg::ref_ptr<fltapi::FaceRecord>>,
                             RecordIdLess>;

    /// Collects the faces at and below the records it visits into one welded mesh in
    /// the model's frame, and holds the mesh through its iterations.
    class SubdivideVisitor : public fltapi::RecordVisitor
    {
    public:
        /// The most polygons a subdivision makes: every iteration multiplies the mesh
        /// by about four, and a few more iterations would exhaust the memory.
        static const size_t MAX_POLYGONS = 2000000;

        SubdivideVisitor();
        ~SubdivideVisitor() override;

        void apply(fltapi::FaceRecord& record) override;
        void apply(fltapi::DofRecord& record) override;
        void apply(fltapi::PrimNodeRecord& record) override;
        using fltapi::RecordVisitor::apply;

        /// Collects the polygons of the selection's faces, objects, groups, header,
        /// LODs, DOFs and switches.
        void collect(SelectionSet* selection);
        /// Brings the mesh to `iterations` iterations with the border rule. False, with
        /// a warning and the mesh as it was, when the result would be too large.
        bool subdivide(unsigned iterations, bool subdivideBorders);
        /// The first half of `subdivide`: the mesh built again when it has the other
        /// border rule or more iterations, and the size of the result checked (false, with
        /// the warning). Nothing is iterated.
        bool prepare(unsigned iterations, bool subdivideBorders);
        /// The second half: the mesh iterated up to `iterations`, the size checked by
        /// `prepare`. `beforeLast` runs once before the last iteration (when one is left),
        /// the mesh linked for it.
        void iterateTo(unsigned iterations, const std::function<void()>& beforeLast = {});
        /// Default names found ahead for the faces `createRecords` makes: for `count`
        /// faces of `file`.
        struct NamesAhead
        {
            fltapi::FltFile* file = nullptr;
            size_t count = 0;
            std::unique_ptr<fltapi::DefaultNameBatch> batch;
        };
        /// The file and count of the default names of the faces the next iteration
        /// makes, as `createRecords` counts them after it; no file when they are not all
        /// of one file (no batch of them is made). No batch here.
        NamesAhead nextNaming() const;
        /// The mesh of the collected face records again, not subdivided.
        void rebuildMesh();
        /// Forgets the mesh and the collected face records.
        void clearMesh();
        /// The collected face records leave their parents; `placed` gets them by parent
        /// (every parent of the collected ones), each with its place among the parent's
        /// children as it was, lowest first: as `FaceSwapCommand::setRemovedFaces` keeps them.
        /// The mesh's own references to them go to `placed`.
        void detachCollectedFaces(meshtools::FaceSwapCommand::PlacedMap& placed);
        /// New face records from the mesh under the faces' owners; they become the
        /// collected records. `ahead`'s batch, when it is of the faces' file and count,
        /// stands for the look-ups.
        /// When memory runs out, the faces made so far stay under their owners for
        /// `takeMadeBeforeFailure`, the names registered for those not made are given
        /// back, and the exception reaches the caller.
        FaceMap createRecords(NamesAhead ahead);
        /// The faces a `createRecords` that threw had made, under their owners.
        FaceMap takeMadeBeforeFailure() { return std::move(madeBeforeFailure); }
        /// The faces `detachCollectedFaces` gave to `placed` become the collected ones
        /// again (the commit that took them out put them back).
        void takeBackCollectedFaces(const meshtools::FaceSwapCommand::PlacedMap& placed);
        /// False when a node that would receive new faces has a placement that cannot
        /// be inverted (its faces could not be written back where they are).
        bool canWriteBack() const;
        /// The box that measuring `made`, the faces `createRecords` just made from this
        /// mesh, gives (`selectionsets::measure`), read from the mesh's corners instead of
        /// the faces' vertex lists: when each face's placement is the exact identity and
        /// its owner's inverse one bit for bit but for the signs of zeros, the measure
        /// grows the box by each corner's position plus zero (a negative zero comes out
        /// positive; points with a coordinate that is not finite left out), the same
        /// values here. No order of such values changes their least and greatest. False
        /// (the faces to be measured) otherwise, or when no corner is finite.
        bool measureMadeFaces(const FaceMap& made, osg::Vec3d& min, osg::Vec3d& max) const;

        const FaceMap& getFaceMap() const { return faceMap; }
        /// Whether `createRecords` keeps the faces it made as the collected ones; a mesh
        /// that is not built again from them (the script's, dropped after its commit)
        /// need not hold a million more references.
        bool keepsMadeFaces = true;
        size_t getFaceCount() const { return faceStart.size() - 1; }
        size_t getCornerCount(size_t face) const { return faceStart[face + 1] - faceStart[face]; }
        const osg::Vec3d& getCorner(size_t face, size_t k) const
        {
            return points[cornerList[faceStart[face] + k]].position;
        }
        unsigned getIterationsDone() const { return iterationsDone; }
        bool getSubdivideBorders() const { return subdivideBorders; }
        /// The number of polygons the next iteration makes.
        size_t nextPolygonCount() const;

        osg::Matrixd matrix;

    private:
        /// The default names of the faces `createRecords` makes, found at once.
        struct MadeNames
        {
            std::unique_ptr<fltapi::DefaultNameBatch> batch;
            fltapi::FltFile* file = nullptr;
            bool registered = false; ///< the file has them
        };
        /// `createRecords`' work: the faces made go to `made` as they join their owners.
        void makeRecords(FaceMap& made, MadeNames& naming, NamesAhead ahead);
        /// The steps of `makeRecords`: the store of the new corners reserved for all of
        /// them; the faces made one after another (where they are not made in parts).
        void reserveCornerStore(subdivision::FaceMaker& maker) const;
        void makeRecordsInTurn(FaceMap& made, std::unique_ptr<fltapi::DefaultNameBatch>& names, bool& registered,
                               subdivision::FaceMaker& maker);
        /// The file of the default names of the faces to be made, how many, and whether
        /// they are all of that one file. A face is named when its source record has a
        /// file and bytes; it stands for one face, or with `perEdge` for the faces its
        /// next iteration makes (one per edge). The count stops at the first face of
        /// another file, which is then `file`.
        struct Naming
        {
            fltapi::FltFile* file = nullptr;
            size_t count = 0;
            bool oneFile = true;
        };
        Naming countNaming(bool perEdge) const;
        /// Adds one face record with `matrix`; false (the face left out) when it has no
        /// corners or a corner that is not a finite vertex.
        bool addFace(fltapi::FaceRecord* record);
        /// Reads corner `i` of `list` with `matrix` into `c`; false as `addFace` leaves
        /// a face with it out.
        static bool readCorner(const fltapi::VertexListRecord* list, int32_t i, const osg::Matrixd& matrix,
                               Point& c);
        /// Reads the `n` corners of `list` with `matrix` into `out`; false as `addFace`
        /// leaves a face out.
        static bool readCorners(const fltapi::VertexListRecord* list, int32_t n, const osg::Matrixd& matrix,
                                Point* out);
        /// A face met while collecting, added to the mesh after the walk.
        struct Gathered
        {
            fltapi::FaceRecord* record;
            fltapi::PrimNodeRecord* parent;
            fltapi::PrimNodeRecord* owner;
            const fltapi::VertexListRecord* list;
            size_t firstCorner; ///< of its corners among all gathered
            uint32_t corners;
            uint32_t matrix; ///< in `gatheredMatrices`
        };
        /// Adds the gathered faces in the order met, as `addFace` one by one would: read
        /// and welded in parts on several threads for a large mesh.
        void addGathered();
        /// Welds the `count` corners at `positions`, in order, into the empty mesh: the
        /// points (the first corner of each position, read by `readPoint(corner, point)`)
        /// and the corner list, as `weld` gives them. `positionsDone` is called once the
        /// positions are not read any more, before the points are made: the caller may
        /// let them go.
        void weldAll(const osg::Vec3d* positions, size_t count, const std::function<void(size_t, Point&)>& readPoint,
                     const std::function<void()>& positionsDone);
        /// The links of the mesh from its faces' corners: which points are one vertex (the
        /// first of a position stands for the others), the edges (one for each pair of end
        /// positions, numbered in the order met) and what meets at each point and edge.
        void link() const;
        /// The steps of `link`, each in `parts` parts: the point that stands for each
        /// position; the edges, each corner's (`halfEdge`) and the corner after it
        /// (`nextCorner`); what meets at each point and edge, and each face's edges.
        void linkRepresentatives(unsigned parts) const;
        void linkEdges(unsigned parts, LargeArray<uint32_t>& halfEdge, LargeArray<uint32_t>& nextCorner) const;
        void linkIncidences(unsigned parts, const LargeArray<uint32_t>& halfEdge,
                            const LargeArray<uint32_t>& nextCorner) const;
        void iterate();
        /// The steps of `iterate`: each face split into one face per edge, its corners
        /// numbered as the new points are at first (`madeStart`, `madeCorners`,
        /// `madeOrigin` as `faceStart`, `cornerList`, `faceOrigin`); the `used` points
        /// the new faces use, at their places in `renumbered`; the old mesh's links let go.
        void splitFaces(uint32_t firstFacePoint, uint32_t firstEdgePoint, LargeArray<uint32_t>& madeStart,
                        LargeArray<uint32_t>& madeCorners, LargeArray<uint32_t>& madeOrigin) const;
        LargeArray<Point> makePoints(const LargeArray<uint32_t>& renumbered, uint32_t used, uint32_t firstFacePoint,
                                     uint32_t firstEdgePoint) const;
        void dropLinks();
        void release();
        /// The box of the mesh's corners as `measureMadeFaces` gives it; false when no
        /// corner is finite.
        bool cornerBox(osg::Vec3d& min, osg::Vec3d& max) const;
        /// That box, kept where the points and corners went before the faces were made
        /// (a mesh that does not keep its made faces).
        struct CornerBox
        {
            osg::Vec3d low, high;
            bool any = false;
            bool kept = false;
        };
        CornerBox keptBox;

        /// The mesh, as arrays indexed by number. The corners of face f are
        /// cornerList[faceStart[f]] to cornerList[faceStart[f + 1] - 1]: indices of points.
        LargeArray<Point> points;
        LargeArray<uint32_t> faceStart{0};
        LargeArray<uint32_t> cornerList;
        /// Each face's owner and the face record it descends from.
        struct Origin
        {
            osg::ref_ptr<fltapi::PrimNodeRecord> owner;
            osg::ref_ptr<fltapi::FaceRecord> record;
        };
        LargeArray<Origin> origins;
        LargeArray<uint32_t> faceOrigin;
        /// Points by position while faces are collected: an open-addressed table of
        /// point indices (NONE where empty), hashed and compared by `PositionHash` and
        /// `PositionEqual`; the first point of a position stays.
        LargeArray<uint32_t> welded;
        size_t weldedCount = 0;
        /// The point of `position` in `welded`, or NONE after adding `index` for it.
        uint32_t weld(const osg::Vec3d& position, uint32_t index);
        /// The corners of the face being added.
        std::vector<Point> reading;
        /// While `collect` walks the selection, faces are gathered here rather than
        /// added one by one.
        bool gathering = false;
        std::vector<Gathered, subdivision::TemporaryAllocator<Gathered>> gathered;
        std::vector<osg::Matrixd> gatheredMatrices;
        /// True when the points were welded without `welded` (by `weldAll`): the table
        /// is made from them before another face is welded.
        bool weldStale = false;

        /// The links, made from the faces when needed (`link`). Lists in one array each,
        /// a range per item, sorted: x's items are list[start[x]] to list[start[x] + count[x] - 1].
        struct Links
        {
            LargeArray<uint32_t> start;
            LargeArray<uint32_t> count;
            LargeArray<uint32_t> list;
            const uint32_t* begin(uint32_t x) const { return list.data() + start[x]; }
            const uint32_t* end(uint32_t x) const { return list.data() + start[x] + count[x]; }
        };
        mutable bool linked = false;
        /// The point that stands for each point's position.
        mutable LargeArray<uint32_t> representative;
        mutable LargeArray<uint32_t> edgeA;
        mutable LargeArray<uint32_t> edgeB;
        mutable Links edgeFaces;
        mutable Links faceEdges;
        mutable Links pointEdges;
        mutable Links pointFaces;
        FaceMap faceMap;
        FaceMap madeBeforeFailure;
        meshtools::FaceSet collected;
        /// Fresh pages brought in beside the work on a large mesh (see
        /// `subdivision::bringFreshPagesIn`): stopped and waited for when the mesh goes.
        std::shared_ptr<void> freshPages;
        unsigned iterationsDone = 0;
        bool subdivideBorders = false;
    };

    SubdivideTool();
    ~SubdivideTool() override;

    void selectionChanged() override;
    void apply() override;
    bool canApply() override;

    /// The counter's and the option's handler: refuses externally referenced
    /// geometry, otherwise previews the subdivision they ask for.
    void execute();
    /// "Done": the previewed subdivision replaces the selected polygons, as one
    /// command. True when polygons were made.
    bool commit();
    /// Collects the selection into the mesh and previews it.
    void buildMesh();
    /// Sets the counter and the border option without running them.
    void setIterations(unsigned iterations, bool subdivideBorders);

    SubdivideToolUi* getUi() const { return ui.get(); }
    const SubdivideVisitor& getVisitor() const { return visitor; }
    osg::Group* getPreview() const { return preview.get(); }

private:
    friend struct SubdivideToolUi;
    void updatePreview();
    void removePreview();
    /// The counter's value as a count of iterations.
    unsigned counterValue() const;
    void setCounter(unsigned value);
    bool bordersChecked() const;

    std::unique_ptr<SubdivideToolUi> ui;
    SubdivideVisitor visitor;
    osg::ref_ptr<osg::Group> preview;
    bool committing = false;
};

namespace subdivision {
/// Whether new faces keep their corners in a vertex store of their own (the default)
/// or in vertex records: the two give the same file (tests and benchmarks compare them).
void keepCornersInStore(bool on);
/// How many parts an iteration's work is split into: 0 (the default) as many as run at
/// once, for a large mesh; another number that many whatever the size (tests compare
/// the results, which do not depend on it).
void useParts(unsigned parts);
/// For tests: the `nth` part of the mesh's parallel work from now (its steps' parts and
/// the ranges of faces it makes) throws std::bad_alloc, as making a record does when
/// memory runs out; 0: none does.
void failPartForTest(long nth);
/// A process's first collection of at least `corners` corners (262 144 by default; 0: never)
/// has as many fresh pages as what it is about to make takes brought in and given back
/// on threads of their own beside it: on a host that hands memory the guest frees back
/// to the host, a page first touched after that costs a fault of the host, which
/// several threads take far faster than one; the pages given back are the system's
/// again for what the subdivision then maps. Tests set it lower (and `again` lets a
/// process bring them in once more); the result does not depend on it.
void bringFreshPagesIn(size_t corners, bool again = false);
/// Tests: while on, the threads that bring the pages in wait before each stretch (a
/// stop still ends them), so that a mesh's arrays take room no thread has touched.
void holdFreshPages(bool on);
/// Whether a commit lets the redo list that its command drops go before it makes the
/// new faces (the default), or when the command is added: the two give the same file,
/// counts and history (tests compare them).
void releaseDroppedAhead(bool on);
/// Whether the made faces' box for the pivot is read from the mesh where that gives the
/// measure's box (the default), or measured from the faces: the same box either way
/// (tests compare them).
void measureMadeFacesFromMesh(bool on);
} // namespace subdivision

/// Subdivides the selected polygons of a document: what "Done" in the tool's panel,
/// and `zelk.subdivide`, do.
class SubdivideOperation
{
public:
    unsigned iterations = 0;
    bool subdivideBorders = false;

    /// Refuses externally referenced geometry with a warning; otherwise collects the
    /// selection, subdivides it and writes it back, with `record` as one command in
    /// the document's history. True when polygons were made.
    bool run(ModelBase& model, bool record);
    /// Writes the mesh of `mesh`, subdivided `iterations` times, back into the
    /// document in place of its collected faces; the new faces become the selection
    /// and the mesh's collected records. True when polygons were made.
    static bool commit(ModelBase& model, SubdivideTool::SubdivideVisitor& mesh, unsigned iterations,
                       bool subdivideBorders, bool record);
};

/// The undoable record of one subdivision: the faces taken out with their places,
/// the faces made, the names and counters of the made faces and the selection.
class SubdivideCommand : public meshtools::FaceSwapCommand
{
public:
    explicit SubdivideCommand(ModelBase& model);
    ~SubdivideCommand() override;

    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    uint32_t iterations = 0;
    bool subdivideBorders = false;
};

#endif
