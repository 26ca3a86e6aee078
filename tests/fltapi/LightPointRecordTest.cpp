#include "FltTestUtil.h"

#include <fltapi/LightPointRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/VertexPaletteVisitors.h>
#include <fltapi/VertexRecords.h>

#include <support/TestSupport.h>

#include <osgDB/ReadFile>

#include <gtest/gtest.h>

using namespace fltapi;
using namespace flttest;

namespace {

template <class T>
osg::ref_ptr<T> make(FltFile* file)
{
    return static_cast<T*>(file->createRecord(T::OPCODE));
}

// A vertex list with `n` vertices along x, added to `node`.
void addVertexList(FltFile* file, PrimNodeRecord* node, int n)
{
    osg::ref_ptr<VertexListRecord> list = make<VertexListRecord>(file);
    node->addChild(list.get(), true);
    for (int i = 0; i < n; ++i)
    {
        osg::ref_ptr<Record> v = file->createRecord(68);
        setVertexCoordinates(v.get(), osg::Vec3d(i, 0, 0));
        list->addVertex(v.get());
    }
}

std::vector<int> primaryOpcodes(const PrimNodeRecord& node)
{
    std::vector<int> ops;
    for (int i = 0; i < static_cast<int>(node.getNumPrimaryChildren()); ++i)
        ops.push_back(node.getPrimaryChild(i)->getOpcode());
    return ops;
}

} // namespace

TEST(LightPointRecords, DefaultsAndFlags)
{
    osg::ref_ptr<LightPointRecord> lp = new LightPointRecord;
    EXPECT_EQ(lp->getDataLength(), 156u);
    EXPECT_EQ(lp->getField<uint32_t>(140), 0x5A00C000u);
    EXPECT_FALSE(lp->getUseBackColor());
    EXPECT_TRUE(lp->getReflectiveOnly());
    EXPECT_TRUE(lp->getProximityOcculting());
    EXPECT_EQ(lp->getRandomizeIntensity(), 2);
    EXPECT_EQ(lp->getQuality(), 0);
    EXPECT_FALSE(lp->getDisplayInDaylight());
    EXPECT_TRUE(lp->getDisplayAtDusk());
    EXPECT_TRUE(lp->getDisplayAtNight());
    EXPECT_FALSE(lp->getFading());
    EXPECT_FALSE(lp->getFogPunch());
    EXPECT_EQ(lp->getBackColor(), 127);
    EXPECT_EQ(lp->getRotationAxis(), osg::Vec3f(0, 0, 1));
    EXPECT_FLOAT_EQ(lp->getDirectionalAmbientIntensity(), 0.1f);

    lp->setQuality(5);
    EXPECT_EQ(lp->getField<uint32_t>(140), 0x5A00C000u);
    lp->setQuality(3);
    EXPECT_EQ(lp->getField<uint32_t>(140) & 0x00060000u, 0x00060000u);
    lp->setRandomizeIntensity(1); // clears the unread 0x04000000 too
    EXPECT_EQ(lp->getField<uint32_t>(140) & 0x07000000u, 0x01000000u);
    lp->setFading(true);
    EXPECT_EQ(lp->getField<int32_t>(40), 0);

    // Every class's default equals the factory's filler; sizes by revision.
    struct Kind
    {
        int opcode;
        uint64_t size1570, size1620;
    } kinds[] = {{111, 156, 156}, {130, 0, 28}, {131, 0, 24}, {101, 64, 64}};
    osg::ref_ptr<FltFile> file = new FltFile;
    for (const Kind& k : kinds)
    {
        SCOPED_TRACE(k.opcode);
        osg::ref_ptr<Record> made = file->createRecord(k.opcode);
        EXPECT_TRUE(made->isPrimary());
        EXPECT_EQ(made->getSize(1570), k.size1570);
        EXPECT_EQ(made->getSize(1620), k.size1620);
        const uint32_t size = FltFile::getDefaultSize(k.opcode);
        unsigned char* filled = allocateRecordData(static_cast<uint16_t>(k.opcode), size);
        std::memset(filled + 4, 0x55, size - 4);
        FltFile::fillDefaults(k.opcode, filled);
        EXPECT_EQ(Bytes(filled, filled + size), recordBytes(*made));
        freeRecordData(filled);
        // A swap to file order and back gives the same bytes.
        const Bytes before = recordBytes(*made);
        made->byteSwap();
        made->byteSwap();
        EXPECT_EQ(recordBytes(*made), before);
    }
    osg::ref_ptr<LightSourceRecord> source = make<LightSourceRecord>(file.get());
    source->byteSwap();
    EXPECT_EQ(source->getField<uint32_t>(24), 0xD0u); // flags, now big-endian
}

TEST(LightPointRecords, NamesAndVertices)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<LightPointRecord> a = make<LightPointRecord>(file.get());
    osg::ref_ptr<IndexedLightPointRecord> b = make<IndexedLightPointRecord>(file.get());
    osg::ref_ptr<LightPointRecord> c = make<LightPointRecord>(file.get());
    a->setDefaultName();
    b->setDefaultName();
    c->setDefaultName();
    EXPECT_EQ(a->getName(), "lp1");
    EXPECT_EQ(b->getName(), "lp2");
    EXPECT_EQ(c->getName(), "lp3");
    file->getHeader()->setField<uint16_t>(302, 4);
    file->getHeader()->setField<uint16_t>(252, 0xFFFF);
    osg::ref_ptr<LightPointSystemRecord> system = make<LightPointSystemRecord>(file.get());
    system->setDefaultName();
    EXPECT_EQ(system->getName(), "lps5");
    osg::ref_ptr<LightSourceRecord> source = make<LightSourceRecord>(file.get());
    source->setDefaultName();
    EXPECT_EQ(source->getName(), "ls0"); // 0xFFFF + 1 in 16 bits

    EXPECT_EQ(a->getVertex(0), nullptr); // no list
    addVertexList(file.get(), a.get(), 2);
    EXPECT_EQ(a->getNumVertices(), 2);
    EXPECT_NE(a->getVertex(1), nullptr);
    EXPECT_EQ(a->getVertex(-1), nullptr);
    EXPECT_EQ(a->getVertex(2), nullptr);
}

// A light point reads its subface block as a face does; what follows its ancillary
// records when there is no block is its caller's.
TEST(LightPointRecords, ReadingSubfaces)
{
    zelktest::TempDir tmp;
    const Bytes lp = rawRecord(111, textBody("lp1", 152));
    const Bytes face = rawRecord(5, textBody("p1", 76));
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool ok;
        std::vector<int> children;
    } cases[] = {
        {"a comment in the block is skipped",
         [&] {
             Bytes b = lp;
             for (const Bytes& r : {rawRecord(19), rawRecord(31, textBody("c", 4)), face, rawRecord(20)}) append(b, r);
             return b;
         }(),
         true, {5}},
        {"a Pop Level after its ancillary records",
         [&] {
             Bytes b = lp;
             for (const Bytes& r : {rawRecord(33, textBody("long name", 12)), rawRecord(11)}) append(b, r);
             return b;
         }(),
         true, {33}},
        {"a block cut off by the end of the input",
         [&] {
             Bytes b = lp;
             for (const Bytes& r : {rawRecord(19), face}) append(b, r);
             return b;
         }(),
         false, {5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(zelktest::writeBytes(tmp.file("lp.flt"), c.bytes));
        osg::ref_ptr<FltFile> file = new FltFile;
        bool ok = false;
        osg::ref_ptr<LightPointRecord> light = readNodeAs<LightPointRecord>(tmp.file("lp.flt"), file.get(), ok);
        ASSERT_TRUE(light.valid());
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(childOpcodes(*light), c.children);
    }
}

TEST(LightPointRecords, ConvertingIndexedLightPoints)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    HeaderRecord* header = file->getHeader();
    osg::ref_ptr<LightPointAppearancePaletteRecord> appearance = make<LightPointAppearancePaletteRecord>(file.get());
    appearance->setIndex(3);
    appearance->setActualSize(2.5f);
    appearance->setSurfaceMaterialCode(-7);
    appearance->setField<uint32_t>(380, 0x20000000u | 0x00400000u); // proximity occulting, quality 2
    appearance->setField<int32_t>(296, 5);                          // fading off
    header->addChild(appearance.get(), true);
    osg::ref_ptr<LightPointAnimationPaletteRecord> animation = make<LightPointAnimationPaletteRecord>(file.get());
    animation->setIndex(1);
    animation->setPeriod(2.0f);
    animation->setRotationAxis(osg::Vec3f(1, 0, 0));
    animation->setFlashing(true);
    header->addChild(animation.get(), true);

    osg::ref_ptr<IndexedLightPointRecord> indexed = make<IndexedLightPointRecord>(file.get());
    indexed->setDrawOrder(9);
    addVertexList(file.get(), indexed.get(), 3);
    osg::ref_ptr<IndexedLightPointRecord> nested = make<IndexedLightPointRecord>(file.get());
    indexed->addChild(nested.get(), true);

    // No palette entry of its index: defaults, its draw order, a copy of its vertices.
    osg::ref_ptr<LightPointRecord> plain = indexed->convertToLightPoint();
    ASSERT_TRUE(plain.valid());
    EXPECT_EQ(plain->getField<uint32_t>(140), 0x5A00C000u);
    EXPECT_FLOAT_EQ(plain->getActualSize(), 0.25f);
    EXPECT_EQ(plain->getDrawOrder(), 9);
    ASSERT_EQ(plain->getNumVertices(), 3);
    EXPECT_NE(plain->getVertexList(), indexed->getVertexList());
    EXPECT_EQ(childOpcodes(*plain), (std::vector<int>{72, 111}));
    EXPECT_EQ(childOpcodes(*indexed), (std::vector<int>{72, 130})); // unchanged

    indexed->setAppearanceIndex(3);
    indexed->setAnimationIndex(1);
    osg::ref_ptr<LightPointRecord> styled = indexed->convertToLightPoint();
    ASSERT_TRUE(styled.valid());
    EXPECT_TRUE(styled->getProximityOcculting());
    EXPECT_EQ(styled->getQuality(), 2);
    EXPECT_FALSE(styled->getReflectiveOnly());
    EXPECT_FLOAT_EQ(styled->getActualSize(), 2.5f);
    EXPECT_EQ(styled->getSurfaceMaterialCode(), -7);
    EXPECT_EQ(styled->getField<int32_t>(40), 1);
    EXPECT_FALSE(styled->getFading());
    EXPECT_FLOAT_EQ(styled->getAnimationPeriod(), 2.0f);
    EXPECT_EQ(styled->getRotationAxis(), osg::Vec3f(1, 0, 0));
    EXPECT_TRUE(styled->getFlashing());
    EXPECT_NE(styled->getName(), plain->getName());

    osg::ref_ptr<FltFile> loose = new FltFile;
    osg::ref_ptr<IndexedLightPointRecord> orphan = new IndexedLightPointRecord;
    EXPECT_EQ(orphan->convertToLightPoint(), nullptr);
}

// Written in 15.7, indexed light points become inline ones in their places and light
// point systems are left out with what they hold; in 16.2 both stay. Read back, the
// records are what was written, and OpenSceneGraph reads the 15.7 copy.
TEST(LightPointRecords, WritingInEveryRevision)
{
    zelktest::TempDir tmp;
    for (int32_t revision : {1570, 1620})
    {
        SCOPED_TRACE(revision);
        osg::ref_ptr<FltFile> file = databaseOfRevision(revision);
        HeaderRecord* header = file->getHeader();
        // OpenSceneGraph's reader needs a colour palette for faces.
        osg::ref_ptr<ColorPaletteRecord> colours = make<ColorPaletteRecord>(file.get());
        header->addChild(colours.get(), true);
        osg::ref_ptr<VertexPaletteRecord> palette = make<VertexPaletteRecord>(file.get());
        header->addChild(palette.get(), true);
        osg::ref_ptr<GroupRecord> group = make<GroupRecord>(file.get());
        group->setDefaultName();
        header->addChild(group.get(), true);
        osg::ref_ptr<FaceRecord> face = make<FaceRecord>(file.get());
        face->setDefaultName();
        group->addChild(face.get(), true);
        addVertexList(file.get(), face.get(), 3);
        osg::ref_ptr<IndexedLightPointRecord> indexed = make<IndexedLightPointRecord>(file.get());
        indexed->setDefaultName();
        indexed->setDrawOrder(4);
        group->addChild(indexed.get(), true);
        addVertexList(file.get(), indexed.get(), 2);
        osg::ref_ptr<LightPointSystemRecord> system = make<LightPointSystemRecord>(file.get());
        system->setDefaultName();
        group->addChild(system.get(), true);
        osg::ref_ptr<LightPointRecord> inSystem = make<LightPointRecord>(file.get());
        inSystem->setDefaultName();
        system->addChild(inSystem.get(), true);
        addVertexList(file.get(), inSystem.get(), 1);
        osg::ref_ptr<LightSourceRecord> source = make<LightSourceRecord>(file.get());
        group->addChild(source.get(), true);
        ASSERT_TRUE(rebuildVertexPalette(*palette, *header, 1.0));

        const std::string path = tmp.file("lights-" + std::to_string(revision) + ".flt");
        {
            FileOutput output(file.get(), static_cast<uint32_t>(revision));
            ASSERT_TRUE(output.open(path));
            ASSERT_TRUE(header->write(output));
            ASSERT_TRUE(output.close());
        }
        const std::vector<int> expected =
            revision < 1580 ? std::vector<int>{5, 111, 101} : std::vector<int>{5, 130, 131, 101};
        // The tree that was written holds the converted light point (the system stays in the tree).
        EXPECT_EQ(primaryOpcodes(*group), revision < 1580 ? (std::vector<int>{5, 111, 131, 101}) : (std::vector<int>{5, 130, 131, 101}));

        osg::ref_ptr<FltFile> again = new FltFile;
        bool ok = false;
        std::string error;
        osg::ref_ptr<HeaderRecord> read = readDatabase(path, again.get(), ok, &error);
        ASSERT_TRUE(read.valid());
        EXPECT_TRUE(ok) << error;
        const auto groups = read->findDescendants(2, false);
        ASSERT_EQ(groups.size(), 1u);
        const PrimNodeRecord* readGroup = static_cast<PrimNodeRecord*>(groups[0]);
        EXPECT_EQ(primaryOpcodes(*readGroup), expected);
        const auto lights = read->findDescendants(std::vector<int>{111, 130}, false);
        ASSERT_EQ(lights.size(), revision < 1580 ? 1u : 2u);
        if (const LightPointRecord* light = dynamic_cast<const LightPointRecord*>(lights[0]))
        {
            EXPECT_EQ(light->getDrawOrder(), 4);
            ASSERT_TRUE(light->getVertexList());
            EXPECT_EQ(light->getVertexList()->getNumVertexOffsets(), 2); // the palette is not resolved here
        }
        else
        {
            EXPECT_EQ(static_cast<const IndexedLightPointRecord*>(lights[0])->getDrawOrder(), 4);
        }
        osg::ref_ptr<osg::Node> scene = osgDB::readNodeFile(path);
        EXPECT_TRUE(scene.valid());
    }
}

// The light source of the reference files is typed and writes back its own bytes.
TEST(LightPointRecords, ReferenceFileLightSource)
{
    ZELK_REQUIRE_SHARED_DATA();
    const std::string path = zelktest::sharedFltDir() + "/osg/robot.flt";
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    size_t offset = 0;
    osg::ref_ptr<LightSourceRecord> source = readNodeAs<LightSourceRecord>(path, file.get(), ok, &offset);
    ASSERT_TRUE(source.valid());
    EXPECT_TRUE(ok);
    EXPECT_EQ(source->getName(), "Lamp");
    zelktest::TempDir tmp;
    FileOutput output;
    ASSERT_TRUE(output.open(tmp.file("ls.flt")));
    ASSERT_TRUE(output.writeRecord(*source));
    ASSERT_TRUE(output.close());
    const Bytes original = zelktest::readBytes(path);
    EXPECT_EQ(zelktest::readBytes(tmp.file("ls.flt")), Bytes(original.begin() + offset, original.begin() + offset + 64));
}
