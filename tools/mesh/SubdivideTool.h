// -*- c++ -*-
#ifndef ZELK_TOOLS_MESH_SUBDIVIDETOOL
#define ZELK_TOOLS_MESH_SUBDIVIDETOOL 1

#include <tools/SplitCommand.h>
#include <tools/ToolWindow.h>
#include <tools/CreationSupport.h>

#include <framework/Command.h>
#include <framework/Tool.h>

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
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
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
    class Edge;
    class Face;

    /// Orders mesh objects by their serial number: the order they were made in, the
    /// same in every run (an address order is not).
    struct SerialLess
    {
        template <class T>
        bool operator()(const T* a, const T* b) const
        {
            return a->serial < b->serial;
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
    /// Edge keys: the pairs of end positions, smaller end first.
    struct EdgeKeyLess
    {
        bool operator()(const std::pair<osg::Vec3d, osg::Vec3d>& a, const std::pair<osg::Vec3d, osg::Vec3d>& b) const
        {
            PositionLess less;
            if (less(a.first, b.first)) return true;
            if (less(b.first, a.first)) return false;
            return less(a.second, b.second);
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
    /// A set of mesh objects ordered by serial number, as a sorted vector: a corner has a
    /// few edges and faces, and a tree node for each cost more than the rest of the mesh.
    template <class T>
    class SerialSet
    {
    public:
        using const_iterator = typename std::vector<T*>::const_iterator;
        /// False when an object of the same serial number is there already.
        bool insert(T* item)
        {
            const SerialLess less;
            if (items.empty() || less(items.back(), item))
            {
                items.push_back(item);
                return true;
            }
            auto at = std::lower_bound(items.begin(), items.end(), item, less);
            if (!less(item, *at)) return false;
            items.insert(at, item);
            return true;
        }
        size_t count(const T* item) const
        {
            return std::binary_search(items.begin(), items.end(), item, SerialLess()) ? 1 : 0;
        }
        size_t size() const { return items.size(); }
        bool empty() const { return items.empty(); }
        void clear() { items.clear(); }
        const_iterator begin() const { return items.begin(); }
        const_iterator end() const { return items.end(); }

    private:
        std::vector<T*> items;
    };

    /// A corner of the mesh: a position in the common frame, and what meets there.
    /// The links are plain pointers: the mesh (`SubdivideVisitor`) holds every object.
    class Vertex : public osg::Referenced
    {
    public:
        Vertex() = default;
        explicit Vertex(const osg::Vec3d& p) : position(p) {}

        /// A new vertex of this class with the same values and no links.
        virtual Vertex* clone() const { return new Vertex(position); }
        /// The vertex record of this class with the position moved by `matrix`.
        virtual osg::ref_ptr<fltapi::Record> createRecord(fltapi::FltFile* file, const osg::Matrixd& matrix) const;
        virtual void clear() { position.set(0, 0, 0); }
        /// Adds the other's position, and its other values when it is of this very class.
        virtual void add(const Vertex& other) { position += other.position; }
        virtual void divide(unsigned n) { position /= static_cast<double>(n); }

        /// True when an edge of the vertex belongs to fewer than two faces.
        bool isBorder() const;
        /// The vertex rule: the new position from the face points and edge midpoints
        /// around the old one.
        void computeNewPosition(bool subdivideBorders);
        /// Becomes the mean of `vertices`.
        void average(const std::vector<const Vertex*>& vertices);

        osg::Vec3d position;
        SerialSet<Edge> edges;
        SerialSet<Face> faces;

    protected:
        ~Vertex() override = default;
    };

    class NormalVertex : public Vertex
    {
    public:
        NormalVertex(const osg::Vec3d& p, const osg::Vec3d& n) : Vertex(p), normal(n) {}
        Vertex* clone() const override { return new NormalVertex(position, normal); }
        osg::ref_ptr<fltapi::Record> createRecord(fltapi::FltFile* file, const osg::Matrixd& matrix) const override;
        void clear() override;
        void add(const Vertex& other) override;
        void divide(unsigned n) override;
        osg::Vec3d normal;
    };

    class TextureVertex : public Vertex
    {
    public:
        TextureVertex(const osg::Vec3d& p, const osg::Vec2d& t) : Vertex(p), uv(t) {}
        Vertex* clone() const override { return new TextureVertex(position, uv); }
        osg::ref_ptr<fltapi::Record> createRecord(fltapi::FltFile* file, const osg::Matrixd& matrix) const override;
        void clear() override;
        void add(const Vertex& other) override;
        void divide(unsigned n) override;
        osg::Vec2d uv;
    };

    class NormalTextureVertex : public Vertex
    {
    public:
        NormalTextureVertex(const osg::Vec3d& p, const osg::Vec3d& n, const osg::Vec2d& t)
            : Vertex(p), normal(n), uv(t)
        {
        }
        Vertex* clone() const override { return new NormalTextureVertex(position, normal, uv); }
        osg::ref_ptr<fltapi::Record> createRecord(fltapi::FltFile* file, const osg::Matrixd& matrix) const override;
        void clear() override;
        void add(const Vertex& other) override;
        void divide(unsigned n) override;
        osg::Vec3d normal;
        osg::Vec2d uv;
    };

    class Edge : public osg::Referenced
    {
    public:
        Edge(Vertex* a_, Vertex* b_, uint32_t serial_) : a(a_), b(b_), serial(serial_) {}
        /// The edge point: the mean of the ends and, for an edge of two or more faces,
        /// of their face points; then the midpoint of the ends.
        void computeEdgePoint();

        Vertex* a;
        Vertex* b;
        SerialSet<Face> faces;
        Vertex* edgePoint = nullptr;
        osg::Vec3d midpoint;
        const uint32_t serial;

    protected:
        ~Edge() override = default;
    };

    class Face : public osg::Referenced
    {
    public:
        explicit Face(uint32_t serial_) : serial(serial_) {}
        /// The face point is made by the mesh (it holds the new vertex); this sets it.
        void computeFacePoint(Vertex* point);
        /// The record of the face for `matrix` (from the common frame to its owner's):
        /// a copy of the face record it descends from with these corners; null without one.
        osg::ref_ptr<fltapi::FaceRecord> createRecord(const osg::Matrixd& matrix) const;

        std::vector<Vertex*> corners;
        SerialSet<Edge> edges;
        Vertex* facePoint = nullptr;
        osg::ref_ptr<fltapi::PrimNodeRecord> owner;
        osg::ref_ptr<fltapi::FaceRecord> record;
        const uint32_t serial;

    protected:
        ~Face() override = default;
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
        /// The mesh of the collected face records again, not subdivided.
        void rebuildMesh();
        /// Forgets the mesh and the collected face records.
        void clearMesh();
        /// The collected face records leave their parents; `places` gets each one's
        /// place among its parent's children as it was.
        void detachCollectedFaces(std::map<fltapi::Record*, int32_t>& places);
        /// New face records from the mesh under the faces' owners; they become the
        /// collected records.
        FaceMap createRecords();
        /// False when a node that would receive new faces has a placement that cannot
        /// be inverted (its faces could not be written back where they are).
        bool canWriteBack() const;

        const FaceMap& getFaceMap() const { return faceMap; }
        const std::vector<osg::ref_ptr<Face>>& getFaces() const { return faces; }
        unsigned getIterationsDone() const { return iterationsDone; }
        bool getSubdivideBorders() const { return subdivideBorders; }
        /// The number of polygons the next iteration makes.
        size_t nextPolygonCount() const;

        osg::Matrixd matrix;

    private:
        /// Adds one face record with `matrix`; false (the face left out) when it has no
        /// corners or a corner that is not a finite vertex.
        bool addFace(fltapi::FaceRecord* record);
        Vertex* getVertex(const fltapi::Record* record);
        /// Links `face` to the edges of its corners (an edge of the same end positions
        /// is shared) and its corners to it.
        void connect(Face* face);
        void iterate();
        void release();

        std::vector<osg::ref_ptr<Face>> faces;
        /// Edges by their end positions, and vertices by position. Nothing depends on the
        /// order they are visited in: each point is computed from the old positions alone.
        std::unordered_map<std::pair<osg::Vec3d, osg::Vec3d>, osg::ref_ptr<Edge>, PositionHash, PositionEqual> edges;
        std::unordered_map<osg::Vec3d, Vertex*, PositionHash, PositionEqual> vertices;
        /// Every vertex of the mesh, in the order made.
        std::vector<osg::ref_ptr<Vertex>> held;
        FaceMap faceMap;
        std::set<const fltapi::FaceRecord*> collected;
        unsigned iterationsDone = 0;
        bool subdivideBorders = false;
        uint32_t nextEdgeSerial = 0;
        uint32_t nextFaceSerial = 0;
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
class SubdivideCommand : public Command
{
public:
    struct Placed
    {
        int32_t position;
        osg::ref_ptr<fltapi::FaceRecord> face;
    };
    using PlacedMap = std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::vector<Placed>, RecordIdLess>;

    explicit SubdivideCommand(ModelBase& model);
    ~SubdivideCommand() override;

    /// The selection as it is now becomes the selection before.
    void storeSelection();
    void setOldFaces(const SubdivideTool::FaceMap& faces, const std::map<fltapi::Record*, int32_t>& places);
    /// The made faces; the selection as it is now becomes the selection after.
    void setNewFaces(const SubdivideTool::FaceMap& faces);
    void setNameCounter(const creation::NameCounter& counter) { names = counter; }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    const PlacedMap& getOldFaces() const { return oldFaces; }
    const SubdivideTool::FaceMap& getNewFaces() const { return newFaces; }

    uint32_t iterations = 0;
    bool subdivideBorders = false;

private:
    void resync();

    ModelBase* model;
    PlacedMap oldFaces;
    SubdivideTool::FaceMap newFaces;
    creation::NameCounter names;
    std::unique_ptr<SelectionCommand> selectionCommand;
};

#endif
