#include "FltTestUtil.h"

#include <support/TestSupport.h>

#include <fltapi/RecordArena.h>

#include <gtest/gtest.h>

#include <cstring>

namespace flttest {

namespace {

// Every record the tests make is gone when they end. The leak checker does not see
// records (they live in the record arena), so a leaked record shows only here.
class RecordsAreFreed : public ::testing::Environment
{
    size_t _liveBefore = 0;
    void SetUp() override { _liveBefore = fltapi::RecordArena::getLiveBlocks(); }
    void TearDown() override
    {
        EXPECT_EQ(fltapi::RecordArena::getLiveBlocks(), _liveBefore) << "record blocks left behind";
    }
};
::testing::Environment* const s_recordsAreFreed = ::testing::AddGlobalTestEnvironment(new RecordsAreFreed);

bool joins(uint16_t op)
{
    switch (op)
    {
    case 31: case 72: case 85: case 86: case 89: case 100: case 107: case 114: return true;
    case 129: case 133: return true;
    default: return false;
    }
}

} // namespace

std::vector<LogicalRecord> parseFile(const Bytes& b)
{
    std::vector<LogicalRecord> out;
    size_t at = 0;
    while (at + 4 <= b.size())
    {
        const uint16_t op = be16(b, at), len = be16(b, at + 2);
        if (len < 4 || at + len > b.size()) break;
        LogicalRecord r{op, Bytes(b.begin() + at, b.begin() + at + len)};
        at += len;
        if (joins(op))
            while (at + 4 <= b.size() && be16(b, at) == 23)
            {
                const uint16_t cl = be16(b, at + 2);
                if (cl < 4 || at + cl > b.size()) break;
                r.bytes.insert(r.bytes.end(), b.begin() + at + 4, b.begin() + at + cl);
                r.joined = r.joined || cl > 4;
                at += cl;
            }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<osg::ref_ptr<fltapi::Record>> readAllRecords(const std::string& path, fltapi::FltFile* file,
                                                        std::string* error, bool adoptHeader)
{
    std::vector<osg::ref_ptr<fltapi::Record>> records;
    fltapi::FileInput input;
    if (!input.open(path))
    {
        if (error) *error = "cannot open";
        return records;
    }
    while (!input.isEof())
    {
        osg::ref_ptr<fltapi::Record> record = fltapi::Input::readNextRecord(input, file);
        if (!record) break;
        if (adoptHeader && records.empty() && !file->getHeader())
            file->setHeader(dynamic_cast<fltapi::HeaderRecord*>(record.get()));
        records.push_back(record);
    }
    if (error) *error = input.getError();
    return records;
}

osg::ref_ptr<TestNodeRecord> readTree(const std::string& path, fltapi::FltFile* file, bool& ok, std::string* error)
{
    ok = false;
    // No owner: none of the old-revision conversions, so bytes come back as they are.
    fltapi::FileInput input;
    if (!input.open(path)) return nullptr;
    unsigned char* first = input.readRecord();
    if (!first)
    {
        if (error) *error = input.getError();
        return nullptr;
    }
    osg::ref_ptr<TestNodeRecord> root = new TestNodeRecord(first);
    root->setFltFile(file);
    root->setFileOrder(true);
    root->byteSwap();
    ok = root->read(input);
    if (error) *error = input.getError();
    return root;
}

osg::ref_ptr<TestNodeRecord> readTreeFromBytes(const Bytes& bytes, const std::string& path, fltapi::FltFile* file,
                                               bool& ok, std::string* error)
{
    ok = false;
    if (!zelktest::writeBytes(path, bytes)) return nullptr;
    return readTree(path, file, ok, error);
}

osg::ref_ptr<fltapi::HeaderRecord> readDatabase(const std::string& path, fltapi::FltFile* file, bool& ok,
                                                std::string* error)
{
    ok = false;
    fltapi::FileInput input(file);
    if (!input.open(path)) return nullptr;
    osg::ref_ptr<fltapi::Record> first = fltapi::Input::readNextRecord(input, file);
    osg::ref_ptr<fltapi::HeaderRecord> header = dynamic_cast<fltapi::HeaderRecord*>(first.get());
    if (header.valid())
    {
        file->setHeader(header.get());
        ok = header->read(input);
    }
    if (error) *error = input.getError();
    return header;
}

bool writeTree(fltapi::Record& root, const std::string& path)
{
    fltapi::FileOutput output;
    if (!output.open(path)) return false;
    const bool ok = root.write(output);
    return output.close() && ok;
}

osg::ref_ptr<fltapi::PrimNodeRecord> readNodeAt(const std::string& path, fltapi::FltFile* file, uint16_t opcode,
                                               bool& ok, std::string* error, size_t* offset)
{
    ok = false;
    fltapi::FileInput input;
    if (!input.open(path)) return nullptr;
    while (unsigned char* buffer = input.readRecord())
    {
        uint16_t op;
        std::memcpy(&op, buffer, 2);
        if (op != opcode)
        {
            fltapi::freeRecordData(buffer);
            continue;
        }
        if (offset) *offset = input.getRecordOffset();
        osg::ref_ptr<fltapi::Record> record = file->createRecordFromData(buffer);
        osg::ref_ptr<fltapi::PrimNodeRecord> node = dynamic_cast<fltapi::PrimNodeRecord*>(record.get());
        if (!node) return nullptr;
        node->setFileOrder(true);
        node->byteSwap();
        ok = node->read(input);
        if (error) *error = input.getError();
        return node;
    }
    if (error) *error = input.getError();
    return nullptr;
}

} // namespace flttest
