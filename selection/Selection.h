// -*- c++ -*-
#ifndef ZELK_SELECTION_SELECTION
#define ZELK_SELECTION_SELECTION 1

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Matrixd>
#include <osg/StateSet>
#include <osg/Transform>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Sync;
class ZelkPolygon;
class ZelkPolygonList;
namespace fltapi {
class Record;
}

/// The selection modes: the kinds a viewport pick and the script API name.
enum SelectionMode
{
    UNSUPPORTED_MODE = 0,
    VERTEX_MODE = 1,
    EDGE_MODE = 2,
    POLYGON_MODE = 3,
    OBJECT_MODE = 4,
    GROUP_MODE = 5,
    LOD_MODE = 6,
    DOF_MODE = 7,
    EXTERNAL_MODE = 8,
    SWITCH_MODE = 9,
    LIGHTPOINT_MODE = 10,
    HEADER_MODE = 11,
    LIGHTPOINTSYSTEM_MODE = 12
};

/// The selected items of one kind of one document, and the highlight that draws
/// them over the scene a second and a third time, once in a black and once in a
/// white dashed look, with the depth test off so that hidden items show through.
///
/// Selections point at records and at display objects but own neither; after the
/// record tree or the display graph changed, their owners call `replaceRecord`
/// and `update`. GUI thread only.
class Selection
{
public:
    /// Display node -> world positions of the light points below it.
    using PointTable = std::map<osg::Node*, osg::ref_ptr<osg::Vec3Array>>;

    Selection();
    /// Takes the highlight out of every parent.
    virtual ~Selection();
    /// Takes the highlight out of every parent and empties its groups now, as the
    /// destructor does, for a selection that is let go later.
    void detachHighlight();
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    /// The children of the two highlight groups, in their order.
    struct HighlightChildren
    {
        std::vector<osg::ref_ptr<osg::Node>> first;
        std::vector<osg::ref_ptr<osg::Node>> second;
    };
    /// The highlight's children as built, for `reattachHighlight` after `detachHighlight`:
    /// false when it is not built as it stands (its items changed since) or its groups are
    /// not the ones it was made with.
    bool keepHighlightChildren(HighlightChildren& kept) const;
    /// Gives the highlight back the children `keepHighlightChildren` kept, after
    /// `detachHighlight`, once what it was built from is as it was then: the set shows
    /// it again without building it anew.
    void reattachHighlight(const HighlightChildren& kept);

    /// A new selection of the same kind and items; display objects are looked up
    /// again through `sync`.
    virtual Selection* clone(Sync* sync) const = 0;
    /// Union with a selection of the same kind; another kind is refused with a warning.
    virtual void add(const Selection& other) = 0;
    /// Takes the other's items away; true when anything was removed.
    virtual bool remove(const Selection& other) = 0;
    /// Symmetric difference, with the records' selected marks.
    virtual void toggle(const Selection& other) = 0;
    virtual int getNumPrimitives() const = 0;
    /// The items' names, sorted, each once.
    virtual std::set<std::string> getNames() const;
    /// The highlight root (rebuilt first when the items changed since).
    osg::Node* getNode();
    /// Radius, then centre of the sphere around the record box.
    virtual std::pair<double, osg::Vec3d> getBoundingSphere() const;
    /// World box of the items, from the records; untouched extremes when empty.
    virtual void getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const = 0;
    /// World box of the items' display objects.
    virtual void getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const = 0;
    virtual bool operator==(const Selection& other) const = 0;
    bool operator!=(const Selection& other) const { return !(*this == other); }
    /// Sets the selected mark of every held record (the hierarchy view shows it).
    virtual void markRecords() {}
    virtual void unmarkRecords() {}
    /// Looks the display objects up again after the display graph changed.
    virtual void update(Sync* sync) = 0;
    virtual bool containsExternalGeometry() const = 0;
    /// Swaps `oldRecord` for `newRecord` when it is held and the new one is of the kind.
    virtual void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync) = 0;
    /// Adds a reference to every record the items name that the selection does not
    /// hold itself, for a copy that must not outlive them (a command's). The vertex
    /// and edge kinds hold their vertex lists already.
    virtual void keepRecords(std::vector<osg::ref_ptr<fltapi::Record>>&) const {}
    /// A new selection of `mode` made of these items, or null.
    virtual Selection* convert(int mode, Sync* sync) const = 0;
    /// The selection mode of the kind.
    virtual int getMode() const = 0;
    /// An object that stays the same for as long as the items do, while it is held
    /// (a change of the items makes a new one); null for kinds that cannot tell.
    virtual std::shared_ptr<const void> getItemsToken() const { return nullptr; }
    /// Whether the kind's box is that of every vertex list below its items (hierarchy
    /// nodes; not faces, vertices, edges or light points).
    virtual bool measuresWholeSubtrees() const { return false; }
    /// Whether the last `getBoundingBox` measured the items held now so, each point as
    /// stored: no placement (matrix, DOF, instance or external reference) and no switch
    /// on the way.
    virtual bool measuredWholeSubtreesAsStored() const { return false; }

    /// The matrix from a display node's coordinates to the world: the matrix
    /// transforms above it along first parents, without its own matrix, the
    /// topmost node's, or the highlight's own transforms.
    static osg::Matrixd getWorldMatrix(osg::Node* node);
    /// Releases the two highlight looks (program end).
    static void releaseHighlightStates();
    /// The black and white highlight looks, built by the first selection.
    static osg::StateSet* getFirstHighlightState();
    static osg::StateSet* getSecondHighlightState();

    /// True when the highlight draws the display's own arrays, so that positions
    /// rewritten there show in it too (the highlight of polygons).
    virtual bool drawsDisplayArrays() const { return false; }
    /// After the display rewrote positions in its arrays where they are: the
    /// highlight geometries that draw those arrays take their new bounds.
    void dirtyHighlightBounds();

    /// The two highlight groups (for tests and the set's display checks).
    osg::Group* getFirstGroup() const { return _firstGroup.get(); }
    osg::Group* getSecondGroup() const { return _secondGroup.get(); }

protected:
    /// Marks the highlight for a rebuild; it is rebuilt when next asked for. The
    /// copies that commands keep are never shown and never build one.
    void updateHighlight() { _highlightDirty = true; }
    bool isHighlightDirty() const { return _highlightDirty; }
    /// Adds the kind's objects to the two groups; may add light point positions.
    virtual void buildHighlight(PointTable& points) = 0;

    void addHighlightNode(osg::Node* node);
    static void collectLightPoints(osg::Group* group, PointTable& points, const osg::Matrixd& matrix);
    void addPolygonHighlight(ZelkPolygon* polygon);
    /// The list the primitive went to (null when it went nowhere).
    ZelkPolygonList* addHighlightPrimitive(osg::Geode* geode, bool normals, osg::Geometry* source,
                                           ZelkPolygon* primitive,
                                           std::map<osg::Geometry*, osg::ref_ptr<osg::Geometry>>& geometries);
    void addChildPolygonHighlights(osg::Geode* geode, bool normals, ZelkPolygon* polygon,
                                   std::map<osg::Geometry*, osg::ref_ptr<osg::Geometry>>& geometries);
    static void collectPolygonLightPoints(ZelkPolygon* polygon, PointTable& points, const osg::Matrixd& matrix);
    /// Whether the polygon has subfaces or attached nodes recorded (without making the record).
    static bool hasPolygonData(ZelkPolygon* polygon);

    /// The three refusals of a selection of another kind, naming this kind.
    void refuseAdd(const char* word) const;
    void refuseRemove(const char* word) const;
    void refuseToggle(const char* word) const;

private:
    void rebuildHighlight();
    void forgetLastHighlighted();
    static void resetGroup(osg::ref_ptr<osg::Group>& group, osg::Transform* root, osg::StateSet* state,
                           std::map<osg::Node*, osg::ref_ptr<osg::Geode>>& geodes);

    osg::ref_ptr<osg::Transform> _root;
    osg::ref_ptr<osg::Group> _firstGroup;
    osg::ref_ptr<osg::Group> _secondGroup;
    std::map<osg::Node*, osg::ref_ptr<osg::Geode>> _firstGeodes;
    std::map<osg::Node*, osg::ref_ptr<osg::Geode>> _secondGeodes;
    std::map<osg::Geometry*, osg::ref_ptr<osg::Geometry>> _firstGeometries;
    std::map<osg::Geometry*, osg::ref_ptr<osg::Geometry>> _secondGeometries;
    /// The geode of the last highlighted polygon and its two highlight geodes.
    osg::Node* _lastSourceGeode = nullptr;
    osg::Geode* _lastGeodes[2] = {nullptr, nullptr};
    /// The display geometry of the last highlighted polygon and the two highlight lists
    /// its polygons go to: a run of plain polygons of one geometry skips the look-ups.
    osg::Geometry* _lastSource = nullptr;
    ZelkPolygonList* _lastLists[2] = {nullptr, nullptr};
    bool _highlightDirty = false;
};

/// The extremes a box starts from: nothing inside yet.
void resetBox(osg::Vec3d& min, osg::Vec3d& max);
/// Grows the box by a point.
void extendBox(osg::Vec3d& min, osg::Vec3d& max, const osg::Vec3d& point);

#endif
