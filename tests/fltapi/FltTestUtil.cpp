#include "FltTestUtil"

#include <cstring>

namespace flttest {

std::vector<osg::ref_ptr<fltapi::Record>> readAllRecords(const std::string& path, fltapi::FltFile* file,
                                                        std::string* error)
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
