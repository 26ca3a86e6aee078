// The node records of files written by other OpenFlight software, and what
// OpenSceneGraph's own reader makes of the records we write.
#include "FltTestUtil.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexPaletteVisitors.h>
#include <fltapi/VertexRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osgDB/ReadFile>

#include <map>

using namespace fltapi;
using namespace flttest;

namespace {

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

/// The revisions the files were written in (their README).
int32_t expectedRevision(const std::string& path)
{
    if (path.find("/nested/") != std::string::npos || endsWith(path, "cessna-15.7.flt")) return 1570;
    if (endsWith(path, "switch.flt")) return 1650;
    return 1610;
}

bool isNodeOpcode(int op) { return op == 1 || op == 2 || op == 4 || op == 5 || (op >= 60 && op <= 62); }

/// The colours and the corners of the primitives of the geometries that
/// OpenSceneGraph's own reader makes of a file.
struct ColourCollector : osg::NodeVisitor
{
    std::vector<osg::Vec4> colours;
    std::vector<osg::Vec3> corners;
    ColourCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Drawable& drawable) override
    {
        const osg::Geometry* geometry = drawable.asGeometry();
        if (!geometry) return;
        if (const auto* array = dynamic_cast<const osg::Vec4Array*>(geometry->getColorArray()))
            colours.insert(colours.end(), array->begin(), array->end());
        const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
        for (unsigned p = 0; vertices && p < geometry->getNumPrimitiveSets(); ++p)
        {
            const osg::PrimitiveSet* set = geometry->getPrimitiveSet(p);
            for (unsigned i = 0; i < set->getNumIndices(); ++i) corners.push_back((*vertices)[set->index(i)]);
        }
    }
};

/// A face's colour worked out independently of the library: the packed colour, or
/// the raw palette entry of the index scaled by its intensity.
osg::Vec4 faceColour(const FaceRecord& face, const Record& palette)
{
    osg::Vec3 rgb;
    if (face.hasPackedColor())
    {
        const PackedColor c = face.getPrimaryPackedColor();
        rgb.set(c.getRed(), c.getGreen(), c.getBlue());
    }
    else
    {
        const int32_t index = face.getPrimaryColorIndex();
        const unsigned char* entry = palette.getData() + 132 + 4 * (index >> 7);
        rgb = osg::Vec3(entry[3], entry[2], entry[1]) * ((index & 127) / 127.0f / 255.0f);
    }
    return osg::Vec4(rgb, 1.0f - face.getTransparency() / 65535.0f);
}

} // namespace

TEST(ReferenceRecords, HeadersGroupsObjectsAndFacesComeOutTyped)
{
    ZELK_REQUIRE_SHARED_DATA();
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        SCOPED_TRACE(path);
        MessageCapture messages;
        osg::ref_ptr<FltFile> file = new FltFile;
        file->setFileName(path);
        std::string error;
        const auto records = readAllRecords(path, file.get(), &error, true);
        EXPECT_EQ(error, "");
        ASSERT_FALSE(records.empty());
        HeaderRecord* header = dynamic_cast<HeaderRecord*>(records[0].get());
        ASSERT_TRUE(header);
        ASSERT_EQ(file->getHeader(), header);
        const int32_t revision = expectedRevision(path);
        EXPECT_EQ(header->getFormatVersion(), revision);
        // Only the file newer than 16.2 is announced.
        ASSERT_EQ(messages.infos.size(), revision > 1620 ? 1u : 0u);
        if (revision > 1620)
        {
            EXPECT_EQ(messages.infos[0].text.rfind("switch.flt is of an unsupported flight version (16.5) after 16.2.", 0),
                      0u);
        }

        std::map<std::string, int> kinds;
        for (const auto& record : records)
        {
            const int op = record->getOpcode();
            if (!isNodeOpcode(op)) continue;
            ++kinds[record->className()];
            if (op == 2 || op == 4 || op == 5)
            {
                EXPECT_EQ(record->getName(), record->getTextField(4, 8));
            }
            if (FaceRecord* face = dynamic_cast<FaceRecord*>(record.get()))
            {
                EXPECT_EQ(face->getField<uint32_t>(44) & 0x03FFFFFFu, 0u) << "unknown face flags: swapped wrong";
                EXPECT_LE(face->getDrawType(), 10);
                if (!face->hasPackedColor() && face->hasColor())
                {
                    EXPECT_LT(face->getPrimaryColorIndex(), 1024 * 128);
                }
            }
        }
        for (const auto& kind : kinds)
            EXPECT_TRUE(kind.first == "HeaderRecord" || kind.first == "GroupRecord" || kind.first == "ObjectRecord" ||
                        kind.first == "FaceRecord")
                << kind.first;

        if (endsWith(path, "master.flt"))
        {
            EXPECT_EQ(header->getName(), "db");
            EXPECT_EQ(header->getRevisionDate(), "Tue Feb 08 11:28:09 2005\n");
            EXPECT_EQ(header->getNextGroupId(), 3);
            EXPECT_TRUE(header->isSaveVertexNormals());
            EXPECT_FALSE(header->isPackedColorMode());
            std::vector<std::string> names;
            for (const auto& record : records)
                if (record->getOpcode() == 2 || record->getOpcode() == 4 || record->getOpcode() == 5)
                    names.push_back(record->getName());
            EXPECT_EQ(names, (std::vector<std::string>{"g1", "g2", "o1", "p1"}));
            const FaceRecord* face = nullptr;
            for (const auto& record : records)
                if (!face) face = dynamic_cast<const FaceRecord*>(record.get());
            ASSERT_TRUE(face);
            EXPECT_EQ(face->getPrimaryColorIndex(), 633 * 128 + 127);
            EXPECT_EQ(face->getAlternateColorIndex(), -1);
            EXPECT_EQ(face->getMaterialIndex(), -1);
        }
        if (endsWith(path, "switch.flt"))
        {
            EXPECT_EQ(kinds["GroupRecord"], 47);
        }
        if (endsWith(path, "robot.flt"))
        {
            EXPECT_EQ(header->getName(), "Root");
        }
    }
}

// What the library reads as a face's colour is what OpenSceneGraph's reader draws.
TEST(ReferenceRecords, FaceColoursAsOpenSceneGraphReadsThem)
{
    ZELK_REQUIRE_SHARED_DATA();
    MessageCapture messages;
    int checked = 0;
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        SCOPED_TRACE(path);
        osg::ref_ptr<FltFile> file = new FltFile;
        const auto records = readAllRecords(path, file.get(), nullptr, true);
        const Record* palette = nullptr;
        for (const auto& record : records)
            if (record->getOpcode() == 32) palette = record.get();
        bool hasFaces = false;
        for (const auto& record : records) hasFaces = hasFaces || record->getOpcode() == 5;
        if (!hasFaces || !palette) continue;

        osg::ref_ptr<osg::Node> scene = osgDB::readNodeFile(path);
        ASSERT_TRUE(scene.valid());
        ColourCollector collector;
        scene->accept(collector);
        for (const auto& record : records)
        {
            const FaceRecord* face = dynamic_cast<const FaceRecord*>(record.get());
            if (!face || !face->hasColor()) continue;
            const osg::Vec4 colour = faceColour(*face, *palette);
            bool found = false;
            for (const osg::Vec4& c : collector.colours)
                found = found || (c - colour).length() < 0.003f;
            EXPECT_TRUE(found) << face->getName() << ": " << colour.r() << " " << colour.g() << " " << colour.b();
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// Read as a database, the tree holds every group, object and face of the file; each
// of these records, written back in the file's revision, gives the bytes it was read from.
TEST(ReferenceRecords, TreesAndRecordsWriteBackIdentical)
{
    ZELK_REQUIRE_SHARED_DATA();
    zelktest::TempDir tmp;
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        SCOPED_TRACE(path);
        MessageCapture messages;
        const Bytes original = zelktest::readBytes(path);
        const auto logical = parseFile(original);

        osg::ref_ptr<FltFile> file = new FltFile;
        const auto records = readAllRecords(path, file.get(), nullptr, true);
        ASSERT_EQ(records.size(), logical.size());
        const int32_t revision = file->getHeader()->getFormatVersion();
        {
            FileOutput output(nullptr, static_cast<uint32_t>(revision));
            ASSERT_TRUE(output.open(tmp.file("records.flt")));
            for (auto& record : records) ASSERT_TRUE(output.writeRecord(*record));
            ASSERT_TRUE(output.close());
        }
        const auto written = parseFile(zelktest::readBytes(tmp.file("records.flt")));
        ASSERT_EQ(written.size(), logical.size());
        int compared = 0;
        for (size_t i = 0; i < logical.size(); ++i)
        {
            if (!isNodeOpcode(logical[i].opcode)) continue;
            // A record shorter or longer than its revision's layout is padded or cut.
            if (logical[i].bytes.size() != records[i]->getSize(revision)) continue;
            EXPECT_EQ(written[i].bytes, logical[i].bytes) << "record " << i << " opcode " << logical[i].opcode;
            ++compared;
        }
        EXPECT_GT(compared, 0);

        std::map<int, size_t> inFile;
        for (const auto& record : logical) ++inFile[record.opcode];
        osg::ref_ptr<FltFile> database = new FltFile;
        bool ok = false;
        std::string error;
        osg::ref_ptr<HeaderRecord> header = readDatabase(path, database.get(), ok, &error);
        ASSERT_TRUE(header.valid());
        EXPECT_TRUE(ok) << error;
        for (int op : {2, 4, 5}) EXPECT_EQ(header->findDescendants(op, false).size(), inFile[op]) << op;
    }
}

// A database built in code (header, palettes, a group, an object and two faces, one
// coloured through the palette and one with a packed colour) written in 16.2 and in
// 15.7: OpenSceneGraph's reader finds both faces with their corners and colours,
// and our reader gets the same records back.
TEST(ReferenceRecords, DatabaseBuiltInCodeReadsInOpenSceneGraph)
{
    zelktest::TempDir tmp;
    for (int32_t revision : {1620, 1570})
    {
        SCOPED_TRACE(revision);
        osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
        HeaderRecord* header = file->getHeader();
        header->setName("db", false);
        osg::ref_ptr<ColorPaletteRecord> colours = static_cast<ColorPaletteRecord*>(file->createRecord(32));
        header->addChild(colours.get(), true);
        colours->setDefaultColors();
        osg::ref_ptr<VertexPaletteRecord> vertices = static_cast<VertexPaletteRecord*>(file->createRecord(67));
        header->addChild(vertices.get(), true);
        osg::ref_ptr<GroupRecord> group = static_cast<GroupRecord*>(file->createRecord(2));
        group->setDefaultName();
        header->addChild(group.get(), true);
        osg::ref_ptr<ObjectRecord> object = static_cast<ObjectRecord*>(file->createRecord(4));
        object->setDefaultName();
        group->addChild(object.get(), true);
        for (int k = 0; k < 2; ++k)
        {
            osg::ref_ptr<FaceRecord> face = static_cast<FaceRecord*>(file->createRecord(5));
            face->setDefaultName();
            face->setDrawType(1); // both sides, as OpenSceneGraph keeps every face then
            if (k == 0)
                face->setPrimaryColorIndex(4 * 128 + 127); // entry 4 of the default palette: red
            else
            {
                PackedColor green;
                green.g = 255;
                green.a = 255;
                face->setPrimaryPackedColor(green);
                face->setTransparency(32768);
            }
            object->addChild(face.get(), true);
            osg::ref_ptr<Record> list = file->createRecord(72);
            face->addChild(list.get(), true);
            for (const osg::Vec3d& c : {osg::Vec3d(0, 0, k), osg::Vec3d(1, 0, k), osg::Vec3d(0, 1, k)})
            {
                osg::ref_ptr<Record> v = file->createRecord(68);
                setVertexCoordinates(v.get(), c);
                face->addVertex(v.get());
            }
        }
        ASSERT_TRUE(rebuildVertexPalette(*vertices, *header, 1.0));
        header->setFormatVersion(revision);
        const std::string path = tmp.file("built.flt");
        {
            FileOutput out(file.get(), static_cast<uint32_t>(revision));
            ASSERT_TRUE(out.open(path));
            ASSERT_TRUE(header->write(out));
            ASSERT_TRUE(out.close());
        }

        osg::ref_ptr<osg::Node> scene = osgDB::readNodeFile(path);
        ASSERT_TRUE(scene.valid());
        ColourCollector collector;
        scene->accept(collector);
        auto seen = [&](const osg::Vec4& wanted) {
            for (const osg::Vec4& c : collector.colours)
                if ((c - wanted).length() < 0.003f) return true;
            return false;
        };
        EXPECT_TRUE(seen(osg::Vec4(1, 0, 0, 1)));
        EXPECT_TRUE(seen(osg::Vec4(0, 1, 0, 1.0f - 32768 / 65535.0f)));
        EXPECT_EQ(collector.corners.size(), 6u);
        for (int k = 0; k < 2; ++k)
            for (const osg::Vec3& c : {osg::Vec3(0, 0, k), osg::Vec3(1, 0, k), osg::Vec3(0, 1, k)})
                EXPECT_EQ(std::count(collector.corners.begin(), collector.corners.end(), c), 1) << k;

        osg::ref_ptr<FltFile> again = new FltFile;
        bool ok = false;
        std::string error;
        osg::ref_ptr<HeaderRecord> read = readDatabase(path, again.get(), ok, &error);
        ASSERT_TRUE(read.valid());
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(read->getName(), "db");
        EXPECT_EQ(read->getFormatVersion(), revision);
        const auto faces = read->findDescendants(5, false);
        ASSERT_EQ(faces.size(), 2u);
        const FaceRecord* red = static_cast<const FaceRecord*>(faces[0]);
        const FaceRecord* green = static_cast<const FaceRecord*>(faces[1]);
        EXPECT_EQ(red->getName(), "p1");
        EXPECT_EQ(red->getPrimaryColorIndex(), 4 * 128 + 127);
        EXPECT_FALSE(red->hasPackedColor());
        EXPECT_EQ(green->getName(), "p2");
        EXPECT_TRUE(green->hasPackedColor());
        EXPECT_EQ(green->getPrimaryPackedColor().g, 255);
        EXPECT_EQ(green->getTransparency(), 32768.0f);
        EXPECT_EQ(red->getParent()->getName(), "o1");
        EXPECT_EQ(red->getParent()->getParent()->getName(), "g1");
    }
}
