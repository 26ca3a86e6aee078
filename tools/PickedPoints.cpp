// The picked points of the polygon and light point tools and their preview.
#include <tools/PickedPoints.h>

#include <osg/Depth>
#include <osg/Geode>
#include <osg/LineStipple>
#include <osg/Material>
#include <osg/Point>
#include <osg/PolygonMode>
#include <osg/Program>
#include <osg/StateSet>

namespace {

/// One of the two passes of the preview: black and wider first, then white and
/// narrower on top, so the dots and dashes show on any background.
osg::ref_ptr<osg::Group> makePass(osg::Geode* geode, bool outline, float pointSize, unsigned short stipple,
                                  const osg::Vec4& colour)
{
    osg::ref_ptr<osg::Group> pass = new osg::Group;
    pass->addChild(geode);
    osg::StateSet* state = pass->getOrCreateStateSet();
    const auto on = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
    const auto off = osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE;
    // Depth range 0 to 0: drawn in front of the model wherever it lies.
    state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 0.0, true));
    state->setRenderBinDetails(100, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    if (outline)
    {
        state->setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE));
        state->setAttributeAndModes(new osg::LineStipple(1, stipple), on);
    }
    auto* point = new osg::Point(pointSize);
    point->setDistanceAttenuation(osg::Vec3(1, 0, 0));
    state->setAttribute(point);
    auto* material = new osg::Material;
    material->setAmbient(osg::Material::FRONT_AND_BACK, colour);
    material->setDiffuse(osg::Material::FRONT_AND_BACK, colour);
    material->setSpecular(osg::Material::FRONT_AND_BACK, colour);
    material->setEmission(osg::Material::FRONT_AND_BACK, colour);
    state->setAttributeAndModes(material, on);
    state->setMode(GL_POINT_SMOOTH, off);
    for (unsigned unit = 0; unit < 8; ++unit) state->setTextureMode(unit, GL_TEXTURE_2D, off);
    state->setAttributeAndModes(new osg::Program, on);
    state->setMode(GL_LIGHTING, on);
    state->setMode(GL_CULL_FACE, off);
    state->setMode(GL_DEPTH_TEST, off);
    state->setMode(GL_BLEND, off);
    state->setMode(GL_ALPHA_TEST, off);
    return pass;
}

} // namespace

PickedPoints::PickedPoints(bool withOutline) : outline(withOutline), shown(new osg::Vec3Array) {}

PickedPoints::~PickedPoints() { clear(); }

void PickedPoints::build(osg::Group* root)
{
    geometry = new osg::Geometry;
    geometry->setUseDisplayList(false);
    geometry->setVertexArray(shown.get());
    auto* colours = new osg::Vec4Array;
    colours->push_back(osg::Vec4(1, 1, 1, 1));
    geometry->setColorArray(colours, osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    preview = new osg::Group;
    preview->setName("creation preview");
    preview->addChild(makePass(geode.get(), outline, 6.0f, 0x0F0F, osg::Vec4(0, 0, 0, 1)));
    preview->addChild(makePass(geode.get(), outline, 4.0f, 0x70F0, osg::Vec4(1, 1, 1, 1)));
    parentOfPreview = root;
    if (root) root->addChild(preview.get());
}

void PickedPoints::appendShown(const osg::Vec3f& point, bool provisional)
{
    if (provisional && !shown->empty()) shown->pop_back();
    shown->push_back(point);
}

void PickedPoints::refresh()
{
    if (!geometry) return;
    const GLsizei count = static_cast<GLsizei>(shown->size());
    if (geometry->getNumPrimitiveSets() == 0)
    {
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, count));
        if (outline) geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINE_STRIP, 0, count));
    }
    for (unsigned i = 0; i < geometry->getNumPrimitiveSets(); ++i)
        if (auto* arrays = dynamic_cast<osg::DrawArrays*>(geometry->getPrimitiveSet(i))) arrays->setCount(count);
    shown->dirty();
    geometry->dirtyDisplayList();
    geometry->dirtyBound();
}

void PickedPoints::pick(const osg::Vec3d& point, bool provisional, osg::Group* root)
{
    if (!preview) build(root);
    if (provisional && !shown->empty() && !points.empty()) points.pop_back();
    points.push_back(point);
    appendShown(osg::Vec3f(point), provisional);
    dragIndex = provisional ? -1 : static_cast<int>(shown->size()) - 1;
    refresh();
}

void PickedPoints::drag(const osg::Vec3d& delta, bool provisional)
{
    if (shown->empty()) return;
    if (provisional)
    {
        // A release with no point: the dragged dot stays where it is shown.
        if (dragIndex >= 0 && static_cast<size_t>(dragIndex) < points.size())
            points[static_cast<size_t>(dragIndex)] = osg::Vec3d((*shown)[static_cast<size_t>(dragIndex)]);
        dragIndex = -1;
        return;
    }
    if (dragIndex == -1)
    {
        const osg::Vec3f next = shown->back() + osg::Vec3f(delta);
        points.push_back(osg::Vec3d(next));
        appendShown(next, false);
        dragIndex = static_cast<int>(shown->size()) - 1;
    }
    else if (static_cast<size_t>(dragIndex) < shown->size())
        (*shown)[static_cast<size_t>(dragIndex)] += osg::Vec3f(delta);
    refresh();
}

bool PickedPoints::removeLast()
{
    if (shown->empty()) return false;
    shown->pop_back();
    if (dragIndex > 0) --dragIndex;
    if (!points.empty()) points.pop_back();
    refresh();
    return true;
}

void PickedPoints::clear()
{
    points.clear();
    shown = new osg::Vec3Array;
    dragIndex = -1;
    if (preview && parentOfPreview) parentOfPreview->removeChild(preview.get());
    preview = nullptr;
    parentOfPreview = nullptr;
    geometry = nullptr;
}
