#include "FltTestUtil.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/ControlRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordIds.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

using namespace fltapi;
using namespace flttest;

TEST(RecordLength, ShortAndLongLengths)
{
    const size_t before = getRegisteredLengthCount();
    unsigned char* a = allocateRecordData(31, 65535);
    EXPECT_EQ(getRecordLength(a), 65535u);
    EXPECT_EQ(getRegisteredLengthCount(), before);
    unsigned char* b = allocateRecordData(31, 65536);
    EXPECT_EQ(a[2] | a[3], 0xFF);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(getRecordLength(b), 65536u);
    EXPECT_EQ(getRegisteredLengthCount(), before + 1);
    setRecordLength(b, 100);
    EXPECT_EQ(getRecordLength(b), 100u);
    setRecordLength(b, 70000);
    releaseRecordLength(b);
    EXPECT_EQ(getRecordLength(b), 0u);
    EXPECT_EQ(getRegisteredLengthCount(), before);
    releaseRecordLength(a); // non-zero field: nothing to do
    EXPECT_EQ(getRecordLength(a), 65535u);

    unsigned char* big = allocateRecordData(31, 70000);
    unsigned char* c = new unsigned char[70000]();
    copyRecordData(c, big, 0);
    freeRecordData(big);
    EXPECT_EQ(getRecordLength(c), 70000u);
    freeRecordData(a);
    freeRecordData(b);
    freeRecordData(c);
    EXPECT_EQ(getRegisteredLengthCount(), before);
}

TEST(RecordLength, RegistryAndIdsAreThreadSafe)
{
    std::vector<std::thread> threads;
    std::vector<std::vector<uint32_t>> ids(8);
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &ids, &failures] {
            for (int i = 0; i < 200; ++i)
            {
                osg::ref_ptr<UnknownRecord> r = new UnknownRecord(allocateRecordData(140, 65536 + i));
                if (r->getDataLength() != uint64_t(65536 + i)) ++failures;
                ids[t].push_back(r->getId());
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<uint32_t> all;
    for (auto& v : ids) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), 8u * 200u);
}

// Ids taken ahead and handed out on threads: each thread's records take its range in
// order, a nested range holds until it ends, passed-over ids are left out, and the
// counter goes on after the reserved ones.
TEST(RecordLength, IdRangesGiveTheIdsOfOneThread)
{
    const uint32_t first = fltapi::RecordIdRange::reserve(4 * 10);
    std::vector<std::vector<uint32_t>> ids(4);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([t, first, &ids] {
            fltapi::RecordIdRange range(first + 10 * t);
            for (int i = 0; i < 9; ++i)
            {
                if (i == 4)
                {
                    fltapi::RecordIdRange aside(7);
                    osg::ref_ptr<GroupRecord> scratch = new GroupRecord;
                    ids[t].push_back(scratch->getId());
                    range.skip(1);
                }
                osg::ref_ptr<GroupRecord> made = new GroupRecord;
                ids[t].push_back(made->getId());
            }
            ids[t].push_back(range.next());
        });
    for (auto& t : threads) t.join();
    for (uint32_t t = 0; t < 4; ++t)
    {
        const uint32_t base = first + 10 * t;
        EXPECT_EQ(ids[t], (std::vector<uint32_t>{base, base + 1, base + 2, base + 3, 7, base + 5, base + 6, base + 7,
                                                 base + 8, base + 9, base + 10}));
    }
    osg::ref_ptr<GroupRecord> after = new GroupRecord;
    EXPECT_GE(after->getId(), first + 40);
}

TEST(ByteOrder, SwapHelpers)
{
    unsigned char v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char d[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    swapBytes(v, 3, d);
    EXPECT_EQ(d[0], 9);
    swapBytes(v, 8, v);
    EXPECT_EQ(v[0], 8);
    EXPECT_EQ(v[7], 1);
    float f[3] = {1.0f, 2.0f, 3.0f};
    swapVec3f(f);
    swapVec3f(f);
    EXPECT_EQ(f[2], 3.0f);
}

TEST(PackedColorTest, Order)
{
    PackedColor red1;
    red1.r = 1;
    PackedColor other;
    other.g = 255;
    other.b = 255;
    other.a = 255;
    EXPECT_TRUE(other < red1);
    EXPECT_FALSE(red1 < other);
    EXPECT_FLOAT_EQ(other.getGreen(), 1.0f);
}

TEST(RecordBase, IdsNamesEqualityClone)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<Record> a = file->createRecord(31);
    osg::ref_ptr<Record> b = file->createRecord(10);
    osg::ref_ptr<Record> c = new TestNodeRecord;
    EXPECT_EQ(b->getId(), a->getId() + 1);
    EXPECT_EQ(c->getId(), b->getId() + 1);
    EXPECT_EQ(a->getName(), "?");
    EXPECT_TRUE(a->setName("x", false));
    EXPECT_EQ(a->getFormatRevision(), 0); // file without header
    EXPECT_EQ(c->getFormatRevision(), -1);

    osg::ref_ptr<FltFile> other = new FltFile;
    osg::ref_ptr<Record> a2 = other->createRecord(31);
    EXPECT_TRUE(a->isEqual(*a2));
    static_cast<CommentRecord*>(a2.get())->setText("abcdefg");
    EXPECT_FALSE(a->isEqual(*a2));

    unsigned char* raw = allocateRecordData(140, 40);
    for (int i = 4; i < 40; ++i) raw[i] = static_cast<unsigned char>(i);
    osg::ref_ptr<Record> unknown = file->createRecordFromData(raw);
    osg::ref_ptr<Record> copy = unknown->clone(nullptr);
    ASSERT_TRUE(copy.valid());
    EXPECT_STREQ(copy->className(), "UnknownRecord");
    EXPECT_EQ(copy->getDataLength(), 40u);
    EXPECT_TRUE(copy->isEqual(*unknown));
    EXPECT_EQ(copy->getFltFile(), file.get());

    osg::ref_ptr<Record> free = new CommentRecord;
    EXPECT_FALSE(free->clone(nullptr));
}

TEST(RecordBase, CloneCountsCopyProgress)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    file->addBytes(100);
    file->setCopying(true);
    osg::ref_ptr<Record> a = file->createRecord(33);
    osg::ref_ptr<Record> copy = a->clone(nullptr);
    EXPECT_EQ(file->getCopiedBytes(), 8u);
    file->setCopying(false);
    copy = a->clone(nullptr);
    EXPECT_EQ(file->getCopiedBytes(), 8u);
}

TEST(Factory, UnknownOpcodesAndClasses)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    for (int op : {0, 83, 134, -1, 6, 12})
    {
        osg::ref_ptr<Record> r = file->createRecord(op);
        EXPECT_STREQ(r->className(), "UnknownRecord") << op;
        EXPECT_EQ(r->getFltFile(), file.get());
        EXPECT_EQ(r->getDataLength(), 4u);
    }
    struct Expect { int op; const char* name; uint64_t length; };
    for (const Expect& e : {Expect{10, "PushLevelRecord", 4}, Expect{11, "PopLevelRecord", 4},
                            Expect{19, "PushSubfaceRecord", 4}, Expect{20, "PopSubfaceRecord", 4},
                            Expect{21, "PushExtensionRecord", 24}, Expect{22, "PopExtensionRecord", 24},
                            Expect{23, "ContinuationRecord", 8}, Expect{31, "CommentRecord", 8},
                            Expect{33, "LongIDRecord", 8}, Expect{100, "ExtensionRecord", 24},
                            Expect{114, "NameTableRecord", 20}, Expect{122, "PushAttributeRecord", 8},
                            Expect{123, "PopAttributeRecord", 4}, Expect{132, "IndexedStringRecord", 12},
                            Expect{1, "HeaderRecord", 324}, Expect{2, "GroupRecord", 44},
                            Expect{4, "ObjectRecord", 28}, Expect{5, "FaceRecord", 80},
                            Expect{60, "ReplicateRecord", 8}, Expect{61, "InstanceReferenceRecord", 8},
                            Expect{62, "InstanceDefinitionRecord", 8}})
    {
        osg::ref_ptr<Record> r = file->createRecord(e.op);
        EXPECT_STREQ(r->className(), e.name);
        EXPECT_EQ(r->classOpcode(), e.op);
        EXPECT_EQ(r->getOpcode(), e.op);
        EXPECT_EQ(r->getDataLength(), e.length) << e.name;
        osg::ref_ptr<Record> t = r->cloneType();
        EXPECT_STREQ(t->className(), e.name);
    }
    osg::ref_ptr<Record> ext = file->createRecord(21);
    EXPECT_EQ(ext->getField<uint16_t>(22), 0xFFFF);
    osg::ref_ptr<Record> attr = file->createRecord(122);
    EXPECT_EQ(attr->getField<int32_t>(4), -1);
}

TEST(Factory, PrimaryTableMatchesFactory)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    for (int op = -1; op <= 140; ++op)
    {
        osg::ref_ptr<Record> r = file->createRecord(op);
        EXPECT_EQ(FltFile::createsPrimaryRecord(op), r->isPrimary()) << op;
    }
}

TEST(Factory, FillerAndEyepointPalette)
{
    unsigned char* v = allocateRecordData(68, 40);
    std::memset(v + 4, 0x55, 36);
    FltFile::fillDefaults(68, v);
    uint16_t flags;
    uint32_t color;
    std::memcpy(&flags, v + 6, 2);
    std::memcpy(&color, v + 32, 4);
    EXPECT_EQ(flags, 0x2000);
    EXPECT_EQ(color, 0xFFFFFFFFu);
    EXPECT_EQ(v[4], 0);
    EXPECT_EQ(v[39], 0);
    freeRecordData(v);

    unsigned char* c = allocateRecordData(23, 4);
    FltFile::fillDefaults(23, c); // no body byte: nothing written
    freeRecordData(c);

    osg::ref_ptr<FltFile> file = new FltFile;
    unsigned char* eye = allocateRecordData(83, 4008);
    eye[100] = 7;
    osg::ref_ptr<Record> r = file->createRecordFromData(eye);
    r->setFileOrder(true);
    r->byteSwap();
    EXPECT_STREQ(r->className(), "UnknownRecord");
    EXPECT_EQ(r->getDataLength(), 4008u);
    EXPECT_EQ(r->getData()[100], 7);
}

TEST(TextRecords, Comment)
{
    osg::ref_ptr<CommentRecord> c = new CommentRecord;
    EXPECT_EQ(c->getDataLength(), 8u);
    EXPECT_EQ(c->getText(), std::string(4, '\0'));
    c->setText("abc");
    EXPECT_EQ(c->getDataLength(), 8u);
    EXPECT_EQ(c->getText(), std::string("abc\0", 4));
    c->setText(c->getText());
    EXPECT_EQ(c->getDataLength(), 8u);
    const size_t before = getRegisteredLengthCount();
    c->setText(std::string(70000, 'x'));
    EXPECT_EQ(c->getDataLength(), 70005u);
    EXPECT_EQ(c->getData()[2] | c->getData()[3], 0);
    EXPECT_EQ(getRegisteredLengthCount(), before + 1);
    c->setText("short");
    EXPECT_EQ(getRegisteredLengthCount(), before);
}

TEST(TextRecords, LongIdIndexedStringExtensionNameTable)
{
    osg::ref_ptr<LongIDRecord> id = new LongIDRecord;
    id->setText("twelve_chars");
    EXPECT_EQ(id->getDataLength(), 17u);
    EXPECT_EQ(id->getName(), "twelve_chars");

    osg::ref_ptr<IndexedStringRecord> s = new IndexedStringRecord;
    EXPECT_EQ(s->getSize(1570), 0u);
    EXPECT_EQ(s->getSize(1580), 12u);

    osg::ref_ptr<NameTableRecord> n = new NameTableRecord;
    n->setField<int32_t>(4, 0x01020304);
    n->setField<uint16_t>(8, 0x0506);
    n->setField<uint8_t>(12, 0x77);
    n->byteSwap();
    EXPECT_TRUE(n->isFileOrder());
    EXPECT_EQ(n->getData()[4], 1);
    EXPECT_EQ(n->getData()[8], 5);
    EXPECT_EQ(n->getData()[12], 0x77);
    n->byteSwap();
    EXPECT_EQ(n->getField<int32_t>(4), 0x01020304);

    // A name table shorter than its layout swaps only what it has.
    osg::ref_ptr<NameTableRecord> tiny = new NameTableRecord(allocateRecordData(114, 6));
    tiny->byteSwap();
    tiny->byteSwap();

    // An extension keeps the site data behind its 24th byte; a new one is 24 bytes.
    osg::ref_ptr<ExtensionRecord> e = new ExtensionRecord(allocateRecordData(100, 40));
    EXPECT_EQ(e->getSize(1620), 40u);
    EXPECT_EQ(e->getSize(1570), 40u);
    EXPECT_EQ(osg::ref_ptr<ExtensionRecord>(new ExtensionRecord)->getSize(1620), 24u);
    EXPECT_TRUE(e->isPrimary());
}
