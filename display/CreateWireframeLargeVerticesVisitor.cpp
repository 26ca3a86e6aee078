#include <display/CreateWireframeLargeVerticesVisitor.h>

#include <display/FaceDisplayClasses.h>

#include <osg/Geometry>
#include <osgSim/LightPointNode>

#include <typeinfo>
#include <vector>

const char* const CreateWireframeLargeVerticesVisitor::NAME = "largevertices";
std::atomic<bool> CreateWireframeLargeVerticesVisitor::_made{false};

CreateWireframeLargeVerticesVisitor::CreateWireframeLargeVerticesVisitor(const bool& addLargeVertices)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), _addLargeVertices(addLargeVertices)
{
}

void CreateWireframeLargeVerticesVisitor::processGeometry(osg::Geometry& geometry)
{
    bool lineMet = false;
    std::vector<osg::ref_ptr<osg::DrawArrays>> added;
    std::vector<unsigned> stale;
    auto lineRange = [&](GLint first, GLsizei count) {
        lineMet = true;
        if (!_addLargeVertices) return;
        noteMade();
        osg::ref_ptr<osg::DrawArrays> points = new osg::DrawArrays(GL_POINTS, first, count);
        points->setName(NAME);
        added.push_back(points);
    };
    for (unsigned p = 0; p < geometry.getNumPrimitiveSets(); ++p)
    {
        osg::PrimitiveSet* set = geometry.getPrimitiveSet(p);
        if (auto* list = dynamic_cast<ZelkPolygonList*>(set))
        {
            for (const auto& polygon : list->polygons())
                if (!polygon->isHidden() &&
                    (polygon->getMode() == GL_LINE_LOOP || polygon->getMode() == GL_LINE_STRIP))
                    lineRange(polygon->getFirst(), polygon->getCount());
            continue;
        }
        auto* range = dynamic_cast<osg::DrawArrays*>(set);
        if (!range) continue;
        if (range->getMode() == GL_LINE_LOOP || range->getMode() == GL_LINE_STRIP)
            lineRange(range->getFirst(), range->getCount());
        else if (lineMet && range->getName() == NAME)
            stale.push_back(p);
    }
    for (const auto& points : added) geometry.addPrimitiveSet(points.get());
    for (auto it = stale.rbegin(); it != stale.rend(); ++it) geometry.removePrimitiveSet(*it);
}

void CreateWireframeLargeVerticesVisitor::apply(osg::Geode& geode)
{
    if (!_visited.insert(&geode).second) return;
    for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
        if (osg::Geometry* geometry = dynamic_cast<osg::Geometry*>(geode.getDrawable(d))) processGeometry(*geometry);
}

void CreateWireframeLargeVerticesVisitor::apply(osg::Node& node)
{
    if (typeid(node) != typeid(osgSim::LightPointNode))
    {
        traverse(node);
        return;
    }
    if (node.getNumParents() == 0 || !_visited.insert(&node).second) return;
    osg::ref_ptr<osg::Group> parent = node.getParent(0);
    for (unsigned c = 0; c < parent->getNumChildren(); ++c)
    {
        osg::Geode* old = parent->getChild(c)->asGeode();
        if (old && old->getName() == NAME)
        {
            _geodesToRemove[parent] = old;
            break;
        }
    }
    if (!_addLargeVertices) return;
    noteMade();

    const auto& lights = static_cast<osgSim::LightPointNode&>(node).getLightPointList();
    osg::ref_ptr<osg::Vec3Array> positions = new osg::Vec3Array;
    positions->reserve(lights.size());
    for (const osgSim::LightPoint& light : lights) positions->push_back(light._position);
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(positions.get());
    osg::ref_ptr<osg::DrawArrays> points = new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(positions->size()));
    points->setName(NAME);
    geometry->addPrimitiveSet(points.get());
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName(NAME);
    geode->addDrawable(geometry.get());
    _geodesToAdd[parent] = geode;
}

void CreateWireframeLargeVerticesVisitor::applyTables(const GeodeTable& toAdd, const GeodeTable& toRemove)
{
    for (const auto& entry : toAdd) entry.first->addChild(entry.second.get());
    for (const auto& entry : toRemove) entry.first->removeChild(entry.second.get());
}
