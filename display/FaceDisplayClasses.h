// -*- c++ -*-
#ifndef ZELK_DISPLAY_FACEDISPLAYCLASSES
#define ZELK_DISPLAY_FACEDISPLAYCLASSES 1

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/PrimitiveSet>
#include <osg/StateSet>
#include <osg/observer_ptr>
#include <osg/ref_ptr>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class Sync;
namespace fltapi {
class FaceRecord;
class VertexListRecord;
}

/// The per-vertex arrays of a face geometry hold normals as normalized shorts and
/// colours as normalized bytes: a large database has four vertices a face, and
/// floats would more than double what its arrays keep for values that the
/// palettes and the lighting never need finer.
using FaceNormalArray = osg::Vec3sArray;
using FaceColourArray = osg::Vec4ubArray;

/// The normal as a face geometry stores it: a normal longer than one is shortened
/// to unit length, which lighting sees the same.
osg::Vec3s packFaceNormal(const osg::Vec3f& normal);
osg::Vec4ub packFaceColour(const osg::Vec4& colour);
/// Element i of a normal or colour array of either a face geometry (packed) or a
/// mesh or overlay (floats); zero when it has no such element.
osg::Vec3f normalAt(const osg::Array* normals, size_t i);
/// A normal of a face geometry's packed array as floats, as `normalAt` gives it.
osg::Vec3f unpackFaceNormal(const osg::Vec3s& packed);
osg::Vec4 colourAt(const osg::Array* colours, size_t i);
/// Empty normal and colour arrays of a face geometry, of `size` elements.
osg::ref_ptr<FaceNormalArray> newFaceNormals(size_t size = 0);
osg::ref_ptr<FaceColourArray> newFaceColours(size_t size = 0);

/// The face geode of a display node ("facegeode"): the face geometries (one per
/// state), the mesh geometries and the vertex labels of the faces and meshes below
/// that node.
class ZelkGeode : public osg::Geode
{
public:
    ZelkGeode();

    /// Takes out every drawable whose face user data has mask 0 (each replaced by
    /// the last one, so the order of the rest changes), then dirties the bound.
    void removeMarkedDrawables();
    /// Gives the drawable face user data when it has none and marks it for removal.
    bool markForRemoval(osg::Drawable* drawable);

protected:
    ~ZelkGeode() override;
};

/// The geometry that draws a polygon, as the polygons that have no user data link
/// to it: one object per face geometry that all of them share.
class ZelkPolygonList;

class ZelkGeometryLink : public osg::Referenced
{
public:
    explicit ZelkGeometryLink(osg::Geometry* g) : geometry(g), sync(nullptr) {}
    /// Observed: the geometry holds the polygons.
    osg::observer_ptr<osg::Geometry> geometry;
    /// The synchroniser of the polygons (of one document, as their geometry is).
    Sync* sync;

protected:
    ~ZelkGeometryLink() override;
};

/// One face (or one copy of a replicated face) as a range of its shared geometry,
/// drawn only in the viewports whose bits its mask holds. A polygon is no
/// primitive set of its own: the geometry draws its polygons from one
/// `ZelkPolygonList`, so that a face costs its range and bookkeeping, not a
/// primitive object of the scene graph. There is one for every face of a
/// database, so it keeps in its user data (made when first needed) what is rare,
/// and shares with the other faces of its geometry what is the same for all.
///
/// For the same reason it is not an `osg::Referenced` (whose table of virtual
/// functions and observer set every face would pay for): it keeps its own
/// thread-safe reference count, which is all `osg::ref_ptr` needs, and comes from
/// a pool of blocks rather than one allocation each. Nothing observes a polygon: a
/// subface's link to its parent polygon is cleared by the parent when it goes.
class ZelkPolygon final
{
public:
    using Polygons = std::vector<osg::ref_ptr<ZelkPolygon>>;

    ZelkPolygon(GLenum mode = GL_POLYGON, GLint first = 0, GLsizei count = 0);
    ZelkPolygon(const ZelkPolygon&) = delete;
    ZelkPolygon& operator=(const ZelkPolygon&) = delete;

    /// Reference counting as `osg::ref_ptr` uses it; polygons are made on a file
    /// operation's worker thread and released on the GUI thread.
    void ref() const { _refCount.fetch_add(1, std::memory_order_relaxed); }
    void unref() const
    {
        if (_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    void unref_nodelete() const { _refCount.fetch_sub(1, std::memory_order_acq_rel); }
    int referenceCount() const { return _refCount.load(std::memory_order_relaxed); }

    /// From the polygon pool: a large database has hundreds of thousands.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size);
    /// Makes room in the pool for `count` polygons at once, ahead of a build that
    /// will make about that many.
    static void reserve(size_t count);
    /// A new polygon of `geometry`, whose list is `list`, shown by `sync`: made, linked
    /// to the geometry and added to the end of the list in one step, as `setGeometry`,
    /// `setSync` and `ZelkPolygonList::add` would, with one change noted instead of one
    /// each (every note is a locked instruction). The list's reference is its only one.
    static ZelkPolygon* makeIn(ZelkPolygonList& list, osg::Geometry* geometry, Sync* sync, GLenum mode, GLint first,
                               GLsizei count);

    /// A count that moves on every change of what some face geometry draws: a
    /// polygon's range, mode, viewport bits or synchroniser, a polygon list's
    /// polygons, a synchroniser's context bits. Geometries keep their draw ranges
    /// while it stands still.
    static uint64_t drawChanges() { return _drawChanges.load(std::memory_order_acquire); }
    static void noteDrawChange()
    {
        _polygonChanges.fetch_add(1, std::memory_order_acq_rel);
        _drawChanges.fetch_add(1, std::memory_order_acq_rel);
    }
    /// The same count for a change of a synchroniser's context bits alone, which
    /// leaves `polygonChanges` where it was.
    static void noteContextChange() { _drawChanges.fetch_add(1, std::memory_order_acq_rel); }
    /// A count that moves on every change `drawChanges` counts but the context bits.
    static uint64_t polygonChanges() { return _polygonChanges.load(std::memory_order_acquire); }

    GLenum getMode() const { return _mode; }
    /// Takes the primitive modes of OpenGL, all of which fit a byte.
    void setMode(GLenum mode)
    {
        _mode = static_cast<uint8_t>(mode);
        noteDrawChange();
    }
    GLint getFirst() const { return _first; }
    void setFirst(GLint first)
    {
        _first = first;
        noteDrawChange();
    }
    GLsizei getCount() const { return _count; }
    void setCount(GLsizei count)
    {
        _count = count;
        noteDrawChange();
    }
    unsigned getNumIndices() const { return _count > 0 ? static_cast<unsigned>(_count) : 0u; }
    void offsetIndices(int delta)
    {
        _first += delta;
        noteDrawChange();
    }
    /// The viewport bits of the contexts that draw the polygon; none while it is
    /// hidden in place.
    uint32_t getMask() const { return _hidden ? 0u : _mask; }
    void setMask(uint32_t mask)
    {
        _mask = mask;
        noteDrawChange();
    }

    /// A face hidden in place keeps its range in its geometry but is not drawn,
    /// picked, highlighted or counted in bounds: every walk of a polygon list passes
    /// it by, and the synchroniser does not pair it with its face. Showing the face
    /// again then costs a flag, not a translation.
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden)
    {
        _hidden = hidden;
        noteDrawChange();
    }

    /// True when the context of `contextId` shows the polygon.
    bool isShownIn(unsigned contextId) const;
    /// The synchroniser whose viewports show the polygon; null draws it nowhere.
    Sync* getSync() const;
    /// Sets it for the polygon's geometry when linked to that, else in its user data.
    void setSync(Sync* sync);

    /// The geometry of the polygon's face user data; null without one.
    osg::Geometry* getGeometry() const;
    /// The copies of a replicated face (kept on the first polygon only); empty for
    /// every other polygon.
    const Polygons& getReplicas() const;
    void addReplica(ZelkPolygon* replica);
    void setReplicas(const Polygons& replicas);

    /// Links the polygon to the geometry that draws it: in its face user data when
    /// it has that, else through the geometry's shared link, from which the user
    /// data is made when it is first asked for. A large database's polygons mostly
    /// never are.
    void setGeometry(osg::Geometry* geometry);

    void setUserData(osg::Referenced* data);
    osg::Referenced* getUserData();
    const osg::Referenced* getUserData() const;
    /// The user data when it has been made, without making it.
    osg::Referenced* findUserData() const { return _linked ? nullptr : _data.get(); }

    /// The face the synchroniser associates the polygon with; null when none.
    fltapi::FaceRecord* getFace() const { return _face; }
    void setFace(fltapi::FaceRecord* face);

private:
    // The range first, beside the mask and the mode, so that the object packs
    // without gaps.
    GLint _first;
    GLsizei _count;
    uint32_t _mask;
    uint8_t _mode;
    /// True while `_data` holds the geometry's link rather than user data.
    mutable bool _linked;
    /// True while `_data` holds the synchroniser's face user data.
    mutable bool _faceData;

public:
    /// While set, the synchroniser has not yet written out the vertex and edge
    /// associations of the vertices of its face's vertex list with the polygon's
    /// range (vertex i at first + i); it does on the first look-up that needs them.
    bool deferred;

private:
    /// Only through unref(): clears the parent links of its subfaces and light points.
    ~ZelkPolygon();

    mutable std::atomic<int> _refCount;
    /// In the gap after the count, so that the polygon does not grow.
    bool _hidden;
    static std::atomic<uint64_t> _drawChanges;
    static std::atomic<uint64_t> _polygonChanges;
    /// The user data, or the link of the geometry while there is none.
    mutable osg::ref_ptr<osg::Referenced> _data;
    /// Held like the synchroniser's map holds it, so that it never dangles.
    fltapi::FaceRecord* _face;
};

/// The polygons a geometry draws, in drawing order: the one primitive set of a
/// face geometry (and of a selection highlight, which draws some of them again).
/// Each polygon draws in the contexts its mask shows it in; bounds, intersections
/// and other primitive functors see every polygon's range but those hidden in place.
class ZelkPolygonList : public osg::PrimitiveSet
{
public:
    using Polygons = std::vector<osg::ref_ptr<ZelkPolygon>>;

    ZelkPolygonList();
    ZelkPolygonList(const ZelkPolygonList& other, const osg::CopyOp& copyop = osg::CopyOp::SHALLOW_COPY);
    META_Object(zelk, ZelkPolygonList)

    /// The list of the geometry; null when it has none.
    static ZelkPolygonList* of(const osg::Geometry* geometry);
    /// The polygon in the geometry's list at `index`; null when there is none.
    static ZelkPolygon* polygonOf(const osg::Geometry* geometry, unsigned index);
    /// Adds the polygon to the geometry's list, made as its first primitive set when
    /// it has none.
    static void addTo(osg::Geometry& geometry, ZelkPolygon* polygon);

    size_t size() const { return _polygons.size(); }
    bool empty() const { return _polygons.empty(); }
    ZelkPolygon* at(size_t i) const { return _polygons[i].get(); }
    const Polygons& polygons() const { return _polygons; }
    void add(ZelkPolygon* polygon);
    /// The position of the polygon; size() when it is not in the list.
    size_t indexOf(const ZelkPolygon* polygon) const;
    void set(size_t i, ZelkPolygon* polygon);
    void erase(size_t i);
    /// Lets go of every polygon.
    void clear();
    void trim() { _polygons.shrink_to_fit(); }
    void reserve(size_t count) { _polygons.reserve(count); }
    /// The link its polygons share to `geometry`, the geometry that holds the list.
    ZelkGeometryLink* linkTo(osg::Geometry* geometry);
    /// The polygon that the geometry's triangle `primitiveIndex` (as intersections
    /// count them: count - 2 for every polygon) belongs to; null past the end.
    ZelkPolygon* polygonAtTriangle(int primitiveIndex) const;

    void draw(osg::State& state, bool useVertexBufferObjects) const override;
    void accept(osg::PrimitiveFunctor& functor) const override;
    void accept(osg::PrimitiveIndexFunctor& functor) const override;
    unsigned index(unsigned pos) const override;
    unsigned getNumIndices() const override;
    unsigned getNumPrimitives() const override { return static_cast<unsigned>(_polygons.size()); }
    void offsetIndices(int offset) override;

protected:
    ~ZelkPolygonList() override;

private:
    friend class ZelkPolygon;

    Polygons _polygons;
    osg::ref_ptr<ZelkGeometryLink> _link;
};

/// Draws a face geometry with the polygons the current context shows gathered into
/// one multi-draw call per run of polygons of one mode, rather than one draw call
/// per polygon: a geometry holds thousands of polygons, and the calls, not the
/// vertices, were what its frames cost. Other primitive sets draw as usual.
class ZelkGeometryDrawCallback : public osg::Drawable::DrawCallback
{
public:
    ZelkGeometryDrawCallback();
    void drawImplementation(osg::RenderInfo& renderInfo, const osg::Drawable* drawable) const override;

    /// Whether the state a drawable draws in makes its faces' outlines the same
    /// picture as their edges drawn once each as lines: polygons drawn as lines on
    /// both sides, none culled, and no depth test, blending or stipple that the
    /// order or number of the lines could change.
    static bool drawsOutlinesAsLines(const osg::State& state);

    /// The line list of the outlines of the polygons whose ranges are given: each
    /// edge of a polygon, triangle or quad once, between the first vertices with its
    /// ends' positions; edges of no length are left out.
    static std::vector<GLuint> outlineEdges(const osg::Array& vertices, const std::vector<GLenum>& modes,
                                            const std::vector<GLint>& firsts, const std::vector<GLsizei>& counts);

    /// Works out, before the first frame, the outline edges every face geometry below
    /// `root` draws in a pane that shows all its polygons, on a few threads (the
    /// geometries are independent): a large display's first outlined frame spent a
    /// quarter of its time on them. A pane that shows other polygons, or a geometry
    /// changed since, makes its own at its draw as before. Only while nothing draws
    /// the display (the loading thread, before the document is handed over).
    static void prepareOutlines(osg::Node& root);
    /// Works out the bounding box of every face geometry below `root` on a few threads
    /// (each the one its own `getBoundingBox` gives), so that the bound of `root` that
    /// follows reads them instead of every vertex on one thread. Only while nothing
    /// else reads or changes the display.
    static void prepareBounds(osg::Node& root);

protected:
    ~ZelkGeometryDrawCallback() override;

private:
    /// A geometry's outline edges for one set of shown polygons, kept from frame to
    /// frame (panes that show different faces of it each have theirs). Only the GUI
    /// thread draws, so the list needs no lock.
    struct Outline;
    mutable std::vector<Outline> outlines;
    /// The ranges each context drew, kept while nothing that decides them changes
    /// (`ZelkPolygon::drawChanges`): walking every polygon for its viewport bits
    /// cost a large database milliseconds a frame.
    struct Shown;
    mutable std::vector<Shown> shown;
    /// The ranges a pane that shows every polygon draws, worked out with the outlines
    /// before the first frame (a large first frame walked every polygon twice, once a
    /// pass); a context takes them while they hold for its viewport bits, and once it
    /// has taken both passes' they go.
    struct Predicted;
    mutable std::vector<Predicted> predicted;
    /// The entry of `shown` of the context and pass, made (the oldest going) when there is none.
    Shown& keptRanges(unsigned contextId, bool asLines) const;
    /// Takes into `kept` the prediction for the one polygon list `only` where it holds.
    bool takePredicted(Shown& kept, const osg::PrimitiveSet* only, unsigned contextId, bool asLines,
                       uint64_t changes) const;
    /// Draws the edges of the polygons `drawn` outlines as one line list (kept in `outlines`).
    void drawOutline(osg::State& state, const osg::Array* vertices, const Shown& drawn) const;
};

/// Turns the texture units of multitexture layers on and off in the face and mesh
/// geometries whose state sets are registered with their layer units.
class MultiTextureLayersVisitor : public osg::NodeVisitor
{
public:
    using LayerUnits = std::map<osg::ref_ptr<osg::StateSet>, std::vector<unsigned>>;

    MultiTextureLayersVisitor(const bool layerEnabled[8], const LayerUnits& layerUnits);
    void apply(osg::Geode& geode) override;

    bool layerEnabled[8];
    LayerUnits layerUnits;
};

#endif
