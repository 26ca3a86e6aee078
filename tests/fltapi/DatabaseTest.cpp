// Whole databases: reading, copying and writing, checked with OpenSceneGraph's
// own OpenFlight reader and writer.
#include "VertexTestUtil.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/MeasureVisitors.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/VertexRecords.h>

#include <support/TestSupport.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/NodeVisitor>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <tuple>

using namespace fltapi;
using namespace flttest;

// OpenSceneGraph 3.6's OpenFlight writer loses a few objects of its own on every export.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:flt::FltExportVisitor::FltExportVisitor\nleak:flt::VertexPaletteManager::add\n";
}

namespace {

const std::vector<uint32_t> revisions = {1620, 1610, 1600, 1580, 1570};

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool anyStartsWith(const std::vector<MessageCapture::Message>& messages, const std::string& prefix)
{
    for (const auto& m : messages)
        if (startsWith(m.text, prefix)) return true;
    return false;
}

/// What OpenSceneGraph's reader makes of a file: geometries, vertices and
/// primitives, with every used coordinate and every colour.
struct OsgView
{
    using Point = std::tuple<float, float, float>;
    using Color = std::tuple<float, float, float, float>;
    bool read = false;
    size_t geometries = 0, vertices = 0, primitives = 0;
    std::multiset<Point> points;
    std::multiset<Color> colors;

    bool operator==(const OsgView& o) const
    {
        return read == o.read && geometries == o.geometries && vertices == o.vertices && primitives == o.primitives &&
               points == o.points && colors == o.colors;
    }
};

std::ostream& operator<<(std::ostream& out, const OsgView& v)
{
    return out << "{read " << v.read << ", " << v.geometries << " geometries, " << v.vertices << " vertices, "
               << v.primitives << " primitives}";
}

OsgView osgView(const std::string& path)
{
    struct Collect : osg::NodeVisitor
    {
        Collect() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        OsgView view;
        void apply(osg::Geode& geode) override
        {
            for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
            {
                const osg::Geometry* g = geode.getDrawable(d)->asGeometry();
                const auto* v = g ? dynamic_cast<const osg::Vec3Array*>(g->getVertexArray()) : nullptr;
                if (!v) continue;
                ++view.geometries;
                view.vertices += v->size();
                for (unsigned p = 0; p < g->getNumPrimitiveSets(); ++p)
                {
                    const osg::PrimitiveSet* set = g->getPrimitiveSet(p);
                    view.primitives += set->getNumPrimitives();
                    for (unsigned i = 0; i < set->getNumIndices(); ++i)
                    {
                        const osg::Vec3& c = (*v)[set->index(i)];
                        view.points.emplace(c.x(), c.y(), c.z());
                    }
                }
                if (const auto* colors = dynamic_cast<const osg::Vec4Array*>(g->getColorArray()))
                    for (const osg::Vec4& c : *colors) view.colors.emplace(c.r(), c.g(), c.b(), c.a());
            }
            traverse(geode);
        }
    } collect;
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path);
    collect.view.read = node.valid();
    if (node) node->accept(collect);
    return collect.view;
}

/// Textured and coloured quads and triangles under groups: `cells` of each per group.
osg::ref_ptr<osg::Node> plainFaceScene(const std::string& imagePath, int groups, int cells)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(8, 8, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (unsigned i = 0; i < image->getTotalSizeInBytes(); ++i) image->data()[i] = static_cast<unsigned char>(i * 7);
    osgDB::writeImageFile(*image, imagePath);
    image->setFileName(imagePath);
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image.get());

    osg::ref_ptr<osg::Group> root = new osg::Group;
    for (int g = 0; g < groups; ++g)
    {
        osg::ref_ptr<osg::Group> group = new osg::Group;
        root->addChild(group.get());
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        group->addChild(geode.get());

        osg::ref_ptr<osg::Geometry> quads = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> qv = new osg::Vec3Array;
        osg::ref_ptr<osg::Geometry> triangles = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> tv = new osg::Vec3Array;
        osg::ref_ptr<osg::Vec2Array> tc = new osg::Vec2Array;
        for (int i = 0; i < cells; ++i)
        {
            const float x = static_cast<float>(i % 100), y = static_cast<float>(i / 100), z = static_cast<float>(g);
            qv->push_back(osg::Vec3(x, y, z));
            qv->push_back(osg::Vec3(x + 0.5f, y, z));
            qv->push_back(osg::Vec3(x + 0.5f, y + 0.5f, z));
            qv->push_back(osg::Vec3(x, y + 0.5f, z + 0.25f));
            tv->push_back(osg::Vec3(x, y + 0.5f, z + 10));
            tv->push_back(osg::Vec3(x + 0.5f, y + 0.5f, z + 10));
            tv->push_back(osg::Vec3(x + 0.25f, y + 1, z + 10));
            tc->push_back(osg::Vec2(0, 0));
            tc->push_back(osg::Vec2(1, 0));
            tc->push_back(osg::Vec2(0.5f, 1));
        }
        quads->setVertexArray(qv.get());
        quads->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, static_cast<GLsizei>(qv->size())));
        osg::ref_ptr<osg::Vec4Array> qc = new osg::Vec4Array;
        qc->push_back(osg::Vec4(0.2f * g, 0.5f, 1.0f - 0.1f * g, 1));
        quads->setColorArray(qc.get(), osg::Array::BIND_OVERALL);
        geode->addDrawable(quads.get());

        triangles->setVertexArray(tv.get());
        triangles->setTexCoordArray(0, tc.get());
        triangles->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(tv->size())));
        triangles->getOrCreateStateSet()->setTextureAttributeAndModes(0, texture.get());
        geode->addDrawable(triangles.get());
    }
    return root;
}

/// Copies `db` and writes the copy, as saving does.
bool saveCopy(FltFile& db, const std::string& path, uint32_t revision)
{
    osg::ref_ptr<FltFile> copy = new FltFile(db);
    db.setCopying(false);
    copy->getHeader()->setFormatVersion(static_cast<int32_t>(revision));
    return copy->write(path, revision);
}

osg::ref_ptr<FltFile> readFile(const std::string& path, bool* ok = nullptr)
{
    osg::ref_ptr<FltFile> db = new FltFile;
    const bool read = db->read(path);
    if (ok) *ok = read;
    return db;
}

/// The faces of a database made from nothing: one object of two coloured quads.
osg::ref_ptr<FltFile> newDatabase()
{
    osg::ref_ptr<FltFile> db = new FltFile;
    db->createDefaultRecords();
    db->getColorPalette()->setDefaultColors();
    db->getColorPalette()->setColor(5, rgba(0, 255, 0));
    db->getColorPalette()->setColor(6, rgba(255, 0, 255));
    osg::ref_ptr<Record> group = db->createRecord(GroupRecord::OPCODE);
    db->getHeader()->addChild(group.get(), true);
    osg::ref_ptr<Record> object = db->createRecord(ObjectRecord::OPCODE);
    static_cast<PrimNodeRecord*>(group.get())->addChild(object.get(), true);
    for (int f = 0; f < 2; ++f)
    {
        osg::ref_ptr<FaceRecord> face = static_cast<FaceRecord*>(db->createRecord(FaceRecord::OPCODE));
        face->setPrimaryColorIndex((5 + f) * 128 + 127);
        static_cast<PrimNodeRecord*>(object.get())->addChild(face.get(), true);
        osg::ref_ptr<VertexListRecord> list = static_cast<VertexListRecord*>(db->createRecord(72));
        face->addChild(list.get(), true);
        const double z = 2.0 * f;
        for (const osg::Vec3d& c : {osg::Vec3d(0, 0, z), osg::Vec3d(1, 0, z), osg::Vec3d(1, 1, z), osg::Vec3d(0, 1, z)})
        {
            Record* v = db->createRecord(68);
            setVertexCoordinates(v, c);
            list->addVertex(v);
        }
    }
    return db;
}

// ---------------------------------------------------------------------------
// Files written by OpenSceneGraph, saved in every revision

/// Whole file as bytes (the shared helper reads byte by byte, too slow for big files).
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Writes OpenSceneGraph's file of the scene, reads it, saves a copy in every
/// revision of `targets` and checks each with OpenSceneGraph's reader; with
/// `rewrite`, each saved file read and saved again gives the same bytes.
void checkOsgWrittenFile(const char* options, int groups, int cells, const std::vector<uint32_t>& targets, bool rewrite)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<osg::Node> scene = plainFaceScene(tmp.file("checker.rgb"), groups, cells);
    const std::string original = tmp.file("original.flt");
    osg::ref_ptr<osgDB::Options> writeOptions = new osgDB::Options(options);
    ASSERT_TRUE(osgDB::writeNodeFile(*scene, original, writeOptions.get()));
    const OsgView expected = osgView(original);
    ASSERT_TRUE(expected.read);
    ASSERT_EQ(expected.primitives, static_cast<size_t>(2 * groups * cells));

    MessageCapture messages;
    bool ok = false;
    osg::ref_ptr<FltFile> db = readFile(original, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(db->getHeaderFormatRevision(), 1620u);
    for (uint32_t revision : targets)
    {
        SCOPED_TRACE(revision);
        const std::string saved = tmp.file("saved" + std::to_string(revision) + ".flt");
        ASSERT_TRUE(saveCopy(*db, saved, revision));
        EXPECT_EQ(osgView(saved), expected);
        if (!rewrite) continue;
        osg::ref_ptr<FltFile> again = readFile(saved, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(again->getFormatRevision(), revision);
        const std::string rewritten = tmp.file("again" + std::to_string(revision) + ".flt");
        ASSERT_TRUE(saveCopy(*again, rewritten, revision));
        EXPECT_TRUE(fileBytes(saved) == fileBytes(rewritten));
    }
    EXPECT_TRUE(messages.warnings.empty()) << messages.warnings.front().text;
}

} // namespace

// 4 groups of 2500 quads and 2500 triangles: 20000 faces.
TEST(OsgWrittenFiles, BigSceneOfTheDefaultRevision) { checkOsgWrittenFile("", 4, 2500, {1620}, false); }

TEST(OsgWrittenFiles, BigSceneOf157) { checkOsgWrittenFile("version=15.7", 4, 2500, {1570}, false); }

class OsgWrittenFiles : public ::testing::TestWithParam<const char*>
{
};

TEST_P(OsgWrittenFiles, SavedInEveryRevision) { checkOsgWrittenFile(GetParam(), 2, 400, revisions, true); }

INSTANTIATE_TEST_SUITE_P(Sources, OsgWrittenFiles, ::testing::Values("", "version=15.7"));

TEST(Database, SharedFilesOpenOrAreRefused)
{
    ZELK_REQUIRE_SHARED_DATA();
    zelktest::TempDir tmp;
    int n = 0;
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        SCOPED_TRACE(path);
        MessageCapture messages;
        bool ok = false;
        osg::ref_ptr<FltFile> db = readFile(path, &ok);
        if (!ok)
        {
            EXPECT_FALSE(messages.warnings.empty());
            continue;
        }
        ASSERT_TRUE(db->getHeader());
        const OsgView before = osgView(path);
        // A name of its own: OpenSceneGraph's reader may keep what it read before.
        const std::string copy = tmp.file(std::to_string(++n) + ".flt");
        ASSERT_TRUE(saveCopy(*db, copy, 1620));
        const OsgView after = osgView(copy);
        EXPECT_TRUE(after.read);
        // External references are not loaded here: compare what the file holds itself.
        if (path.find("nested") == std::string::npos)
        {
            EXPECT_EQ(after.points, before.points);
        }
    }
}

// ---------------------------------------------------------------------------
// New databases

TEST(Database, DefaultRecords)
{
    osg::ref_ptr<FltFile> db = new FltFile;
    db->createDefaultRecords();
    EXPECT_EQ(db->getFileName(), "untitled.flt");
    ASSERT_TRUE(db->getHeader());
    EXPECT_EQ(db->getHeader()->getName(), "db");
    std::vector<int> opcodes;
    for (const auto& child : db->getHeader()->getChildren()) opcodes.push_back(child->getOpcode());
    EXPECT_EQ(opcodes, (std::vector<int>{32, 128, 67}));
    auto appearances = db->getLightPointAppearancePalettes();
    ASSERT_EQ(appearances.size(), 1u);
    EXPECT_EQ(appearances[0]->getIndex(), 0);
    EXPECT_EQ(appearances[0]->getName(), "appearance0");
    EXPECT_EQ(db->getVertexPalette(), db->getHeader()->getChild(2));
}

TEST(Database, MadeFromNothingShowsItsFacesAndColours)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = newDatabase();
    for (uint32_t revision : revisions)
    {
        SCOPED_TRACE(revision);
        const std::string path = tmp.file("new" + std::to_string(revision) + ".flt");
        ASSERT_TRUE(saveCopy(*db, path, revision));
        const OsgView view = osgView(path);
        ASSERT_TRUE(view.read);
        EXPECT_EQ(view.primitives, 2u);
        EXPECT_EQ(view.points, (std::multiset<OsgView::Point>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                              {0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}}));
        std::set<OsgView::Color> colors(view.colors.begin(), view.colors.end());
        EXPECT_EQ(colors, (std::set<OsgView::Color>{{0, 1, 0, 1}, {1, 0, 1, 1}}));
    }
    // The edited database itself is untouched by saving its copies.
    EXPECT_EQ(db->getVertexPalette()->getNumVertices(), 0u);
    EXPECT_FALSE(db->isCopying());
}

TEST(Database, CopySharesNothingAndRenumbersInstances)
{
    // Two definitions, referenced in the order 7, 3, 7.
    osg::ref_ptr<FltFile> db = newDatabase();
    PrimNodeRecord* group = db->getHeader()->getFirstPrimaryChild();
    for (int number : {3, 7})
    {
        osg::ref_ptr<InstanceDefinitionRecord> definition =
            static_cast<InstanceDefinitionRecord*>(db->createRecord(InstanceDefinitionRecord::OPCODE));
        definition->setField<int16_t>(6, static_cast<int16_t>(number));
        osg::ref_ptr<PrimNodeRecord> shown = group->getFirstPrimaryChild()->cloneTree(false);
        definition->addChild(shown.get(), true);
        db->setInstanceDefinition(number, definition.get());
    }
    for (int number : {7, 3, 7})
    {
        osg::ref_ptr<Record> reference = db->createRecord(InstanceReferenceRecord::OPCODE);
        reference->setField<int16_t>(6, static_cast<int16_t>(number));
        db->getHeader()->addChild(reference.get(), true);
    }

    osg::ref_ptr<FltFile> copy = new FltFile(*db);
    // The source is left as it was: a source left copying would count the bytes of
    // every record cloned from it later as copied, on whatever threads clone them.
    EXPECT_FALSE(db->isCopying());
    EXPECT_EQ(db->getCopiedBytes(), 0u);
    EXPECT_EQ(copy->getHeaderLength(), db->getHeaderLength());
    ASSERT_EQ(copy->getInstanceDefinitions().size(), 2u);
    for (int number : {3, 7})
    {
        ASSERT_TRUE(copy->getInstanceDefinition(number));
        EXPECT_NE(copy->getInstanceDefinition(number), db->getInstanceDefinition(number));
        EXPECT_EQ(copy->getInstanceDefinition(number)->getFltFile(), copy.get());
    }
    EXPECT_NE(copy->getHeader(), db->getHeader());
    EXPECT_EQ(copy->getHeader()->getFltFile(), copy.get());

    zelktest::TempDir tmp;
    ASSERT_TRUE(copy->write(tmp.file("instances.flt"), 1620));
    std::vector<int> references, definitions;
    for (const auto& record : parseFile(zelktest::readBytes(tmp.file("instances.flt"))))
    {
        if (record.opcode == 61) references.push_back(be16(record.bytes, 6));
        if (record.opcode == 62) definitions.push_back(be16(record.bytes, 6));
    }
    EXPECT_EQ(references, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(definitions, (std::vector<int>{0, 1}));
    // Instance numbers start afresh with the next write.
    bool added = false;
    EXPECT_EQ(copy->addWrittenInstance(7, added), 0);
    EXPECT_TRUE(added);
    // OpenSceneGraph shows the two faces and the two of each of the three instances.
    EXPECT_EQ(osgView(tmp.file("instances.flt")).primitives, 8u);
}

TEST(Database, WritingWithoutVertexPaletteAddsOne)
{
    osg::ref_ptr<FltFile> db = new FltFile;
    osg::ref_ptr<HeaderRecord> header = static_cast<HeaderRecord*>(db->createRecord(1));
    db->setHeader(header.get());
    zelktest::TempDir tmp;
    ASSERT_TRUE(db->write(tmp.file("empty.flt"), 1620));
    const auto records = parseFile(zelktest::readBytes(tmp.file("empty.flt")));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].opcode, 67);
    EXPECT_EQ(records[1].bytes.size(), 8u);
}

TEST(Database, SetHeaderForgetsThePalettes)
{
    osg::ref_ptr<FltFile> db = newDatabase();
    ASSERT_TRUE(db->getColorPalette() && db->getVertexPalette());
    ASSERT_EQ(db->getLightPointAppearancePalettes().size(), 1u);
    osg::ref_ptr<HeaderRecord> other = static_cast<HeaderRecord*>(db->createRecord(1));
    db->setHeader(other.get());
    EXPECT_EQ(db->getColorPalette(), nullptr);
    EXPECT_EQ(db->getVertexPalette(), nullptr);
    EXPECT_TRUE(db->getLightPointAppearancePalettes().empty());
}

// ---------------------------------------------------------------------------
// Failed saves leave the old file as it was

namespace {
/// A node whose write fails, as a record does when its stream fails.
class FailingRecord : public TestNodeRecord
{
public:
    FailingRecord() : TestNodeRecord(nullptr, 2) {}
    bool write(Output&) override { return false; }
};

bool writeWithFileSizeLimit(FltFile& db, const std::string& path, rlim_t limit)
{
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = limit;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = db.write(path, 1620);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    return ok;
}
} // namespace

TEST(Database, FailedSavesKeepThePreviousFile)
{
    zelktest::TempDir tmp;
    const std::string path = tmp.file("kept.flt");
    const Bytes previous = {'o', 'l', 'd'};

    struct Case
    {
        const char* what;
        std::function<bool(FltFile&)> save;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"failing record",
         [&](FltFile& db) {
             osg::ref_ptr<FailingRecord> failing = new FailingRecord;
             failing->setFltFile(&db);
             db.getHeader()->addChild(failing.get(), true);
             return db.write(path, 1620);
         },
         "Failed writing records in file "},
        {"disk full part-way", [&](FltFile& db) { return writeWithFileSizeLimit(db, path, 4096); },
         "Failed writing records in file "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(zelktest::writeBytes(path, previous));
        MessageCapture messages;
        osg::ref_ptr<FltFile> db = newDatabase();
        ASSERT_TRUE(db->getColorPalette()); // well over 4096 bytes with its palette
        bool added = false;
        EXPECT_FALSE(c.save(*db));
        EXPECT_TRUE(anyStartsWith(messages.warnings, c.warning + path));
        EXPECT_EQ(zelktest::readBytes(path), previous);
        EXPECT_EQ(zelktest::findFiles(tmp.path(), ".flt"), (std::vector<std::string>{path})) << "temporary file left";
        EXPECT_EQ(db->addWrittenInstance(1, added), 0);
    }

    // A folder that cannot be written to.
    if (geteuid() != 0)
    {
        ASSERT_TRUE(zelktest::writeBytes(path, previous));
        ASSERT_EQ(chmod(tmp.path().c_str(), 0555), 0);
        MessageCapture messages;
        osg::ref_ptr<FltFile> db = newDatabase();
        EXPECT_FALSE(saveCopy(*db, path, 1620));
        EXPECT_TRUE(anyStartsWith(messages.warnings, "Failed opening file " + path + " for writing."));
        chmod(tmp.path().c_str(), 0755);
        EXPECT_EQ(zelktest::readBytes(path), previous);
    }

    // Without a header nothing is written.
    MessageCapture messages;
    osg::ref_ptr<FltFile> empty = new FltFile;
    EXPECT_FALSE(empty->write(path, 1620));
    EXPECT_TRUE(anyStartsWith(messages.warnings, "No header record found while writing " + path + "."));
    EXPECT_FALSE(empty->isCopying());
    EXPECT_EQ(zelktest::readBytes(path), previous);
}

// ---------------------------------------------------------------------------
// Reading: revisions and refusals

TEST(Database, RevisionMessages)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> made = newDatabase();
    ASSERT_TRUE(saveCopy(*made, tmp.file("name.flt"), 1570));
    ASSERT_TRUE(saveCopy(*made, tmp.file("current.flt"), 1620));
    {
        MessageCapture messages;
        osg::ref_ptr<FltFile> db = readFile(tmp.file("current.flt"));
        EXPECT_TRUE(messages.infos.empty());
        EXPECT_EQ(db->getFormatRevision(), 1620u);
    }
    {
        MessageCapture messages;
        osg::ref_ptr<FltFile> db = readFile(tmp.file("name.flt"));
        EXPECT_EQ(messages.infos,
                  (std::vector<MessageCapture::Message>{{"Converted name.flt from version 15.7 to version 16.2.", 3}}));
        EXPECT_EQ(db->getFormatRevision(), 1570u);
        EXPECT_EQ(db->getHeaderFormatRevision(), 1620u);
        EXPECT_TRUE(db->isLoading());
    }
    // A revision after 16.2 is announced as unsupported, then converted.
    Bytes bytes = zelktest::readBytes(tmp.file("current.flt"));
    bytes[14] = 1640 >> 8;
    bytes[15] = 1640 & 0xFF;
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("newer.flt"), bytes));
    MessageCapture messages;
    bool ok = false;
    osg::ref_ptr<FltFile> db = readFile(tmp.file("newer.flt"), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(messages.infos.size(), 2u);
    EXPECT_TRUE(startsWith(messages.infos[0].text, "newer.flt is of an unsupported flight version (16.4) after 16.2"));
    EXPECT_EQ(messages.infos[0].id, 1);
    EXPECT_EQ(messages.infos[1].text, "Converted newer.flt from version 16.4 to version 16.2.");
}

TEST(Database, OldFilesKeepTheirColours)
{
    // Revision 12: an old header and an old colour palette (88 entries of three u16).
    Bytes header(300, 0);
    header[11] = 12; // format revision at record offset 12
    Bytes palette(88 * 8, 0);
    const int entry = 3;
    palette[8 * entry + 1] = 200;
    palette[8 * entry + 3] = 100;
    palette[8 * entry + 5] = 50;
    Bytes file = rawRecord(1, header);
    append(file, rawRecord(32, palette));
    zelktest::TempDir tmp;
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("old.flt"), file));

    MessageCapture messages;
    bool ok = false;
    osg::ref_ptr<FltFile> db = readFile(tmp.file("old.flt"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(anyStartsWith(messages.infos, "Converted old.flt from version 12 to version 16.2."));
    ASSERT_TRUE(db->getColorPalette());
    const PackedColor c = db->getColorPalette()->getColor(entry);
    EXPECT_EQ(std::make_tuple(int(c.r), int(c.g), int(c.b)), std::make_tuple(200, 100, 50));
}

TEST(Database, BadFilesAreRefusedWithAMessage)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> made = newDatabase();
    ASSERT_TRUE(saveCopy(*made, tmp.file("good.flt"), 1620));
    const Bytes good = zelktest::readBytes(tmp.file("good.flt"));
    const auto records = parseFile(good);
    ASSERT_GT(records.size(), 6u);
    size_t middle = 0; // the start of a record in the middle of the file
    for (size_t i = 0; i < records.size() / 2; ++i) middle += records[i].bytes.size();

    const std::string text = "This is no OpenFlight file, only some text.\n";
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"empty.flt", {}, "Failed creating header record while reading "},
        {"text.flt", Bytes(text.begin(), text.end()), "Failed creating header record while reading "},
        {"group.flt", rawRecord(2, Bytes(40, 0)), "Failed creating header record while reading "},
        {"truncated.flt", Bytes(good.begin(), good.begin() + middle + 6), "Failed reading records in file "},
        {"broken-length.flt", [&] {
             Bytes b = good;
             b[middle + 2] = 0; // a record length below its header
             b[middle + 3] = 2;
             return b;
         }(), "Failed reading records in file "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file(c.name);
        ASSERT_TRUE(zelktest::writeBytes(path, c.bytes));
        MessageCapture messages;
        bool ok = true;
        osg::ref_ptr<FltFile> db = readFile(path, &ok);
        EXPECT_FALSE(ok);
        ASSERT_EQ(messages.warnings.size(), 1u);
        EXPECT_TRUE(startsWith(messages.warnings[0].text, c.warning + path + ".")) << messages.warnings[0].text;
        EXPECT_FALSE(db->getHeader());
        EXPECT_FALSE(db->isLoading());
    }
    // Byte offsets of stream errors reach the message.
    {
        MessageCapture messages;
        readFile(tmp.file("truncated.flt"));
        ASSERT_EQ(messages.warnings.size(), 1u);
        EXPECT_NE(messages.warnings[0].text.find(": record at byte offset "), std::string::npos)
            << messages.warnings[0].text;
    }
    {
        MessageCapture messages;
        readFile(tmp.file("missing.flt"));
        EXPECT_TRUE(anyStartsWith(messages.warnings, "Failed opening file " + tmp.file("missing.flt") + " for reading."));
    }
    {
        // An external database fails silently.
        MessageCapture messages;
        osg::ref_ptr<FltFile> external = new FltFile;
        external->externals().setLoadedAsExternal(true);
        EXPECT_FALSE(external->read(tmp.file("missing.flt")));
        EXPECT_FALSE(external->read(tmp.file("group.flt")));
        EXPECT_TRUE(messages.warnings.empty());
    }
}

TEST(Database, DamagedBytesNeverCrash)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> made = newDatabase();
    ASSERT_TRUE(saveCopy(*made, tmp.file("good.flt"), 1620));
    const Bytes good = zelktest::readBytes(tmp.file("good.flt"));
    std::mt19937 random(12345);
    MessageCapture messages;
    for (int round = 0; round < 150; ++round)
    {
        Bytes bytes = good;
        for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
        const std::string path = tmp.file("damaged.flt");
        ASSERT_TRUE(zelktest::writeBytes(path, bytes));
        messages.warnings.clear();
        bool ok = false;
        osg::ref_ptr<FltFile> db = readFile(path, &ok);
        if (!ok)
        {
            EXPECT_FALSE(messages.warnings.empty()) << round;
            continue;
        }
        saveCopy(*db, tmp.file("rewritten.flt"), 1620);
    }
}

TEST(Database, SavesOnTwoThreads)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> a = newDatabase(), b = newDatabase();
    // Different extents give different hash scales.
    for (const auto& list : b->getHeader()->findDescendants(72, false))
        static_cast<VertexListRecord*>(list)->transform(osg::Matrixd::scale(1000, 1000, 1000));
    bool okA = false, okB = false;
    std::thread ta([&] {
        for (int i = 0; i < 5 && (okA = saveCopy(*a, tmp.file("a.flt"), 1620)); ++i) {}
    });
    std::thread tb([&] {
        for (int i = 0; i < 5 && (okB = saveCopy(*b, tmp.file("b.flt"), 1570)); ++i) {}
    });
    ta.join();
    tb.join();
    ASSERT_TRUE(okA && okB);
    EXPECT_EQ(osgView(tmp.file("a.flt")).points.count({1, 1, 2}), 1u);
    EXPECT_EQ(osgView(tmp.file("b.flt")).points.count({1000, 1000, 2000}), 1u);
}

// ---------------------------------------------------------------------------
// The measuring visitors

TEST(MeasureVisitors, BoxAndCounts)
{
    osg::ref_ptr<FltFile> db = newDatabase();
    PrimNodeRecord* group = db->getHeader()->getFirstPrimaryChild();
    PrimNodeRecord* object = group->getFirstPrimaryChild();
    auto addMatrix = [&](PrimNodeRecord& node, const osg::Matrixd& m) {
        osg::ref_ptr<MatrixRecord> record = static_cast<MatrixRecord*>(db->createRecord(MatrixRecord::OPCODE));
        record->setMatrix(m);
        node.addChild(record.get(), true);
    };
    // Combined in child order, the later one applied first: scale 2, then move by 10 in x.
    addMatrix(*object, osg::Matrixd::translate(10, 0, 0));
    addMatrix(*object, osg::Matrixd::scale(2, 2, 2));
    {
        FltBoundingSphereVisitor bounds;
        db->getHeader()->accept(bounds);
        EXPECT_EQ(bounds.min, osg::Vec3d(10, 0, 0));
        EXPECT_EQ(bounds.max, osg::Vec3d(12, 2, 4));
        const auto sphere = bounds.getBoundingSphere();
        EXPECT_DOUBLE_EQ(sphere.radius, std::sqrt(6.0));
        EXPECT_EQ(osg::Vec3d(sphere.x, sphere.y, sphere.z), osg::Vec3d(11, 1, 2));
    }
    // A replicating group's matrix is its step, not a placement.
    addMatrix(*group, osg::Matrixd::translate(0, 100, 0));
    osg::ref_ptr<Record> replicate = db->createRecord(ReplicateRecord::OPCODE);
    group->addChild(replicate.get(), true);
    {
        FltBoundingSphereVisitor bounds;
        db->getHeader()->accept(bounds);
        EXPECT_EQ(bounds.max, osg::Vec3d(12, 2, 4));
    }
    GatherStatisticsVisitor counts(true);
    db->getHeader()->accept(counts);
    EXPECT_EQ(counts.vertices, 8);
    EXPECT_EQ(counts.polygons, 2);
    EXPECT_EQ(counts.objects, 1);
    EXPECT_EQ(counts.groups, 1);
    GatherStatisticsVisitor measured(false);
    object->accept(measured);
    EXPECT_EQ(measured.getMin(), osg::Vec3d(10, 0, 0));
    EXPECT_EQ(measured.getMax(), osg::Vec3d(12, 2, 4));

    // Nothing measured: the empty box.
    FltBoundingSphereVisitor empty;
    db->getColorPalette()->accept(empty);
    EXPECT_EQ(empty.min.x(), std::numeric_limits<double>::max());
    EXPECT_EQ(empty.max.x(), -std::numeric_limits<double>::max());
}

TEST(MeasureVisitors, UnplacedVerticesGiveWhatTheIdentitysProductGives)
{
    // Under no placement the box takes the points as they are, not through the
    // identity's product: the result must still be that product's, bit for bit.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<osg::Vec3d>> cases = {
        {{-0.0, -0.0, -0.0}, {-0.0, 0.0, -0.0}, {-0.0, -0.0, -0.0}, {-0.0, -0.0, -0.0}},
        {{1.5, -0.0, 2.0}, {inf, 0.0, 0.0}, {nan, 1.0, 1.0}, {-3.0, 5.0, -0.0}},
        {{-inf, 1.0, 1.0}, {1.0, nan, 1.0}, {1.0, 1.0, inf}, {inf, inf, inf}},
        {{1e308, -1e308, 4.9e-324}, {-4.9e-324, 2.0, -2.0}, {0.1, 0.2, 0.3}, {-0.0, 7.0, 1e-300}},
    };
    auto bits = [](const osg::Vec3d& v) {
        std::array<uint64_t, 3> b;
        std::memcpy(b.data(), v.ptr(), sizeof b);
        return b;
    };
    for (size_t c = 0; c < cases.size(); ++c)
    {
        osg::ref_ptr<FltFile> db = newDatabase();
        auto* list = static_cast<VertexListRecord*>(db->getHeader()->findDescendants(72, false).front());
        ASSERT_EQ(list->getNumVertices(), 4);
        osg::Vec3d min(DBL_MAX, DBL_MAX, DBL_MAX), max(-DBL_MAX, -DBL_MAX, -DBL_MAX);
        const osg::Matrixd identity;
        for (int i = 0; i < 4; ++i)
        {
            setVertexCoordinates(list->getVertex(i), cases[c][static_cast<size_t>(i)]);
            const osg::Vec3d p = identity.preMult(list->getVertexCoordinates(i));
            for (int k = 0; k < 3; ++k)
            {
                min[k] = std::min(min[k], p[k]);
                max[k] = std::max(max[k], p[k]);
            }
        }
        FltBoundingSphereVisitor bounds;
        list->accept(bounds);
        EXPECT_EQ(bits(bounds.min), bits(min)) << "case " << c;
        EXPECT_EQ(bits(bounds.max), bits(max)) << "case " << c;
        // A placement other than the identity (a negative zero in it included) takes the product.
        osg::Matrixd signedZero;
        signedZero(3, 0) = -0.0;
        FltBoundingSphereVisitor placed(signedZero);
        list->accept(placed);
        osg::Vec3d pmin(DBL_MAX, DBL_MAX, DBL_MAX), pmax(-DBL_MAX, -DBL_MAX, -DBL_MAX);
        for (int i = 0; i < 4; ++i)
        {
            const osg::Vec3d p = signedZero.preMult(list->getVertexCoordinates(i));
            for (int k = 0; k < 3; ++k)
            {
                pmin[k] = std::min(pmin[k], p[k]);
                pmax[k] = std::max(pmax[k], p[k]);
            }
        }
        EXPECT_EQ(bits(placed.min), bits(pmin)) << "case " << c;
        EXPECT_EQ(bits(placed.max), bits(pmax)) << "case " << c;
    }
}

TEST(MeasureVisitors, SwitchShowsOnlyItsMask)
{
    osg::ref_ptr<FltFile> db = newDatabase();
    osg::ref_ptr<SwitchRecord> sw = static_cast<SwitchRecord*>(db->createRecord(SwitchRecord::OPCODE));
    db->getHeader()->addChild(sw.get(), true);
    for (int i = 0; i < 3; ++i)
    {
        osg::ref_ptr<PrimNodeRecord> copy = db->getHeader()->getFirstPrimaryChild()->cloneTree(false);
        for (const auto& list : copy->findDescendants(72, false))
            static_cast<VertexListRecord*>(list)->transform(osg::Matrixd::translate(0, 0, 100.0 * (i + 1)));
        sw->addChild(copy.get(), true);
    }
    db->getHeader()->removeChild(db->getHeader()->getFirstPrimaryChild());
    sw->clearMaskBit(0, 2);
    FltBoundingSphereVisitor bounds;
    db->getHeader()->accept(bounds);
    EXPECT_EQ(bounds.min.z(), 100.0);
    EXPECT_EQ(bounds.max.z(), 202.0);
}

namespace {

/// Opcodes of the format that have no record class (kept as unknown records).
bool isOpcodeWithoutClass(int op)
{
    static const std::set<int> without = {0,  6,  12, 13, 15, 16, 17, 18, 24, 25,  26,  27,  28,  29,  30,  34,
                                          35, 36, 37, 38, 39, 40, 41, 42, 43, 44,  45,  46,  47,  48,  51,  54,
                                          56, 57, 58, 59, 65, 75, 77, 83, 99, 103, 104, 110, 117, 118, 120, 121,
                                          124, 125};
    return op > 133 || without.count(op) != 0;
}

int countExternalFailures(const MessageCapture& messages)
{
    int n = 0;
    for (const auto& m : messages.infos) n += startsWith(m.text, "Failed reading external reference");
    return n;
}

struct UnknownOpcodes : RecordVisitor
{
    std::set<int> opcodes;
    UnknownOpcodes() : RecordVisitor(TRAVERSE_LOCAL) {}
    void apply(Record& record) override
    {
        if (auto* unknown = dynamic_cast<UnknownRecord*>(&record))
        {
            opcodes.insert(record.getOpcode());
            for (const auto& kept : unknown->getKeptRecords()) opcodes.insert(kept->getOpcode());
        }
        traverse(record);
    }
};

/// Copies the files below `from` to the same places below `to`, so that references
/// between them resolve from the copies too.
std::vector<std::string> copyTree(const std::string& from, const std::string& to)
{
    std::vector<std::string> copies;
    for (const std::string& path : zelktest::findFiles(from, ".flt"))
    {
        const std::string target = to + path.substr(from.size());
        for (size_t slash = to.size() + 1; (slash = target.find('/', slash)) != std::string::npos; ++slash)
            ::mkdir(target.substr(0, slash).c_str(), 0700);
        EXPECT_TRUE(zelktest::writeBytes(target, zelktest::readBytes(path)));
        copies.push_back(target);
    }
    return copies;
}

} // namespace

TEST(Database, SharedFilesComeOutTypedAndSaveInEveryRevision)
{
    ZELK_REQUIRE_SHARED_DATA();
    zelktest::TempDir tmp;
    for (const std::string& path : copyTree(zelktest::sharedFltDir(), tmp.path()))
    {
        SCOPED_TRACE(path);
        MessageCapture messages;
        bool ok = false;
        osg::ref_ptr<FltFile> db = readFile(path, &ok);
        if (!ok) continue; // refused with a warning: the test above
        UnknownOpcodes unknown;
        db->getHeader()->accept(unknown);
        for (int op : unknown.opcodes) EXPECT_TRUE(isOpcodeWithoutClass(op)) << "opcode " << op << " came out unknown";
        EXPECT_EQ(countExternalFailures(messages), 0);

        const OsgView before = osgView(path);
        for (uint32_t revision : revisions)
        {
            SCOPED_TRACE(revision);
            // Beside the original, so that relative references resolve alike.
            const std::string copy = path + "." + std::to_string(revision) + ".flt";
            ASSERT_TRUE(saveCopy(*db, copy, revision));
            EXPECT_EQ(osgView(copy), before);
        }
    }
}

// ---------------------------------------------------------------------------
// Record ids of a read

namespace {
/// Each record below `node` in the tree's order, as its opcode and its id past `first`.
void collectIds(const PrimNodeRecord& node, uint32_t first, std::vector<std::pair<int, int64_t>>& out)
{
    for (const auto& child : node.getChildren())
    {
        out.emplace_back(child->getOpcode(), static_cast<int64_t>(child->getId()) - first);
        if (const PrimNodeRecord* sub = child->asPrimNode()) collectIds(*sub, first, out);
    }
}
} // namespace

// A node's read looks at the record after its own ancillary records: a face there,
// read again as the next node, took an id of its own, and the ids of every record
// read stay where they were. Faces after a face with and without a vertex list,
// after a long ID, before a Pop, a subface and a group.
TEST(RecordIdsOfARead, FacesReadAfterANodeTakeTheIdsTheyAlwaysHad)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = newDatabase();
    auto* group = static_cast<PrimNodeRecord*>(db->getHeader()->getFirstPrimaryChild());
    osg::ref_ptr<Record> object = db->createRecord(ObjectRecord::OPCODE);
    group->addChild(object.get(), true);
    std::vector<osg::ref_ptr<FaceRecord>> faces;
    for (int f = 0; f < 4; ++f)
    {
        faces.push_back(static_cast<FaceRecord*>(db->createRecord(FaceRecord::OPCODE)));
        static_cast<PrimNodeRecord*>(object.get())->addChild(faces.back().get(), true);
    }
    faces[1]->setLongId("a face with a long ID");
    osg::ref_ptr<Record> subface = db->createRecord(FaceRecord::OPCODE);
    faces[2]->addChild(subface.get(), true);
    osg::ref_ptr<Record> after = db->createRecord(GroupRecord::OPCODE);
    group->addChild(after.get(), true);
    ASSERT_TRUE(saveCopy(*db, tmp.file("ids.flt"), 1620));

    bool ok = false;
    osg::ref_ptr<FltFile> read = readFile(tmp.file("ids.flt"), &ok);
    ASSERT_TRUE(ok);
    std::vector<std::pair<int, int64_t>> ids;
    collectIds(*read->getHeader(), read->getHeader()->getId(), ids);
    // The first object's faces have vertex lists; a face's Push Subface and Pop Subface
    // are records of their own (20 and 21).
    const std::vector<std::pair<int, int64_t>> expected = {
        {32, 1},  {128, 2}, {67, 3},  {2, 5},   {4, 6},   {5, 7},   {72, 8}, {5, 10}, {72, 11},
        {4, 12},  {5, 13},  {5, 15},  {33, 16}, {5, 18},  {5, 19},  {5, 22}, {2, 23}};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(Record::peekNextId() - read->getHeader()->getId(), 24u);
}
