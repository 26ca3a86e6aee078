// Drawing the display graph in a graphics context: a polygon is drawn only where its
// viewport bits meet those of the context, and vertex labels draw over it.
// Needs an X display (run under xvfb-run); skipped without one.

#include "DisplayTestSupport"
#include "OffscreenView"

#include <fltapi/PrimaryRecords>


#include <gtest/gtest.h>

#include <cstdlib>

using namespace displaytest;

// The GL driver is unloaded at exit leaving allocations whose stacks can no longer be
// named, so no suppression can single them out; the headless display suite checks the
// display's own memory.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

/// The unit square and a margin of one around it, 64 pixels wide, on blue.
struct SquareView : OffscreenView
{
    explicit SquareView(osg::Node* scene) : OffscreenView(scene, 64, osg::Vec4(0, 0, 1, 1), -1, 2, -1, 2) {}
    /// The colour at the middle of the drawn unit square.
    osg::Vec4 centre()
    {
        viewer.frame();
        return image->getColor(32, 32);
    }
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
    SquareView view(document.root.get());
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
