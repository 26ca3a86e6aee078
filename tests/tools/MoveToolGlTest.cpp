// The Move tool in a viewport on a (virtual) screen, driven by FLTK mouse events as a
// user would: dragging an arrow of its gizmo moves the selected square along that
// axis only, the pivot and the gizmo follow, and each drag is one undo step. Needs
// an X display (run under xvfb-run); skipped without one.
#include "ToolPane.h"

#include <support/TestSupport.h>

#include <tools/MoveTool.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// Fonts that Xft loads through fontconfig stay cached for the life of the display connection.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

namespace {
using MovePane = zelktest::ToolPane<MoveTool>;

/// Adds to the square two triangles at coordinates that steps do not add up to
/// exactly, one in a group placed by a rotation and a translation, and selects the
/// three faces; returns them.
std::vector<fltapi::FaceRecord*> addAwkwardFaces(MovePane& screen)
{
    displaytest::Builder& db = screen.model->db;
    auto* object = static_cast<fltapi::PrimNodeRecord*>(screen.model->face->getParent());
    std::vector<fltapi::FaceRecord*> faces{screen.model->face};
    faces.push_back(db.face(object, {{0.1, 0.7, 0.3}, {1.3, 0.2, 0.3}, {1.7, 1.9, 0.3}}));
    fltapi::PrimNodeRecord* group = db.node(db.header, 2);
    db.matrix(group, osg::Matrixd::rotate(0.3, osg::Vec3d(0, 0, 1)) * osg::Matrixd::translate(0.35, -0.6, 0.1));
    faces.push_back(db.face(db.node(group, 4), {{-1.1, -1.3, 0.0}, {-0.2, -1.7, 0.0}, {-0.4, -0.3, 0.0}}));
    screen.model->sync.updateRecord(db.file->getHeader(), true, true);
    // The highlight draws from the display's arrays: it follows the steps shown.
    screen.model->selection.attachHighlightGroup(screen.scene.get());
    screen.model->selection.clear(false, false);
    FaceSelection all(&screen.model->sync, FaceSelection::Records(faces.begin(), faces.end()));
    screen.model->selection.select(&all, false);
    screen.tool->selectionChanged();
    screen.settle();
    return faces;
}

using Positions = std::vector<std::vector<osg::Vec3d>>;

Positions recordsOf(const std::vector<fltapi::FaceRecord*>& faces)
{
    Positions out;
    for (fltapi::FaceRecord* face : faces) out.push_back(face->getAllVertexCoordinates());
    return out;
}

/// What the display draws of each face: its polygon's range of its geometry's vertex array.
std::vector<std::vector<osg::Vec3f>> drawnOf(Sync& sync, const std::vector<fltapi::FaceRecord*>& faces)
{
    std::vector<std::vector<osg::Vec3f>> out;
    for (fltapi::FaceRecord* face : faces)
    {
        out.emplace_back();
        const ZelkPolygon* polygon = sync.getFaceNode(face);
        if (!polygon || !polygon->getGeometry()) continue;
        const auto* vertices = dynamic_cast<const osg::Vec3Array*>(polygon->getGeometry()->getVertexArray());
        if (!vertices) continue;
        for (int i = 0; i < polygon->getCount(); ++i)
            out.back().push_back((*vertices)[static_cast<size_t>(polygon->getFirst() + i)]);
    }
    return out;
}

/// The X arrow dragged by uneven steps; `during` looks at every step before the release.
template <class F>
void dragInSteps(MovePane& screen, F&& during)
{
    const osg::Vec2 from = screen.handle(osg::Vec3(1.1f, 0, 0));
    const float xs[] = {7.3f, 19.1f, 23.7f, 41.3f, 36.9f};
    zelktest::middleMouse(screen.pane, FL_MOVE, 0, from);
    zelktest::middleMouse(screen.pane, FL_PUSH, FL_BUTTON2, from);
    int step = 0;
    for (float x : xs)
    {
        zelktest::middleMouse(screen.pane, FL_DRAG, FL_BUTTON2, from + osg::Vec2(x, 3.0f));
        during(step++);
    }
    zelktest::middleMouse(screen.pane, FL_RELEASE, 0, from + osg::Vec2(52.9f, 3.0f));
    screen.settle();
}
} // namespace

TEST(MoveToolGl, DraggingAnArrowMovesTheSelectionAlongItsAxisAsOneUndoStep)
{
    REQUIRE_DISPLAY();
    MovePane screen;
    const std::vector<osg::Vec3d> original = screen.model->corners();
    ASSERT_EQ(screen.pivot(), osg::Vec3d(0, 0, 0));
    zelktest::screenshot(&screen.window, "MoveToolBefore");

    struct Case
    {
        const char* what;
        osg::Vec3 grab; // gizmo units
        osg::Vec2 by;   // pixels, FLTK's y downward
        int axis;
        double sign;
    };
    const Case cases[] = {
        {"X arrow, pulled right and a little down", {1.1f, 0, 0}, {60, 25}, 0, 1.0},
        {"Y arrow, pulled up and a little left", {0, 1.1f, 0}, {-20, -50}, 1, 1.0},
    };
    std::vector<osg::Vec3d> before = original;
    size_t commands = 0;
    for (const Case& c : cases)
    {
        const osg::Vec3d pivot0 = screen.pivot();
        screen.drag(screen.handle(c.grab), c.by);
        const std::vector<osg::Vec3d> after = screen.model->corners();
        ASSERT_EQ(after.size(), before.size());
        const osg::Vec3d moved = after[0] - before[0];
        EXPECT_GT(moved[c.axis] * c.sign, 0.5) << c.what;
        for (int k = 0; k < 3; ++k)
            if (k != c.axis) EXPECT_EQ(moved[k], 0.0) << c.what << " moved along axis " << k;
        // The whole square moved as one, and the pivot with it.
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i] - before[i], moved) << c.what;
        EXPECT_NEAR((screen.pivot() - pivot0 - moved).length(), 0.0, 1e-9) << c.what;
        EXPECT_EQ(screen.model->history.getUndoList().size(), ++commands) << c.what << ": one drag, one command";
        zelktest::screenshot(&screen.window, c.axis == 0 ? "MoveToolAfterX" : "MoveToolAfterY");
        before = after;
    }
    // Each undo takes back one whole drag.
    screen.model->history.undo();
    const std::vector<osg::Vec3d> afterX = screen.model->corners();
    EXPECT_EQ(afterX[0].y(), original[0].y());
    EXPECT_NE(afterX[0].x(), original[0].x());
    screen.model->history.undo();
    const std::vector<osg::Vec3d> undone = screen.model->corners();
    for (size_t i = 0; i < undone.size(); ++i) EXPECT_NEAR((undone[i] - original[i]).length(), 0.0, 1e-9);
    screen.settle();
    zelktest::screenshot(&screen.window, "MoveToolUndone");
}

// During a drag of polygons the display alone follows the steps; at the release the
// records take every step in turn: records, file, recorded line, undo and the drawn
// arrays end as they do when every step walks the records.
TEST(MoveToolGl, ADragShownInPlaceEndsAsAWalkOfEveryStep)
{
    REQUIRE_DISPLAY();
    struct Outcome
    {
        Positions records;
        std::vector<std::vector<osg::Vec3f>> drawn;
        std::vector<unsigned char> saved;
        std::string line;
        osg::Vec3d pivot;
        Positions undone;
        std::vector<std::vector<osg::Vec3f>> drawnUndone;
    };
    zelktest::TempDir dir;
    auto run = [&](bool inPlace) {
        Outcome out;
        MovePane screen;
        const std::vector<fltapi::FaceRecord*> faces = addAwkwardFaces(screen);
        screen.tool->setDragInPlace(inPlace);
        // Two drags: the second finds the polygons the first kept.
        for (int drag = 0; drag < 2; ++drag)
        {
            const Positions original = recordsOf(faces);
            dragInSteps(screen, [&](int step) {
                const Positions now = recordsOf(faces);
                const std::vector<std::vector<osg::Vec3f>> drawn = drawnOf(screen.model->sync, faces);
                EXPECT_EQ(screen.tool->isDraggingInPlace(), inPlace) << "step " << step;
                EXPECT_EQ(now == original, inPlace) << "step " << step << ": records untouched only in place";
                // Drawn where the records are, or will be once moved by the drag so far.
                const osg::Vec3d movement = screen.tool->getAccumulated();
                EXPECT_GT(movement.x(), 0.0);
                transform::WorldFrames frames;
                for (size_t f = 0; f < faces.size(); ++f)
                {
                    ASSERT_EQ(drawn[f].size(), now[f].size());
                    for (size_t i = 0; i < now[f].size(); ++i)
                    {
                        osg::Vec3d expected = original[f][i];
                        fltapi::VertexListRecord* list = faces[f]->getVertexList();
                        ASSERT_TRUE(MoveTool::moveCoordinate(expected, movement, list, frames, 1.0));
                        EXPECT_NEAR((osg::Vec3d(drawn[f][i]) - expected).length(), 0.0, 1e-5)
                            << "step " << step << ", face " << f << ", vertex " << i;
                    }
                }
                if (inPlace && step == 2 && drag == 1)
                {
                    screen.settle();
                    zelktest::screenshot(&screen.window, "MoveToolInPlaceMidDrag");
                }
            });
            EXPECT_FALSE(screen.tool->isDraggingInPlace());
            EXPECT_EQ(screen.model->history.getUndoList().size(), static_cast<size_t>(drag + 1));
            EXPECT_NE(recordsOf(faces), original);
        }
        out.records = recordsOf(faces);
        out.drawn = drawnOf(screen.model->sync, faces);
        const std::string path = dir.file(inPlace ? "in-place.flt" : "walked.flt");
        EXPECT_TRUE(displaytest::writeCopy(*screen.model->db.file, path));
        out.saved = zelktest::readSavedFlt(path);
        out.line = screen.model->history.getUndoList().back()->getScriptText();
        out.pivot = screen.pivot();
        if (inPlace) zelktest::screenshot(&screen.window, "MoveToolInPlaceReleased");
        screen.model->history.undo();
        out.undone = recordsOf(faces);
        out.drawnUndone = drawnOf(screen.model->sync, faces);
        return out;
    };
    const Outcome walked = run(false);
    const Outcome shown = run(true);
    EXPECT_EQ(shown.records, walked.records);
    EXPECT_EQ(shown.drawn, walked.drawn);
    EXPECT_FALSE(shown.saved.empty());
    EXPECT_EQ(shown.saved, walked.saved);
    EXPECT_EQ(shown.line, walked.line);
    EXPECT_EQ(shown.pivot, walked.pivot);
    EXPECT_EQ(shown.undone, walked.undone);
    EXPECT_EQ(shown.drawnUndone, walked.drawnUndone);
}

// Options that change what a step does walk the records at every step; a selection
// changed during a drag makes the records take the steps shown so far.
TEST(MoveToolGl, ADragWalksTheRecordsWhereTheDisplayAloneCannotFollow)
{
    REQUIRE_DISPLAY();
    struct Case
    {
        const char* what;
        void (*set)(MoveTool&);
    };
    const Case cases[] = {
        {"snapping", [](MoveTool& t) { t.setSnap(0.25); }},
        {"a frozen axis", [](MoveTool& t) { t.setFreeze(2, true); }},
        {"moving to a point", [](MoveTool& t) { t.setMoveToPoint(true); }},
    };
    for (const Case& c : cases)
    {
        MovePane screen;
        const std::vector<fltapi::FaceRecord*> faces = addAwkwardFaces(screen);
        const Positions original = recordsOf(faces);
        c.set(*screen.tool);
        bool movedDuring = false;
        dragInSteps(screen, [&](int) {
            EXPECT_FALSE(screen.tool->isDraggingInPlace()) << c.what;
            movedDuring = movedDuring || recordsOf(faces) != original;
        });
        EXPECT_TRUE(movedDuring) << c.what;
        EXPECT_EQ(screen.model->history.getUndoList().size(), 1u) << c.what;
    }

    MovePane screen;
    const std::vector<fltapi::FaceRecord*> faces = addAwkwardFaces(screen);
    const Positions original = recordsOf(faces);
    osg::Vec3d shownSoFar;
    dragInSteps(screen, [&](int step) {
        if (step != 2) return;
        ASSERT_TRUE(screen.tool->isDraggingInPlace());
        shownSoFar = screen.tool->getAccumulated();
        screen.model->selection.clear(false, true);
        EXPECT_FALSE(screen.tool->isDraggingInPlace());
        const Positions now = recordsOf(faces);
        const std::vector<std::vector<osg::Vec3f>> drawn = drawnOf(screen.model->sync, faces);
        for (size_t f = 0; f < faces.size(); ++f)
            for (size_t i = 0; i < now[f].size(); ++i)
            {
                transform::WorldFrames frames;
                osg::Vec3d expected = original[f][i];
                ASSERT_TRUE(MoveTool::moveCoordinate(expected, shownSoFar, faces[f]->getVertexList(), frames, 1.0));
                EXPECT_NEAR((now[f][i] - expected).length(), 0.0, 1e-9) << "face " << f << ", vertex " << i;
                EXPECT_EQ(drawn[f][i], osg::Vec3f(now[f][i])) << "face " << f << ", vertex " << i;
            }
    });
    EXPECT_GT(shownSoFar.x(), 0.0);
}
