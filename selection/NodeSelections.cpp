#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionKinds.h>
#include <selection/SelectionOperations.h>

#include <display/OsgBoundingSphereVisitor.h>
#include <display/DisplaySync.h>

#include <framework/base/Parallel.h>

#include <fltapi/TransformRecords.h>

#include <osg/MatrixTransform>

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

using selectionsets::sameKind;

/// Finds `record` in an id-ordered set by identity; `end` when it is not held.
template <class Set>
typename Set::iterator findHeld(Set& records, fltapi::Record* record)
{
    using R = std::remove_pointer_t<typename Set::key_type>;
    R* typed = dynamic_cast<R*>(record);
    auto found = typed ? records.find(typed) : records.end();
    return found != records.end() && *found == typed ? found : records.end();
}

template <class Nodes>
void measureDisplay(osg::Vec3d& min, osg::Vec3d& max, const Nodes& nodes)
{
    OsgBoundingSphereVisitor visitor;
    resetBox(visitor.min, visitor.max);
    for (const auto& node : nodes)
    {
        visitor.setMatrix(Selection::getWorldMatrix(node.get()));
        node->accept(visitor);
    }
    min = visitor.min;
    max = visitor.max;
}

} // namespace

// ---------------------------------------------------------------------------
// The look-ups of each kind

#define ZELK_NODE_LOOKUPS(Name, Kind, NodeClass)                                               \
    Name::Records Name::lookUpRecords(Sync* sync, const Nodes& nodes)                          \
    {                                                                                          \
        std::vector<Name::Records::value_type> records;                                        \
        for (const auto& node : nodes)                                                         \
            if (auto* typed = dynamic_cast<NodeClass*>(node.get()))                            \
                if (auto* record = sync->get##Kind##Record(typed)) records.push_back(record);  \
        return Records(std::move(records));                                                   \
    }                                                                                          \
    Name::Nodes Name::lookUpNodes(Sync* sync, const Records& records)                          \
    {                                                                                          \
        std::vector<osg::ref_ptr<osg::Node>> nodes;                                            \
        for (auto* record : records)                                                           \
            if (osg::Node* node = sync->get##Kind##Node(record)) nodes.emplace_back(node);     \
        return Nodes(std::move(nodes));                                                        \
    }

ZELK_NODE_LOOKUPS(ObjectSelection, Object, osg::Node)
ZELK_NODE_LOOKUPS(GroupSelection, Group, osg::Node)
ZELK_NODE_LOOKUPS(LodSelection, Lod, osg::Node)
ZELK_NODE_LOOKUPS(DofSelection, Dof, osg::MatrixTransform)
ZELK_NODE_LOOKUPS(ExternalSelection, External, osg::Node)
ZELK_NODE_LOOKUPS(SwitchSelection, Switch, osg::Node)
ZELK_NODE_LOOKUPS(LightPointSystemSelection, LightPointSystem, osg::Node)
#undef ZELK_NODE_LOOKUPS


HeaderSelection::Records HeaderSelection::lookUpRecords(Sync* sync, const Nodes&)
{
    Records records;
    if (auto* header = dynamic_cast<fltapi::HeaderRecord*>(sync->getRootRecord())) records.insert(header);
    return records;
}

HeaderSelection::Nodes HeaderSelection::lookUpNodes(Sync* sync, const Records&)
{
    std::vector<osg::ref_ptr<osg::Node>> nodes;
    if (sync->getRootNode()) nodes.emplace_back(sync->getRootNode());
    return Nodes(std::move(nodes));
}

namespace {

/// A polygon hidden in place: kept in its geometry, drawn nowhere.
bool isHiddenInPlace(const ZelkPolygon* polygon) { return polygon && polygon->isHidden(); }
bool isHiddenInPlace(const osg::Node*) { return false; }

/// The kind's word in refusals.
const char* kindWord(int mode)
{
    const SelectionKind* kind = findSelectionKind(mode);
    return kind ? kind->name : "";
}

} // namespace

// ---------------------------------------------------------------------------
// NodeSelection

template <class Derived, class R, class Item>
NodeSelection<Derived, R, Item>::NodeSelection(Sync* sync, const NodeSet& nodes)
    : NodeSelection(sync, Nodes(std::vector<osg::ref_ptr<Item>>(nodes.begin(), nodes.end())))
{
}

template <class Derived, class R, class Item>
NodeSelection<Derived, R, Item>::NodeSelection(Sync* sync, Nodes nodes)
    : _records(std::make_shared<Records>()), _nodes(std::make_shared<Nodes>(std::move(nodes))), _nodesSync(sync)
{
    if (sync) *_records = Derived::lookUpRecords(sync, *_nodes);
    if (!_records->empty()) updateHighlight();
}

template <class Derived, class R, class Item>
NodeSelection<Derived, R, Item>::NodeSelection(Sync* sync, Records records)
    : _records(std::make_shared<Records>(std::move(records))), _nodes(std::make_shared<Nodes>())
{
    _records->shrinkToFit();
    if (sync) setNodes(sync, Derived::lookUpNodes(sync, *_records));
    if (!_records->empty()) updateHighlight();
}

template <class Derived, class R, class Item>
NodeSelection<Derived, R, Item>::NodeSelection(const NodeSelection& other, Sync* sync) : _records(other._records)
{
    if (sync && sync == other._nodesSync)
    {
        _nodes = other._nodes;
        _nodesSync = sync;
        _nodesShapes = other._nodesShapes;
    }
    else
    {
        _nodes = std::make_shared<Nodes>();
        if (sync) setNodes(sync, Derived::lookUpNodes(sync, *_records));
    }
    if (!_records->empty()) updateHighlight();
}

template <class Derived, class R, class Item>
NodeSelection<Derived, R, Item>::~NodeSelection() = default;

template <class Derived, class R, class Item>
typename NodeSelection<Derived, R, Item>::Records& NodeSelection<Derived, R, Item>::ownRecords()
{
    if (_records.use_count() > 1) _records = std::make_shared<Records>(*_records);
    return *_records;
}

template <class Derived, class R, class Item>
typename NodeSelection<Derived, R, Item>::Nodes& NodeSelection<Derived, R, Item>::ownNodes()
{
    if (_nodes.use_count() > 1) _nodes = std::make_shared<Nodes>(*_nodes);
    return *_nodes;
}

template <class Derived, class R, class Item>
void NodeSelection<Derived, R, Item>::setNodes(Sync* sync, Nodes nodes)
{
    _nodes = std::make_shared<Nodes>(std::move(nodes));
    _nodesSync = sync;
    _nodesShapes = sync ? sync->getShapeChanges() : STALE_SHAPES;
}

template <class Derived, class R, class Item>
Selection* NodeSelection<Derived, R, Item>::clone(Sync* sync) const
{
    return new Derived(static_cast<const Derived&>(*this), sync);
}

template <class Derived, class R, class Item>
void NodeSelection<Derived, R, Item>::add(const Selection& other)
{
    const auto* nodes = sameKind<Derived>(other);
    if (!nodes) return refuseAdd(kindWord(Derived::MODE));
    if (nodes == this) return;
    if (_records->empty())
    {
        // Nothing to merge: share the other's.
        _records = nodes->_records;
        _nodes = nodes->_nodes;
        _nodesSync = nodes->_nodesSync;
        _nodesShapes = nodes->_nodesShapes;
    }
    else
    {
        ownRecords().insert(nodes->_records->begin(), nodes->_records->end());
        ownNodes().add(*nodes->_nodes);
        if (nodes->_nodesSync != _nodesSync || nodes->_nodesShapes != _nodesShapes) _nodesShapes = STALE_SHAPES;
    }
    if (!_records->empty()) updateHighlight();
}

template <class Derived, class R, class Item>
bool NodeSelection<Derived, R, Item>::remove(const Selection& other)
{
    const auto* nodes = sameKind<Derived>(other);
    if (!nodes)
    {
        refuseRemove(kindWord(Derived::MODE));
        return false;
    }
    bool changed = true;
    if (nodes == this)
    {
        _records = std::make_shared<Records>();
        _nodes = std::make_shared<Nodes>();
    }
    else
    {
        changed = false;
        if (!_records->empty() && !nodes->_records->empty())
            changed = selectionsets::eraseMarked(ownRecords(), *nodes->_records);
        if (!_nodes->empty() && !nodes->_nodes->empty()) changed = ownNodes().remove(*nodes->_nodes) || changed;
        if (nodes->_nodesSync != _nodesSync || nodes->_nodesShapes != _nodesShapes) _nodesShapes = STALE_SHAPES;
    }
    if (changed) updateHighlight();
    return changed;
}

template <class Derived, class R, class Item>
void NodeSelection<Derived, R, Item>::toggle(const Selection& other)
{
    const auto* nodes = sameKind<Derived>(other);
    if (!nodes || nodes == this) return refuseToggle(kindWord(Derived::MODE));
    // Shared items are merged straight into new blocks of their own, not copied first.
    if (_records.use_count() > 1)
        _records = std::make_shared<Records>(selectionsets::toggledMarked(*_records, *nodes->_records));
    else
        selectionsets::toggleMarked(*_records, *nodes->_records);
    if (!nodes->_nodes->empty())
    {
        if (_nodes.use_count() > 1) _nodes = std::make_shared<Nodes>(_nodes->toggled(*nodes->_nodes));
        else _nodes->toggle(*nodes->_nodes);
    }
    if (nodes->_nodesSync != _nodesSync || nodes->_nodesShapes != _nodesShapes) _nodesShapes = STALE_SHAPES;
    if (!_records->empty()) updateHighlight();
}

template <class Derived, class R, class Item>
std::set<std::string> NodeSelection<Derived, R, Item>::getNames() const
{
    std::set<std::string> names;
    selectionsets::addNames(names, *_records);
    return names;
}

template <class Derived, class R, class Item>
void NodeSelection<Derived, R, Item>::getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    // Hierarchy nodes' boxes tell whether they were measured as stored.
    using Visitor = std::conditional_t<std::is_same<R, fltapi::FaceRecord>::value, FltBoundingSphereVisitor,
                                       selectionsets::StoredBoundsVisitor>;
    Visitor visitor;
    bool unplaced = false;
    selectionsets::measure(visitor, *_records, &unplaced);
    _unplacedItems.store(unplaced && !_records->empty() ? static_cast<const void*>(_records.get()) : nullptr);
    min = visitor.min;
    max = visitor.max;
}

template <class Derived, class R, class Item>
void NodeSelection<Derived, R, Item>::getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    // Kinds drawn by other display objects than nodes measure them themselves.
    if constexpr (std::is_base_of<osg::Node, Item>::value) measureDisplay(min, max, *_nodes);
}

template <class Derived, class R, class Item>
bool NodeSelection<Derived, R, Item>::operator==(const Selection& other) const
{
    const auto* nodes = sameKind<Derived>(other);
    return nodes && (nodes->_records == _records || *nodes->_records == *_records);
}

template <class Derived, class R, class Item>
void NodeSelection<Derived, R, Item>::update(Sync* sync)
{
    if (!sync) return;
    if (keepShown(sync)) return;
    setNodes(sync, Derived::lookUpNodes(sync, *_records));
    if (!_records->empty()) updateHighlight();
}

template <class Derived, class R, class Item>
void NodeSelection<Derived, R, Item>::noteShown()
{
    _shown.nodes = _nodes;
    _shown.records = _records;
    _shown.sync = _nodesSync;
    _shown.shapes = _nodesShapes;
}

template <class Derived, class R, class Item>
bool NodeSelection<Derived, R, Item>::keepShown(Sync* sync)
{
    if (isHighlightDirty() || !_shown.nodes || _shown.sync != sync || _shown.records != _records ||
        _shown.shapes == STALE_SHAPES || _shown.shapes != sync->getShapeChanges())
        return false;
    const Nodes& shown = *_shown.nodes;
    const std::shared_ptr<Nodes> before = _nodes;
    auto keep = [&](std::shared_ptr<Nodes> nodes) {
        _nodes = std::move(nodes);
        _nodesSync = sync;
        _nodesShapes = _shown.shapes;
        // Polygons hidden or shown since count in the bounds no more, or again.
        if (before != _nodes && (before->size() != _nodes->size() ||
                                 !std::equal(before->begin(), before->end(), _nodes->begin())))
            dirtyHighlightBounds();
        return true;
    };
    if constexpr (std::is_same<Item, ZelkPolygon>::value)
    {
        // Every record had its polygon shown, and the pairs are as they were: what a
        // look-up finds now is the shown polygons not hidden in place since.
        if (shown.size() == _records->size())
        {
            size_t hidden = 0;
            for (const auto& polygon : shown) hidden += polygon->isHidden() ? 1 : 0;
            if (hidden == 0) return keep(std::const_pointer_cast<Nodes>(_shown.nodes));
            std::vector<osg::ref_ptr<Item>> visible;
            visible.reserve(shown.size() - hidden);
            for (const auto& polygon : shown)
                if (!polygon->isHidden()) visible.push_back(polygon);
            return keep(std::make_shared<Nodes>(std::move(visible)));
        }
    }
    Nodes found = Derived::lookUpNodes(sync, *_records);
    // What the look-up finds must be shown, and what else is shown must draw nothing.
    auto at = shown.begin();
    for (const auto& node : found)
    {
        while (at != shown.end() && *at < node)
        {
            if (!isHiddenInPlace(at->get())) return false;
            ++at;
        }
        if (at == shown.end() || node < *at) return false;
        ++at;
    }
    for (; at != shown.end(); ++at)
        if (!isHiddenInPlace(at->get())) return false;
    if (found.size() == shown.size()) return keep(std::const_pointer_cast<Nodes>(_shown.nodes));
    return keep(std::make_shared<Nodes>(std::move(found)));
}

template <class Derived, class R, class Item>
bool NodeSelection<Derived, R, Item>::containsExternalGeometry() const
{
    // An external reference node stands for externally referenced geometry.
    if (Derived::MODE == EXTERNAL_MODE) return !_records->empty();
    return selectionsets::anyExternal(*_records);
}

template <class Derived, class R, class Item>
void NodeSelection<Derived, R, Item>::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync)
{
    auto* typed = dynamic_cast<R*>(newRecord);
    if (!typed || newRecord->getOpcode() != R::OPCODE) return;
    if (findHeld(*_records, oldRecord) == _records->end()) return;
    Records& records = ownRecords();
    records.erase(findHeld(records, oldRecord));
    records.insert(typed);
    if (sync) setNodes(sync, Derived::lookUpNodes(sync, records));
}

template <class Derived, class R, class Item>
Selection* NodeSelection<Derived, R, Item>::convert(int mode, Sync* sync) const
{
    return SelectionConverter::convertListed(mode, sync,
                                           std::vector<fltapi::Record*>(_records->begin(), _records->end()));
}

template <class Derived, class R, class Item>
void NodeSelection<Derived, R, Item>::buildHighlight(PointTable& points)
{
    noteShown();
    // Kinds drawn by other display objects than nodes highlight them themselves.
    if constexpr (std::is_base_of<osg::Node, Item>::value)
    for (const auto& node : *_nodes)
    {
        addHighlightNode(node.get());
        // The header's node is the root: nothing above it places it.
        const osg::Matrixd matrix = Derived::MODE == HEADER_MODE ? osg::Matrixd() : getWorldMatrix(node.get());
        collectLightPoints(node->asGroup(), points, matrix);
    }
}

template class NodeSelection<FaceSelection, fltapi::FaceRecord, ZelkPolygon>;
template class NodeSelection<ObjectSelection, fltapi::ObjectRecord>;
template class NodeSelection<GroupSelection, fltapi::GroupRecord>;
template class NodeSelection<LodSelection, fltapi::LodRecord>;
template class NodeSelection<DofSelection, fltapi::DofRecord>;
template class NodeSelection<ExternalSelection, fltapi::ExternalRecord>;
template class NodeSelection<SwitchSelection, fltapi::SwitchRecord>;
template class NodeSelection<HeaderSelection, fltapi::HeaderRecord>;
template class NodeSelection<LightPointSystemSelection, fltapi::LightPointSystemRecord>;

// ---------------------------------------------------------------------------
// LightPointSelection

LightPointSelection::LightPointSelection(Sync* sync, const Nodes& nodes) : _nodes(nodes)
{
    if (sync)
        for (const auto& node : nodes)
        {
            if (auto* light = sync->getLightPointRecord(node.get())) _lightPoints.insert(light);
            if (auto* indexed = sync->getIndexedLightPointRecord(node.get())) _indexed.insert(indexed);
        }
    if (getNumPrimitives() > 0) updateHighlight();
}

LightPointSelection::LightPointSelection(Sync* sync, const LightPoints& lightPoints, const IndexedLightPoints& indexed)
    : _lightPoints(lightPoints), _indexed(indexed)
{
    lookUpNodes(sync);
    if (getNumPrimitives() > 0) updateHighlight();
}

LightPointSelection::~LightPointSelection() = default;

void LightPointSelection::lookUpNodes(Sync* sync)
{
    if (!sync) return;
    _nodes.clear();
    for (auto* light : _lightPoints)
        if (osg::Node* node = sync->getLightPointNode(light)) _nodes.insert(node);
    for (auto* indexed : _indexed)
        if (osg::Node* node = sync->getIndexedLightPointNode(indexed)) _nodes.insert(node);
}

Selection* LightPointSelection::clone(Sync* sync) const { return new LightPointSelection(sync, _lightPoints, _indexed); }

void LightPointSelection::add(const Selection& other)
{
    const auto* lights = sameKind<LightPointSelection>(other);
    if (!lights) return refuseAdd(kindWord(LIGHTPOINT_MODE));
    _lightPoints.insert(lights->_lightPoints.begin(), lights->_lightPoints.end());
    _indexed.insert(lights->_indexed.begin(), lights->_indexed.end());
    _nodes.insert(lights->_nodes.begin(), lights->_nodes.end());
    if (getNumPrimitives() > 0) updateHighlight();
}

bool LightPointSelection::remove(const Selection& other)
{
    const auto* lights = sameKind<LightPointSelection>(other);
    if (!lights)
    {
        refuseRemove(kindWord(LIGHTPOINT_MODE));
        return false;
    }
    bool changed = false;
    if (lights == this)
    {
        _lightPoints.clear();
        _indexed.clear();
        _nodes.clear();
        changed = true;
    }
    else
    {
        changed = selectionsets::eraseMarked(_lightPoints, lights->_lightPoints);
        changed = selectionsets::eraseMarked(_indexed, lights->_indexed) || changed;
        changed = selectionsets::eraseItems(_nodes, lights->_nodes) || changed;
    }
    if (changed) updateHighlight();
    return changed;
}

void LightPointSelection::toggle(const Selection& other)
{
    const auto* lights = sameKind<LightPointSelection>(other);
    if (!lights || lights == this) return refuseToggle(kindWord(LIGHTPOINT_MODE));
    selectionsets::toggleMarked(_lightPoints, lights->_lightPoints);
    selectionsets::toggleMarked(_indexed, lights->_indexed);
    selectionsets::toggleItems(_nodes, lights->_nodes);
    if (getNumPrimitives() > 0) updateHighlight();
}

std::set<std::string> LightPointSelection::getNames() const
{
    std::set<std::string> names;
    selectionsets::addNames(names, _lightPoints);
    selectionsets::addNames(names, _indexed);
    return names;
}

void LightPointSelection::getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    FltBoundingSphereVisitor visitor;
    selectionsets::measure(visitor, _lightPoints);
    selectionsets::measure(visitor, _indexed);
    min = visitor.min;
    max = visitor.max;
}

void LightPointSelection::getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    measureDisplay(min, max, _nodes);
}

bool LightPointSelection::operator==(const Selection& other) const
{
    const auto* lights = sameKind<LightPointSelection>(other);
    return lights && lights->_lightPoints == _lightPoints && lights->_indexed == _indexed;
}

void LightPointSelection::markRecords()
{
    selectionsets::markAll(_lightPoints, true);
    selectionsets::markAll(_indexed, true);
}

void LightPointSelection::unmarkRecords()
{
    selectionsets::markAll(_lightPoints, false);
    selectionsets::markAll(_indexed, false);
}

void LightPointSelection::update(Sync* sync)
{
    if (!sync) return;
    lookUpNodes(sync);
    if (getNumPrimitives() > 0) updateHighlight();
}

bool LightPointSelection::containsExternalGeometry() const
{
    return selectionsets::anyExternal(_lightPoints) || selectionsets::anyExternal(_indexed);
}

void LightPointSelection::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync)
{
    if (!newRecord || (newRecord->getOpcode() != 111 && newRecord->getOpcode() != 130)) return;
    bool replaced = false;
    auto light = findHeld(_lightPoints, oldRecord);
    if (light != _lightPoints.end())
    {
        if (auto* typed = dynamic_cast<fltapi::LightPointRecord*>(newRecord))
        {
            _lightPoints.erase(light);
            _lightPoints.insert(typed);
            replaced = true;
        }
    }
    else if (auto* old = dynamic_cast<fltapi::IndexedLightPointRecord*>(oldRecord); old && _indexed.count(old))
    {
        if (auto* typed = dynamic_cast<fltapi::IndexedLightPointRecord*>(newRecord))
        {
            _indexed.erase(old);
            _indexed.insert(typed);
            replaced = true;
        }
    }
    if (replaced) lookUpNodes(sync);
}

Selection* LightPointSelection::convert(int mode, Sync* sync) const
{
    // Light points and indexed light points convert apart; the second result joins the first.
    Selection* result =
        SelectionConverter::convert(mode, sync, std::set<fltapi::Record*>(_lightPoints.begin(), _lightPoints.end()));
    std::unique_ptr<Selection> indexed(
        SelectionConverter::convert(mode, sync, std::set<fltapi::Record*>(_indexed.begin(), _indexed.end())));
    if (result && indexed) result->add(*indexed);
    return result;
}

void LightPointSelection::buildHighlight(PointTable& points)
{
    for (const auto& node : _nodes)
    {
        addHighlightNode(node.get());
        collectLightPoints(node->asGroup(), points, getWorldMatrix(node.get()));
    }
}

// ---------------------------------------------------------------------------
// UnsupportedSelection

UnsupportedSelection::UnsupportedSelection(const Records& records) : _records(records) {}

UnsupportedSelection::~UnsupportedSelection() = default;

bool UnsupportedSelection::isUnsupportedRecord(const fltapi::Record* record)
{
    if (!record || !record->isPrimary() || !record->getData()) return false;
    switch (record->getOpcode())
    {
    case 55: case 84: case 91: case 92: case 95: case 98: case 101: case 115: case 126: case 127: case 130:
    case 131:
        return true;
    default:
        return false;
    }
}

Selection* UnsupportedSelection::clone(Sync*) const { return new UnsupportedSelection(_records); }

void UnsupportedSelection::add(const Selection& other)
{
    const auto* unsupported = sameKind<UnsupportedSelection>(other);
    if (!unsupported) return refuseAdd(nullptr);
    _records.insert(unsupported->_records.begin(), unsupported->_records.end());
}

bool UnsupportedSelection::remove(const Selection& other)
{
    const auto* unsupported = sameKind<UnsupportedSelection>(other);
    if (!unsupported)
    {
        refuseRemove(nullptr);
        return false;
    }
    if (unsupported == this)
    {
        _records.clear();
        return true;
    }
    return selectionsets::eraseMarked(_records, unsupported->_records);
}

void UnsupportedSelection::toggle(const Selection& other)
{
    const auto* unsupported = sameKind<UnsupportedSelection>(other);
    if (!unsupported || unsupported == this) return refuseToggle(nullptr);
    selectionsets::toggleMarked(_records, unsupported->_records);
}

bool UnsupportedSelection::operator==(const Selection& other) const
{
    const auto* unsupported = sameKind<UnsupportedSelection>(other);
    return unsupported && unsupported->_records == _records;
}

void UnsupportedSelection::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync*)
{
    fltapi::PrimNodeRecord* node = newRecord ? newRecord->asPrimNode() : nullptr;
    auto* old = oldRecord ? oldRecord->asPrimNode() : nullptr;
    if (!node || !old || _records.erase(old) == 0) return;
    _records.insert(node);
}

namespace selectionsets {

void StoredBoundsVisitor::apply(fltapi::PrimNodeRecord& record)
{
    // Faces and light points carry no placement of their own (the box walk passes their Matrix records by).
    const int op = record.getOpcode();
    if (op != fltapi::FaceRecord::OPCODE && op != 111 && op != 130 &&
        record.getFirstChildWithOpcode(fltapi::MatrixRecord::OPCODE))
        asStored = false;
    FltBoundingSphereVisitor::apply(record);
}

void StoredBoundsVisitor::apply(fltapi::LodRecord& record)
{
    if (record.getFirstChildWithOpcode(fltapi::MatrixRecord::OPCODE)) asStored = false;
    FltBoundingSphereVisitor::apply(record);
}

void StoredBoundsVisitor::apply(fltapi::DofRecord& record)
{
    asStored = false;
    FltBoundingSphereVisitor::apply(record);
}

void StoredBoundsVisitor::apply(fltapi::SwitchRecord& record)
{
    asStored = false;
    FltBoundingSphereVisitor::apply(record);
}

void StoredBoundsVisitor::apply(fltapi::InstanceReferenceRecord& record)
{
    asStored = false;
    FltBoundingSphereVisitor::apply(record);
}

void StoredBoundsVisitor::apply(fltapi::ExternalRecord& record)
{
    asStored = false;
    FltBoundingSphereVisitor::apply(record);
}

MeasureParts defaultMeasureParts() { return MeasureParts{size_t(1) << 16, size_t(1) << 13}; }

bool measureFacesInParts(FltBoundingSphereVisitor& visitor, fltapi::FaceRecord* const* faces, size_t count,
                         bool* unplaced, const MeasureParts& parts)
{
    if (count == 0 || count < zelk::grainOf(parts.leastFaces)) return false;
    // The matrices as `measure` sets them, found here: a face's placement may ask the
    // program (the current frame, the references of an instance definition).
    struct Placement
    {
        size_t first;
        osg::Matrixd matrix;
    };
    std::vector<Placement> placements;
    bool exact = true;
    std::unordered_map<const fltapi::Record*, osg::Matrixd> aboveParent;
    const fltapi::Record* lastParent = nullptr;
    auto place = [&](size_t i, const fltapi::Record* parent) {
        fltapi::FaceRecord* face = faces[i];
        if (!parent)
        {
            placements.push_back(Placement{i, face->getParentMatrix(0xFFFFFFFFu)});
            lastParent = nullptr;
        }
        else if (parent != lastParent)
        {
            auto found = aboveParent.find(parent);
            if (found == aboveParent.end())
                found = aboveParent.emplace(parent, face->getParentMatrix(0xFFFFFFFFu)).first;
            placements.push_back(Placement{i, found->second});
            lastParent = parent;
        }
        else
            return;
        exact = exact && fltapi::isExactIdentity(placements.back().matrix);
    };
    // The faces' parents read in parts, each keeping only the faces where the parent
    // changes (and every face placed on its own): a face left out has the parent of
    // the face before it, which `place` passes over.
    struct ParentChange
    {
        size_t face;
        const fltapi::Record* parent;
    };
    using Changes = std::vector<ParentChange>;
    const Changes changes = zelk::parallelReduce(
        0, count, parts.partFaces, Changes(),
        [faces](size_t begin, size_t end, Changes kept) {
            const fltapi::Record* last = nullptr;
            for (size_t i = begin; i < end; ++i)
            {
                const fltapi::FaceRecord* face = faces[i];
                const fltapi::Record* parent = face->hasReferencingRecords() ? nullptr : face->getParent();
                if (i == begin || !parent || parent != last) kept.push_back(ParentChange{i, parent});
                last = parent;
            }
            return kept;
        },
        [](Changes a, const Changes& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        });
    for (const ParentChange& change : changes) place(change.face, change.parent);

    // Each part's box grown from the box of the parts before it, as one walk grows it.
    struct Box
    {
        osg::Vec3d min, max;
    };
    std::atomic<bool> refused{false};
    const Box none{FltBoundingSphereVisitor().min, FltBoundingSphereVisitor().max};
    const Box measured = zelk::parallelReduce(
        0, count, parts.partFaces, none,
        [&](size_t begin, size_t end, Box grown) {
            if (refused.load(std::memory_order_relaxed)) return grown;
            // The placement in force at the part's first face (the first face has one).
            size_t at = static_cast<size_t>(
                std::upper_bound(placements.begin(), placements.end(), begin,
                                 [](size_t i, const Placement& placement) { return i < placement.first; }) -
                placements.begin() - 1);
            FltBoundingSphereVisitor box;
            box.min = grown.min;
            box.max = grown.max;
            box.setMatrix(placements[at].matrix);
            for (size_t i = begin; i < end; ++i)
            {
                if (at + 1 < placements.size() && placements[at + 1].first == i) box.setMatrix(placements[++at].matrix);
                // As the walk of the face's children: records that are no nodes add
                // nothing, a vertex list grows the box, any other node is left to it.
                for (const auto& child : faces[i]->getChildren())
                {
                    fltapi::PrimNodeRecord* node = child->asPrimNode();
                    if (!node) continue;
                    if (node->classOpcode() != fltapi::VertexListRecord::OPCODE)
                    {
                        refused.store(true, std::memory_order_relaxed);
                        return grown;
                    }
                    box.apply(*static_cast<fltapi::VertexListRecord*>(node));
                }
            }
            return Box{box.min, box.max};
        },
        [](const Box& a, const Box& b) {
            Box joined = a;
            for (int k = 0; k < 3; ++k)
            {
                joined.min[k] = std::min(a.min[k], b.min[k]);
                joined.max[k] = std::max(a.max[k], b.max[k]);
            }
            return joined;
        });
    if (refused.load()) return false;

    osg::Vec3d low = visitor.min, high = visitor.max;
    for (int k = 0; k < 3; ++k)
    {
        low[k] = std::min(low[k], measured.min[k]);
        high[k] = std::max(high[k], measured.max[k]);
    }
    visitor.min = low;
    visitor.max = high;
    visitor.setMatrix(placements.back().matrix);
    if (unplaced) *unplaced = exact;
    return true;
}

} // namespace selectionsets
