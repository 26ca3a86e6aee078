// -*- c++ -*-
#ifndef ZELK_SELECTION_VERTEXSELECTION
#define ZELK_SELECTION_VERTEXSELECTION 1

#include <selection/Selection.h>
#include <selection/SortedItems.h>

#include <display/DisplaySync.h>

#include <osgSim/LightPointNode>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/// The vertex lists that selected sides lie in, held for as long as
/// the selection lives so that no handle ever points at a freed list.
class VertexListRefs
{
public:
    void hold(const FltVertex* vertex);
    void hold(const FltEdge* edge);

private:
    std::set<osg::ref_ptr<fltapi::VertexListRecord>> _lists;
    /// The list held last: the vertices of one list usually come one after another.
    const fltapi::VertexListRecord* _last = nullptr;
};

/// A selected vertex: a position in a vertex list, which it keeps alive. A plain
/// value of two words, so that a selection of a million corners is one block and not
/// a million heap objects; its name is made when asked. Ordered as `FltVertex`: by
/// the list's record id, then by position.
class SelectedVertex
{
public:
    SelectedVertex() = default;
    SelectedVertex(fltapi::VertexListRecord* list, int index) : _list(list), _index(index) {}
    explicit SelectedVertex(const FltVertex& vertex) : SelectedVertex(vertex.getRecord(), vertex.getIndex()) {}

    fltapi::VertexListRecord* getRecord() const { return _list.get(); }
    int getIndex() const { return _index; }
    /// A list and 0 <= index < its vertex count.
    bool isValid() const;
    /// The vertex record at the position, or null.
    fltapi::Record* getVertexRecord() const;
    /// "owner/V3", as the vertex's handle names it.
    std::string getName() const;
    /// A handle of its own on the same vertex.
    osg::ref_ptr<FltVertex> makeHandle() const;

    bool operator<(const SelectedVertex& other) const;

private:
    osg::ref_ptr<fltapi::VertexListRecord> _list;
    int32_t _index = -1;
};

/// A selected vertex as the display draws it: a vertex of a polygon's geometry or a
/// light point of a light point node, by index. A plain value; ordered as `OsgVertex`:
/// by polygon (else light point node) address, then index.
class DisplayVertex
{
public:
    DisplayVertex(ZelkPolygon* polygon, osgSim::LightPointNode* lightPoints, int index)
        : _polygon(polygon), _lightPointNode(polygon ? nullptr : lightPoints), _index(index)
    {
    }
    explicit DisplayVertex(const OsgVertex& vertex)
        : DisplayVertex(vertex.getPolygon(), vertex.getLightPointNode(), vertex.getIndex())
    {
    }

    ZelkPolygon* getPolygon() const { return _polygon.get(); }
    osgSim::LightPointNode* getLightPointNode() const { return _lightPointNode.get(); }
    int getIndex() const { return _index; }
    /// The index names a vertex of the polygon's geometry or a light point of the node.
    bool isValid() const;
    /// (0, 0, 0) when not valid.
    osg::Vec3d getPosition() const;
    /// The polygon geometry's normal, or a directional light point's direction; else (0, 0, 0).
    osg::Vec3f getNormal() const;
    /// The geode that draws the polygon, else the light point node.
    osg::Node* getParentNode() const;

    bool operator<(const DisplayVertex& other) const;

private:
    const void* getKey() const;

    osg::ref_ptr<ZelkPolygon> _polygon;
    osg::ref_ptr<osgSim::LightPointNode> _lightPointNode;
    int32_t _index;
};

/// Vertex mode: corners of faces and light points, each a position in one vertex
/// list, with the display vertices that draw them.
///
/// Selected whole (select all, a conversion of faces), the vertices are held as
/// their lists, one entry a list instead of one a corner, and the display vertices
/// as the runs of the polygons that draw them; the single items are made the first
/// time they are asked for, and a change makes them first. Both forms give the
/// same items in the same order.
class VertexSelection : public Selection
{
public:
    using Vertices = SortedItems<SelectedVertex>;
    using DisplayVertices = SortedItems<DisplayVertex>;
    /// A list held whole: each of its positions below `count` (its count when selected).
    struct WholeList
    {
        osg::ref_ptr<fltapi::VertexListRecord> list;
        int32_t count;
    };
    /// In the vertex order: by list id.
    using WholeLists = std::vector<WholeList>;

    /// From picked display vertices; the vertices through `sync`.
    VertexSelection(Sync* sync, const OsgVertexSet& displayVertices);
    /// From vertices; the display vertices through `sync`.
    VertexSelection(Sync* sync, const FltVertexSet& vertices);
    VertexSelection(Sync* sync, Vertices vertices);
    /// Every vertex of the lists (faces' and light points'); the display vertices through `sync`.
    VertexSelection(Sync* sync, const std::vector<fltapi::VertexListRecord*>& lists);
    ~VertexSelection() override;

    /// Every corner of the faces that `polygons` draw: the current polygons of a face
    /// selection's faces, by address, one per face. Each face's list is held whole and
    /// each polygon is its run, taken from the polygons instead of found again from
    /// the lists. Null when a polygon is hidden or does not draw all of its face's
    /// list, or a face holds more than its list (subfaces, light points, other
    /// records): the lists below such faces are to be searched for.
    static VertexSelection* ofFacePolygons(const SortedItems<osg::ref_ptr<ZelkPolygon>>& polygons);

    /// The single items (made from the whole lists the first time).
    const Vertices& getVertices() const;
    const DisplayVertices& getDisplayVertices() const;
    /// The lists while the vertices are held as whole lists, else null.
    const WholeLists* getWholeLists() const { return _whole.get(); }
    /// Whether it holds, as `ofFacePolygons` made it, the lists of faces whose only
    /// child each is, every list in a database and below its face: its box is then
    /// the faces' box where they are measured unplaced.
    bool holdsWholeFaces() const { return _facesWhole && _facesWhole == _whole; }

    Selection* clone(Sync* sync) const override;
    void add(const Selection& other) override;
    bool remove(const Selection& other) override;
    void toggle(const Selection& other) override;
    int getNumPrimitives() const override { return static_cast<int>(countVertices()); }
    std::set<std::string> getNames() const override;
    void getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    void getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    bool operator==(const Selection& other) const override;
    void update(Sync* sync) override;
    bool containsExternalGeometry() const override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync) override;
    /// `vertices` with the positions in the list `oldRecord` moved to the list
    /// `newRecord` (a vertex list made again); false, `vertices` as they were, when
    /// there were none or `newRecord` is no vertex list.
    static bool replaceList(Vertices& vertices, fltapi::Record* oldRecord, fltapi::Record* newRecord);
    Selection* convert(int mode, Sync* sync) const override;
    int getMode() const override { return VERTEX_MODE; }

protected:
    void buildHighlight(PointTable& points) override;

private:
    /// The display vertices of a whole list's polygon: `count` of its geometry's
    /// vertices from `first` on.
    struct DisplayRun
    {
        osg::ref_ptr<ZelkPolygon> polygon;
        int32_t first;
        int32_t count;
    };
    /// By polygon address, each polygon once.
    using DisplayRuns = std::vector<DisplayRun>;

    /// Shares `other`'s vertices, and its display vertices with `withDisplay`.
    VertexSelection(const VertexSelection& other, bool withDisplay);
    VertexSelection() = default;
    /// The items for a change: first copies of their own while they are shared; the
    /// whole lists and runs are given up.
    Vertices& ownVertices();
    DisplayVertices& ownDisplayVertices();
    size_t countVertices() const { return _vertices ? _vertices->size() : _wholeCount; }
    size_t countDisplayVertices() const;
    /// The display vertices of the held vertices through `sync`.
    void lookUpDisplayVertices(Sync* sync);
    /// The display runs of the whole lists, when each list is drawn by a polygon of
    /// its own; false (nothing changed) otherwise.
    bool lookUpDisplayRuns(Sync* sync);
    /// Calls `visit(polygon, light point node, index)` for each display vertex, in order.
    template <class Visit>
    void forEachDisplayVertex(Visit visit) const;
    void changed();

    // Copies of a selection (the commands' before and after states) share its items
    // until one of them changes. The single items are null while only the whole
    // lists (or runs) are held; they are made under `_expanding`.
    mutable std::shared_ptr<Vertices> _vertices;
    mutable std::shared_ptr<DisplayVertices> _displayVertices;
    std::shared_ptr<const WholeLists> _whole;
    size_t _wholeCount = 0;
    std::shared_ptr<const DisplayRuns> _displayRuns;
    size_t _displayRunsCount = 0;
    /// The lists `ofFacePolygons` made it of, when each is in a database.
    std::shared_ptr<const WholeLists> _facesWhole;
    mutable std::mutex _expanding;
};

/// Edge mode: sides of faces, each from one position of a vertex list to the next
/// (the last back to the first). The two directions of a side are two edges.
class EdgeSelection : public Selection
{
public:
    EdgeSelection(Sync* sync, const OsgEdgeSet& displayEdges);
    EdgeSelection(Sync* sync, const FltEdgeSet& edges);
    ~EdgeSelection() override;

    const FltEdgeSet& getEdges() const { return _edges; }
    const OsgEdgeSet& getDisplayEdges() const { return _displayEdges; }

    Selection* clone(Sync* sync) const override;
    void add(const Selection& other) override;
    bool remove(const Selection& other) override;
    void toggle(const Selection& other) override;
    int getNumPrimitives() const override { return static_cast<int>(_edges.size()); }
    std::set<std::string> getNames() const override;
    void getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    void getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    bool operator==(const Selection& other) const override;
    void update(Sync* sync) override;
    bool containsExternalGeometry() const override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync) override;
    Selection* convert(int mode, Sync* sync) const override;
    int getMode() const override { return EDGE_MODE; }

protected:
    void buildHighlight(PointTable& points) override;

private:
    void insert(FltEdge* edge);

    FltEdgeSet _edges;
    OsgEdgeSet _displayEdges;
    VertexListRefs _lists;
};

/// A handle of its own for (list, position).
osg::ref_ptr<FltVertex> makeFltVertex(fltapi::VertexListRecord* list, int position);

#endif
