// The group and header panels through zelk.getAttributes and zelk.applyAttributes
// without a window: values by label, what one applied field changes in the records,
// undo, redo and the replayed line, refusals, and what OpenSceneGraph's reader makes
// of a saved header change.
#include "DocumentScriptTest.h"
#include "RecordDump.h"
#include "../display/DisplayTestSupport.h"

#include <framework/CommandHistory.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <osg/Array>
#include <osg/ComputeBoundsVisitor>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osgDB/ReadFile>

#include <cstring>
#include <map>

using scripttest::DocumentScriptTest;

namespace grouphdrscripttest {

using scripttest::changedBytes;
using scripttest::Dump;
using scripttest::dump;
using scripttest::SHOW;

class GroupHeaderAttributesScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 (forward and swing, 2 loops of 1.5 s, last frame 0.5 s) over o1
    /// (f1); g2 (no animation) over o2 (f2); g3 with a Replicate record of 3 before its
    /// comment; g4 with both the forward and the backward flag.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        auto* g1 = b.add<fltapi::GroupRecord>(b.header, 2);
        g1->setName("g1", true);
        g1->setForwardAnimation(true);
        g1->setSwingAnimation(true);
        g1->setLoopCount(2);
        g1->setLoopDuration(1.5f);
        g1->setLastFrameDuration(0.5f);
        auto* g2 = b.add<fltapi::GroupRecord>(b.header, 2);
        g2->setName("g2", true);
        auto* g3 = b.add<fltapi::GroupRecord>(b.header, 2);
        g3->setName("g3", true);
        b.add<fltapi::ReplicateRecord>(g3, 60)->setReplicationCount(3);
        g3->setComment("replicated");
        auto* g4 = b.add<fltapi::GroupRecord>(b.header, 2);
        g4->setName("g4", true);
        g4->setField<uint32_t>(16, fltapi::GroupRecord::FORWARD_ANIMATION | fltapi::GroupRecord::BACKWARD_ANIMATION);
        int x = 0;
        for (auto place : std::vector<std::pair<fltapi::GroupRecord*, const char*>>{{g1, "o1"}, {g2, "o2"}})
        {
            fltapi::PrimNodeRecord* object = b.node(place.first, 4);
            object->setName(place.second, true);
            b.face(object, {{x + 0.0, 0, 0}, {x + 1.0, 0, 0}, {x + 1.0, 1, 0}});
            ++x;
        }
        writeTree(b);
    }

    fltapi::GroupRecord* group(Model* model, const std::string& name)
    {
        return dynamic_cast<fltapi::GroupRecord*>(find(model, name));
    }
    std::string lastLine(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getScriptText();
    }
};

TEST_F(GroupHeaderAttributesScriptTest, GroupLabelsReadTheFirstGroupAndNilWhereTheGroupsDiffer)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string labels = "'Name', 'replications', 'ANIMATION SEQUENCE', 'Animation Loop Count', "
                               "'Animation Loop Duration', 'Animation Last Frame Duration', 'Animation Swing'";
    std::string log = run(SHOW + "zelk.selectByName('g1')\nshow(zelk.getAttributes(" + labels + "))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "g1|0|Forward|2|1.5|0.5|true\n");

    // g3 has replications; g1 and g2 differ in everything but the replication count.
    log = run(SHOW + "zelk.selectByName('g3')\nshow(zelk.getAttributes('Replications'))\n"
              "zelk.selectByName({'g1', 'g2'})\nshow(zelk.getAttributes(" + labels + "))\n"
              "show(zelk.getAttributes('Loop Count'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "3\nnil|0|nil|nil|nil|nil|nil\nWARNING: Invalid attribute for retrieving: LOOP COUNT\nnil\n");
}

TEST_F(GroupHeaderAttributesScriptTest, ASequenceAppliedToTwoGroupsChangesOnlyTheirAnimationFlags)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'g1', 'g2'})\n");
    const Dump before = dump(model);
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run("print(zelk.applyAttributes('animation sequence', 'backward'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");

    fltapi::GroupRecord* g1 = group(model, "g1");
    fltapi::GroupRecord* g2 = group(model, "g2");
    for (fltapi::GroupRecord* g : {g1, g2})
    {
        EXPECT_TRUE(g->isBackwardAnimation());
        EXPECT_FALSE(g->isForwardAnimation());
    }
    EXPECT_TRUE(g1->isSwingAnimation()) << "Swing was not edited";
    // Only the flags words (bytes 16 to 19) of the two groups changed.
    const auto changed = changedBytes(before, dump(model));
    ASSERT_EQ(changed.size(), 2u);
    for (const auto& entry : changed)
    {
        EXPECT_TRUE(entry.first == g1 || entry.first == g2);
        for (size_t offset : entry.second) EXPECT_TRUE(offset >= 16 && offset < 20) << offset;
    }
    const std::string line = "zelk.applyAttributes(\"Animation Sequence\", \"Backward\")";
    EXPECT_EQ(lastLine(model), line);
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), line);
}

TEST_F(GroupHeaderAttributesScriptTest, ReplicationsAndLoopsAreWrittenAndUndoneExactly)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('g2')\n");
    std::vector<unsigned char> original = bytes(model);
    std::string log = run("print(zelk.applyAttributes('Replications', 4, 'Animation Loop Count', 3.9, "
                          "'Animation Loop Duration', 2.5, 'Animation Last Frame Duration', 0.25))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    fltapi::GroupRecord* g2 = group(model, "g2");
    auto* replicate = dynamic_cast<fltapi::ReplicateRecord*>(g2->getFirstChildWithOpcode(60));
    ASSERT_NE(replicate, nullptr);
    EXPECT_EQ(replicate->getReplicationCount(), 4);
    EXPECT_EQ(g2->getLoopCount(), 3u);
    EXPECT_EQ(g2->getLoopDuration(), 2.5f);
    float stored = 0;
    std::memcpy(&stored, g2->getData() + 36, 4);
    EXPECT_EQ(stored, 2.5f);
    EXPECT_EQ(g2->getLastFrameDuration(), 0.25f);
    const std::string line = lastLine(model);
    // The line repeats the values as given: the field takes 3 of 3.9 again.
    EXPECT_EQ(line, "zelk.applyAttributes(\"Animation Loop Count\", 3.9, \"Animation Loop Duration\", 2.5, "
                    "\"Animation Last Frame Duration\", 0.25, \"Replications\", 4)");
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), line);

    // Replications 0 takes g3's Replicate record away; undo puts it back before the comment.
    run("zelk.selectByName('g3')\n");
    original = bytes(model);
    log = run("print(zelk.applyAttributes('Replications', 0))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(group(model, "g3")->getFirstChildWithOpcode(60), nullptr);
    EXPECT_STREQ(group(model, "g3")->getComment().c_str(), "replicated");
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model),
                            "zelk.applyAttributes(\"Replications\", 0)");
}

TEST_F(GroupHeaderAttributesScriptTest, AGroupWithBothAnimationFlagsShowsForwardAndItsUndoKeepsBoth)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    std::string log = run(SHOW + "zelk.selectByName('g4')\nshow(zelk.getAttributes('Animation Sequence'))\n"
                                 "zelk.selectByName({'g4', 'g1'})\nshow(zelk.getAttributes('Animation Sequence'))\n"
                                 "zelk.selectByName('g4')\n");
    ASSERT_TRUE(succeeded) << error;
    // Shown as "Forward", in the look of a value the choice cannot hold: read as none.
    EXPECT_EQ(log, "nil\nnil\n");
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.applyAttributes('Animation Sequence', 'Forward')\n");
    ASSERT_TRUE(succeeded) << error;
    fltapi::GroupRecord* g4 = group(model, "g4");
    EXPECT_TRUE(g4->isForwardAnimation());
    EXPECT_FALSE(g4->isBackwardAnimation());
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model),
                            "zelk.applyAttributes(\"Animation Sequence\", \"Forward\")");
}

TEST_F(GroupHeaderAttributesScriptTest, ValuesTheGroupCannotHoldAndTakenNamesAreRefused)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'g1', 'g2'})\n");
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run("zelk.applyAttributes('Animation Loop Count', 5e9)\n"
                                "zelk.applyAttributes('Replications', 40000)\n"
                                "zelk.applyAttributes('Animation Loop Duration', 1e300)\n"
                                "zelk.applyAttributes('Name', 'g3')\n"
                                "print('on')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Invalid value 5000000000 for attribute Animation Loop Count\n"
                   "WARNING: Invalid value 40000 for attribute Replications\n"
                   "WARNING: Invalid value 1e+300 for attribute Animation Loop Duration\n"
                   "WARNING: Node name already occupied: g3\non\n");
    EXPECT_EQ(bytes(model), original);
}

fltapi::PackedColor rgb(unsigned char r, unsigned char g, unsigned char b)
{
    fltapi::PackedColor colour;
    colour.r = r;
    colour.g = g;
    colour.b = b;
    colour.a = 255;
    return colour;
}

TEST_F(GroupHeaderAttributesScriptTest, GroupsOfAReferencedFileAreLeftAsTheyAreWithTheRefusal)
{
    // ext.flt: one group "inner", referenced from the tree.
    displaytest::Builder e;
    e.add<fltapi::GroupRecord>(e.header, 2)->setName("inner", true);
    ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.createExternals('ext.flt')\n");
    ASSERT_TRUE(succeeded) << error;
    auto* external = dynamic_cast<fltapi::ExternalRecord*>(
        model->getFltFile()->getHeader()->getLastChildWithOpcode(fltapi::ExternalRecord::OPCODE));
    ASSERT_TRUE(external && external->getExternalFile());
    auto* inner = dynamic_cast<fltapi::GroupRecord*>(external->getExternalFile()->getHeader()->getFirstPrimaryChild());
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(inner->isExternallyReferenced());

    GroupSelection both(model->getSync(), GroupSelection::Records{group(model, "g2"), inner});
    model->getSelectionSet()->setSelection(&both, false);
    const std::string log = run("print(zelk.applyAttributes('Animation Sequence', 'Forward'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Can't apply attributes to externally referenced geometry.\ntrue\n");
    EXPECT_TRUE(group(model, "g2")->isForwardAnimation());
    EXPECT_FALSE(inner->isForwardAnimation());
}

class HeaderAttributesScriptTest : public DocumentScriptTest
{
protected:
    void SetUp() override { DocumentScriptTest::SetUp(); }

    /// tree.flt: a new database (optionally in packed colour mode) with object o1 over
    /// two faces: f1 coloured by `colour` (a palette index, or packed when the database
    /// is), f2 without colour; f1's vertices with their own colours.
    void build(bool packed)
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* f1 = b.face(o1, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
        f1->setName("f1", true);
        fltapi::FaceRecord* f2 = b.face(o1, {{0, 0, 0}, {10, 10, 0}, {0, 10, 0}});
        f2->setName("f2", true);
        f2->setPrimaryColorIndex(0xFFFFFFFFu);
        f2->setAlternateColorIndex(0xFFFFFFFFu);
        auto* list = dynamic_cast<fltapi::VertexListRecord*>(f1->getFirstChildWithOpcode(72));
        if (packed)
        {
            b.header->setFlags(64, fltapi::HeaderRecord::PACKED_COLOR_MODE, true);
            // Colours the palette does not hold: indexed mode can only come near them.
            f1->setPrimaryPackedColor(rgb(13, 77, 201));
            for (int32_t i = 0; list && i < list->getNumVertices(); ++i)
                fltapi::setVertexPackedColor(list->getVertex(i), rgb(static_cast<unsigned char>(50 + i), 3, 250));
        }
        else
        {
            f1->setPrimaryColorIndex(5 * 128 + 100);
            for (int32_t i = 0; list && i < list->getNumVertices(); ++i)
                fltapi::setVertexColorIndex(list->getVertex(i), static_cast<uint32_t>(7 * 128 + 20 * i));
        }
        writeTree(b);
    }
    std::string lastLine(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getScriptText();
    }
};

TEST_F(HeaderAttributesScriptTest, ANewDatabaseShowsItsVersionsUnitsFlagsAndNextIds)
{
    build(false);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
    header->setField<uint16_t>(58, 65535); // the polygon counter at its end shows 0
    std::string log =
        run(SHOW + "zelk.selectAll('HEADER')\n"
            "show(zelk.getAttributes('Format Version', 'Database Version', 'Coordinate Units', "
            "'Save Vertex Normals', 'RGB Mode', 'New Textured Polygon White', 'Next IDs Polygon', 'Next IDs Group', "
            "'Next IDs Light Point System', 'UTM Zone', 'Projection Type', 'Earth Ellipsoid Model'))\n"
            "print(zelk.getAttributes('Name') == zelk.getAttributes('name'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "16.20|1|Meters|true|false|false|0|1|1|0|Flat Earth|WGS 1984\ntrue\n");
    log = run("print(zelk.getAttributes('Revision Date') == '" + header->getRevisionDate().substr(0, 24) + "')\n");
    EXPECT_EQ(log, "true\n");
}

TEST_F(HeaderAttributesScriptTest, UnitsProjectionAndCoordinatesAreWrittenFieldByField)
{
    build(false);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
    header->setUnits(4);
    header->setEarthEllipsoidModel(-1);
    header->setNortheastCornerLatLong({40.5, 120.25});
    run("zelk.selectAll('HEADER')\n");
    const Dump before = dump(model);
    std::vector<unsigned char> original = bytes(model);
    std::string log = run("print(zelk.getAttributes('Coordinate Units'))\n"
                          "print(zelk.applyAttributes('Coordinate Units', 'Nautical Miles', 'NE Corner Latitude', 41))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "Feet\ntrue\n");
    EXPECT_EQ(header->getUnits(), 8);
    EXPECT_EQ(header->getNortheastCornerLatLong(), osg::Vec2d(41, 120.25));
    EXPECT_EQ(header->getEarthEllipsoidModel(), -1) << "not in the changed set";
    // The units byte and the NE corner latitude only.
    const auto changed = changedBytes(before, dump(model));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.begin()->first, header);
    for (size_t offset : changed.begin()->second) EXPECT_TRUE(offset == 62 || (offset >= 204 && offset < 212)) << offset;
    const std::string line = "zelk.applyAttributes(\"Coordinate Units\", \"Nautical Miles\", \"NE Corner Latitude\", 41)";
    EXPECT_EQ(lastLine(model), line);
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), line);

    // Codes without an item: the undo gives them back.
    header->setUnits(2);
    header->setProjection(99);
    original = bytes(model);
    log = run(SHOW + "show(zelk.getAttributes('Projection Type'))\n"
                     "zelk.applyAttributes('Coordinate Units', 'Meters', 'Projection Type', 'UTM')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Invalid attribute for retrieving: PROJECTION TYPE\nnil\n");
    EXPECT_EQ(header->getUnits(), 0);
    EXPECT_EQ(header->getProjection(), 4);
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model),
                            "zelk.applyAttributes(\"Coordinate Units\", \"Meters\", \"Projection Type\", \"UTM\")");
    model->getCommandHistory().undo();
    EXPECT_EQ(header->getUnits(), 2);
    EXPECT_EQ(header->getProjection(), 99);

    // A UTM zone the field cannot hold is refused; a choice text that is no item warns.
    original = bytes(model);
    log = run("zelk.applyAttributes('UTM Zone', 40000)\nzelk.applyAttributes('Projection Type', 'Mercator')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Invalid value 40000 for attribute UTM Zone\n"
                   "WARNING: Invalid value MERCATOR for attribute PROJECTION TYPE\n"
                   "WARNING: Invalid attribute for applying: PROJECTION TYPE (or invalid attribute type)\n");
    EXPECT_EQ(bytes(model), original);
}

/// The colours a geometry of OpenSceneGraph's reader gives its vertices.
struct ColourCollector : osg::NodeVisitor
{
    ColourCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Drawable& drawable) override
    {
        if (auto* geometry = drawable.asGeometry())
            if (auto* colours = dynamic_cast<const osg::Vec4Array*>(geometry->getColorArray()))
                for (const osg::Vec4& c : *colours) found.push_back(c);
    }
    std::vector<osg::Vec4> found;
};

TEST_F(HeaderAttributesScriptTest, UndoOfAColourModeSwitchRestoresEveryColourExactly)
{
    build(true);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectAll('HEADER')\n");
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f2 = face(model, "f2");
    ASSERT_TRUE(f1 && f2);
    EXPECT_EQ(f2->getPrimaryColorIndex(), -1);

    const std::string log = run("print(zelk.applyAttributes('RGB Mode', false))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    EXPECT_FALSE(model->getFltFile()->getHeader()->isPackedColorMode());
    EXPECT_FALSE(f1->hasPackedColor());
    EXPECT_NE(bytes(model), original);
    const std::string line = "zelk.applyAttributes(\"RGB Mode\", false)";
    EXPECT_EQ(lastLine(model), line);
    // The colours the palette does not hold, and f2 without colour, come back exactly.
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), line);
    model->getCommandHistory().undo();
    EXPECT_EQ(f1->getPrimaryPackedColor().g, 77);
    EXPECT_EQ(f2->getPrimaryColorIndex(), -1);
}

TEST_F(HeaderAttributesScriptTest, OpenSceneGraphReadsTheSavedUnitsAndPackedColours)
{
    build(false);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FltFile* file = model->getFltFile();
    const fltapi::PackedColor palette = file->getColorPalette()->getIndexedColor(5 * 128 + 100);
    const std::string log =
        run("zelk.selectAll('HEADER')\nprint(zelk.applyAttributes('Coordinate Units', 'Feet', 'RGB Mode', true))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    // The faces carry their palette colours as packed colours.
    EXPECT_TRUE(face(model, "f1")->hasPackedColor());
    const std::string path = dir.file("feet.flt");
    ASSERT_TRUE(displaytest::writeCopy(*file, path));

    // Feet: converted to meters by the reader, 10 units are 3.048 m.
    osg::ref_ptr<osgDB::Options> toMeters = new osgDB::Options("convertToMeters");
    osg::ref_ptr<osg::Node> meters = osgDB::readNodeFile(path, toMeters.get());
    ASSERT_TRUE(meters.valid());
    osg::ComputeBoundsVisitor bounds;
    meters->accept(bounds);
    EXPECT_NEAR(bounds.getBoundingBox().xMax() - bounds.getBoundingBox().xMin(), 3.048, 1e-4);

    osg::ref_ptr<osg::Node> asStored = displaytest::readWithOsg(path);
    ASSERT_TRUE(asStored.valid());
    ColourCollector colours;
    asStored->accept(colours);
    const osg::Vec4 expected(palette.r / 255.0f, palette.g / 255.0f, palette.b / 255.0f, 1.0f);
    bool faceColourFound = false;
    for (const osg::Vec4& c : colours.found) faceColourFound = faceColourFound || (c - expected).length() < 1e-3f;
    EXPECT_TRUE(faceColourFound);
}

} // namespace grouphdrscripttest
