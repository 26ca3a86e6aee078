// -*- c++ -*-
#ifndef ZELK_SELECTION_NODESELECTIONS
#define ZELK_SELECTION_NODESELECTIONS 1

#include <selection/RecordSets.h>
#include <selection/Selection.h>
#include <selection/SortedItems.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <osg/Node>

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

class ZelkPolygon;

/// The selections of the records of one class: the selected records and the display
/// objects that draw them (the nodes of hierarchy nodes, the polygons of faces).
/// `Derived` names the kind: its mode and its look-ups through the synchroniser;
/// its word in refusals is its row of the selection kinds.
template <class Derived, class R, class Item = osg::Node>
class NodeSelection : public Selection
{
public:
    using Records = RecordIdSet<R>;
    /// The display objects as pickers collect them.
    using NodeSet = std::set<osg::ref_ptr<Item>>;
    /// The display objects held, by address.
    using Nodes = SortedItems<osg::ref_ptr<Item>>;

    /// From picked display nodes; the records through `sync`.
    NodeSelection(Sync* sync, const NodeSet& nodes);
    NodeSelection(Sync* sync, Nodes nodes);
    /// From records; the display nodes through `sync`.
    NodeSelection(Sync* sync, Records records);
    /// A copy of `other` that shares its records, and its display nodes when they
    /// were looked up through `sync`, until either copy changes: selecting a million
    /// faces keeps them once for the set, its command and the caller.
    NodeSelection(const NodeSelection& other, Sync* sync);
    ~NodeSelection() override;

    const Records& getRecords() const { return *_records; }
    const Nodes& getNodes() const { return *_nodes; }

    Selection* clone(Sync* sync) const override;
    void add(const Selection& other) override;
    bool remove(const Selection& other) override;
    void toggle(const Selection& other) override;
    int getNumPrimitives() const override { return static_cast<int>(_records->size()); }
    std::set<std::string> getNames() const override;
    void getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    void getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    bool operator==(const Selection& other) const override;
    void markRecords() override { selectionsets::markAll(*_records, true); }
    void unmarkRecords() override { selectionsets::markAll(*_records, false); }
    void update(Sync* sync) override;
    bool containsExternalGeometry() const override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync) override;
    void keepRecords(std::vector<osg::ref_ptr<fltapi::Record>>& kept) const override
    {
        kept.insert(kept.end(), _records->begin(), _records->end());
    }
    Selection* convert(int mode, Sync* sync) const override;
    int getMode() const override { return Derived::MODE; }
    /// The shared records: changing them copies them first while they are shared.
    std::shared_ptr<const void> getItemsToken() const override { return _records; }
    /// Whether the last `getBoundingBox` measured the records held now, faces each
    /// under the exact identity, other nodes' subtrees each as stored.
    bool measuredUnplaced() const { return _unplacedItems.load() == _records.get(); }
    bool measuresWholeSubtrees() const override { return !std::is_same<R, fltapi::FaceRecord>::value; }
    bool measuredWholeSubtreesAsStored() const override { return measuresWholeSubtrees() && measuredUnplaced(); }
    /// What `getBoundingBox` notes when it measures faces each under the exact identity,
    /// for a maker that measured them so itself (`SelectionSet::setMeasuredSelection`).
    void noteMeasuredUnplaced() const
    {
        _unplacedItems.store(_records->empty() ? nullptr : static_cast<const void*>(_records.get()));
    }

protected:
    void buildHighlight(PointTable& points) override;

    /// The records and display nodes to change, copied first when shared.
    Records& ownRecords();
    Nodes& ownNodes();
    void setNodes(Sync* sync, Nodes nodes);
    /// Notes what the highlight about to be built shows: the nodes, and what they were looked up for.
    void noteShown();
    /// `update` without building the highlight again, where it shows what a new one
    /// would: nothing it draws from changed since its nodes were looked up (the
    /// synchroniser's count of shape changes), the records are the same, and the
    /// nodes looked up now are those it holds but for polygons hidden in place,
    /// which it passes by as it draws. True when done so.
    bool keepShown(Sync* sync);

    std::shared_ptr<Records> _records;
    std::shared_ptr<Nodes> _nodes;
    /// The synchroniser the display nodes came from (null when there are none).
    Sync* _nodesSync = nullptr;
    /// Its count of shape changes when they were looked up (`STALE_SHAPES`: unknown).
    uint64_t _nodesShapes = STALE_SHAPES;
    static constexpr uint64_t STALE_SHAPES = UINT64_MAX;
    /// What the highlight was built from.
    struct Shown
    {
        std::shared_ptr<const Nodes> nodes;
        std::shared_ptr<const Records> records;
        Sync* sync = nullptr;
        uint64_t shapes = STALE_SHAPES;
    };
    Shown _shown;
    /// The records the last measurement found unplaced (null when it did not).
    mutable std::atomic<const void*> _unplacedItems{nullptr};
};

#define ZELK_NODE_SELECTION(Name, RecordClass, mode)                                    \
    class Name : public NodeSelection<Name, fltapi::RecordClass>                        \
    {                                                                                   \
    public:                                                                             \
        using NodeSelection::NodeSelection;                                             \
        static constexpr int MODE = mode;                                               \
        static Records lookUpRecords(Sync* sync, const Nodes& nodes);                   \
        static Nodes lookUpNodes(Sync* sync, const Records& records);                   \
    };

ZELK_NODE_SELECTION(ObjectSelection, ObjectRecord, OBJECT_MODE)
ZELK_NODE_SELECTION(GroupSelection, GroupRecord, GROUP_MODE)
ZELK_NODE_SELECTION(LodSelection, LodRecord, LOD_MODE)
ZELK_NODE_SELECTION(DofSelection, DofRecord, DOF_MODE)
ZELK_NODE_SELECTION(ExternalSelection, ExternalRecord, EXTERNAL_MODE)
ZELK_NODE_SELECTION(SwitchSelection, SwitchRecord, SWITCH_MODE)
ZELK_NODE_SELECTION(HeaderSelection, HeaderRecord, HEADER_MODE)
ZELK_NODE_SELECTION(LightPointSystemSelection, LightPointSystemRecord, LIGHTPOINTSYSTEM_MODE)
#undef ZELK_NODE_SELECTION

/// Light point mode: light point records and indexed light point records together,
/// with one set of display nodes for both.
class LightPointSelection : public Selection
{
public:
    using LightPoints = RecordIdSet<fltapi::LightPointRecord>;
    /// By address, as the synchroniser gives them.
    using IndexedLightPoints = std::set<fltapi::IndexedLightPointRecord*>;
    using Nodes = std::set<osg::ref_ptr<osg::Node>>;

    LightPointSelection(Sync* sync, const Nodes& nodes);
    LightPointSelection(Sync* sync, const LightPoints& lightPoints, const IndexedLightPoints& indexed);
    ~LightPointSelection() override;

    const LightPoints& getLightPoints() const { return _lightPoints; }
    const IndexedLightPoints& getIndexedLightPoints() const { return _indexed; }
    const Nodes& getNodes() const { return _nodes; }

    Selection* clone(Sync* sync) const override;
    void add(const Selection& other) override;
    bool remove(const Selection& other) override;
    void toggle(const Selection& other) override;
    int getNumPrimitives() const override { return static_cast<int>(_lightPoints.size() + _indexed.size()); }
    std::set<std::string> getNames() const override;
    void getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    void getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const override;
    bool operator==(const Selection& other) const override;
    void markRecords() override;
    void unmarkRecords() override;
    void update(Sync* sync) override;
    bool containsExternalGeometry() const override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync) override;
    void keepRecords(std::vector<osg::ref_ptr<fltapi::Record>>& kept) const override
    {
        kept.insert(kept.end(), _lightPoints.begin(), _lightPoints.end());
        kept.insert(kept.end(), _indexed.begin(), _indexed.end());
    }
    Selection* convert(int mode, Sync* sync) const override;
    int getMode() const override { return LIGHTPOINT_MODE; }

protected:
    void buildHighlight(PointTable& points) override;

private:
    void lookUpNodes(Sync* sync);

    LightPoints _lightPoints;
    IndexedLightPoints _indexed;
    Nodes _nodes;
};

/// Records of the kinds without a selection mode of their own (meshes, sound,
/// text, ...): selectable in the hierarchy view, never highlighted or measured.
class UnsupportedSelection : public Selection
{
public:
    /// By address.
    using Records = std::set<fltapi::PrimNodeRecord*>;

    explicit UnsupportedSelection(const Records& records);
    ~UnsupportedSelection() override;

    /// A primary node record of a kind without a selection mode of its own.
    static bool isUnsupportedRecord(const fltapi::Record* record);

    const Records& getRecords() const { return _records; }

    Selection* clone(Sync* sync) const override;
    void add(const Selection& other) override;
    bool remove(const Selection& other) override;
    void toggle(const Selection& other) override;
    int getNumPrimitives() const override { return static_cast<int>(_records.size()); }
    std::pair<double, osg::Vec3d> getBoundingSphere() const override { return {0.0, osg::Vec3d()}; }
    void getBoundingBox(osg::Vec3d&, osg::Vec3d&) const override {}
    void getDisplayBoundingBox(osg::Vec3d&, osg::Vec3d&) const override {}
    bool operator==(const Selection& other) const override;
    void markRecords() override { selectionsets::markAll(_records, true); }
    void unmarkRecords() override { selectionsets::markAll(_records, false); }
    void update(Sync*) override {}
    bool containsExternalGeometry() const override { return selectionsets::anyExternal(_records); }
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync) override;
    void keepRecords(std::vector<osg::ref_ptr<fltapi::Record>>& kept) const override
    {
        kept.insert(kept.end(), _records.begin(), _records.end());
    }
    Selection* convert(int, Sync*) const override { return nullptr; }
    int getMode() const override { return UNSUPPORTED_MODE; }

protected:
    void buildHighlight(PointTable&) override {}

private:
    Records _records;
};

#endif
