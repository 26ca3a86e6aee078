#include "FltTestUtil.h"

#include <fltapi/ControlRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

using namespace fltapi;
using namespace flttest;

namespace {

osg::ref_ptr<FaceRecord> newFace(FltFile* file)
{
    return static_cast<FaceRecord*>(file->createRecord(5));
}

bool sameColor(const PackedColor& x, const PackedColor& y)
{
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}

/// A face record in file order, named `id`.
Bytes faceRecord(const std::string& id) { return rawRecord(5, textBody(id, 76)); }

} // namespace

TEST(FaceRecordTest, NewFaceAndFiller)
{
    osg::ref_ptr<FaceRecord> f = new FaceRecord;
    EXPECT_EQ(f->getDataLength(), 80u);
    EXPECT_EQ(f->getSize(1570), 80u);
    EXPECT_EQ(f->getField<uint32_t>(44), FaceRecord::NO_COLOR | FaceRecord::NO_ALTERNATE_COLOR);
    EXPECT_FALSE(f->hasColor());
    EXPECT_FALSE(f->hasPackedColor());
    EXPECT_TRUE(sameColor(f->getPrimaryPackedColor(), rgba(255, 255, 255, 255)));
    EXPECT_TRUE(sameColor(f->getAlternatePackedColor(), rgba(255, 255, 255, 255)));
    EXPECT_EQ(f->getDetailTextureIndex(), -1);
    EXPECT_EQ(f->getField<int16_t>(28), -1); // texture pattern of layer 0
    EXPECT_EQ(f->getMaterialIndex(), -1);
    EXPECT_EQ(f->getField<int16_t>(64), -1); // texture mapping of layer 0
    EXPECT_EQ(f->getShaderIndex(), -1);
    EXPECT_EQ(f->getPrimaryColorIndex(), -1);
    EXPECT_EQ(f->getName(), "");

    unsigned char* buffer = allocateRecordData(5, 80);
    std::memset(buffer + 4, 0x33, 76);
    FltFile::fillDefaults(5, buffer);
    EXPECT_EQ(Bytes(buffer, buffer + 80), recordBytes(*f));
    freeRecordData(buffer);
}

TEST(FaceRecordTest, ColorIndexRules)
{
    struct Colour
    {
        int32_t (FaceRecord::*get)() const;
        void (FaceRecord::*set)(uint32_t);
        PackedColor (FaceRecord::*getPacked)() const;
        uint64_t offset;
        uint32_t noColor;
    };
    const Colour colours[] = {
        {&FaceRecord::getPrimaryColorIndex, &FaceRecord::setPrimaryColorIndex, &FaceRecord::getPrimaryPackedColor,
         68, FaceRecord::NO_COLOR},
        {&FaceRecord::getAlternateColorIndex, &FaceRecord::setAlternateColorIndex,
         &FaceRecord::getAlternatePackedColor, 72, FaceRecord::NO_ALTERNATE_COLOR},
    };
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<ColorPaletteRecord> palette = static_cast<ColorPaletteRecord*>(file->createRecord(32));
    file->getHeader()->addChild(palette.get(), true);
    palette->setColor(1, rgba(254, 127, 0, 255));
    for (const Colour& c : colours)
    {
        SCOPED_TRACE(c.offset);
        osg::ref_ptr<FaceRecord> f = newFace(file.get());
        f->setField<uint32_t>(44, 0xFC000000u); // every flag
        f->setField<uint32_t>(c.offset - 12, 0x44332211u);

        // A palette index (entry 1 at intensity 2): the face uses it, its packed colour
        // flag goes and its packed colour follows the palette.
        ((*f).*c.set)(130);
        EXPECT_EQ(f->getField<uint32_t>(c.offset), 130u);
        EXPECT_EQ(((*f).*c.get)(), 130);
        EXPECT_FALSE(f->hasPackedColor());
        EXPECT_EQ(f->getField<uint32_t>(44) & c.noColor, 0u);
        EXPECT_EQ(f->getField<uint32_t>(44) | FaceRecord::PACKED_COLOR | c.noColor, 0xFC000000u);
        const PackedColor before = ((*f).*c.getPacked)();
        EXPECT_TRUE(sameColor(before, rgba(4, 2, 0, 255)));
        EXPECT_TRUE(sameColor(before, palette->getIndexedColor(130)));

        // Beyond the palette's 1024 x 128 indices (or any other value): only stored.
        for (uint32_t index : {0x20000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu})
        {
            const uint32_t flags = f->getField<uint32_t>(44);
            ((*f).*c.set)(index);
            EXPECT_EQ(f->getField<uint32_t>(c.offset), index);
            EXPECT_EQ(f->getField<uint32_t>(44), flags);
            EXPECT_EQ(((*f).*c.get)(), static_cast<int32_t>(index));
            EXPECT_TRUE(sameColor(((*f).*c.getPacked)(), before));
        }

        // None: the no-colour flag, and a white packed colour.
        f->setFlags(44, FaceRecord::PACKED_COLOR, true);
        ((*f).*c.set)(0xFFFFFFFFu);
        EXPECT_EQ(((*f).*c.get)(), -1);
        EXPECT_NE(f->getField<uint32_t>(44) & c.noColor, 0u);
        EXPECT_TRUE(f->hasPackedColor());
        EXPECT_TRUE(sameColor(((*f).*c.getPacked)(), rgba(255, 255, 255, 255)));

        // Older than 14.2, or outside a database: no colour indices. Without a palette
        // the packed colour is left as it was.
        ((*f).*c.set)(5);
        EXPECT_TRUE(sameColor(((*f).*c.getPacked)(), palette->getIndexedColor(5)));
        f->setFltFile(nullptr);
        ((*f).*c.set)(127);
        EXPECT_TRUE(sameColor(((*f).*c.getPacked)(), palette->getIndexedColor(5)));
        f->setFltFile(file.get());
        ((*f).*c.set)(5);
        file->getHeader()->setFormatVersion(1420);
        EXPECT_EQ(((*f).*c.get)(), -1);
        file->getHeader()->setFormatVersion(1620);
        EXPECT_EQ(((*f).*c.get)(), 5);
        f->setFltFile(nullptr);
        EXPECT_EQ(((*f).*c.get)(), -1);
    }

    // A packed colour sets the flag shared by both colours; the indices stay.
    osg::ref_ptr<FaceRecord> f = newFace(file.get());
    f->setPrimaryColorIndex(127);
    f->setAlternatePackedColor(rgba(1, 2, 3, 4));
    EXPECT_TRUE(f->hasPackedColor());
    EXPECT_TRUE(f->hasColor());
    EXPECT_EQ(f->getField<uint32_t>(44) & FaceRecord::NO_ALTERNATE_COLOR, 0u);
    EXPECT_EQ(f->getPrimaryColorIndex(), 127);
    EXPECT_TRUE(sameColor(f->getAlternatePackedColor(), rgba(1, 2, 3, 4)));
    EXPECT_EQ(f->getData()[60], 4); // stored a, b, g, r
    EXPECT_EQ(f->getData()[63], 1);
}

TEST(FaceRecordTest, SwapFollowsFormatRevision)
{
    const std::vector<std::pair<uint64_t, uint64_t>> always = {
        {12, 4}, {16, 2}, {20, 2}, {22, 2}, {26, 2}, {28, 2}, {30, 2}, {32, 2}, {34, 2}, {36, 4}, {40, 2}};
    struct Case
    {
        int32_t revision; // 0: no header; -1: no database
        std::vector<std::pair<uint64_t, uint64_t>> more;
    };
    const Case cases[] = {
        {-1, {}}, {0, {}}, {13, {}}, {1400, {{44, 4}}}, {1421, {{44, 4}, {64, 2}, {68, 4}, {72, 4}}},
        {1610, {{44, 4}, {64, 2}, {68, 4}, {72, 4}, {78, 2}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.revision);
        osg::ref_ptr<FltFile> file = c.revision > 0 ? databaseOfRevision(c.revision) : osg::ref_ptr<FltFile>(new FltFile);
        osg::ref_ptr<FaceRecord> f = newFace(file.get());
        if (c.revision < 0) f->setFltFile(nullptr);
        for (uint64_t i = 4; i < 80; ++i) f->getData()[i] = static_cast<unsigned char>(i);
        const Bytes before = recordBytes(*f);
        f->byteSwap();
        Bytes expected = before;
        std::vector<std::pair<uint64_t, uint64_t>> fields = always;
        fields.insert(fields.end(), c.more.begin(), c.more.end());
        for (const auto& field : fields)
            std::reverse(expected.begin() + field.first, expected.begin() + field.first + field.second);
        EXPECT_EQ(recordBytes(*f), expected);
        f->byteSwap();
        EXPECT_EQ(recordBytes(*f), before);
    }
}

TEST(FaceRecordTest, WriteKeepsOnlyDefinedDrawTypes)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    for (int type = 0; type <= 12; ++type)
    {
        osg::ref_ptr<FaceRecord> f = newFace(file.get());
        f->setDrawType(type);
        ASSERT_TRUE(writeTree(*f, tmp.file("f.flt")));
        const bool defined = type <= 4 || (type >= 8 && type <= 10);
        EXPECT_EQ(f->getDrawType(), defined ? type : 0) << type;
        EXPECT_EQ(zelktest::readBytes(tmp.file("f.flt"))[18], defined ? type : 0) << type;
    }
}

TEST(FaceRecordTest, SubfacesReadAndWriteBack)
{
    zelktest::TempDir tmp;
    Bytes data = rawRecord(2, textBody("root", 40));
    append(data, rawRecord(10));
    append(data, faceRecord("p1"));
    append(data, rawRecord(10)); // the face's vertex list
    append(data, rawRecord(72, Bytes(8, 0)));
    append(data, rawRecord(11));
    append(data, rawRecord(19));
    append(data, faceRecord("p2"));
    append(data, faceRecord("p3"));
    append(data, rawRecord(20));
    append(data, faceRecord("p4"));
    append(data, rawRecord(11));
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    std::string error;
    osg::ref_ptr<TestNodeRecord> root = readTreeFromBytes(data, tmp.file("s.flt"), file.get(), ok, &error);
    ASSERT_TRUE(root.valid());
    EXPECT_TRUE(ok) << error;
    ASSERT_EQ(root->getNumPrimaryChildren(), 2u);
    FaceRecord* p1 = dynamic_cast<FaceRecord*>(root->getPrimaryChild(0));
    ASSERT_TRUE(p1);
    EXPECT_TRUE(p1->getVertexList());
    const auto subfaces = p1->getChildrenWithOpcode(5);
    ASSERT_EQ(subfaces.size(), 2u);
    EXPECT_EQ(subfaces[0]->getName(), "p2");
    EXPECT_EQ(subfaces[1]->getName(), "p3");
    EXPECT_EQ(root->getPrimaryChild(1)->getName(), "p4");
    ASSERT_TRUE(writeTree(*root, tmp.file("out.flt")));
    EXPECT_EQ(zelktest::readBytes(tmp.file("out.flt")), data);
}

TEST(FaceRecordTest, BrokenSubfaceBlocks)
{
    zelktest::TempDir tmp;
    const std::string path = tmp.file("bad.flt");
    auto readBack = [&](const Bytes& data, std::string& error) {
        osg::ref_ptr<FltFile> file = new FltFile;
        bool ok = false;
        return readTreeFromBytes(data, path, file.get(), ok, &error).valid() && ok;
    };
    Bytes start = rawRecord(2, textBody("root", 40));
    append(start, rawRecord(10));
    append(start, faceRecord("p1"));
    std::string error;

    // A face that is the last record, with or without an open subface block.
    EXPECT_FALSE(readBack(start, error));
    Bytes open = start;
    append(open, rawRecord(19));
    EXPECT_FALSE(readBack(open, error));
    EXPECT_NE(error.find("Push Subface record at byte offset 128 has no Pop Subface"), std::string::npos) << error;
    append(open, faceRecord("p2"));
    EXPECT_FALSE(readBack(open, error));

    // Push Subface nested without end is refused, not followed down the stack.
    Bytes deep = start;
    for (int i = 0; i < 2000; ++i)
    {
        append(deep, rawRecord(19));
        append(deep, faceRecord("p"));
    }
    EXPECT_FALSE(readBack(deep, error));
    EXPECT_NE(error.find("nested deeper than 256"), std::string::npos) << error;

    // A record of a kind without a class inside the block is kept with the face.
    Bytes unknown = start;
    append(unknown, rawRecord(19));
    append(unknown, rawRecord(145, Bytes(8, 7)));
    append(unknown, faceRecord("p2"));
    append(unknown, rawRecord(20));
    append(unknown, rawRecord(11));
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    osg::ref_ptr<TestNodeRecord> root = readTreeFromBytes(unknown, path, file.get(), ok, &error);
    ASSERT_TRUE(root.valid());
    EXPECT_TRUE(ok) << error;
    PrimNodeRecord* p1 = root->getFirstPrimaryChild();
    ASSERT_TRUE(p1);
    EXPECT_TRUE(p1->getFirstChildWithOpcode(145));
    ASSERT_EQ(p1->getNumPrimaryChildren(), 1u);
    EXPECT_EQ(p1->getPrimaryChild(0)->getName(), "p2");
}

TEST(FaceRecordTest, EqualAttributesIgnoreIdAndReservedBytes)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<FaceRecord> a = newFace(file.get());
    for (uint64_t offset = 4; offset < 80; ++offset)
    {
        osg::ref_ptr<FaceRecord> b = newFace(file.get());
        b->getData()[offset] ^= 0x5A;
        const bool ignored = offset < 12 || offset == 24 || (offset >= 49 && offset < 56) || offset == 66 ||
                             offset == 67 || offset == 76 || offset == 77;
        EXPECT_EQ(a->hasEqualAttributes(*b), ignored) << offset;
        EXPECT_FALSE(a->isEqual(static_cast<const Record&>(*b))) << offset; // the raw comparison sees every byte
    }
    osg::ref_ptr<FaceRecord> named = newFace(file.get());
    named->setName("a_long_face_name", false);
    EXPECT_EQ(named->getName(), "a_long_face_name");
    EXPECT_TRUE(a->hasEqualAttributes(*named));
}

TEST(FaceRecordTest, VerticesThroughTheVertexList)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<FaceRecord> f = newFace(file.get());
    auto vertexAt = [&](double x) {
        osg::ref_ptr<Record> v = file->createRecord(68);
        setVertexCoordinates(v.get(), osg::Vec3d(x, 0, 0));
        return v;
    };
    osg::ref_ptr<Record> v0 = vertexAt(0), v1 = vertexAt(1), v2 = vertexAt(2), v3 = vertexAt(3);

    // Without a vertex list there is nothing to read or change.
    EXPECT_FALSE(f->getVertexList());
    EXPECT_EQ(f->getNumVertices(), 0);
    EXPECT_FALSE(f->getVertex(0));
    EXPECT_EQ(f->getVertexCoordinates(0), osg::Vec3d());
    EXPECT_TRUE(f->getAllVertexCoordinates().empty());
    EXPECT_FALSE(f->addVertex(v0.get()));
    EXPECT_FALSE(f->insertVertex(0, v0.get()));
    EXPECT_FALSE(f->removeVertex(0));
    EXPECT_FALSE(f->removeVertexRecord(v0.get()));
    EXPECT_EQ(f->indexOfVertex(v0.get()), -1);
    f->reverseVertexOrder();
    f->rotateVertices();
    f->transform(osg::Matrixd::translate(1, 0, 0));

    osg::ref_ptr<Record> comment = file->createRecord(31);
    f->addChild(comment.get(), true);
    osg::ref_ptr<Record> list = file->createRecord(72);
    f->addChild(list.get(), true);
    ASSERT_EQ(f->getVertexList(), list.get());
    for (Record* v : {v0.get(), v1.get(), v3.get()}) EXPECT_TRUE(f->addVertex(v));
    EXPECT_TRUE(f->insertVertex(2, v2.get()));
    auto xs = [&] {
        std::vector<double> out;
        for (const osg::Vec3d& c : f->getAllVertexCoordinates()) out.push_back(c.x());
        return out;
    };
    EXPECT_EQ(xs(), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(f->getNumVertices(), 4);
    EXPECT_EQ(f->getVertex(3), v3.get());
    EXPECT_EQ(f->getVertexCoordinates(2), osg::Vec3d(2, 0, 0));
    EXPECT_EQ(f->getVertexCoordinates(9), osg::Vec3d());
    EXPECT_EQ(f->indexOfVertex(v2.get()), 2);
    EXPECT_EQ(f->indexOfVertex(nullptr), -1);
    f->reverseVertexOrder();
    EXPECT_EQ(xs(), (std::vector<double>{3, 2, 1, 0}));
    f->rotateVertices();
    EXPECT_EQ(xs(), (std::vector<double>{1, 0, 3, 2}));
    f->transform(osg::Matrixd::translate(10, 0, 0));
    EXPECT_EQ(xs(), (std::vector<double>{11, 10, 13, 12}));
    EXPECT_TRUE(f->removeVertex(0));
    EXPECT_FALSE(f->removeVertex(3));
    EXPECT_FALSE(f->removeVertex(-1));
    EXPECT_TRUE(f->removeVertexRecord(v3.get()));
    EXPECT_FALSE(f->removeVertexRecord(v3.get()));
    EXPECT_EQ(xs(), (std::vector<double>{10, 12}));

    // Equal faces: equal vertices, element by element, and equal attributes.
    osg::ref_ptr<FaceRecord> g = newFace(file.get());
    EXPECT_FALSE(f->isEqual(*g));
    osg::ref_ptr<Record> otherList = file->createRecord(72);
    g->addChild(otherList.get(), true);
    g->addVertex(v0.get());
    g->addVertex(v2.get());
    g->setName("other", false);
    EXPECT_TRUE(f->isEqual(*g));
    g->setMaterialIndex(3);
    EXPECT_FALSE(f->isEqual(*g));
    g->setMaterialIndex(-1);
    g->reverseVertexOrder();
    EXPECT_FALSE(f->isEqual(*g));
}
