#include "FltTestUtil.h"

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <random>

using namespace fltapi;
using namespace flttest;

namespace {

/// Reads `bytes` both ways (records one by one, and as a tree); returns the errors.
void readBothWays(const Bytes& bytes, const std::string& path, std::string& recordError, std::string& treeError,
                  bool& treeOk)
{
    ASSERT_TRUE(zelktest::writeBytes(path, bytes));
    {
        osg::ref_ptr<FltFile> file = new FltFile;
        readAllRecords(path, file.get(), &recordError);
    }
    {
        osg::ref_ptr<FltFile> file = new FltFile;
        osg::ref_ptr<TestNodeRecord> root = readTree(path, file.get(), treeOk, &treeError);
        if (!root.valid()) treeOk = false;
    }
}

} // namespace

TEST(Corruption, TruncatedFiles)
{
    ZELK_REQUIRE_SHARED_DATA();
    zelktest::TempDir tmp;
    const std::string path = tmp.file("cut.flt");
    for (const std::string& source : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        SCOPED_TRACE(source);
        const Bytes original = zelktest::readBytes(source);
        std::vector<size_t> cuts = {1, 2, 3, 5, 30, original.size() / 3, original.size() / 2, original.size() - 1};
        for (size_t step = original.size() / 40 + 1, c = 7; c < original.size(); c += step) cuts.push_back(c);
        for (size_t cut : cuts)
        {
            if (cut >= original.size()) continue;
            SCOPED_TRACE(cut);
            Bytes bytes(original.begin(), original.begin() + cut);
            std::string recordError, treeError;
            bool treeOk = true;
            readBothWays(bytes, path, recordError, treeError, treeOk);
            // Ending on a record boundary is a clean (shorter) file; anywhere else is an error.
            size_t at = 0;
            while (at + 4 <= cut) at += (original[at + 2] << 8) | original[at + 3];
            const bool boundary = at == cut;
            if (!boundary)
            {
                EXPECT_NE(recordError.find(path), std::string::npos) << recordError;
                EXPECT_NE(recordError.find("byte offset"), std::string::npos) << recordError;
                EXPECT_FALSE(treeOk);
                EXPECT_NE(treeError.find("byte offset"), std::string::npos) << treeError;
            }
            else
                EXPECT_EQ(recordError, "");
        }
    }
}

TEST(Corruption, DamagedLengthsAndBytes)
{
    ZELK_REQUIRE_SHARED_DATA();
    zelktest::TempDir tmp;
    const std::string path = tmp.file("bad.flt");
    std::mt19937 random(12345);
    for (const std::string& source : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        SCOPED_TRACE(source);
        const Bytes original = zelktest::readBytes(source);
        std::vector<size_t> starts;
        for (size_t at = 0; at + 4 <= original.size(); at += (original[at + 2] << 8) | original[at + 3])
            starts.push_back(at);
        // Record lengths set to 0, 2, 3, 65535 and to random values.
        for (int trial = 0; trial < 24; ++trial)
        {
            Bytes bytes = original;
            const size_t at = starts[random() % starts.size()];
            const uint16_t values[] = {0, 2, 3, 65535, static_cast<uint16_t>(random())};
            const uint16_t length = values[trial % 5];
            bytes[at + 2] = static_cast<unsigned char>(length >> 8);
            bytes[at + 3] = static_cast<unsigned char>(length);
            SCOPED_TRACE(at);
            std::string recordError, treeError;
            bool treeOk = true;
            readBothWays(bytes, path, recordError, treeError, treeOk);
            if (length < 4)
            {
                EXPECT_NE(recordError.find("byte offset " + std::to_string(at)), std::string::npos) << recordError;
                EXPECT_NE(recordError.find("less than 4"), std::string::npos);
                EXPECT_FALSE(treeOk);
            }
            if (length == 65535 && at + 65535 > bytes.size())
            {
                EXPECT_NE(recordError.find("runs past the end"), std::string::npos) << recordError;
            }
        }
        // Random bytes anywhere, opcodes included: no crash, no leak, no sanitizer report.
        for (int trial = 0; trial < 40; ++trial)
        {
            Bytes bytes = original;
            for (int k = 0; k < 8; ++k) bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
            std::string recordError, treeError;
            bool treeOk = true;
            readBothWays(bytes, path, recordError, treeError, treeOk);
        }
        // Opcodes turned into Push/Pop records of every kind.
        for (int trial = 0; trial < 30; ++trial)
        {
            Bytes bytes = original;
            const uint16_t ops[] = {10, 11, 19, 20, 21, 22, 122, 123, 23, 100, 31, 33, 114, 132};
            const size_t at = starts[random() % starts.size()];
            const uint16_t op = ops[random() % (sizeof(ops) / sizeof(ops[0]))];
            bytes[at] = static_cast<unsigned char>(op >> 8);
            bytes[at + 1] = static_cast<unsigned char>(op);
            std::string recordError, treeError;
            bool treeOk = true;
            readBothWays(bytes, path, recordError, treeError, treeOk);
        }
    }
}
