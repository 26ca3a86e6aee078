#include <support/TestHooks.h>
#include "FltTestUtil.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/Hooks.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/AppHooks.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace fltapi;
using namespace flttest;

namespace {

/// Writes `data` to `path` and reads it back record by record through `in`, without a
/// tree (the stream's own re-addressing and counts stay on `in`).
std::vector<osg::ref_ptr<Record>> readEachRecord(const Bytes& data, const std::string& path, FileInput& in)
{
    std::vector<osg::ref_ptr<Record>> records;
    if (!zelktest::writeBytes(path, data) || !in.open(path))
    {
        ADD_FAILURE() << "cannot write and open " << path;
        return records;
    }
    while (Record* r = Input::readNextRecord(in, in.getOwner())) records.push_back(r);
    return records;
}

/// Writes a database of nested groups (each level a Push and a Pop) to `path`.
void writeNestedGroups(const std::string& path)
{
    osg::ref_ptr<FltFile> db = new FltFile;
    db->createDefaultRecords();
    PrimNodeRecord* parent = db->getHeader();
    for (int i = 0; i < 6; ++i)
    {
        osg::ref_ptr<Record> group = db->createRecord(2);
        parent->addChild(group.get(), true);
        parent = static_cast<PrimNodeRecord*>(group.get());
    }
    osg::ref_ptr<FltFile> copy = new FltFile(*db);
    db->setCopying(false);
    ASSERT_TRUE(copy->write(path, 1620));
}

/// Records every progress value besides keeping it.
struct ProgressLog : zelk::AppHooks
{
    std::vector<float> values;
    ProgressLog() { zelk::installAppHooks(this); }
    ~ProgressLog() override { zelk::installAppHooks(nullptr); }
    void setProgress(float percentage) override
    {
        values.push_back(percentage);
        AppHooks::setProgress(percentage);
    }
};

/// The application reverting external references whose files total `total` bytes.
struct Reverting : zelktest::TestLibraryHooks
{
    unsigned int total;
    explicit Reverting(unsigned int t) : total(t) { installLibraryHooks(this); }
    ~Reverting() override { zelktest::installTestLibraryHooks(); }
    bool isRevertingExternals() const override { return true; }
    unsigned int getTotalExternalSize() const override { return total; }
};

} // namespace

// Reading covers 0 to 15 percent and writing 90 to 100 by the bytes of the records,
// a database's own or, while external references are reverted, an external file's
// share of the total; bare Push and Pop headers are written without counting.
TEST(Streams, ProgressCountsEveryByteReadAndTheRecordsWritten)
{
    zelktest::TempDir tmp;
    const std::string path = tmp.file("nested.flt");
    writeNestedGroups(path);
    const size_t size = zelktest::readBytes(path).size();

    ProgressLog log;
    osg::ref_ptr<FltFile> db = new FltFile;
    ASSERT_TRUE(db->read(path));
    ASSERT_FALSE(log.values.empty());
    EXPECT_FLOAT_EQ(log.values.back(), 15.0f);

    log.values.clear();
    {
        FileOutput out(db.get(), 1620);
        ASSERT_TRUE(out.open(tmp.file("out.flt")));
        ASSERT_TRUE(db->getHeader()->write(out));
        ASSERT_TRUE(out.close());
    }
    ASSERT_FALSE(log.values.empty());
    for (float p : log.values) EXPECT_TRUE(p >= 90.0f && p <= 100.0f) << p;
    EXPECT_FLOAT_EQ(log.values.back(), 100.0f);

    // An external file read again adds its bytes, headers included, to the total.
    Reverting reverting(static_cast<unsigned int>(2 * size));
    log.setProgress(40.0f);
    osg::ref_ptr<FltFile> external = new FltFile;
    external->externals().setLoadedAsExternal(true);
    ASSERT_TRUE(external->read(path));
    EXPECT_NEAR(log.getProgress(), 47.5f, 0.01f);
}

// A file of thousands of records is told in steps rather than record by record;
// the last value is still that of the file's end, and none goes beyond it.
TEST(Streams, ProgressOfALargeFileEndsAtItsEnd)
{
    zelktest::TempDir tmp;
    const std::string path = tmp.file("wide.flt");
    {
        osg::ref_ptr<FltFile> db = new FltFile;
        db->createDefaultRecords();
        for (int i = 0; i < 5000; ++i)
        {
            osg::ref_ptr<Record> group = db->createRecord(2);
            db->getHeader()->addChild(group.get(), true);
        }
        osg::ref_ptr<FltFile> copy = new FltFile(*db);
        db->setCopying(false);
        ASSERT_TRUE(copy->write(path, 1620));
    }
    ProgressLog log;
    osg::ref_ptr<FltFile> db = new FltFile;
    ASSERT_TRUE(db->read(path));
    ASSERT_FALSE(log.values.empty());
    for (float p : log.values) EXPECT_TRUE(p >= 0.0f && p <= 15.0f) << p;
    EXPECT_FLOAT_EQ(log.values.back(), 15.0f);
}

// Every record of the reference files, read through FileInput and written back
// through FileOutput, comes back without loss.
TEST(StreamRoundTrip, ReferenceFiles)
{
    ZELK_REQUIRE_SHARED_DATA();
    const auto files = zelktest::findFiles(zelktest::sharedFltDir(), ".flt");
    ASSERT_FALSE(files.empty());
    zelktest::TempDir tmp;
    for (const std::string& path : files)
    {
        SCOPED_TRACE(path);
        osg::ref_ptr<FltFile> file = new FltFile;
        std::string error;
        auto records = readAllRecords(path, file.get(), &error);
        EXPECT_EQ(error, "");
        const Bytes original = zelktest::readBytes(path);
        const auto logical = parseFile(original);
        ASSERT_EQ(records.size(), logical.size());

        const std::string out = tmp.file("out.flt");
        {
            FileOutput output;
            ASSERT_TRUE(output.open(out));
            for (auto& r : records) ASSERT_TRUE(output.writeRecord(*r));
            ASSERT_TRUE(output.close());
        }
        const Bytes written = zelktest::readBytes(out);
        const auto back = parseFile(written);
        ASSERT_EQ(back.size(), logical.size());

        bool identical = true;
        for (size_t i = 0; i < logical.size(); ++i)
        {
            const LogicalRecord& a = logical[i];
            const LogicalRecord& b = back[i];
            ASSERT_EQ(a.opcode, b.opcode) << i;
            const size_t size = a.opcode >= 1 && a.opcode <= 133 ? FltFile::getDefaultSize(a.opcode) : 4;
            const bool padded = a.bytes.size() < size && !a.joined;
            if (a.joined || b.joined)
            {
                // Content identical; the header's length field is the first part's.
                ASSERT_EQ(a.bytes.size(), b.bytes.size()) << i;
                EXPECT_TRUE(std::equal(a.bytes.begin() + 4, a.bytes.end(), b.bytes.begin() + 4)) << i;
                identical = false;
            }
            else if (padded)
            {
                ASSERT_EQ(b.bytes.size(), size) << i;
                EXPECT_TRUE(std::equal(a.bytes.begin() + 4, a.bytes.end(), b.bytes.begin() + 4)) << i;
                identical = false;
            }
            else
                EXPECT_EQ(a.bytes, b.bytes) << "record " << i << " opcode " << a.opcode;
            // The record in memory is the joined record, in full.
            EXPECT_EQ(records[i]->getDataLength(), b.bytes.size()) << i;
        }
        if (identical)
        {
            EXPECT_EQ(original, written);
        }

        // Read back whole.
        osg::ref_ptr<FltFile> file2 = new FltFile;
        auto again = readAllRecords(out, file2.get(), &error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(again.size(), records.size());
        for (size_t i = 0; i < again.size(); ++i) EXPECT_TRUE(again[i]->isEqual(*records[i])) << i;
    }
}

TEST(Streams, FourByteRecordAndUnknownOpcode)
{
    zelktest::TempDir tmp;
    Bytes data = rawRecord(10);
    append(data, rawRecord(140, Bytes(16, 3)));
    append(data, rawRecord(2, Bytes(20, 1))); // a 24-byte group pads to 44
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("a.flt"), data));
    FileInput in;
    ASSERT_TRUE(in.open(tmp.file("a.flt")));
    unsigned char* a = in.readRecord();
    ASSERT_TRUE(a);
    EXPECT_EQ(getRecordLength(a), 4u);
    unsigned char* b = in.readRecord();
    ASSERT_TRUE(b);
    EXPECT_EQ(getRecordLength(b), 20u);
    unsigned char* c = in.readRecord();
    ASSERT_TRUE(c);
    EXPECT_EQ(getRecordLength(c), 44u);
    EXPECT_EQ(c[23], 1);
    EXPECT_EQ(c[24], 0);
    EXPECT_FALSE(in.readRecord());
    EXPECT_TRUE(in.isEof());
    EXPECT_FALSE(in.hasError());
    freeRecordData(a);
    freeRecordData(b);
    freeRecordData(c);
}

TEST(Streams, LentBuffersHoldTheBytesOfBuffersOfTheirOwn)
{
    // The records a reader copies at once come in a lent buffer: the same bytes as a
    // buffer of their own, padding and defaults included; a record that is rewritten
    // after its read (joined parts, a face of 84 bytes), or of another kind, still
    // gets its own.
    zelktest::TempDir tmp;
    Bytes face(76);
    for (size_t i = 0; i < face.size(); ++i) face[i] = static_cast<unsigned char>(i * 5 + 1);
    Bytes list(70000);
    for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<unsigned char>(i * 3);
    Bytes data = rawRecord(10);
    append(data, rawRecord(5, face));                               // a face of its whole size
    append(data, rawRecord(10));
    append(data, rawRecord(72, Bytes(list.begin(), list.begin() + 12))); // a short list
    append(data, rawRecord(11));
    append(data, rawRecord(5, Bytes(face.begin(), face.begin() + 20))); // short: padded with the defaults
    append(data, rawRecord(72, Bytes(list.begin(), list.begin() + 65528)));
    append(data, rawRecord(23, Bytes(list.begin() + 65528, list.end()))); // joined
    append(data, rawRecord(5, Bytes(80, 7)));                           // 84 bytes
    append(data, rawRecord(10, Bytes(4, 9)));                           // a Push of 8 bytes
    append(data, rawRecord(2, Bytes(20, 1)));
    append(data, rawRecord(11));
    // The lent buffer again after a padded face and after a longer list: a face of its
    // whole size takes none of what they left there.
    append(data, rawRecord(5, Bytes(face.begin(), face.begin() + 20)));
    append(data, rawRecord(5, Bytes(face.rbegin(), face.rend())));
    append(data, rawRecord(72, Bytes(list.begin(), list.begin() + 400)));
    append(data, rawRecord(5, face));
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("a.flt"), data));

    const std::vector<bool> lendable = {true,  true,  true,  true,  true, true, false, false,
                                        false, false, true,  true,  true, true, true};
    FileInput own, lending;
    ASSERT_TRUE(own.open(tmp.file("a.flt")));
    ASSERT_TRUE(lending.open(tmp.file("a.flt")));
    lending.lendBuffers(true);
    for (size_t i = 0;; ++i)
    {
        unsigned char* a = own.readRecord();
        unsigned char* b = lending.readRecord();
        ASSERT_EQ(!a, !b) << i;
        if (!a) break;
        ASSERT_LT(i, lendable.size());
        EXPECT_FALSE(own.isLent(a)) << i;
        EXPECT_EQ(lending.isLent(b), lendable[i]) << i;
        ASSERT_EQ(getRecordLength(a), getRecordLength(b)) << i;
        EXPECT_EQ(std::memcmp(a, b, getRecordLength(a)), 0) << i;
        freeRecordData(a);
        if (!lending.isLent(b)) freeRecordData(b);
    }
    EXPECT_FALSE(own.hasError());
    EXPECT_FALSE(lending.hasError());
}

TEST(Streams, ContinuationJoinedAndSplit)
{
    zelktest::TempDir tmp;
    // A vertex list of 20000 entries (80004 bytes), as another writer split it
    // (first part 65532 bytes), followed by a Continuation after a face, which stays alone.
    Bytes body(80000);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 7);
    Bytes data = rawRecord(72, Bytes(body.begin(), body.begin() + 65528));
    append(data, rawRecord(23, Bytes(body.begin() + 65528, body.end())));
    append(data, rawRecord(5, Bytes(76, 0)));
    append(data, rawRecord(23));
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("in.flt"), data));

    osg::ref_ptr<FltFile> file = new FltFile;
    std::string error;
    auto records = readAllRecords(tmp.file("in.flt"), file.get(), &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->getDataLength(), 80004u);
    // The vertex list's offsets are in host order once read.
    const VertexListRecord* list = dynamic_cast<VertexListRecord*>(records[0].get());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->getNumVertexOffsets(), 20000);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(list->getVertexOffset(i), (uint32_t(be16(body, 4 * i)) << 16) | be16(body, 4 * i + 2)) << i;
    EXPECT_EQ(records[2]->getOpcode(), 23);
    EXPECT_EQ(records[2]->getDataLength(), 4u);

    FileOutput out;
    ASSERT_TRUE(out.open(tmp.file("out.flt")));
    ASSERT_TRUE(out.writeRecord(*records[0]));
    ASSERT_TRUE(out.close());
    const Bytes written = zelktest::readBytes(tmp.file("out.flt"));
    EXPECT_EQ(written, splitRecord(72, body));
    ASSERT_EQ(written.size(), 80004u + 4u);
    EXPECT_EQ(be16(written, 2), 65528);
    EXPECT_EQ(be16(written, 65528), 23);
    EXPECT_EQ(be16(written, 65530), 80004 - 65528 + 4);
    EXPECT_EQ(records[0]->getDataLength(), 80004u);
    EXPECT_FALSE(records[0]->isFileOrder());
}

TEST(Streams, SplitSizes)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> file = new FltFile;
    for (uint64_t size : {uint64_t(65535), uint64_t(65536), uint64_t(65540), uint64_t(2 * 65528 + 4),
                          uint64_t(3 * 65528), uint64_t(300001)})
    {
        SCOPED_TRACE(size);
        unsigned char* raw = allocateRecordData(31, size);
        for (uint64_t i = 4; i < size; ++i) raw[i] = static_cast<unsigned char>(i % 251);
        osg::ref_ptr<Record> comment = file->createRecordFromData(raw);
        FileOutput out;
        ASSERT_TRUE(out.open(tmp.file("c.flt")));
        ASSERT_TRUE(out.writeRecord(*comment));
        ASSERT_TRUE(out.close());
        const Bytes written = zelktest::readBytes(tmp.file("c.flt"));
        Bytes body(raw + 4, raw + size);
        EXPECT_EQ(written, splitRecord(31, body));
        if (size == 65540)
        {
            ASSERT_EQ(written.size(), 65544u);
            EXPECT_EQ(be16(written, 65528 + 2), 16);
        }
        if (size == 2 * 65528 + 4)
        {
            EXPECT_EQ(written.size(), size + 8);
        }
        auto back = readAllRecords(tmp.file("c.flt"), file.get());
        ASSERT_EQ(back.size(), 1u);
        EXPECT_TRUE(back[0]->isEqual(*comment));
    }
}

TEST(Streams, LongCommentThroughSetText)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<CommentRecord> c = static_cast<CommentRecord*>(file->createRecord(31));
    std::string text(70000, 'q');
    c->setText(text);
    FileOutput out;
    ASSERT_TRUE(out.open(tmp.file("c.flt")));
    ASSERT_TRUE(out.writeRecord(*c));
    ASSERT_TRUE(out.close());
    auto back = readAllRecords(tmp.file("c.flt"), file.get());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(static_cast<CommentRecord*>(back[0].get())->getText(), text + '\0');
}

TEST(Streams, WriteFailuresArePropagated)
{
    FileOutput out;
    ASSERT_TRUE(out.open("/dev/full"));
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<CommentRecord> c = static_cast<CommentRecord*>(file->createRecord(31));
    c->setText(std::string(200000, 'z'));
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) ok = out.writeRecord(*c);
    EXPECT_FALSE(ok && out.close());
    FileOutput closed;
    EXPECT_FALSE(closed.writeRecord(*c));
    EXPECT_FALSE(closed.close());
}

TEST(Streams, OldRevisionOffsetsWithOwner)
{
    // An owner without header counts as an old file: vertex offsets are re-addressed.
    zelktest::TempDir tmp;
    Bytes data = rawRecord(67, {0, 0, 0, 8 + 52 + 40});
    append(data, rawRecord(69, Bytes(48, 0)));   // 52 bytes in the old layout, 56 now
    append(data, rawRecord(68, Bytes(36, 0)));
    append(data, rawRecord(72, {0, 0, 0, 8, 0, 0, 0, 60}));
    osg::ref_ptr<FltFile> file = new FltFile;
    FileInput in(file.get());
    const std::vector<osg::ref_ptr<Record>> records = readEachRecord(data, tmp.file("old.flt"), in);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1]->getDataLength(), 56u);
    const VertexListRecord* list = dynamic_cast<VertexListRecord*>(records[3].get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getVertexOffset(0), 8u);
    EXPECT_EQ(list->getVertexOffset(1), 64u); // 60 + 4
}

// Records whose length follows what they hold keep the length they have in the file:
// padded to the size table, a 16-byte UV list would gain a (0, 0) coordinate, an
// empty vertex list an entry, and the file would change on saving.
TEST(Streams, VariableLengthRecordsKeepTheirLength)
{
    const struct
    {
        uint16_t opcode;
        size_t body;
    } cases[] = {
        {53, 12}, // UV list: mask and one coordinate (the size table says 24)
        {72, 0},  // vertex list without entries
        {89, 0},  // morph vertex list without pairs
        {52, 4},  // multitexture with no layer
        {31, 1},  // comment of one character
        {33, 2},  // long ID of two characters
        {107, 4}, // convex hull without triangles
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.opcode);
        zelktest::TempDir tmp;
        Bytes body(c.body, 0);
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(0x40 + i);
        const Bytes raw = rawRecord(c.opcode, body);
        ASSERT_TRUE(zelktest::writeBytes(tmp.file("in.flt"), raw));
        osg::ref_ptr<FltFile> file = new FltFile;
        FileInput in(file.get());
        ASSERT_TRUE(in.open(tmp.file("in.flt")));
        osg::ref_ptr<Record> record = Input::readNextRecord(in, file.get());
        ASSERT_TRUE(record.valid());
        EXPECT_EQ(record->getDataLength(), raw.size());

        FileOutput out;
        ASSERT_TRUE(out.open(tmp.file("out.flt")));
        ASSERT_TRUE(out.writeRecord(*record));
        ASSERT_TRUE(out.close());
        EXPECT_EQ(zelktest::readBytes(tmp.file("out.flt")), raw);
    }
}

// Entries of an old file's vertex list that name no vertex of the palette are kept
// and counted for one warning; 0xFFFFFFFF (no vertex) is no such entry.
TEST(Streams, UnmappedOldVertexOffsetsAreCounted)
{
    zelktest::TempDir tmp;
    Bytes data = rawRecord(67, {0, 0, 0, 8 + 40});
    append(data, rawRecord(68, Bytes(36, 0)));
    append(data, rawRecord(72, {0, 0, 0, 8, 0, 0, 0, 61, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3}));
    osg::ref_ptr<FltFile> file = new FltFile;
    FileInput in(file.get());
    const std::vector<osg::ref_ptr<Record>> records = readEachRecord(data, tmp.file("old.flt"), in);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(in.getUnmappedVertexOffsets(), 2u);
    EXPECT_EQ(in.getFirstUnmappedVertexOffset(), 61u);
    const VertexListRecord* list = dynamic_cast<VertexListRecord*>(records[2].get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getVertexOffset(0), 8u);
    EXPECT_EQ(list->getVertexOffset(1), 61u);
    EXPECT_EQ(list->getVertexOffset(2), 0xFFFFFFFFu);
}
