// The highlight drawn in a graphics context: a selected face hidden behind another
// shows through it. Needs an X display (run under xvfb-run); skipped without one.

#include "SelectionTestSupport.h"
#include "../display/OffscreenView.h"

#include <selection/FaceSelection.h>

#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace seltest;

// The GL driver is unloaded at exit leaving allocations whose stacks can no longer be named.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

bool isRed(const osg::Vec4& c) { return c.r() > 0.6f && c.g() < 0.3f && c.b() < 0.3f; }

/// Pixels of the column band `x0`..`x1`, rows `y0`..`y1`, that are not the red front face.
int notRed(const osg::Image& image, int x0, int x1, int y0, int y1)
{
    int count = 0;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) count += isRed(image.getColor(x, y)) ? 0 : 1;
    return count;
}

} // namespace

TEST(HighlightGl, SelectedBackFaceShowsThroughTheFrontFace)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    displaytest::Builder db;
    auto* object = db.node(db.header, 4);
    fltapi::FaceRecord* front = db.face(object, {{-4, -4, 0}, {4, -4, 0}, {4, 4, 0}, {-4, 4, 0}});
    fltapi::FaceRecord* back = db.face(object, {{-1, -1, -2}, {1, -1, -2}, {1, 1, -2}, {-1, 1, -2}});
    displaytest::Builder::setColour(front, 255, 0, 0, 0);
    displaytest::Builder::setColour(back, 0, 255, 0, 0);
    SelectionModel model(db.file.get());
    model.build();

    // 100 pixels over -5..5: the back face's sides run along pixels 40 and 60.
    displaytest::OffscreenView view(model.root.get(), 100, osg::Vec4(0, 0, 1, 1), -5, 5, -5, 5);
    if (!view.context) GTEST_SKIP() << "no graphics context";
    model.sync.setContextMask(view.contextId(), 0b01);
    view.viewer.frame();
    EXPECT_EQ(notRed(*view.image, 38, 42, 45, 55), 0) << "the back face is hidden";

    FaceSelection::Records records{back};
    FaceSelection selection(&model.sync, records);
    model.selection.select(&selection, false);
    view.viewer.frame();
    const char* shot = std::getenv("ZELKON_SCREENSHOT");
    if (shot && *shot) osgDB::writeImageFile(*view.image, shot);
    EXPECT_GT(notRed(*view.image, 38, 42, 45, 55), 0) << "its highlight shows through";
    EXPECT_EQ(notRed(*view.image, 10, 20, 45, 55), 0) << "nothing else is drawn over the front face";
}
