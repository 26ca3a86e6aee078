#include <selection/Selection.h>

#include <display/FaceDisplayClasses.h>
#include <display/DisplaySync.h>

#include <framework/base/Messenger.h>

#include <osg/Depth>
#include <osg/LineStipple>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/Point>
#include <osg/PolygonMode>
#include <osg/PolygonOffset>
#include <osg/Program>
#include <osgSim/LightPointNode>

#include <cfloat>

namespace {

osg::ref_ptr<osg::StateSet> firstState;
osg::ref_ptr<osg::StateSet> secondState;

const osg::StateAttribute::GLModeValue OFF = osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE;
const osg::StateAttribute::GLModeValue ON = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;

void buildHighlightStates()
{
    firstState = new osg::StateSet;
    secondState = new osg::StateSet;
    osg::StateSet* states[2] = {firstState.get(), secondState.get()};

    osg::ref_ptr<osg::Depth> depth = new osg::Depth(osg::Depth::LESS, 0.0, 0.0, true);
    osg::ref_ptr<osg::PolygonMode> polygonMode =
        new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE);
    osg::ref_ptr<osg::PolygonOffset> offset = new osg::PolygonOffset(0.0f, 0.0f);
    const unsigned short patterns[2] = {0x0F0F, 0x70F0};
    const float pointSizes[2] = {6.0f, 4.0f};
    const float shades[2] = {0.0f, 1.0f};
    for (int i = 0; i < 2; ++i)
    {
        osg::StateSet* s = states[i];
        s->setAttributeAndModes(depth.get(), ON);
        s->setRenderBinDetails(50, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
        s->setAttributeAndModes(polygonMode.get(), ON);
        s->setAttributeAndModes(offset.get(), ON);
        s->setAttributeAndModes(new osg::LineStipple(1, patterns[i]), ON);
        osg::ref_ptr<osg::Point> point = new osg::Point(pointSizes[i]);
        point->setDistanceAttenuation(osg::Vec3(1.0f, 0.0f, 0.0f));
        s->setAttributeAndModes(point.get(), ON);
        s->setMode(GL_POINT_SMOOTH, OFF);
        for (unsigned unit = 0; unit < 8; ++unit) s->setTextureMode(unit, GL_TEXTURE_2D, OFF);
        // An empty program keeps every shader of the scene away from the highlight.
        s->setAttribute(new osg::Program, osg::StateAttribute::OVERRIDE);
        s->setMode(GL_LIGHTING, ON);
        s->setMode(GL_CULL_FACE, OFF);
        // Drawn over the scene: hidden and back faces show through.
        s->setMode(GL_DEPTH_TEST, OFF);
        s->setMode(GL_LINE_STIPPLE, ON);
        s->setMode(GL_BLEND, OFF);
        s->setMode(GL_ALPHA_TEST, OFF);
        osg::ref_ptr<osg::Material> material = new osg::Material;
        const osg::Vec4 colour(shades[i], shades[i], shades[i], 1.0f);
        material->setAmbient(osg::Material::FRONT_AND_BACK, colour);
        material->setDiffuse(osg::Material::FRONT_AND_BACK, colour);
        material->setSpecular(osg::Material::FRONT_AND_BACK, colour);
        material->setEmission(osg::Material::FRONT_AND_BACK, colour);
        s->setAttributeAndModes(material.get(), ON);
    }
}

bool isHighlightName(const std::string& name)
{
    return name == "SelectionTransform" || name == "blackgroup" || name == "whitegroup";
}

osg::Geode* geodeOf(ZelkPolygon* polygon)
{
    osg::Geometry* geometry = polygon ? polygon->getGeometry() : nullptr;
    return geometry && geometry->getNumParents() > 0 ? geometry->getParent(0)->asGeode() : nullptr;
}

/// The polygon's face user data when it has been made, without making it: a
/// polygon nothing asked for yet has no subfaces and no attached nodes, and
/// highlighting a million faces must not make a million of them.
FaceUserData* faceDataOf(ZelkPolygon* polygon)
{
    return polygon ? dynamic_cast<FaceUserData*>(polygon->findUserData()) : nullptr;
}

/// A polygon that draws a face, its user data made or not.
bool isFacePolygon(ZelkPolygon* polygon)
{
    return polygon && (faceDataOf(polygon) || (!polygon->findUserData() && polygon->getGeometry()));
}

} // namespace

void resetBox(osg::Vec3d& min, osg::Vec3d& max)
{
    min.set(DBL_MAX, DBL_MAX, DBL_MAX);
    max.set(-DBL_MAX, -DBL_MAX, -DBL_MAX);
}

void extendBox(osg::Vec3d& min, osg::Vec3d& max, const osg::Vec3d& p)
{
    for (int i = 0; i < 3; ++i)
    {
        if (p[i] < min[i]) min[i] = p[i];
        if (p[i] > max[i]) max[i] = p[i];
    }
}

Selection::Selection()
{
    if (!firstState || !secondState) buildHighlightStates();
    _root = new osg::Transform;
    _firstGroup = new osg::Group;
    _firstGroup->setName("blackgroup");
    _firstGroup->setStateSet(firstState.get());
    _secondGroup = new osg::Group;
    _secondGroup->setName("whitegroup");
    _secondGroup->setStateSet(secondState.get());
    _root->addChild(_firstGroup.get());
    _root->addChild(_secondGroup.get());
}

Selection::~Selection() { detachHighlight(); }

void Selection::detachHighlight()
{
    _firstGroup->removeChildren(0, _firstGroup->getNumChildren());
    _secondGroup->removeChildren(0, _secondGroup->getNumChildren());
    _root->removeChildren(0, _root->getNumChildren());
    while (_root->getNumParents() > 0)
        _root->getParent(_root->getNumParents() - 1)->removeChild(_root.get());
}

bool Selection::keepHighlightChildren(HighlightChildren& kept) const
{
    if (_highlightDirty || _root->getNumChildren() != 2 || _root->getChild(0) != _firstGroup.get() ||
        _root->getChild(1) != _secondGroup.get() || _firstGroup->getName() != "blackgroup" ||
        _secondGroup->getName() != "whitegroup")
        return false;
    kept.first.clear();
    kept.second.clear();
    for (unsigned i = 0; i < _firstGroup->getNumChildren(); ++i) kept.first.emplace_back(_firstGroup->getChild(i));
    for (unsigned i = 0; i < _secondGroup->getNumChildren(); ++i) kept.second.emplace_back(_secondGroup->getChild(i));
    return true;
}

void Selection::reattachHighlight(const HighlightChildren& kept)
{
    if (_root->getNumChildren() == 0)
    {
        _root->addChild(_firstGroup.get());
        _root->addChild(_secondGroup.get());
    }
    for (const auto& child : kept.first) _firstGroup->addChild(child.get());
    for (const auto& child : kept.second) _secondGroup->addChild(child.get());
    // Its lists draw again, as new ones would note.
    ZelkPolygon::noteDrawChange();
}

std::set<std::string> Selection::getNames() const { return {}; }

osg::Node* Selection::getNode()
{
    if (_highlightDirty) rebuildHighlight();
    return _root.get();
}

std::pair<double, osg::Vec3d> Selection::getBoundingSphere() const
{
    osg::Vec3d min, max;
    getBoundingBox(min, max);
    const osg::Vec3d half = (max - min) * 0.5;
    return {half.length(), min + half};
}

void Selection::releaseHighlightStates()
{
    secondState = nullptr;
    firstState = nullptr;
}

osg::StateSet* Selection::getFirstHighlightState() { return firstState.get(); }
osg::StateSet* Selection::getSecondHighlightState() { return secondState.get(); }

void Selection::resetGroup(osg::ref_ptr<osg::Group>& group, osg::Transform* root, osg::StateSet* state,
                           std::map<osg::Node*, osg::ref_ptr<osg::Geode>>& geodes)
{
    for (auto& entry : geodes) group->removeChild(entry.second.get());
    geodes.clear();
    // Highlighted scene nodes keep this group as a second parent: a new group
    // lets the old one go with them.
    if (group->getNumChildren() > 0)
    {
        const unsigned position = root->getChildIndex(group.get());
        osg::ref_ptr<osg::Group> fresh = new osg::Group;
        fresh->setStateSet(state);
        group->removeChildren(0, group->getNumChildren());
        if (position < root->getNumChildren()) root->setChild(position, fresh.get());
        else root->addChild(fresh.get());
        group = fresh;
    }
}

void Selection::rebuildHighlight()
{
    _highlightDirty = false;
    resetGroup(_firstGroup, _root.get(), firstState.get(), _firstGeodes);
    resetGroup(_secondGroup, _root.get(), secondState.get(), _secondGeodes);
    _firstGeometries.clear();
    _secondGeometries.clear();

    forgetLastHighlighted();
    PointTable points;
    buildHighlight(points);
    forgetLastHighlighted();
    for (auto* table : {&_firstGeometries, &_secondGeometries})
        for (auto& entry : *table)
        {
            osg::Geometry* highlight = entry.second.get();
            // The lists grew one polygon at a time: give back what the growth left.
            if (ZelkPolygonList* list = ZelkPolygonList::of(highlight)) list->trim();
            highlight->dirtyBound();
            highlight->dirtyDisplayList();
            for (unsigned i = 0; i < highlight->getNumParents(); ++i) highlight->getParent(i)->dirtyBound();
        }
    _firstGroup->dirtyBound();
    _secondGroup->dirtyBound();
    for (auto& entry : points)
    {
        osg::Node* node = entry.first;
        osg::Vec3Array* positions = entry.second.get();
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geode->addDrawable(geometry.get());
        if (node->getNumParents() > 0) geode->setNodeMask(node->getParent(0)->getNodeMask());
        geometry->setVertexArray(positions);
        osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
        colours->push_back(osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
        geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(positions->size())));
        geometry->getOrCreateStateSet()->setRenderBinDetails(70, "RenderBin", osg::StateSet::OVERRIDE_RENDERBIN_DETAILS);
        _firstGroup->addChild(geode.get());
        _secondGroup->addChild(geode.get());
    }
}

void Selection::forgetLastHighlighted()
{
    _lastSourceGeode = nullptr;
    _lastGeodes[0] = _lastGeodes[1] = nullptr;
    _lastSource = nullptr;
    _lastLists[0] = _lastLists[1] = nullptr;
}

void Selection::dirtyHighlightBounds()
{
    for (auto* table : {&_firstGeometries, &_secondGeometries})
        for (auto& entry : *table)
        {
            osg::Geometry* highlight = entry.second.get();
            highlight->dirtyBound();
            highlight->dirtyDisplayList();
            for (unsigned i = 0; i < highlight->getNumParents(); ++i) highlight->getParent(i)->dirtyBound();
        }
    _firstGroup->dirtyBound();
    _secondGroup->dirtyBound();
}

osg::Matrixd Selection::getWorldMatrix(osg::Node* node)
{
    osg::Matrixd result;
    if (!node || node->getNumParents() == 0) return result;
    osg::Group* parent = node->getParent(0);
    if (parent->getNumParents() == 0) return result;
    while (true)
    {
        auto* transform = dynamic_cast<osg::MatrixTransform*>(parent);
        if (transform && !isHighlightName(transform->getName())) result = result * transform->getMatrix();
        if (parent->getNumParents() == 0) break;
        osg::Group* next = parent->getParent(0);
        // The topmost node's own matrix is never part of the result.
        if (next->getNumParents() == 0) break;
        parent = next;
    }
    return result;
}

void Selection::addHighlightNode(osg::Node* node)
{
    if (!node) return;
    const osg::Matrixd matrix = getWorldMatrix(node);
    if (!matrix.isIdentity())
    {
        osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(matrix);
        transform->setName("SelectionTransform");
        transform->addChild(node);
        _firstGroup->addChild(transform.get());
        _secondGroup->addChild(transform.get());
    }
    else
    {
        _firstGroup->addChild(node);
        _secondGroup->addChild(node);
    }
}

void Selection::collectLightPoints(osg::Group* group, PointTable& points, const osg::Matrixd& matrix)
{
    if (!group) return;
    osg::Matrixd local = matrix;
    if (typeid(*group) == typeid(osg::MatrixTransform))
        local = static_cast<osg::MatrixTransform*>(group)->getMatrix() * local;
    for (unsigned i = 0; i < group->getNumChildren(); ++i)
    {
        osg::Node* child = group->getChild(i);
        if (auto* lights = dynamic_cast<osgSim::LightPointNode*>(child))
        {
            osg::ref_ptr<osg::Vec3Array>& positions = points[lights];
            if (!positions) positions = new osg::Vec3Array;
            for (unsigned j = 0; j < lights->getNumLightPoints(); ++j)
                positions->push_back(osg::Vec3(lights->getLightPoint(j)._position * local));
        }
        else if (osg::Group* childGroup = child->asGroup())
            collectLightPoints(childGroup, points, local);
    }
}

void Selection::addPolygonHighlight(ZelkPolygon* polygon)
{
    // A polygon of the last one's geometry with no user data (no subfaces, no attached
    // nodes) goes to the same two lists: most of a large selection does.
    osg::Geometry* source = polygon ? polygon->getGeometry() : nullptr;
    if (source && source == _lastSource && !polygon->findUserData())
    {
        _lastLists[0]->add(polygon);
        _lastLists[1]->add(polygon);
        return;
    }
    osg::Geode* sourceGeode = geodeOf(polygon);
    if (!isFacePolygon(polygon) || !sourceGeode) return;
    // Faces come geode by geode: the highlight geodes of the last one are kept at hand.
    if (sourceGeode != _lastSourceGeode)
    {
        _lastSourceGeode = sourceGeode;
        // The placement is worked out once per highlighted geode, not once per polygon.
        osg::ref_ptr<osg::MatrixTransform> transform;
        bool placed = false;
        auto place = [&]() {
            if (placed) return;
            placed = true;
            const osg::Matrixd matrix = getWorldMatrix(sourceGeode);
            if (matrix.isIdentity()) return;
            transform = new osg::MatrixTransform(matrix);
            transform->setName("SelectionTransform");
        };
        osg::Group* groups[2] = {_firstGroup.get(), _secondGroup.get()};
        std::map<osg::Node*, osg::ref_ptr<osg::Geode>>* geodes[2] = {&_firstGeodes, &_secondGeodes};
        for (int pass = 0; pass < 2; ++pass)
        {
            osg::ref_ptr<osg::Geode>& geode = (*geodes[pass])[sourceGeode];
            if (!geode)
            {
                place();
                geode = new osg::Geode;
                if (sourceGeode->getNumParents() > 0) geode->setNodeMask(sourceGeode->getParent(0)->getNodeMask());
                if (!transform) groups[pass]->addChild(geode.get());
                else
                {
                    if (!groups[pass]->containsNode(transform.get())) groups[pass]->addChild(transform.get());
                    transform->addChild(geode.get());
                }
            }
            _lastGeodes[pass] = geode.get();
        }
    }
    std::map<osg::Geometry*, osg::ref_ptr<osg::Geometry>>* geometries[2] = {&_firstGeometries, &_secondGeometries};
    ZelkPolygonList* lists[2] = {nullptr, nullptr};
    for (int pass = 0; pass < 2; ++pass)
    {
        lists[pass] = addHighlightPrimitive(_lastGeodes[pass], pass == 0, source, polygon, *geometries[pass]);
        addChildPolygonHighlights(_lastGeodes[pass], pass == 0, polygon, *geometries[pass]);
    }
    _lastSource = lists[0] && lists[1] ? source : nullptr;
    _lastLists[0] = lists[0];
    _lastLists[1] = lists[1];
}

bool Selection::hasPolygonData(ZelkPolygon* polygon) { return faceDataOf(polygon) != nullptr; }

ZelkPolygonList* Selection::addHighlightPrimitive(osg::Geode* geode, bool normals, osg::Geometry* source,
                                                  ZelkPolygon* primitive,
                                                  std::map<osg::Geometry*, osg::ref_ptr<osg::Geometry>>& geometries)
{
    if (!geode || !source || !primitive) return nullptr;
    osg::Geometry* highlight = nullptr;
    auto found = geometries.find(source);
    if (geode->getNumDrawables() > 0 && found != geometries.end()) highlight = found->second.get();
    if (!highlight)
    {
        osg::ref_ptr<osg::Geometry> made = new osg::Geometry;
        // Drawn from the display's own buffers: a display list would be compiled
        // anew, every polygon of it, each time a transform moves the vertices.
        made->setUseDisplayList(false);
        made->setUseVertexBufferObjects(true);
        // Its polygons drawn in batches as the display's are, not one call each.
        made->setDrawCallback(new ZelkGeometryDrawCallback);
        made->setVertexArray(source->getVertexArray());
        for (unsigned unit = 0; unit < 8; ++unit)
            if (source->getTexCoordArray(unit)) made->setTexCoordArray(unit, source->getTexCoordArray(unit));
        if (normals && source->getNormalArray())
            made->setNormalArray(source->getNormalArray(), osg::Array::BIND_PER_VERTEX);
        made->addPrimitiveSet(new ZelkPolygonList);
        geode->addDrawable(made.get());
        geometries[source] = made;
        highlight = made.get();
    }
    // The bounds and display lists are made dirty once the whole highlight is built.
    ZelkPolygonList* list = ZelkPolygonList::of(highlight);
    if (list) list->add(primitive);
    return list;
}

void Selection::addChildPolygonHighlights(osg::Geode* geode, bool normals, ZelkPolygon* polygon,
                                          std::map<osg::Geometry*, osg::ref_ptr<osg::Geometry>>& geometries)
{
    FaceUserData* data = faceDataOf(polygon);
    if (!geode || !data) return;
    for (const auto& child : data->subPolygons)
    {
        if (!isFacePolygon(child.get())) continue;
        addHighlightPrimitive(geode, normals, child->getGeometry(), child.get(), geometries);
        addChildPolygonHighlights(geode, normals, child.get(), geometries);
    }
    // Only the first pass highlights the attached nodes: both groups receive them there.
    if (!normals) return;
    for (const auto& node : data->attachedNodes)
        if (node && node->getNumParents() > 0 && dynamic_cast<osg::MatrixTransform*>(node->getParent(0)))
            addHighlightNode(node->getParent(0));
}

void Selection::collectPolygonLightPoints(ZelkPolygon* polygon, PointTable& points, const osg::Matrixd& matrix)
{
    FaceUserData* data = faceDataOf(polygon);
    if (!data) return;
    for (const auto& child : data->subPolygons) collectPolygonLightPoints(child.get(), points, matrix);
    for (const auto& node : data->attachedNodes)
        if (node && node->getNumParents() > 0)
            if (auto* transform = dynamic_cast<osg::MatrixTransform*>(node->getParent(0)))
                collectLightPoints(transform, points, matrix);
}

void Selection::refuseAdd(const char* word) const
{
    Messenger::instance()->warning(word ? std::string("Can't add selection of other type than ") + word + "."
                                        : std::string("Can't add selection of other type."));
}

void Selection::refuseRemove(const char* word) const
{
    Messenger::instance()->warning(word ? std::string("Can't remove selection of other type than ") + word + "."
                                        : std::string("Can't remove selection of other type."));
}

void Selection::refuseToggle(const char* word) const
{
    Messenger::instance()->warning(word ? std::string("Can't combine with selection of other type than ") + word + "."
                                        : std::string("Can't combine with selection of other type."));
}
