#include <display/CollectNormalVisitor.h>

#include <display/FaceDisplayClasses.h>

#include <osg/Geometry>
#include <osg/Program>
#include <osg/Transform>
#include <osgSim/LightPointNode>
#include <osgSim/Sector>

#include <typeinfo>

CollectNormalVisitor::CollectNormalVisitor(const osg::Vec4& c, double l, osg::Node* r, bool all)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), vertices(new osg::Vec3Array), color(c), length(l), root(r),
      allInstances(all)
{
}

std::vector<osg::Matrixd> CollectNormalVisitor::matricesOf(osg::Node& node) const
{
    if (allInstances)
    {
        const osg::MatrixList list = node.getWorldMatrices();
        return std::vector<osg::Matrixd>(list.begin(), list.end());
    }
    const osg::NodePathList paths = node.getParentalNodePaths();
    if (paths.empty()) return {};
    return {osg::computeLocalToWorld(paths.front(), true)};
}

void CollectNormalVisitor::addLine(const osg::Vec3d& base, const osg::Vec3d& direction, const osg::Matrixd& matrix)
{
    const osg::Vec3d start = matrix.preMult(base);
    vertices->push_back(osg::Vec3(start));
    vertices->push_back(osg::Vec3(start + (matrix.getRotate() * direction) * length));
}

void CollectNormalVisitor::apply(osg::Node& node)
{
    if (typeid(node) != typeid(osgSim::LightPointNode))
    {
        traverse(node);
        return;
    }
    const auto& lights = static_cast<osgSim::LightPointNode&>(node).getLightPointList();
    for (const osg::Matrixd& matrix : matricesOf(node))
        for (const osgSim::LightPoint& light : lights)
            if (const auto* sector = dynamic_cast<const osgSim::DirectionalSector*>(light._sector.get()))
                addLine(light._position, sector->getDirection(), matrix);
}

void CollectNormalVisitor::apply(osg::Geode& geode)
{
    const std::vector<osg::Matrixd> matrices = matricesOf(geode);
    for (const osg::Matrixd& matrix : matrices)
        for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
        {
            osg::Geometry* geometry = dynamic_cast<osg::Geometry*>(geode.getDrawable(d));
            if (!geometry || geometry->getCullCallback()) continue;
            const auto* points = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
            const osg::Array* normals = geometry->getNormalArray();
            if (!points || !normals) continue;
            auto addRange = [&](long long first, long long count) {
                for (long long i = first; i < first + count; ++i)
                {
                    if (i < 0 || i >= static_cast<long long>(points->size()) ||
                        i >= static_cast<long long>(normals->getNumElements()))
                        continue;
                    addLine((*points)[static_cast<size_t>(i)], normalAt(normals, static_cast<size_t>(i)), matrix);
                }
            };
            for (unsigned p = 0; p < geometry->getNumPrimitiveSets(); ++p)
            {
                const osg::PrimitiveSet* set = geometry->getPrimitiveSet(p);
                if (const auto* list = dynamic_cast<const ZelkPolygonList*>(set))
                {
                    for (const auto& polygon : list->polygons())
                        if (polygon->getMask() & getTraversalMask()) addRange(polygon->getFirst(), polygon->getCount());
                }
                else if (const auto* range = dynamic_cast<const osg::DrawArrays*>(set))
                    addRange(range->getFirst(), range->getCount());
            }
        }
}

osg::Geode* CollectNormalVisitor::createGeode()
{
    osg::ref_ptr<osg::StateSet> state = new osg::StateSet;
    state->setRenderBinDetails(60, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    const auto offProtected = osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED;
    for (unsigned unit = 0; unit < 8; ++unit) state->setTextureMode(unit, GL_TEXTURE_2D, offProtected);
    state->setAttribute(new osg::Program, osg::StateAttribute::OVERRIDE);
    for (GLenum mode : {GLenum(GL_LIGHTING), GLenum(GL_CULL_FACE), GLenum(GL_DEPTH_TEST), GLenum(GL_BLEND),
                        GLenum(GL_ALPHA_TEST)})
        state->setMode(mode, offProtected);

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setStateSet(state.get());
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setUseDisplayList(false);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 0));
    geode->addDrawable(geometry.get());
    updateGeode(geode.get());
    return geode.release();
}

void CollectNormalVisitor::updateGeode(osg::Geode* geode)
{
    if (!geode) return;
    for (unsigned d = 0; d < geode->getNumDrawables(); ++d)
    {
        osg::Geometry* geometry = dynamic_cast<osg::Geometry*>(geode->getDrawable(d));
        if (!geometry) continue;
        geometry->setVertexArray(vertices.get());
        osg::ref_ptr<osg::DrawArrays> lines = new osg::DrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices->size()));
        if (geometry->getNumPrimitiveSets() > 0)
            geometry->setPrimitiveSet(0, lines.get());
        else
            geometry->addPrimitiveSet(lines.get());
        osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array(1, &color);
        geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
        geometry->dirtyBound();
    }
}
