// The selection set: the recursion rule, the change operations, and the selection
// and pivot commands with their script lines.

#include "SelectionTestSupport.h"

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionCommand.h>
#include <selection/VertexSelection.h>

#include <gtest/gtest.h>

#include <osg/io_utils>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <typeinfo>

using namespace seltest;

namespace {

using Names = std::set<std::string>;

bool isMarkedSelected(fltapi::Record* record)
{
    const ModUserData* data = ModUserData::find(record);
    return data && data->isSelected();
}

} // namespace

TEST(RecursionRule, TableOfSelections)
{
    struct Case
    {
        const char* what;
        std::function<std::vector<Selection*>(Tree&)> before;
        std::function<Selection*(Tree&)> incoming;
        bool refused;
        Names names;
        size_t members;
    };
    const std::vector<Case> cases = {
        {"polygon of a selected object", [](Tree& t) { return std::vector<Selection*>{t.node(t.o1)}; },
         [](Tree& t) { return t.faces({t.f[0]}); }, true, {"o1"}, 1},
        {"object over two polygons, a vertex and an edge",
         [](Tree& t) {
             return std::vector<Selection*>{t.faces({t.f[0], t.f[1]}), t.vertex(t.f[2], 0), t.edge(t.f[3], 1)};
         },
         [](Tree& t) { return t.node(t.o1); }, false, {"o1"}, 4},
        {"group with its own child group", [](Tree&) { return std::vector<Selection*>{}; },
         [](Tree& t) { return t.groups({t.g1, t.g2}); }, false, {"g1"}, 1},
        {"child group of a selected group", [](Tree& t) { return std::vector<Selection*>{t.node(t.g1)}; },
         [](Tree& t) { return t.node(t.g2); }, true, {"g1"}, 1},
        {"object below a selected group", [](Tree& t) { return std::vector<Selection*>{t.node(t.g1)}; },
         [](Tree& t) { return t.node(t.o1); }, true, {"g1"}, 1},
        {"end vertex of a selected edge", [](Tree& t) { return std::vector<Selection*>{t.edge(t.f[0], 0)}; },
         [](Tree& t) { return t.vertex(t.f[0], 1); }, true, {"f1/E0"}, 1},
        {"edge over its selected end vertex", [](Tree& t) { return std::vector<Selection*>{t.vertex(t.f[0], 1)}; },
         [](Tree& t) { return t.edge(t.f[0], 0); }, false, {"f1/E0"}, 2},
        {"polygon over its own and its subface's corners and sides",
         [](Tree& t) {
             return std::vector<Selection*>{t.vertex(t.f[0], 0), t.edge(t.f[0], 2), t.vertex(t.s1, 1)};
         },
         [](Tree& t) { return t.faces({t.f[0]}); }, false, {"f1"}, 3},
        {"subface of a selected face", [](Tree& t) { return std::vector<Selection*>{t.faces({t.f[0]})}; },
         [](Tree& t) { return t.faces({t.s1}); }, true, {"f1"}, 1},
        {"polygon over its selected subface, no corners or sides selected",
         [](Tree& t) { return std::vector<Selection*>{t.faces({t.s1, t.f[1]})}; },
         [](Tree& t) { return t.faces({t.f[0], t.f[2]}); }, false, {"f1", "f2", "f3"}, 1},
        {"corners of a selected polygon or on a selected edge leave, the others of the same selection stay",
         [](Tree& t) { return std::vector<Selection*>{t.faces({t.f[1]}), t.edge(t.f[0], 0)}; },
         [](Tree& t) {
             FltVertexSet corners;
             for (auto [face, i] : std::vector<std::pair<fltapi::FaceRecord*, int>>{
                      {t.f[0], 1}, {t.f[0], 3}, {t.f[1], 0}, {t.f[1], 2}, {t.f[2], 3}})
                 corners.insert(Tree::corner(face, i));
             return new VertexSelection(t.sync(), corners);
         },
         false, {"f2", "f1/E0", "f1/V3", "f3/V3"}, 3},
        {"vertex beyond its list is on no edge", [](Tree& t) { return std::vector<Selection*>{t.edge(t.f[0], 0)}; },
         [](Tree& t) { return t.vertex(t.f[0], 99); }, false, {"f1/E0", "f1/V99"}, 2},
        {"vertex without a list", [](Tree&) { return std::vector<Selection*>{}; },
         [](Tree& t) { return t.vertex(nullptr, 0); }, true, {}, 0},
        {"header over everything", [](Tree& t) { return std::vector<Selection*>{t.node(t.g2)}; },
         [](Tree& t) { return t.node(t.b.header); }, false, {"db"}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Tree t;
        t.b.header->setName("db", true);
        CatchingHooks hooks;
        for (Selection* s : c.before(t))
        {
            std::unique_ptr<Selection> owned(s);
            t.set().select(s, false);
        }
        std::unique_ptr<Selection> incoming(c.incoming(t));
        const size_t commands = t.model->history.getUndoList().size();
        t.set().select(incoming.get(), true);
        const bool warned = !hooks.warnings.empty() && hooks.warnings.back() == "Recursive selection is not allowed.";
        EXPECT_EQ(warned, c.refused);
        EXPECT_EQ(t.model->history.getUndoList().size(), commands + (c.refused ? 0 : 1));
        EXPECT_EQ(t.set().getNames(), c.names);
        EXPECT_EQ(t.set().getNumSelections(), c.members);
    }
}

TEST(RecursionRule, DroppedItemsLeaveTheIncomingSelectionAndMarksFollow)
{
    Tree t;
    std::unique_ptr<Selection> two(t.groups({t.g1, t.g2}));
    t.set().select(two.get(), false);
    EXPECT_EQ(two->getNames(), Names({"g1"}));
    EXPECT_TRUE(isMarkedSelected(t.g1));
    EXPECT_FALSE(isMarkedSelected(t.g2));

    std::unique_ptr<Selection> face(t.faces({t.f[1]}));
    CatchingHooks hooks;
    t.set().select(face.get(), false);
    EXPECT_FALSE(isMarkedSelected(t.f[1]));

    // Toggling the selected group takes it off: it is no ancestor of itself.
    std::unique_ptr<Selection> g1(t.node(t.g1));
    EXPECT_TRUE(t.set().toggle(g1.get(), false));
    EXPECT_FALSE(t.set().hasSelection());
    EXPECT_FALSE(isMarkedSelected(t.g1));
    EXPECT_TRUE(t.set().toggle(g1.get(), false));
    EXPECT_TRUE(isMarkedSelected(t.g1));
}

TEST(RecursionRule, WouldChange)
{
    Tree t;
    std::unique_ptr<Selection> empty(t.faces({}));
    std::unique_ptr<Selection> f1(t.faces({t.f[0]}));
    std::unique_ptr<Selection> o1(t.node(t.o1));
    EXPECT_FALSE(t.set().wouldChange(empty.get()));
    EXPECT_FALSE(t.set().wouldChange(nullptr));
    EXPECT_TRUE(t.set().wouldChange(f1.get()));
    t.set().select(f1.get(), false);
    EXPECT_FALSE(t.set().wouldChange(f1.get()));
    EXPECT_TRUE(t.set().wouldChange(nullptr));
    std::unique_ptr<Selection> v(t.vertex(t.f[2], 0));
    t.set().select(v.get(), false);
    EXPECT_TRUE(t.set().wouldChange(f1.get()));
    EXPECT_TRUE(t.set().wouldChange(o1.get()));
}

TEST(SelectionCommands, UndoAndRedoRestoreCountsPivotAndHighlight)
{
    Tree t;
    CatchingHooks hooks;
    hooks.implicit = true;
    std::unique_ptr<Selection> f1(t.faces({t.f[0]}));
    std::unique_ptr<Selection> f2(t.faces({t.f[1]}));
    EXPECT_TRUE(t.set().select(f1.get(), true, true, true, "zelk.selectByName(\"f1\", true, false)", "-- help\n"));
    EXPECT_TRUE(t.set().select(f2.get(), true, true, true, "zelk.selectByName(\"f2\", true, false)", "-- help\n"));
    // Selecting what is selected already changes nothing and records nothing.
    EXPECT_FALSE(t.set().select(f2.get(), true));
    const auto& undo = t.model->history.getUndoList();
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo[0]->getName(), "Select");
    EXPECT_EQ(undo[1]->getScriptText(), "zelk.selectByName(\"f2\", true, false)");
    EXPECT_EQ(t.set().getNumPrimitives(), 2u);
    EXPECT_EQ(t.set().getPivot(), osg::Vec3d(2, 0.5, 0));

    t.model->history.undo();
    EXPECT_EQ(t.set().getNumPrimitives(), 1u);
    EXPECT_EQ(t.set().getPivot(), osg::Vec3d(0.5, 0.5, 0));
    // The display, the highlight and the soft selection's weight points.
    EXPECT_EQ(t.model->root->getNumChildren(), 3u);
    osg::Group* highlight = t.set().getHighlightGroup();
    ASSERT_EQ(highlight->getNumChildren(), 1u);
    EXPECT_EQ(highlight->getChild(0), t.set().getSelections()[0]->getNode());

    t.model->history.undo();
    EXPECT_EQ(t.set().getNumPrimitives(), 0u);
    EXPECT_EQ(highlight->getNumChildren(), 0u);
    EXPECT_FALSE(isMarkedSelected(t.f[0]));
    t.model->history.redo();
    t.model->history.redo();
    EXPECT_EQ(t.set().getNumPrimitives(), 2u);
    EXPECT_EQ(t.set().getPivot(), osg::Vec3d(2, 0.5, 0));
    EXPECT_TRUE(isMarkedSelected(t.f[1]));
    t.model->history.undo();
    t.model->history.redo();
    EXPECT_EQ(t.set().getNumPrimitives(), 2u);
}

TEST(SelectionCommands, ATakenMemberLeavesTheSetAsDeselectingItAndItsHighlightOutOfTheScene)
{
    // Two documents alike: one deselects the faces' member, the other takes it over.
    Tree given, taken;
    std::unique_ptr<Selection> faces[2] = {std::unique_ptr<Selection>(given.faces({given.f[0], given.f[1]})),
                                           std::unique_ptr<Selection>(taken.faces({taken.f[0], taken.f[1]}))};
    std::unique_ptr<Selection> others[2] = {std::unique_ptr<Selection>(given.vertex(given.f[3], 0)),
                                            std::unique_ptr<Selection>(taken.vertex(taken.f[3], 0))};
    Tree* trees[2] = {&given, &taken};
    for (int i = 0; i < 2; ++i)
    {
        trees[i]->set().select(faces[i].get(), false);
        trees[i]->set().select(others[i].get(), false);
    }
    Selection* member = taken.set().getSelection(typeid(FaceSelection));
    ASSERT_NE(member, nullptr);
    osg::ref_ptr<osg::Node> shown = member->getNode();
    ASSERT_GT(shown->getNumParents(), 0u);
    ASSERT_GT(shown->asGroup()->getNumChildren(), 0u);

    // Not a member (a copy of one): nothing to take, nothing changes.
    EXPECT_EQ(taken.set().takeMember(faces[1].get()), nullptr);
    EXPECT_EQ(taken.set().getNumPrimitives(), 3u);

    EXPECT_TRUE(given.set().deselect(given.set().getSelection(typeid(FaceSelection)), false));
    std::unique_ptr<Selection> kept = taken.set().takeMember(member);
    ASSERT_EQ(kept.get(), member);
    for (Tree* tree : trees)
    {
        EXPECT_EQ(tree->set().getNumPrimitives(), 1u);
        EXPECT_EQ(tree->set().getNumSelections(), 1u);
        EXPECT_FALSE(isMarkedSelected(tree->f[0]));
        EXPECT_FALSE(isMarkedSelected(tree->f[1]));
        EXPECT_TRUE(tree->model->history.getUndoList().empty());
    }
    EXPECT_EQ(taken.set().getPivot(), given.set().getPivot());
    EXPECT_EQ(taken.set().getHighlightGroup()->getNumChildren(), given.set().getHighlightGroup()->getNumChildren());
    // The kept member draws nowhere: its highlight is out of the scene and empty.
    EXPECT_EQ(shown->getNumParents(), 0u);
    EXPECT_EQ(shown->asGroup()->getNumChildren(), 0u);
    EXPECT_EQ(kept->getFirstGroup()->getNumChildren(), 0u);
    EXPECT_EQ(kept->getSecondGroup()->getNumChildren(), 0u);
    EXPECT_EQ(kept->getNumPrimitives(), 2);
    kept.reset();
    EXPECT_EQ(taken.set().getNumPrimitives(), 1u);
}

TEST(SelectionCommands, ScriptLinesOfClearingAndReplacing)
{
    const std::string none = "zelk.selectNone()";
    const std::string help = "--\n-- zelk.selectNone()\n-- Clears all selections.\n";
    for (bool implicit : {false, true})
    {
        SCOPED_TRACE(implicit);
        Tree t;
        CatchingHooks hooks;
        hooks.implicit = implicit;
        auto& undo = t.model->history.getUndoList();
        std::unique_ptr<Selection> f1(t.faces({t.f[0]}));

        t.set().setSelection(nullptr, true);
        t.set().clear(true, true);
        EXPECT_TRUE(undo.empty());

        t.set().select(f1.get(), true, true, true, "zelk.selectByName(\"f1\", true, false)", "");
        EXPECT_EQ(undo.back()->getScriptText(), implicit ? "zelk.selectByName(\"f1\", true, false)" : "");
        EXPECT_TRUE(t.set().setSelection(nullptr, true));
        EXPECT_EQ(undo.back()->getScriptText(), implicit ? none : "");
        EXPECT_EQ(undo.back()->getDescriptionText(), implicit ? help : "");

        t.set().select(f1.get(), false);
        t.set().clear(true, false);
        EXPECT_EQ(undo.back()->getScriptText(), none);
        EXPECT_EQ(undo.back()->getDescriptionText(), help);
        EXPECT_EQ(undo.size(), 3u);
        t.model->history.undo();
        EXPECT_EQ(t.set().getNumPrimitives(), 1u);

        // A pick that selects nothing, recorded as a deselection emptying the set.
        EXPECT_TRUE(t.set().deselect(f1.get(), true, true, true, "zelk.selectByName(\"f1\", true, false)", ""));
        EXPECT_EQ(undo.back()->getScriptText(), implicit ? none : "");
        EXPECT_FALSE(t.set().deselect(f1.get(), true));
        EXPECT_EQ(undo.size(), 3u);
    }
}

TEST(SelectionCommands, CommandsActOnTheirOwnDocument)
{
    Tree a, b;
    std::unique_ptr<Selection> fa(a.faces({a.f[0]}));
    std::unique_ptr<Selection> fb(b.faces({b.f[0], b.f[1]}));
    a.set().select(fa.get(), true);
    b.set().select(fb.get(), true);
    a.model->history.undo();
    EXPECT_EQ(a.set().getNumPrimitives(), 0u);
    EXPECT_EQ(b.set().getNumPrimitives(), 2u);
}

namespace {
struct PivotWatcher : PivotListener
{
    void pivotChanged(const osg::Vec3d& pivot, int mode) override { calls.push_back({pivot, mode}); }
    std::vector<std::pair<osg::Vec3d, int>> calls;
};
} // namespace

TEST(PivotCommands, NameLineAndUndo)
{
    Tree t;
    PivotWatcher watcher;
    t.set().addPivotListener(&watcher);
    t.set().setPivot(osg::Vec3d(1, 2.26, -3), 1, true);
    auto& undo = t.model->history.getUndoList();
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0]->getName(), "Change Pivot to (1.0 2.3 -3.0)");
    EXPECT_EQ(undo[0]->getScriptText(), "zelk.changePivot(1, 2.26, -3)");
    EXPECT_EQ(undo[0]->getDescriptionText(),
              "--\n-- zelk.changePivot(x, y, z)\n-- Changes the position of the pivot point to a given point.\n"
              "-- x, y, z: The coordinate at which the new pivot should be located.\n");
    EXPECT_EQ(t.set().getPreviousPivot(), osg::Vec3d());

    // The same pivot again: a command and a notice, but the previous pivot stays.
    t.set().setPivot(osg::Vec3d(1, 2.26, -3), 1, true);
    EXPECT_EQ(undo.size(), 2u);
    EXPECT_EQ(t.set().getPreviousPivot(), osg::Vec3d());
    EXPECT_EQ(watcher.calls.size(), 2u);

    t.model->history.undo();
    t.model->history.undo();
    EXPECT_EQ(t.set().getPivot(), osg::Vec3d());
    EXPECT_EQ(watcher.calls.back().second, 0);
    EXPECT_EQ(undo.size(), 0u);
    t.set().removePivotListener(&watcher);
}

TEST(SelectionSetRefusals, ExternalGeometryAndOtherKinds)
{
    Tree t;
    CatchingHooks hooks;
    std::unique_ptr<Selection> faces(t.faces({t.f[0]}));
    std::unique_ptr<Selection> group(t.node(t.g1));
    faces->add(*group);
    EXPECT_EQ(hooks.warnings.back(), "Can't add selection of other type than polygon.");
    EXPECT_FALSE(group->remove(*faces));
    EXPECT_EQ(hooks.warnings.back(), "Can't remove selection of other type than group.");
    std::unique_ptr<Selection> meshes(new UnsupportedSelection({}));
    meshes->toggle(*group);
    EXPECT_EQ(hooks.warnings.back(), "Can't combine with selection of other type.");
    EXPECT_EQ(t.set().getSelectionForMode(13), nullptr);
    EXPECT_EQ(t.set().getSelectionForMode(-1), nullptr);
}

TEST(PivotBox, HeldOnlyWhileTheItemsAndTheDisplayStayAsMeasured)
{
    Tree t;
    std::unique_ptr<Selection> f1(t.faces({t.f[0]}));
    t.set().select(f1.get(), false);
    EXPECT_EQ(t.set().getPivot(), osg::Vec3d(0.5, 0.5, 0));
    EXPECT_TRUE(t.set().pivotBoxHolds());

    // An edit that moves what the box is measured from updates the display: the box
    // held before it is no longer the members', and the pivot is measured again.
    for (int32_t i = 0; i < t.f[0]->getNumVertices(); ++i)
    {
        fltapi::Record* vertex = t.f[0]->getVertex(i);
        fltapi::setVertexCoordinates(vertex, fltapi::getVertexCoordinates(vertex) + osg::Vec3d(0, 0, 2));
    }
    t.sync()->updateRecord(t.f[0], false, false);
    const bool held = t.set().pivotBoxHolds();
    EXPECT_FALSE(held);
    t.set().update(true, held);
    EXPECT_EQ(t.set().getPivot(), osg::Vec3d(0.5, 0.5, 1));
    EXPECT_TRUE(t.set().pivotBoxHolds());

    // Other items: measured again, whatever the caller vouches for.
    std::unique_ptr<Selection> f2(t.faces({t.f[1]}));
    t.set().setSelection(f2.get(), false);
    EXPECT_EQ(t.set().getPivot(), osg::Vec3d(3.5, 0.5, 0));
    t.set().setSelection(f1.get(), false);
    t.set().update(true, true);
    EXPECT_EQ(t.set().getPivot(), osg::Vec3d(0.5, 0.5, 1));
}

/// The reach check's box as it measures the members itself: each member's box started
/// empty, those with a first coordinate joined in member order; false for none.
bool measuredReachBox(const SelectionSet& set, osg::Vec3d& min, osg::Vec3d& max)
{
    const double far = DBL_MAX;
    bool valid = false;
    for (Selection* selection : set.getSelections())
    {
        osg::Vec3d low(far, far, far), high(-far, -far, -far);
        selection->getBoundingBox(low, high);
        if (low.x() > high.x()) continue;
        if (!valid) min = low, max = high;
        for (int k = 0; k < 3; ++k)
        {
            min[k] = std::min(min[k], low[k]);
            max[k] = std::max(max[k], high[k]);
        }
        valid = true;
    }
    return valid;
}

/// Adds a copy of `made` (the set keeps its own) to the selection.
void select(Tree& t, Selection* made)
{
    std::unique_ptr<Selection> owned(made);
    t.set().select(owned.get(), false);
}

bool sameBits(const osg::Vec3d& a, const osg::Vec3d& b) { return std::memcmp(a.ptr(), b.ptr(), sizeof(double) * 3) == 0; }

TEST(PivotBox, TheReachBoxHeldIsTheOneMeasuredAndGoesWithThePivotBox)
{
    // Cases: one face with its subface; faces and a vertex (two members, the vertex
    // selection's items made when asked for: no box held, the check measures); a face
    // with an infinite corner (left out of the box) and one with a negative zero; a
    // group below a Matrix record, whose product gives negative zeros.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        std::function<void(Tree&)> more;
        std::function<void(Tree&)> select;
        bool held = true;
    } cases[] = {
        {"face and subface", nullptr, [](Tree& t) { select(t, t.faces({t.f[0]})); }},
        {"faces and a vertex", nullptr,
         [](Tree& t) {
             select(t, t.faces({t.f[1], t.f[2]}));
             select(t, t.vertex(t.f[3], 2));
         },
         false},
        {"infinite and negative zero corners",
         [inf](Tree& t) {
             fltapi::setVertexCoordinates(t.f[1]->getVertex(1), osg::Vec3d(inf, 0.5, 0));
             fltapi::setVertexCoordinates(t.f[2]->getVertex(0), osg::Vec3d(-0.0, -0.0, -0.0));
         },
         [](Tree& t) { select(t, t.faces({t.f[1], t.f[2]})); }},
        {"under a matrix",
         [](Tree& t) {
             t.b.matrix(t.g2, osg::Matrixd::rotate(osg::PI, osg::Vec3d(0, 0, 1)) * osg::Matrixd::scale(-1, 2, 0.5));
         },
         [](Tree& t) { select(t, t.node(t.g2)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tree t(c.more);
        c.select(t);
        // Measured with the pivot, not changed since.
        t.set().update(true, false);
        osg::Vec3d min, max, wantMin, wantMax;
        bool valid = false;
        ASSERT_EQ(t.set().pivotBoxHolds(), c.held);
        ASSERT_EQ(t.set().heldReachBox(min, max, valid), c.held);
        if (!c.held) continue;
        const bool wantValid = measuredReachBox(t.set(), wantMin, wantMax);
        ASSERT_EQ(valid, wantValid);
        EXPECT_TRUE(sameBits(min, wantMin)) << min << " " << wantMin;
        EXPECT_TRUE(sameBits(max, wantMax)) << max << " " << wantMax;

        // An update of the display: nothing held until the pivot is measured again.
        t.sync()->updateRecord(t.f[0], false, false);
        EXPECT_FALSE(t.set().heldReachBox(min, max, valid));
        t.set().update(true, false);
        EXPECT_TRUE(t.set().heldReachBox(min, max, valid));
    }
}

TEST(PivotBox, FacesMeasuredInPartsOnThreadsGiveTheBoxOfOneWalk)
{
    // Faces made by turns in two objects, one below a Matrix record whose product gives
    // negative zeros (equal coordinates of either sign in either order), with an
    // infinite and an undefined corner, cut into parts between faces of one parent and
    // across parents; parts of any size, more parts than faces. A face that is
    // referenced is placed on its own, and the face after it under its parent anew. A
    // face with a subface is left to the walk.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<fltapi::FaceRecord*> plain, placed;
    Tree t([&](Tree& t) {
        auto* o2 = t.b.node(t.g1, 4);
        auto* g3 = t.b.node(t.g1, 2);
        t.b.matrix(g3, osg::Matrixd::rotate(osg::PI, osg::Vec3d(0, 0, 1)) * osg::Matrixd::scale(-1, 2, 0.5));
        auto* o3 = t.b.node(g3, 4);
        for (int i = 0; i < 7; ++i)
        {
            const double x = i == 3 ? -0.0 : 0.5 * i;
            for (fltapi::PrimNodeRecord* parent : {static_cast<fltapi::PrimNodeRecord*>(o2), o3})
            {
                fltapi::FaceRecord* face = t.b.face(parent, {{x, 0, 0}, {x + 1, -0.0, 0}, {x + 1, 1, 0}, {x, 1, -0.0}});
                (parent == o2 ? plain : placed).push_back(face);
            }
        }
        fltapi::setVertexCoordinates(plain[2]->getVertex(1), osg::Vec3d(inf, 0.5, 0));
        fltapi::setVertexCoordinates(placed[4]->getVertex(2), osg::Vec3d(nan, -inf, 0));
    });
    using Faces = RecordIdSet<fltapi::FaceRecord>;
    std::vector<fltapi::FaceRecord*> both(plain);
    both.insert(both.end(), placed.begin(), placed.end());
    std::vector<fltapi::FaceRecord*> subface(both);
    subface.push_back(t.f[0]);
    const struct
    {
        const char* name;
        Faces faces;
        fltapi::FaceRecord* referenced;
    } sets[] = {{"one object", Faces(plain.begin(), plain.end()), nullptr},
                {"one object, a face referenced", Faces(plain.begin(), plain.end()), plain[3]},
                {"both objects", Faces(both.begin(), both.end()), nullptr},
                {"both objects, a face referenced", Faces(both.begin(), both.end()), placed[2]},
                {"and a face with a subface", Faces(subface.begin(), subface.end()), nullptr}};
    const selectionsets::MeasureParts cuts[] = {{0, 1}, {0, 2}, {0, 3}, {0, 5}, {0, 100}, {0, 4}};
    for (const auto& set : sets)
    {
        SCOPED_TRACE(set.name);
        if (set.referenced) set.referenced->addReferencingRecord(t.g2);
        FltBoundingSphereVisitor walk;
        bool wantUnplaced = false;
        selectionsets::measure(walk, set.faces, &wantUnplaced);
        const bool walked = set.faces.size() == subface.size();
        for (const selectionsets::MeasureParts& cut : cuts)
        {
            SCOPED_TRACE(cut.partFaces);
            FltBoundingSphereVisitor parts;
            bool unplaced = !wantUnplaced;
            ASSERT_EQ(selectionsets::measureFacesInParts(parts, &*set.faces.begin(), set.faces.size(), &unplaced, cut),
                      !walked);
            if (walked)
            {
                // Nothing changed: the caller measures.
                EXPECT_EQ(unplaced, !wantUnplaced);
                EXPECT_TRUE(sameBits(parts.min, FltBoundingSphereVisitor().min));
                EXPECT_TRUE(sameBits(parts.max, FltBoundingSphereVisitor().max));
                continue;
            }
            EXPECT_EQ(unplaced, wantUnplaced);
            EXPECT_TRUE(sameBits(parts.min, walk.min)) << parts.min << " " << walk.min;
            EXPECT_TRUE(sameBits(parts.max, walk.max)) << parts.max << " " << walk.max;
        }
        if (set.referenced) set.referenced->removeReferencingRecord(t.g2);
    }
    // Too few faces: not measured in parts (unless the grain is lowered for a test run).
    FltBoundingSphereVisitor untouched;
    const Faces faces(both.begin(), both.end());
    if (zelk::grainOf(faces.size() + 1) > faces.size())
    {
        EXPECT_FALSE(selectionsets::measureFacesInParts(untouched, &*faces.begin(), faces.size(), nullptr,
                                                        {faces.size() + 1, 1}));
    }
}

namespace {

/// User data of another kind than the display's, which marking replaces.
struct ForeignData : fltapi::UserData
{
    using fltapi::UserData::UserData;
};

} // namespace

TEST(SelectedMarks, MarkedInPartsOnThreadsAsOneByOne)
{
    // Faces with a display state selected or not, without one, and with user data of
    // another kind, marked on and off in parts of any size on any thread count: every
    // face ends with the state and the mark that marking one by one gives it.
    auto build = [](std::vector<fltapi::FaceRecord*>& faces) {
        return std::make_unique<Tree>([&faces](Tree& t) {
            auto* o2 = t.b.node(t.g1, 4);
            for (int i = 0; i < 13; ++i)
            {
                const double x = 2.0 * i;
                faces.push_back(t.b.face(o2, {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}}));
            }
        });
    };
    auto prepare = [](const std::vector<fltapi::FaceRecord*>& faces) {
        for (size_t i = 0; i < faces.size(); ++i)
        {
            fltapi::FaceRecord* face = faces[i];
            if (i % 3 == 1 || i == 4)
            {
                delete face->getUserData();
                face->setUserData(i == 4 ? new ForeignData(face) : nullptr);
            }
            else
                ModUserData::get(face)->setSelected(i % 5 == 0);
        }
    };
    auto state = [](const std::vector<fltapi::FaceRecord*>& faces) {
        std::vector<int> states;
        for (fltapi::FaceRecord* face : faces)
        {
            const fltapi::UserData* data = face->getUserData();
            const bool mod = data && typeid(*data) == typeid(ModUserData);
            states.push_back(!data ? 0 : !mod ? 1 : isMarkedSelected(face) ? 3 : 2);
        }
        return states;
    };
    std::vector<fltapi::FaceRecord*> oneFaces, partFaces;
    auto one = build(oneFaces);
    auto parts = build(partFaces);
    for (bool on : {true, false})
        for (size_t grain : {1, 2, 3, 5, 100})
        {
            SCOPED_TRACE(std::to_string(on) + " " + std::to_string(grain));
            prepare(oneFaces);
            prepare(partFaces);
            for (fltapi::FaceRecord* face : oneFaces) selectionsets::setMark(face, on);
            selectionsets::markInParts(partFaces.data(), partFaces.size(), on, grain);
            EXPECT_EQ(state(partFaces), state(oneFaces));
            if (on) EXPECT_EQ(state(partFaces), std::vector<int>(partFaces.size(), 3));
        }
}

TEST(SelectedMarks, PlacingParentsInPartsOnThreadsAsOneByOne)
{
    // Faces under an object and under a face, a referenced face and a record without
    // a parent, read in parts of any size on any thread count: each gets the parent it
    // is placed under, or none, as read one by one.
    std::vector<fltapi::FaceRecord*> made;
    Tree t([&made](Tree& t) {
        auto* o2 = t.b.node(t.g1, 4);
        for (int i = 0; i < 9; ++i)
        {
            const double x = 2.0 * i;
            made.push_back(t.b.face(i % 4 == 3 ? static_cast<fltapi::PrimNodeRecord*>(t.f[1]) : o2,
                                    {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}}));
        }
    });
    std::vector<fltapi::Record*> records{t.f[0], t.s1, t.b.header};
    records.insert(records.end(), made.begin(), made.end());
    records.push_back(t.f[2]);
    made[5]->addReferencingRecord(t.g2);
    std::vector<const fltapi::Record*> want;
    for (fltapi::Record* record : records)
        want.push_back(record->hasReferencingRecords() ? nullptr : record->getParent());
    EXPECT_EQ(want[1], t.f[0]);
    EXPECT_EQ(want[2], nullptr);
    EXPECT_EQ(want[3 + 5], nullptr);
    for (size_t grain : {1, 2, 3, 5, 100, 0})
    {
        SCOPED_TRACE(grain);
        std::vector<const fltapi::Record*> parents(records.size(), t.g1);
        selectionsets::placingParentsInParts(records.data(), records.size(), parents.data(), grain);
        EXPECT_EQ(parents, want);
    }
    std::vector<const fltapi::Record*> parents(records.size(), t.g1);
    selectionsets::placingParents(records.data(), records.size(), parents.data());
    EXPECT_EQ(parents, want);
    made[5]->removeReferencingRecord(t.g2);
}

TEST(SelectedMarks, FacePolygonsLookedUpInPartsOnThreadsAsOneByOne)
{
    // Faces of two objects and a subface, some hidden in place and one made after the
    // display (no polygon), looked up in parts of any size on any thread count: the
    // polygons of one walk, in the same order.
    std::vector<fltapi::FaceRecord*> made;
    Tree t([&made](Tree& t) {
        auto* o2 = t.b.node(t.g1, 4);
        for (int i = 0; i < 11; ++i)
        {
            const double x = 2.0 * i;
            made.push_back(t.b.face(i % 2 ? o2 : static_cast<fltapi::PrimNodeRecord*>(t.o1),
                                    {{x, 3, 0}, {x + 1, 3, 0}, {x + 1, 4, 0}, {x, 4, 0}}));
        }
    });
    std::vector<fltapi::FaceRecord*> hidden{made[2], made[7], t.f[1]};
    for (fltapi::FaceRecord* face : hidden) face->setHidden(true);
    t.sync()->updateHiddenFaces(std::vector<fltapi::Record*>(hidden.begin(), hidden.end()), false);
    std::vector<fltapi::FaceRecord*> all(made.begin(), made.end());
    all.insert(all.end(), {t.f[0], t.f[1], t.f[2], t.f[3], t.s1});
    osg::ref_ptr<fltapi::Record> unshown = t.b.file->createRecord(fltapi::FaceRecord::OPCODE);
    all.push_back(static_cast<fltapi::FaceRecord*>(unshown.get()));
    const FaceSelection::Records records(all.begin(), all.end());
    const FaceSelection::Polygons want = FaceSelection::lookUpNodesInParts(t.sync(), records, records.size());
    EXPECT_EQ(want.size(), all.size() - hidden.size() - 1);
    for (size_t grain : {1, 2, 3, 5, 100, 0})
    {
        SCOPED_TRACE(grain);
        const FaceSelection::Polygons parts = FaceSelection::lookUpNodesInParts(t.sync(), records, grain);
        EXPECT_TRUE(std::equal(parts.begin(), parts.end(), want.begin(), want.end()));
    }
    const FaceSelection::Polygons found = FaceSelection::lookUpNodes(t.sync(), records);
    EXPECT_TRUE(std::equal(found.begin(), found.end(), want.begin(), want.end()));
    EXPECT_EQ(FaceSelection::lookUpNodesInParts(t.sync(), FaceSelection::Records(), 1).size(), 0u);
}

TEST(RecordIdSets, RecordsInRisingOrderHeldAsAddedOneByOne)
{
    // Records given together, in order or not, with repeats, after records held or
    // among them: the set holds what adding them one by one gives (each kept once,
    // the first of a repeat), in id order.
    Tree t;
    std::vector<fltapi::GroupRecord*> r;
    for (int i = 0; i < 6; ++i) r.push_back(static_cast<fltapi::GroupRecord*>(t.b.node(t.g1, 2)));
    using Groups = RecordIdSet<fltapi::GroupRecord>;
    using List = std::vector<fltapi::GroupRecord*>;
    const struct
    {
        const char* name;
        List held, added;
    } cases[] = {
        {"none", {}, {}},
        {"one", {}, {r[2]}},
        {"rising", {}, {r[0], r[1], r[3], r[5]}},
        {"falling", {}, {r[4], r[2], r[1]}},
        {"a repeat", {}, {r[0], r[1], r[1], r[2]}},
        {"a repeat apart", {}, {r[1], r[3], r[1]}},
        {"one out of order", {}, {r[0], r[2], r[1], r[3]}},
        {"after those held", {r[0], r[2]}, {r[3], r[4]}},
        {"from the last held", {r[0], r[2]}, {r[2], r[4]}},
        {"among those held", {r[1], r[4]}, {r[2], r[3], r[5]}},
        {"before those held", {r[3], r[4]}, {r[0], r[1]}},
        {"nothing more", {r[1], r[3]}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Groups oneByOne;
        for (fltapi::GroupRecord* record : c.held) oneByOne.insert(record);
        for (fltapi::GroupRecord* record : c.added) oneByOne.insert(record);
        const List want(oneByOne.begin(), oneByOne.end());
        if (c.held.empty())
        {
            const Groups given(List(c.added));
            EXPECT_EQ(List(given.begin(), given.end()), want);
            const Groups ranged(c.added.begin(), c.added.end());
            EXPECT_EQ(List(ranged.begin(), ranged.end()), want);
        }
        Groups joined(List(c.held));
        joined.insert(c.added.begin(), c.added.end());
        EXPECT_EQ(List(joined.begin(), joined.end()), want);
        EXPECT_TRUE(std::is_sorted(want.begin(), want.end(), fltapi::RecordPtrIdCompare()));
    }
}

TEST(HighlightUpdate, KeptWhereItShowsWhatANewOneWouldAndBuiltAgainElsewhere)
{
    // f2 to f4 selected, then the display changed and the selection updated: the
    // highlight draws what one built now draws, from the same arrays, and keeps its
    // geometries exactly where nothing it draws from was made, dropped or moved.
    auto hide = [](Tree& t, std::vector<fltapi::FaceRecord*> faces, bool on) {
        for (fltapi::FaceRecord* face : faces) face->setHidden(on);
        t.sync()->updateHiddenFaces(std::vector<fltapi::Record*>(faces.begin(), faces.end()), false);
    };
    auto moveCorner = [](fltapi::FaceRecord* face) {
        fltapi::Record* vertex = face->getVertex(0);
        fltapi::setVertexCoordinates(vertex, fltapi::getVertexCoordinates(vertex) + osg::Vec3d(0, -0.5, 0));
    };
    struct Case
    {
        const char* name;
        std::function<void(Tree&)> before; // before the selection
        std::function<void(Tree&)> edit;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"faces hidden in place", nullptr, [&](Tree& t) { hide(t, {t.f[1], t.f[2]}, true); }, true},
        {"faces hidden and shown again in place", nullptr,
         [&](Tree& t) {
             hide(t, {t.f[1], t.f[2]}, true);
             t.set().update(true);
             hide(t, {t.f[1]}, false);
         },
         true},
        {"a face hidden before the selection shown", [&](Tree& t) { hide(t, {t.f[2]}, true); },
         [&](Tree& t) { hide(t, {t.f[2]}, false); }, false},
        {"a face with a subface hidden", nullptr, [&](Tree& t) { hide(t, {t.f[0]}, true); }, false},
        {"colours and materials restyled in place", nullptr,
         [](Tree& t) {
             for (int i = 1; i < 4; ++i)
             {
                 t.f[i]->setPrimaryColorIndex(static_cast<uint32_t>(130 * i));
                 t.f[i]->setMaterialIndex(-1);
             }
             ASSERT_TRUE(t.sync()->updateFaceSurfaces({t.f[1], t.f[2], t.f[3]}, false, false));
         },
         true},
        {"a corner moved and the face built again", nullptr,
         [&](Tree& t) {
             moveCorner(t.f[1]);
             t.sync()->updateRecords({t.f[1]}, true, false, false);
         },
         false},
        {"a corner moved and rewritten in place", nullptr,
         [&](Tree& t) {
             moveCorner(t.f[2]);
             ASSERT_TRUE(t.sync()->updateVertexPositions({t.f[2]}, false));
         },
         false},
        {"hidden faces taken out by another update", nullptr,
         [&](Tree& t) {
             hide(t, {t.f[1]}, true);
             t.set().update(true);
             t.sync()->updateRecords({t.f[3]}, true, false, false);
         },
         false},
    };
    for (const Case& c : cases)
    {
        Tree t;
        if (c.before) c.before(t);
        const std::vector<fltapi::FaceRecord*> selected = {t.f[1], t.f[2], t.f[3]};
        t.set().setSelection(std::unique_ptr<Selection>(t.faces(selected)), false);
        auto* member = dynamic_cast<FaceSelection*>(t.set().getSelectionForMode(POLYGON_MODE));
        ASSERT_NE(member, nullptr) << c.name;
        const HighlightPicture before(*member);
        c.edit(t);
        t.set().update(true);
        ASSERT_EQ(t.set().getSelectionForMode(POLYGON_MODE), member) << c.name;
        const HighlightPicture after(*member);
        std::unique_ptr<FaceSelection> fresh(static_cast<FaceSelection*>(t.faces(selected)));
        const HighlightPicture wanted(*fresh);
        EXPECT_FALSE(wanted.first.empty()) << c.name;
        EXPECT_EQ(after.first, wanted.first) << c.name;
        EXPECT_EQ(after.second, wanted.second) << c.name;
        EXPECT_TRUE(std::equal(member->getPolygons().begin(), member->getPolygons().end(),
                               fresh->getPolygons().begin(), fresh->getPolygons().end()))
            << c.name;
        EXPECT_EQ(after.geometries == before.geometries, c.kept) << c.name;
    }
}
