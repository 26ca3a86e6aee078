// The texture mapping previews: a sample surface of the mapping's type covered
// with a texture, rendered with OpenSceneGraph into the one off-screen surface that
// every texture mapping palette shares.
#include <palettes/PBuffer.h>
#include <palettes/TextureMappingPalette.h>

#include <framework/base/AppHooks.h>

#include <fltapi/TextureRecords.h>

#include <FL/Fl.H>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/Switch>
#include <osg/PolygonMode>
#include <osg/ShapeDrawable>
#include <osg/TexEnv>
#include <osg/TexGen>
#include <osg/Texture2D>
#include <osgUtil/SceneView>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define ZELKON_PREVIEW_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKON_PREVIEW_LSAN 1
#endif
#endif
#ifdef ZELKON_PREVIEW_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace texturemappingpreview {

const int PREVIEW_SIZE = 64;

/// The surface, its scene view, one transform over the sample surfaces of every type
/// (one shown at a time) and one texture: made once and kept, so that a preview
/// creates and orphans no GL objects of its own.
struct PreviewRenderer
{
    std::unique_ptr<PBuffer> buffer;
    osg::ref_ptr<osgUtil::SceneView> view;
    osg::ref_ptr<osg::Switch> surfaces;
    std::map<int, unsigned> surfaceOfType;
    osg::ref_ptr<osg::Texture2D> texture;
    osg::ref_ptr<osg::Image> white;
    /// Making the surface and drawing its first pictures costs a few hundred milliseconds
    /// (the GL driver loads and compiles its programs): a thread of its own does it while
    /// the window comes up. Nothing else touches the renderer until it is joined.
    std::thread preparing;
    std::atomic<bool> prepared{false};
};

/// Freed by `destroyPreviewBuffer`, never by a static destructor: closing a GL
/// context after OpenSceneGraph's own statics are gone would crash the exit.
PreviewRenderer& renderer()
{
    static PreviewRenderer* shared = new PreviewRenderer;
    return *shared;
}

osg::Geode* sampleSurface(int type);

/// The window background, which the previews are drawn on.
osg::Vec4 backgroundColor()
{
    unsigned char red = 0, green = 0, blue = 0;
    Fl::get_color(FL_BACKGROUND_COLOR, red, green, blue);
    return osg::Vec4(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
}

void setUpView(PreviewRenderer& r, const osg::Vec4& clearColor)
{
    r.view = new osgUtil::SceneView;
    r.view->setDefaults();
    r.view->setState(r.buffer->getContext()->getState());
    r.view->setViewport(0, 0, PREVIEW_SIZE, PREVIEW_SIZE);
    r.view->setClearColor(clearColor);
    const osg::StateAttribute::GLModeValue onProtected = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;
    const osg::StateAttribute::GLModeValue offProtected = osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED;
    osg::StateSet* global = r.view->getGlobalStateSet();
    global->setAttribute(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::FILL));
    global->setMode(GL_CULL_FACE, osg::StateAttribute::ON);
    global->setMode(GL_LIGHTING, offProtected);
    global->setTextureMode(0, GL_TEXTURE_2D, onProtected);
    global->setMode(GL_BLEND, offProtected);
    global->setMode(GL_ALPHA_TEST, offProtected);
    global->setTextureAttributeAndModes(0, new osg::TexEnv(osg::TexEnv::MODULATE), osg::StateAttribute::ON);
    r.view->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    r.view->setCullingMode(osg::CullSettings::NO_CULLING);
    const double bound = 0.8f;
    r.view->setProjectionMatrixAsFrustum(-bound, bound, -bound, bound, 2.0, 6.0);
    r.view->setViewMatrixAsLookAt(osg::Vec3(0, 3.6f, 0), osg::Vec3(0, 0, 0), osg::Vec3(0, 0, 1));

    r.white = new osg::Image;
    r.white->allocateImage(1, 1, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::fill(r.white->data(), r.white->data() + 3, static_cast<unsigned char>(255));
    r.texture = new osg::Texture2D(r.white.get());
    r.texture->setWrap(osg::Texture::WRAP_S, osg::Texture::REPEAT);
    r.texture->setWrap(osg::Texture::WRAP_T, osg::Texture::REPEAT);
    r.texture->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR_MIPMAP_LINEAR);
    r.texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
    // The preview holds no image of a document after it is drawn.
    r.texture->setUnRefImageDataAfterApply(false);
    global->setTextureAttributeAndModes(0, r.texture.get(), onProtected);

    r.surfaces = new osg::Switch;
    for (int type : {0, 1, 2, 4, 5})
    {
        r.surfaceOfType[type] = r.surfaces->getNumChildren();
        r.surfaces->addChild(sampleSurface(type), false);
    }
    r.surfaceOfType[6] = r.surfaceOfType[4];
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform;
    transform->setMatrix(osg::Matrix::rotate(-0.6, osg::X_AXIS) * osg::Matrix::translate(0, 0, 0.2));
    transform->addChild(r.surfaces.get());
    r.view->setSceneData(transform.get());
}

osg::Geometry* quad(const osg::Vec3& a, const osg::Vec3& b, const osg::Vec3& c, const osg::Vec3& d)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    corners->push_back(a);
    corners->push_back(b);
    corners->push_back(c);
    corners->push_back(d);
    osg::ref_ptr<osg::Vec2Array> uvs = new osg::Vec2Array;
    uvs->push_back(osg::Vec2(1, 1));
    uvs->push_back(osg::Vec2(0, 1));
    uvs->push_back(osg::Vec2(0, 0));
    uvs->push_back(osg::Vec2(1, 0));
    osg::ref_ptr<osg::Vec4Array> colors = new osg::Vec4Array;
    colors->push_back(osg::Vec4(1, 1, 1, 1));
    geometry->setVertexArray(corners.get());
    geometry->setTexCoordArray(0, uvs.get());
    geometry->setColorArray(colors.get(), osg::Array::BIND_OVERALL);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    return geometry.release();
}

/// The sample surface of a mapping type: a square for a three-point mapping, a
/// trapezoid with a projective texture for a four-point one, a sphere or a cylinder
/// for the projections; nothing for other types.
osg::Geode* sampleSurface(int type)
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    osg::ref_ptr<osg::TessellationHints> hints = new osg::TessellationHints;
    hints->setDetailRatio(2.0f);
    hints->setCreateTextureCoords(true);
    switch (type)
    {
    case 1:
        geode->addDrawable(quad(osg::Vec3(0, -1.5f, 0), osg::Vec3(1.5f, 0, 0), osg::Vec3(0, 1.5f, 0),
                                osg::Vec3(-1.5f, 0, 0)));
        break;
    case 2:
    {
        geode->addDrawable(quad(osg::Vec3(-1.2f, -2, 0), osg::Vec3(1.2f, -2, 0), osg::Vec3(1, 1.2f, 0),
                                osg::Vec3(-1, 1.2f, 0)));
        osg::Vec3d g1(-1.2, -2, 0), g2(1.2, -2, 0), g3(1, 1.2, 0), g4(-1, 2.2, 0);
        osg::Vec3d t1(1, 1, 0), t2(0, 1, 0), t3(0, 0, 0), t4(1, 0, 0);
        const osg::Matrixd m =
            fltapi::TextureMappingPaletteRecord::calculatePutMatrix(g1, g2, g3, g4, t1, t2, t3, t4, false);
        osg::ref_ptr<osg::TexGen> texGen = new osg::TexGen;
        texGen->setMode(osg::TexGen::OBJECT_LINEAR);
        // Row vectors: each texture coordinate is a column of the matrix.
        texGen->setPlane(osg::TexGen::S, osg::Plane(m(0, 0), m(1, 0), m(2, 0), m(3, 0)));
        texGen->setPlane(osg::TexGen::T, osg::Plane(m(0, 1), m(1, 1), m(2, 1), m(3, 1)));
        texGen->setPlane(osg::TexGen::R, osg::Plane(m(0, 2), m(1, 2), m(2, 2), m(3, 2)));
        texGen->setPlane(osg::TexGen::Q, osg::Plane(m(0, 3), m(1, 3), m(2, 3), m(3, 3)));
        geode->getOrCreateStateSet()->setTextureAttributeAndModes(0, texGen.get(), osg::StateAttribute::ON);
        break;
    }
    case 4:
    case 6:
        geode->addDrawable(new osg::ShapeDrawable(new osg::Sphere(osg::Vec3(0, 0, -0.2f), 1.2f), hints.get()));
        break;
    case 5:
        geode->addDrawable(new osg::ShapeDrawable(new osg::Cylinder(osg::Vec3(0, 0, 0), 1.0f, 1.5f), hints.get()));
        break;
    default: break;
    }
    return geode.release();
}

} // namespace texturemappingpreview

using namespace texturemappingpreview;

namespace texturemappingpreview {

/// Draws one preview in the current surface and reads it back.
osg::ref_ptr<osg::Image> drawPreview(PreviewRenderer& r, int type, osg::Image* texture)
{
    // Types without a sample surface show the background only.
    const std::map<int, unsigned>::const_iterator shown = r.surfaceOfType.find(type);
    r.surfaces->setSingleChildOn(shown != r.surfaceOfType.end() ? shown->second : r.surfaceOfType[0]);
    r.texture->setImage(texture && texture->data() ? texture : r.white.get());
    r.view->update();
    r.view->cull();
    r.view->draw();

    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->setPacking(1);
    image->readPixels(0, 0, PREVIEW_SIZE, PREVIEW_SIZE, GL_RGB, GL_UNSIGNED_BYTE, 1);
    // The document's image is not kept: the texture shows white until the next preview.
    r.texture->setImage(r.white.get());
    r.view->flushAllDeletedGLObjects();
    return image;
}

/// The thread's work: the surface, its scene, and one picture of each sample surface, so
/// that the driver has made its programs before the GUI thread draws. A failure leaves
/// no surface: the next preview tries again and reports it.
void prepare(PreviewRenderer& r, osg::Vec4 clearColor, osg::ref_ptr<osg::Image> likeTexture)
{
#ifdef ZELKON_PREVIEW_LSAN
    // The GL driver keeps a block of its one-time set-up that it frees in no way we see;
    // when that set-up happens here, the leak checker leaves this thread's blocks out, as
    // the tests leave out their own thread's. What the thread makes is held by `r`.
    __lsan_disable();
#endif
    std::unique_ptr<PBuffer> buffer(new PBuffer);
    if (buffer->resize(PREVIEW_SIZE, PREVIEW_SIZE) && buffer->makeCurrent())
    {
        r.buffer = std::move(buffer);
        setUpView(r, clearColor);
        for (int type : {1, 2, 4, 5}) drawPreview(r, type, likeTexture.get());
        r.buffer->release();
    }
    r.prepared = true;
}

/// A small image that the driver draws with the same programs as `texture`: its pixel
/// format and type, and sides that are powers of two where the texture's are; null
/// (white) for none or a compressed image.
osg::ref_ptr<osg::Image> likenessOf(const osg::Image* texture)
{
    if (!texture || !texture->data() || texture->isCompressed() || texture->s() < 1 || texture->t() < 1)
        return nullptr;
    const auto side = [](int size) { return (size & (size - 1)) == 0 ? std::min(size, 8) : std::min(size, 6); };
    osg::ref_ptr<osg::Image> like = new osg::Image;
    like->allocateImage(side(texture->s()), side(texture->t()), 1, texture->getPixelFormat(), texture->getDataType(),
                        texture->getPacking());
    if (!like->data()) return nullptr;
    like->setInternalTextureFormat(texture->getInternalTextureFormat());
    std::fill(like->data(), like->data() + like->getTotalSizeInBytes(), static_cast<unsigned char>(255));
    return like;
}

/// Waits for the thread that prepares the renderer, if one runs.
void finishPreparing(PreviewRenderer& r)
{
    if (r.preparing.joinable()) r.preparing.join();
}

} // namespace texturemappingpreview

void TextureMappingPalette::preparePreviewRenderer(const osg::Image* texture)
{
    // A command-line script run has no display to render on.
    if (zelk::appHooks().isQuiet()) return;
    PreviewRenderer& r = renderer();
    if (r.buffer || r.preparing.joinable()) return;
    r.prepared = false;
    r.preparing = std::thread(prepare, std::ref(r), backgroundColor(), likenessOf(texture));
}

bool TextureMappingPalette::isPreviewRendererPreparing()
{
    PreviewRenderer& r = renderer();
    if (!r.preparing.joinable()) return false;
    if (!r.prepared) return true;
    r.preparing.join();
    return false;
}

osg::ref_ptr<osg::Image> TextureMappingPalette::renderPreview(int type, osg::Image* texture)
{
    // A command-line script run has no display to render on.
    if (zelk::appHooks().isQuiet()) return nullptr;
    PreviewRenderer& r = renderer();
    finishPreparing(r);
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
    if (!r.view) setUpView(r, backgroundColor());
    osg::ref_ptr<osg::Image> image = drawPreview(r, type, texture);
    r.buffer->release();
    return image;
}

osg::ref_ptr<osg::Image> TextureMappingPalette::getPreviewImage(const int& index, const int& size,
                                                                const int& textureIndex)
{
    EntryMap::const_iterator entry = entries.find(index);
    if (entry == entries.end() || !entry->second.record || size <= 0) return nullptr;
    osg::ref_ptr<osg::Image> image =
        textureIndex == -1 ? previewOf(index, true)
                           : renderPreview(entry->second.record->getType(), currentTextureImage(textureIndex));
    if (!image) return nullptr;
    const int side = std::min(image->s(), size);
    if (side == image->s()) return new osg::Image(*image, osg::CopyOp::DEEP_COPY_ALL);
    osg::ref_ptr<osg::Image> scaled = new osg::Image(*image, osg::CopyOp::DEEP_COPY_ALL);
    scaled->scaleImage(side, side, 1);
    return scaled;
}

void TextureMappingPalette::destroyPreviewBuffer()
{
    PreviewRenderer& r = renderer();
    finishPreparing(r);
    if (r.buffer && r.view && r.buffer->makeCurrent())
    {
        r.view->releaseAllGLObjects();
        r.view->flushAllDeletedGLObjects();
        r.buffer->release();
    }
    r.view = nullptr;
    r.surfaces = nullptr;
    r.surfaceOfType.clear();
    r.texture = nullptr;
    r.white = nullptr;
    r.buffer.reset();
}
