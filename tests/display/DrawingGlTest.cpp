// Drawing the display graph in a graphics context: a polygon is drawn only where its
// viewport bits meet those of the context, and vertex labels draw over it.
// Needs an X display (run under xvfb-run); skipped without one.

#include "DisplayTestSupport"

#include <fltapi/PrimaryRecords>

#include <osg/Image>
#include <osgViewer/Viewer>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace displaytest;

// The GL driver is unloaded at exit leaving allocations whose stacks can no longer be
// named, so no suppression can single them out; the headless display suite checks the
// display's own memory.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

struct OffscreenView
{
    explicit OffscreenView(osg::Node* scene)
    {
        osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
        traits->readDISPLAY();
        traits->setUndefinedScreenDetailsToDefaultScreen();
        traits->width = traits->height = 64;
        traits->pbuffer = true;
        traits->doubleBuffer = false;
        context = osg::GraphicsContext::createGraphicsContext(traits.get());
        if (!context)
        {
            traits->pbuffer = false;
            context = osg::GraphicsContext::createGraphicsContext(traits.get());
        }
        if (!context) return;
        viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
        osg::Camera* camera = viewer.getCamera();
        camera->setGraphicsContext(context.get());
        camera->setViewport(0, 0, 64, 64);
        camera->setClearColor(osg::Vec4(0, 0, 1, 1));
        camera->setProjectionMatrixAsOrtho(-1, 2, -1, 2, -100, 100);
        camera->setViewMatrixAsLookAt(osg::Vec3d(0, 0, 10), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
        image = new osg::Image;
        image->allocateImage(64, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE);
        camera->attach(osg::Camera::COLOR_BUFFER, image.get());
        viewer.setSceneData(scene);
        viewer.realize();
    }
    /// The colour at the middle of the drawn unit square.
    osg::Vec4 centre()
    {
        viewer.frame();
        return image->getColor(32, 32);
    }
    unsigned contextId() const { return context->getState()->getContextID(); }

    osgViewer::Viewer viewer;
    osg::ref_ptr<osg::GraphicsContext> context;
    osg::ref_ptr<osg::Image> image;
};

bool isRed(const osg::Vec4& c) { return c.r() > 0.9f && c.b() < 0.1f; }
bool isBackground(const osg::Vec4& c) { return c.b() > 0.9f && c.r() < 0.1f; }

} // namespace

TEST(DrawingGl, PolygonsFollowTheirContextsViewportBits)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    Builder db;
    auto* group = db.node(db.header, 2);
    fltapi::FaceRecord* face = db.face(group, {{-1, -1, 0}, {2, -1, 0}, {2, 2, 0}, {-1, 2, 0}});
    face->setDrawType(1);
    face->setLightMode(0);
    fltapi::PackedColor red;
    red.r = 255;
    red.a = 255;
    face->setPrimaryPackedColor(red);
    face->setFlags(44, 0x10000000u, true); // packed colour
    Document document(db.file.get());
    document.build();
    OffscreenView view(document.root.get());
    if (!view.context) GTEST_SKIP() << "no graphics context";

    // No context registered: no polygon is drawn.
    EXPECT_TRUE(isBackground(view.centre()));
    document.sync.setContextMask(view.contextId(), 0b01);
    EXPECT_TRUE(isRed(view.centre()));
    document.sync.setNodeMask(face, 0b10);
    EXPECT_TRUE(isBackground(view.centre()));
    document.sync.setContextMask(view.contextId(), 0b10);
    EXPECT_TRUE(isRed(view.centre()));

    // Vertex labels: drawn over the face, black.
    document.sync.setTranslateFlag(true);
    document.sync.setNodeMask(face, -1);
    document.build();
    document.sync.setContextMask(view.contextId(), 0b01);
    view.viewer.frame();
    bool dark = false;
    for (int y = 0; y < 64 && !dark; ++y)
        for (int x = 0; x < 64 && !dark; ++x)
        {
            const osg::Vec4 c = view.image->getColor(x, y);
            dark = c.r() < 0.5f && c.g() < 0.5f && c.b() < 0.5f;
        }
    EXPECT_TRUE(dark) << "no label drawn";
}
