// The material previews: a lit sphere over a grey checkerboard, rendered with
// OpenSceneGraph into the one off-screen surface that every material palette shares.
#include <palettes/MaterialPalette.h>
#include <palettes/PBuffer.h>

#include <framework/base/AppHooks.h>

#include <fltapi/PaletteRecords.h>

#include <osg/AlphaFunc>
#include <osg/BlendFunc>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Light>
#include <osg/MatrixTransform>
#include <osg/PolygonMode>
#include <osg/Projection>
#include <osg/ShapeDrawable>
#include <osgUtil/SceneView>

#include <algorithm>
#include <iostream>
#include <memory>

namespace materialpreview {

const int PREVIEW_SIZE = 50;

/// The shared surface and the scene drawn into it; made on the first preview.
struct PreviewRenderer
{
    std::unique_ptr<PBuffer> buffer;
    osg::ref_ptr<osgUtil::SceneView> view;
    osg::ref_ptr<osg::StateSet> materialState;
};

/// Freed by `destroyPreviewBuffer`, never by a static destructor: closing a GL
/// context after OpenSceneGraph's own statics are gone would crash the exit.
PreviewRenderer& renderer()
{
    static PreviewRenderer* shared = new PreviewRenderer;
    return *shared;
}

/// 8 x 8 squares of 6.25 pixels, alternately grey 0.6 and 0.3, behind everything.
osg::Node* makeCheckerboard()
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colors = new osg::Vec4Array;
    const float step = PREVIEW_SIZE / 8.0f;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
        {
            const float x = column * step, y = row * step;
            corners->push_back(osg::Vec3(x, y, 0));
            corners->push_back(osg::Vec3(x + step, y, 0));
            corners->push_back(osg::Vec3(x + step, y + step, 0));
            corners->push_back(osg::Vec3(x, y + step, 0));
            const float grey = (column % 2) != (row % 2) ? 0.6f : 0.3f;
            for (int k = 0; k < 4; ++k) colors->push_back(osg::Vec4(grey, grey, grey, 1.0f));
        }
    geometry->setVertexArray(corners.get());
    geometry->setColorArray(colors.get(), osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, static_cast<GLsizei>(corners->size())));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED);
    state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED);
    state->setMode(GL_CULL_FACE, osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED);
    state->setRenderBinDetails(-1, "RenderBin");

    osg::ref_ptr<osg::MatrixTransform> absolute = new osg::MatrixTransform;
    absolute->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    absolute->addChild(geode.get());
    osg::ref_ptr<osg::Projection> projection =
        new osg::Projection(osg::Matrix::ortho(0, PREVIEW_SIZE, 0, PREVIEW_SIZE, -100, 100));
    projection->addChild(absolute.get());
    return projection.release();
}

osg::Node* makeScene()
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(makeCheckerboard());
    osg::ref_ptr<osg::TessellationHints> hints = new osg::TessellationHints;
    hints->setDetailRatio(2.0f);
    osg::ref_ptr<osg::Geode> sphere = new osg::Geode;
    sphere->addDrawable(new osg::ShapeDrawable(new osg::Sphere(osg::Vec3(0, 0, 0), 1.0f), hints.get()));
    root->addChild(sphere.get());
    return root.release();
}

/// The scene view of the surface's context, set up once.
void setUpView(PreviewRenderer& r)
{
    r.view = new osgUtil::SceneView;
    r.view->setDefaults();
    r.view->setState(r.buffer->getContext()->getState());
    r.view->setViewport(0, 0, PREVIEW_SIZE, PREVIEW_SIZE);
    // The checkerboard is the background: only depth is cleared.
    r.view->getCamera()->setClearMask(GL_DEPTH_BUFFER_BIT);
    r.view->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    r.view->setCullingMode(osg::CullSettings::NO_CULLING);
    const osg::StateAttribute::GLModeValue onProtected = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;
    osg::StateSet* global = r.view->getGlobalStateSet();
    global->setAttribute(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::FILL));
    global->setMode(GL_CULL_FACE, osg::StateAttribute::ON);
    global->setMode(GL_LIGHTING, onProtected);
    for (unsigned unit = 0; unit < 8; ++unit)
        global->setTextureMode(unit, GL_TEXTURE_2D, osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED);
    global->setAttributeAndModes(new osg::BlendFunc, onProtected);
    global->setAttributeAndModes(new osg::AlphaFunc, onProtected);
    r.view->setProjectionMatrixAsFrustum(-0.6, 0.6, -0.6, 0.6, 2.0, 4.0);
    r.view->setViewMatrixAsLookAt(osg::Vec3(0, 3.6f, 0), osg::Vec3(0, 0, 0), osg::Vec3(0, 0, 1));
    r.view->setLightingMode(osgUtil::SceneView::SKY_LIGHT);
    r.view->getLight()->setPosition(osg::Vec4(10, 20, 10, 1));
    r.view->setSceneData(makeScene());
}

} // namespace materialpreview

using namespace materialpreview;

osg::ref_ptr<osg::Material> MaterialPalette::createOsgMaterial(const fltapi::MaterialPaletteRecord& record)
{
    osg::ref_ptr<osg::Material> material = new osg::Material;
    material->setColorMode(osg::Material::OFF);
    const float alpha = record.getAlpha();
    const auto withAlpha = [alpha](const osg::Vec3f& c) { return osg::Vec4(c, alpha); };
    const osg::Material::Face face = osg::Material::FRONT_AND_BACK;
    material->setAmbient(face, withAlpha(record.getAmbient()));
    material->setDiffuse(face, withAlpha(record.getDiffuse()));
    material->setSpecular(face, withAlpha(record.getSpecular()));
    material->setEmission(face, withAlpha(record.getEmissive()));
    material->setAlpha(face, alpha);
    const float shininess = record.getShininess();
    // Files may store more than the display allows: such a material shines its most.
    material->setShininess(face, shininess > 0.0f ? std::min(shininess, 128.0f) : 0.0f);
    return material;
}

osg::ref_ptr<osg::Image> MaterialPalette::renderPreview(osg::Material* material)
{
    // A command-line script run has no display to render on.
    if (!material || zelk::appHooks().isQuiet()) return nullptr;
    PreviewRenderer& r = renderer();
    if (!r.buffer)
    {
        std::unique_ptr<PBuffer> buffer(new PBuffer);
        if (!buffer->resize(PREVIEW_SIZE, PREVIEW_SIZE))
        {
            std::cerr << "Couldn't allocate pbuffer." << std::endl;
            return nullptr;
        }
        r.buffer = std::move(buffer);
    }
    if (!r.buffer->makeCurrent())
    {
        std::cerr << "Couldn't make pbuffer the current context." << std::endl;
        return nullptr;
    }
    if (!r.view) setUpView(r);

    r.view->update();
    r.view->getGlobalStateSet()->setAttributeAndModes(material, osg::StateAttribute::ON | osg::StateAttribute::PROTECTED);
    r.view->cull();
    r.view->draw();

    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->setPacking(1);
    image->readPixels(0, 0, PREVIEW_SIZE, PREVIEW_SIZE, GL_RGB, GL_UNSIGNED_BYTE, 1);
    // The next preview's material replaces this one; the scene keeps no reference.
    r.view->getGlobalStateSet()->removeAttribute(material);
    r.buffer->release();
    return image;
}

void MaterialPalette::destroyPreviewBuffer()
{
    PreviewRenderer& r = renderer();
    if (r.buffer && r.view && r.buffer->makeCurrent())
    {
        r.view->releaseAllGLObjects();
        r.view->flushAllDeletedGLObjects();
        r.buffer->release();
    }
    r.view = nullptr;
    r.buffer.reset();
}
