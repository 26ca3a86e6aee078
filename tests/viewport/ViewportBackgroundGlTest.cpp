// The viewport's sky gradient, overlays and screen captures, drawn in an off-screen
// buffer of the X display. Needs an X display (run under xvfb-run); skipped without
// one. The overlays are compared with the picture kept beside this test
// (OverlaysReference.png).

#include <viewport/ViewportBackground.h>

#include <framework/base/Preferences.h>
#include <plugins/FilePlugins.h>

#include <gtest/gtest.h>
#include <support/ImageReference.h>
#include <support/TestSupport.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <osgViewer/Viewer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// The GL driver is unloaded at exit leaving allocations whose stacks can no longer be
// named; the headless viewport suite checks the layer's own memory.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

const int W = 160;
const int H = 120;

/// A red square in the middle of a viewport that paints the gradient and overlays.
struct BackgroundView
{
    BackgroundView()
    {
        osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
        traits->readDISPLAY();
        traits->setUndefinedScreenDetailsToDefaultScreen();
        traits->width = W;
        traits->height = H;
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
        camera->setViewport(0, 0, W, H);
        camera->setProjectionMatrixAsOrtho(-1, 1, -1, 1, -10, 10);
        camera->setViewMatrixAsLookAt(osg::Vec3d(0, 0, 5), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
        camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
        background.install(camera);

        osg::ref_ptr<osg::Geometry> square = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
        for (const osg::Vec3f& p : {osg::Vec3f(-0.3f, -0.3f, 0), osg::Vec3f(0.3f, -0.3f, 0), osg::Vec3f(0.3f, 0.3f, 0),
                                    osg::Vec3f(-0.3f, 0.3f, 0)})
            v->push_back(p);
        square->setVertexArray(v.get());
        osg::ref_ptr<osg::Vec4Array> c = new osg::Vec4Array;
        c->push_back(osg::Vec4(1, 0, 0, 1));
        square->setColorArray(c.get(), osg::Array::BIND_OVERALL);
        square->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
        square->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(square.get());
        viewer.setSceneData(geode.get());
        viewer.realize();
    }

    /// Draws a frame and reads back the window, overlays included.
    osg::ref_ptr<osg::Image> frame()
    {
        viewer.frame();
        osg::ref_ptr<osg::Image> image = new osg::Image;
        context->makeCurrent();
        image->readPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE);
        context->releaseContext();
        return image;
    }

    osgViewer::Viewer viewer;
    osg::ref_ptr<osg::GraphicsContext> context;
    ViewportBackground background;
};

bool near(const osg::Vec4& c, const osg::Vec3f& want, float tolerance = 0.03f)
{
    return std::abs(c.r() - want.x()) <= tolerance && std::abs(c.g() - want.y()) <= tolerance &&
           std::abs(c.b() - want.z()) <= tolerance;
}

/// An image file as ImageMagick reads it: width, height and RGB rows from the top.
struct MagickImage
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    osg::Vec3f at(int x, int yFromBottom) const
    {
        const size_t i = (static_cast<size_t>(height - 1 - yFromBottom) * width + x) * 3;
        return osg::Vec3f(rgb[i], rgb[i + 1], rgb[i + 2]) / 255.0f;
    }
};

bool readWithMagick(const std::string& file, const std::string& ppm, MagickImage& out)
{
    const std::string command = "convert '" + file + "' -depth 8 'ppm:" + ppm + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> out.width >> out.height >> maximum;
    in.get();
    if (magic != "P6" || maximum != 255 || out.width <= 0 || out.height <= 0) return false;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    in.read(reinterpret_cast<char*>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size()));
    return static_cast<bool>(in);
}

bool near(const osg::Vec3f& a, const osg::Vec3f& b, float tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance &&
           std::abs(a.z() - b.z()) <= tolerance;
}

#define REQUIRE_VIEW(view)                                                               \
    do {                                                                                 \
        const char* display = std::getenv("DISPLAY");                                    \
        if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";    \
        if (!(view).context) GTEST_SKIP() << "no graphics context";                      \
    } while (0)

} // namespace

TEST(ViewportBackgroundGl, GradientSceneAndOverlaysAsTheirReference)
{
    BackgroundView view;
    REQUIRE_VIEW(view);
    view.background.active = true;
    view.background.gridShown = true;
    view.background.showProjectionIcon = true;
    view.background.axesPosition = 3;
    view.background.pivotShown = true;
    view.background.pivot = osg::Vec3f(-0.5f, 0.5f, 0.0f);
    const float start[2] = {20, 20};
    const float end[2] = {60, 40};
    view.background.rubberStart = start;
    view.background.rubberEnd = end;
    bool toolDrew = false;
    view.background.toolOverlay = [&](osg::RenderInfo&) { toolDrew = true; };
    osg::ref_ptr<osg::Image> image = view.frame();
    EXPECT_TRUE(toolDrew);

    // The scene over the gradient: bottom colour low, top colour high, red in the middle.
    EXPECT_TRUE(near(image->getColor(W / 2, H / 2), osg::Vec3f(1, 0, 0)));
    const ViewportBackground& b = view.background;
    const osg::Vec4 low = image->getColor(W / 2, 4);
    const osg::Vec4 high = image->getColor(W / 2, H - 5);
    EXPECT_TRUE(near(low, b.backgroundBottom * (1 - 4.5f / H) + b.backgroundTop * (4.5f / H)));
    EXPECT_TRUE(near(high, b.backgroundTop * (1 - 4.5f / H) + b.backgroundBottom * (4.5f / H)));
    // The frames cover the gradient at the edges.
    const osg::Vec3f middle = (b.backgroundBottom + b.backgroundTop) * 0.5f;
    for (int x = 0; x < 3; ++x) EXPECT_FALSE(near(image->getColor(x, H / 2), middle, 0.06f)) << x;

    zelktest::expectLikeReference(*image, std::string(ZELK_TEST_SOURCE_DIR) + "/OverlaysReference.png");
}

TEST(ViewportBackgroundGl, CapturesInEveryFormatHoldBackgroundAndSceneOnly)
{
    BackgroundView view;
    REQUIRE_VIEW(view);
    zelk::registerFilePlugins();
    zelktest::TempDir dir;
    view.background.active = true;
    view.background.axesPosition = 0;
    view.background.gridShown = true;
    for (const char* extension : {"jpg", "png", "sgi", "tif", "xpm"})
    {
        SCOPED_TRACE(extension);
        const std::string file = dir.file(std::string("shot.") + extension);
        view.background.capture.request(file);
        view.frame();
        EXPECT_FALSE(view.background.capture.isRequested());
        MagickImage shot;
        ASSERT_TRUE(readWithMagick(file, dir.file("shot.ppm"), shot)) << "ImageMagick cannot read " << file;
        EXPECT_EQ(shot.width, W);
        EXPECT_EQ(shot.height, H);
        // JPEG is lossy and XPM keeps few colours: a loose tolerance.
        EXPECT_TRUE(near(shot.at(W / 2, H / 2), osg::Vec3f(1, 0, 0), 0.1f));
        // No frame, axes or grid icon: the gradient reaches the edges and the corners.
        const osg::Vec3f& bottom = view.background.backgroundBottom;
        const osg::Vec3f& top = view.background.backgroundTop;
        EXPECT_TRUE(near(shot.at(0, H / 2), (bottom + top) * 0.5f, 0.1f));
        EXPECT_TRUE(near(shot.at(50, H - 50), top * 0.6f + bottom * 0.4f, 0.12f));
        EXPECT_TRUE(near(shot.at(15, H - 15), top, 0.12f));
    }

    // A capture size of its own: the centred part of the window with that aspect,
    // scaled to the size.
    Preferences* preferences = Preferences::instance();
    preferences->screenCaptureWidth = 40;
    preferences->screenCaptureHeight = 10;
    const std::string sized = dir.file("sized.png");
    view.background.capture.request(sized);
    view.frame();
    preferences->screenCaptureWidth = 0;
    preferences->screenCaptureHeight = 0;
    MagickImage shot;
    ASSERT_TRUE(readWithMagick(sized, dir.file("sized.ppm"), shot));
    EXPECT_EQ(shot.width, 40);
    EXPECT_EQ(shot.height, 10);
    EXPECT_TRUE(near(shot.at(20, 5), osg::Vec3f(1, 0, 0), 0.1f));

    // A format no image writer knows: nothing written, the request cleared.
    view.background.capture.request(dir.file("shot.unknownformat"));
    view.frame();
    EXPECT_FALSE(view.background.capture.isRequested());
    EXPECT_TRUE(zelktest::readBytes(dir.file("shot.unknownformat")).empty());
}
