// Hiding records in one viewport only (hide, isolate, unhide, unhide all, a pane
// going away) and laying the grid into the plane of the selected polygon.

#include <support/TestHooks.h>
#include "ViewportTestSupport.h"

#include "DisplayTestSupport.h"

#include <viewport/HideVisitor.h>

#include <display/DisplayHooks.h>
#include <display/ModUserData.h>

#include <framework/Command.h>

#include <fltapi/PrimaryRecords.h>

using namespace viewporttest;

namespace {

/// Two panes of one document, each with a bit of the display nodes' masks, and
/// a selection that the test names record by record.
struct Panes : zelktest::TestDisplayHooks, zelktest::TestViewportSelectionHooks
{
    Panes() : model(0, 0, 400, 100)
    {
        installDisplayHooks(this);
        installViewportSelectionHooks(this);
        group = builder.node(builder.header, 2);
        object = builder.node(group, 4);
        first = builder.face(object, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        second = builder.face(object, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
        other = builder.node(builder.header, 2);
        third = builder.face(other, {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}});
        document = std::make_unique<displaytest::Document>(builder.file.get());
        document->build();
        model.begin();
        a = new Viewport(0, 0, 200, 100);
        b = new Viewport(200, 0, 200, 100);
        model.end();
        for (Viewport* v : {a, b})
        {
            v->setSync(&document->sync);
            v->setSelectionSet(set());
        }
    }
    ~Panes() override
    {
        // The panes go before the display they show.
        model.clear();
        document.reset();
        zelktest::installTestViewportSelectionHooks();
        zelktest::installTestDisplayHooks();
    }
    static SelectionSet* set() { return reinterpret_cast<SelectionSet*>(0x1); }

    unsigned viewportBit(const Viewport* v) const override { return v == a ? 1u : v == b ? 2u : 0u; }
    std::vector<fltapi::Record*> hideableRecords(const SelectionSet*) const override { return selected; }
    std::vector<fltapi::FaceRecord*> selectedFaces(const SelectionSet*) const override { return faces; }
    void update(SelectionSet*) override { ++updates; }
    /// Selecting marks the records in their display state, which it creates.
    void select(std::vector<fltapi::Record*> records)
    {
        for (fltapi::Record* record : records) ModUserData::get(record)->setSelected(true);
        selected = records;
    }

    /// The mask bits of a record's display state; all bits without one.
    static unsigned bits(fltapi::Record* record)
    {
        const ModUserData* data = ModUserData::find(record);
        return data ? data->getNodeMask() & 3u : 3u;
    }

    displaytest::Builder builder;
    fltapi::PrimNodeRecord* group;
    fltapi::PrimNodeRecord* object;
    fltapi::FaceRecord* first;
    fltapi::FaceRecord* second;
    fltapi::PrimNodeRecord* other;
    fltapi::FaceRecord* third;
    std::unique_ptr<displaytest::Document> document;
    TestModel model;
    Viewport* a;
    Viewport* b;
    std::vector<fltapi::Record*> selected;
    std::vector<fltapi::FaceRecord*> faces;
    int updates = 0;
};

} // namespace

TEST(Hiding, HideIsolateAndUnhideTouchOnlyTheirPane)
{
    Panes panes;
    panes.selected = {panes.second};
    panes.a->hideSelected();
    EXPECT_EQ(Panes::bits(panes.second), 3u) << "without display state nothing is hidden";
    panes.select({panes.first});
    panes.a->hideSelected();
    EXPECT_EQ(Panes::bits(panes.first), 2u) << "still drawn in the other pane";
    EXPECT_EQ(Panes::bits(panes.second), 3u);
    EXPECT_EQ(panes.updates, 2);

    panes.a->unhideSelected();
    EXPECT_EQ(Panes::bits(panes.first), 3u);

    panes.selected = {panes.second};
    panes.a->isolateSelected();
    for (fltapi::Record* shown : {(fltapi::Record*)panes.second, (fltapi::Record*)panes.object,
                                  (fltapi::Record*)panes.group, (fltapi::Record*)panes.builder.header})
        EXPECT_EQ(Panes::bits(shown), 3u) << shown->getOpcode();
    for (fltapi::Record* hidden : {(fltapi::Record*)panes.first, (fltapi::Record*)panes.other,
                                   (fltapi::Record*)panes.third})
        EXPECT_EQ(Panes::bits(hidden), 2u) << hidden->getOpcode();

    // An empty selection isolates nothing.
    panes.selected.clear();
    const int updates = panes.updates;
    panes.b->isolateSelected();
    EXPECT_EQ(panes.updates, updates);
    EXPECT_EQ(Panes::bits(panes.third), 2u);

    panes.a->unhideAll();
    for (fltapi::Record* record : {(fltapi::Record*)panes.first, (fltapi::Record*)panes.other,
                                   (fltapi::Record*)panes.third})
        EXPECT_EQ(Panes::bits(record), 3u);
}

TEST(Hiding, RecordsWithoutDisplayStateGetOneAndGlobalHidingHolds)
{
    Panes panes;
    // Added after the display was built: no display state yet.
    fltapi::Record* fresh = panes.builder.node(panes.builder.header, 2);
    ASSERT_EQ(ModUserData::find(fresh), nullptr);
    HideVisitor hide(panes.a, &panes.document->sync, true);
    fresh->accept(hide);
    ASSERT_NE(ModUserData::find(fresh), nullptr);
    EXPECT_TRUE(ModUserData::find(fresh)->isVisibleIn(panes.b)) << "visible everywhere else";
    EXPECT_EQ(Panes::bits(fresh), 2u);

    // Hidden by the user everywhere: showing in one pane does not bring it back.
    ModUserData::get(panes.third)->setShown(false, &panes.document->sync);
    ModUserData::get(panes.third)->setViewportVisible(false, panes.b, &panes.document->sync);
    panes.a->unhideAll();
    EXPECT_FALSE(ModUserData::find(panes.third)->isVisibleIn(panes.a));
    EXPECT_EQ(Panes::bits(fresh), 3u);
}

TEST(Hiding, APaneThatGoesShowsWhatWasHiddenInIt)
{
    Panes panes;
    panes.select({panes.first});
    panes.a->hideSelected();
    ASSERT_EQ(Panes::bits(panes.first), 2u);
    panes.model.remove(panes.a);
    delete panes.a;
    panes.a = nullptr;
    EXPECT_EQ(ModUserData::find(panes.first)->getNodeMask() & 1u, 1u);
}

namespace {

struct Alignment
{
    const char* name;
    std::vector<osg::Vec3d> corners;
    osg::Vec3d translation;
    osg::Vec3d origin, axis, third;
};

} // namespace

TEST(AlignGridToPolygon, TheGridLiesInTheWorldPlaneOfThePolygon)
{
    const Alignment cases[] = {
        {"triangle", {{1, 2, 3}, {4, 2, 3}, {1, 5, 3}}, {}, {1, 2, 3}, {4, 2, 3}, {1, 5, 3}},
        {"first three in a line",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 1}},
         {},
         {0, 0, 0},
         {2, 0, 0},
         {2, 0, 1}},
        {"under a translation", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {10, 20, 30}, {10, 20, 30}, {11, 20, 30}, {10, 21, 30}},
    };
    for (const Alignment& c : cases)
    {
        Panes panes;
        fltapi::PrimNodeRecord* parent = panes.other;
        if (c.translation != osg::Vec3d()) panes.builder.translate(parent, c.translation);
        panes.faces = {panes.builder.face(parent, c.corners)};
        RecordingHooks recording;
        recording.recording = true;
        recording.document = &panes.model;
        panes.a->handleShortcut('a');
        ASSERT_EQ(panes.a->getGridAlignStep(), 1);
        EXPECT_TRUE(panes.a->alignGridToPolygon()) << c.name;
        const Grid& grid = panes.a->getGrid();
        EXPECT_NEAR((grid.getOrigin() - c.origin).length(), 0.0, 1e-5) << c.name;
        EXPECT_NEAR((grid.getPointOnAxis() - c.axis).length(), 0.0, 1e-5) << c.name;
        EXPECT_NEAR((grid.getThirdPoint() - c.third).length(), 0.0, 1e-5) << c.name;
        EXPECT_EQ(panes.a->getGridAlignStep(), 0) << "a pending three-point alignment gives way";
        const auto& commands = panes.model.history.getUndoList();
        ASSERT_EQ(commands.size(), 1u) << "one script line, not one per grid point";
        EXPECT_EQ(commands.back()->getScriptText(), "zelk.alignGridToPolygon()");
        EXPECT_EQ(commands.back()->getDescriptionText(),
                  "--\n-- zelk.alignGridToPolygon()\n-- Aligns the grid to the currently selected polygon, if "
                  "any.\n-- returns: true if alignment was successful.\n");
    }
}

TEST(AlignGridToPolygon, RefusalsWarnAndLeaveTheGrid)
{
    struct Warnings : RecordingHooks
    {
        void warning(const std::string& text, bool, int) override { texts.push_back(text); }
        std::vector<std::string> texts;
    };
    Panes panes;
    fltapi::FaceRecord* line = panes.builder.face(panes.other, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}});
    fltapi::FaceRecord* edge = panes.builder.face(panes.other, {{0, 0, 0}, {1, 0, 0}});
    const std::string plane = "Selected polygon doesn't define a valid plane - can't align grid.";
    const struct
    {
        std::vector<fltapi::FaceRecord*> faces;
        std::string warning;
    } cases[] = {
        {{}, "No polygon is selected - can't align grid."},
        {{panes.first, panes.second}, "More than one polygon is selected - can't align grid."},
        {{line}, plane},
        {{edge}, plane},
    };
    for (const auto& c : cases)
    {
        Warnings warnings;
        panes.faces = c.faces;
        const Grid before = panes.a->getGrid();
        panes.a->alignGridFromMenu(6);
        ASSERT_TRUE(panes.a->isGridTranslatePending());
        EXPECT_FALSE(panes.a->alignGridToPolygon()) << c.warning;
        EXPECT_EQ(warnings.texts, std::vector<std::string>{c.warning});
        EXPECT_EQ(panes.a->getGrid().getOrigin(), before.getOrigin());
        EXPECT_EQ(panes.a->getGrid().getPointOnAxis(), before.getPointOnAxis());
        EXPECT_EQ(panes.a->getGrid().getThirdPoint(), before.getThirdPoint());
        EXPECT_FALSE(panes.a->isGridTranslatePending()) << "picking is cancelled on failure too";
    }
}
