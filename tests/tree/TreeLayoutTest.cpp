// The hierarchy diagram's layout table: where rows go, what they look like, and the
// look-ups of rows and connectors in a part of the diagram.

#include "TreeTestSupport.h"

#include <display/ModUserData.h>

#include <fltapi/PrimaryRecords.h>

#include <climits>
#include <random>

using treetest::Pane;
using Entry = AddTreeButtonVisitor::Entry;
using RowKey = AddTreeButtonVisitor::RowKey;

namespace {

struct Place
{
    const char* what;
    int x, y, count;
};

void expectPlace(Pane& pane, const fltapi::Record* record, const Place& place)
{
    SCOPED_TRACE(place.what);
    const auto& entries = pane.rows().entries();
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.record == record; });
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(found->x, place.x);
    EXPECT_EQ(found->y, place.y);
    EXPECT_EQ(found->count, place.count);
}

/// Every row of the table with its rectangle, by brute force.
std::vector<RowKey> allRows(AddTreeButtonVisitor& rows)
{
    std::vector<RowKey> keys;
    for (size_t i = 0; i < rows.entries().size(); ++i)
    {
        const Entry& e = rows.entries()[i];
        if (!e.isRun())
            keys.push_back({static_cast<int>(i), -1});
        else
            for (int v = 0; v < e.count; ++v) keys.push_back({static_cast<int>(i), v});
    }
    return keys;
}

/// header > g1 > g2 > o1 > faces, and `groups` more groups of `faces` faces each.
void addWideGroups(seltest::Tree& t, int groups, int faces)
{
    for (int g = 0; g < groups; ++g)
    {
        fltapi::PrimNodeRecord* group = t.b.node(t.b.header, 2);
        for (int f = 0; f < faces; ++f) t.b.face(group, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    }
}

} // namespace

TEST(TreeLayout, ChildrenStandBelowTheirParentAndLeavesTakeTheNextColumns)
{
    Pane pane;
    seltest::Tree& t = pane.tree;
    // Columns are 45 apart and levels 40 at the default zoom (boxes 40 x 30, gaps 5 and 10).
    const Place places[] = {
        {"header", 10, 10, 0},   {"g1", 10, 50, 0},       {"g2", 10, 90, 0},      {"o1", 10, 130, 0},
        {"f1", 10, 170, 0},      {"s1", 190, 210, 0},     {"f2", 325, 170, 0},    {"f3", 505, 170, 0},
        {"f4", 685, 170, 0},     {"f1's vertices", 10, 210, 4}, {"s1's vertices", 190, 250, 3},
        {"f4's vertices", 685, 210, 4},
    };
    const fltapi::Record* records[] = {t.b.header, t.g1, t.g2, t.o1, t.f[0], t.s1, t.f[1], t.f[2], t.f[3],
                                       t.f[0]->getVertexList(), t.s1->getVertexList(), t.f[3]->getVertexList()};
    for (size_t i = 0; i < sizeof places / sizeof places[0]; ++i) expectPlace(pane, records[i], places[i]);
    EXPECT_EQ(pane.rows().rowCount(), 28u);
    EXPECT_EQ(pane.rows().extentWidth(), 685 + 3 * 45 + 40 + 10);
    EXPECT_EQ(pane.rows().extentHeight(), 250 + 30 + 10);
    // Vertex rows are "V0", "V1", ...; node rows show the record's name.
    const auto& entries = pane.rows().entries();
    const int run = static_cast<int>(std::find_if(entries.begin(), entries.end(),
                                                  [&](const Entry& e) { return e.record == t.f[0]->getVertexList(); }) -
                                     entries.begin());
    EXPECT_EQ(pane.rows().rowLabel({run, 3}), "V3");
    EXPECT_EQ(pane.rows().rowLabel(pane.key(t.o1)), "o1");
    // The header has no incoming connector; every other row has one; nodes with children a drop.
    EXPECT_EQ(pane.entry(t.b.header).stemStart, INT_MIN);
    EXPECT_EQ(pane.entry(t.f[1]).stemStart, 10);
    EXPECT_TRUE(pane.entry(t.o1).has(Entry::DROP));
    EXPECT_TRUE(pane.entry(t.f[1]).has(Entry::DROP));
}

TEST(TreeLayout, ContractedEmptyAndZoomedLayouts)
{
    struct Case
    {
        const char* what;
        std::function<void(seltest::Tree&)> more;
        double zoom;
        size_t rows;
        int extentWidth;
    };
    fltapi::FaceRecord* bare = nullptr;
    const Case cases[] = {
        // A contracted group takes one column and shows no children, but keeps its drop connector.
        {"contracted g2", [](seltest::Tree& t) { ModUserData::get(t.g2)->setContracted(true); }, 0.5, 3, 10 + 40 + 10},
        // A face whose only child is an empty vertex list takes one column.
        {"face without vertices",
         [&bare](seltest::Tree& t) {
             bare = static_cast<fltapi::FaceRecord*>(t.b.node(t.o1, 5));
             osg::ref_ptr<fltapi::Record> list = t.b.file->createRecord(72);
             bare->addChild(list.get(), true);
         },
         0.5, 29, 865 + 40 + 10},
        // Zoom 1: boxes of 80 x 60, the gaps unchanged.
        {"zoom 1", nullptr, 1.0, 28, 10 + 18 * 85 + 80 + 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pane pane(c.more);
        pane.rows().setZoom(c.zoom);
        pane.layout();
        EXPECT_EQ(pane.rows().rowCount(), c.rows);
        EXPECT_EQ(pane.rows().extentWidth(), c.extentWidth);
        EXPECT_EQ(pane.rows().boxWidth(), static_cast<int>(c.zoom * 80));
        EXPECT_EQ(pane.rows().boxHeight(), static_cast<int>(c.zoom * 60));
        if (std::string(c.what) == "contracted g2")
        {
            EXPECT_TRUE(pane.entry(pane.tree.g2).has(Entry::DROP));
        }
        if (bare)
        {
            EXPECT_EQ(pane.entry(bare).x, 865);
            EXPECT_FALSE(pane.entry(bare).has(Entry::DROP));
            bare = nullptr;
        }
    }
}

TEST(TreeLayout, InstancedRowsCarryArrowsAndTheReferenceIsShownEveryTime)
{
    fltapi::PrimNodeRecord* inside = nullptr;
    Pane pane([&inside](seltest::Tree& t) {
        fltapi::InstanceDefinitionRecord* definition = t.b.definition(3);
        inside = t.b.node(definition, 2);
        for (fltapi::PrimNodeRecord* parent : std::vector<fltapi::PrimNodeRecord*>{t.g1, t.b.header})
        {
            fltapi::PrimNodeRecord* reference = t.b.node(parent, 61);
            reference->setField<int16_t>(6, 3);
        }
    });
    int shown = 0;
    for (const Entry& e : pane.rows().entries())
        if (e.record == inside)
        {
            ++shown;
            EXPECT_TRUE(e.has(Entry::ARROW));
        }
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(pane.entry(pane.tree.g2).has(Entry::ARROW));
}

TEST(TreeLayout, RowsAndConnectorsOfAPartAreThoseOfTheWholeDiagramThere)
{
    Pane pane([](seltest::Tree& t) { addWideGroups(t, 3, 40); });
    AddTreeButtonVisitor& rows = pane.rows();
    const std::vector<RowKey> every = allRows(rows);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> xs(-50, rows.extentWidth() + 50), ys(-20, rows.extentHeight() + 20),
        sizes(1, 700);
    for (int i = 0; i < 200; ++i)
    {
        const int x0 = xs(random), y0 = ys(random), x1 = x0 + sizes(random), y1 = y0 + sizes(random) / 3;
        std::vector<RowKey> expected;
        for (const RowKey& key : every)
        {
            int x, y;
            rows.rowPosition(key, x, y);
            if (x < x1 && x + rows.boxWidth() > x0 && y < y1 && y + rows.boxHeight() > y0) expected.push_back(key);
        }
        ASSERT_EQ(rows.rowsIn(x0, y0, x1, y1), expected) << x0 << "," << y0 << " - " << x1 << "," << y1;
    }
    // A row holds the points strictly inside it.
    int x, y;
    rows.rowPosition(pane.key(pane.tree.f[2]), x, y);
    EXPECT_EQ(rows.rowAt(x + 1, y + 1), pane.key(pane.tree.f[2]));
    EXPECT_FALSE(rows.rowAt(x, y + 1).valid());

    // The connector from the first wide group to the second spans the whole view in
    // between, though neither of its rows is in view.
    const auto& entries = rows.entries();
    std::vector<const Entry*> groups;
    for (const Entry& e : entries)
        if (e.y == 50 && !e.isRun()) groups.push_back(&e);
    ASSERT_EQ(groups.size(), 4u); // g1 and the three wide groups
    const int from = groups[1]->x + 400, to = groups[2]->x - 400;
    ASSERT_GT(to, from);
    const std::vector<AddTreeButtonVisitor::Stem> stems = rows.stemsIn(from, 0, to, 100);
    const bool spans = std::any_of(stems.begin(), stems.end(), [&](const AddTreeButtonVisitor::Stem& s) {
        return s.h == 0 && s.y == 45 && s.x <= from && s.x + s.w >= to;
    });
    EXPECT_TRUE(spans);
    EXPECT_TRUE(rows.rowsIn(from, 40, to, 90).empty());
}
