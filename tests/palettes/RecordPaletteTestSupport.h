// A document for the material and texture mapping palette tests: the current
// indexes and what the palettes asked of the display; and the bytes of records.
#ifndef ZELK_TESTS_PALETTES_RECORDPALETTETESTSUPPORT
#define ZELK_TESTS_PALETTES_RECORDPALETTETESTSUPPORT 1

#include "PaletteTestSupport.h"

#include <fltapi/TextureRecords.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

class RecordPaletteModel : public TestModel
{
public:
    using TestModel::TestModel;

    int getCurrentMaterial() const override { return currentMaterial; }
    void setCurrentMaterial(int index, bool) override { currentMaterial = index; }
    void materialPaletteChanged() override { ++materialResyncs; }
    int getCurrentTextureMapping() const override { return currentMapping; }
    void setCurrentTextureMapping(int index, bool) override { currentMapping = index; }
    void textureMappingPaletteChanged(const std::vector<int>& dropped, bool all) override
    {
        ++mappingResyncs;
        droppedMappings = dropped;
        droppedAllMappings = all;
    }

    int currentMaterial = -1;
    int currentMapping = -1;
    int materialResyncs = 0;
    int mappingResyncs = 0;
    std::vector<int> droppedMappings;
    bool droppedAllMappings = false;
};

/// The command the palette added last to the document's history, or null.
inline const Command* lastCommand(RecordPaletteModel& model)
{
    return model.history.getUndoList().empty() ? nullptr : model.history.getUndoList().back().get();
}

/// The host-order bytes of the header's records of `opcode`, in child order.
inline std::vector<std::string> recordBytes(fltapi::FltFile* db, int opcode)
{
    std::vector<std::string> out;
    for (fltapi::Record* r : db->getHeader()->getChildrenWithOpcode(opcode))
        out.emplace_back(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
    return out;
}

/// The host-order bytes of every record under the header, in child order.
inline std::vector<std::string> headerRecordBytes(fltapi::FltFile* db)
{
    std::vector<std::string> out;
    fltapi::HeaderRecord* header = db->getHeader();
    for (unsigned int i = 0; i < header->getNumChildren(); ++i)
    {
        const fltapi::Record* r = header->getChild(static_cast<int>(i));
        out.emplace_back(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
    }
    return out;
}

/// The indexes of the header's records of a palette record class, in child order.
template <typename RecordClass>
std::vector<int> indexesOf(fltapi::FltFile* db)
{
    std::vector<int> out;
    for (fltapi::Record* r : db->getHeader()->getChildrenWithOpcode(RecordClass::OPCODE))
        out.push_back(static_cast<RecordClass*>(r)->getIndex());
    return out;
}

/// The host-order bytes of the header's records of a palette record class, by index
/// (where undoing through a palette file puts them).
template <typename RecordClass>
std::map<int, std::string> recordsByIndex(fltapi::FltFile* db)
{
    std::map<int, std::string> out;
    for (fltapi::Record* r : db->getHeader()->getChildrenWithOpcode(RecordClass::OPCODE))
        out[static_cast<RecordClass*>(r)->getIndex()] =
            std::string(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
    return out;
}

/// Position of `record` among the header's children; -1 when it is none of them.
inline int childPosition(fltapi::FltFile* db, const fltapi::Record* record)
{
    fltapi::HeaderRecord* header = db->getHeader();
    for (int i = 0; i < static_cast<int>(header->getNumChildren()); ++i)
        if (header->getChild(i) == record) return i;
    return -1;
}

inline void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Big-endian record bytes as a palette file holds them: opcode, length, then `body`.
inline std::string fileRecord(int opcode, const std::string& body, int length = -1)
{
    const int n = length < 0 ? static_cast<int>(body.size()) + 4 : length;
    std::string out;
    out += static_cast<char>((opcode >> 8) & 0xFF);
    out += static_cast<char>(opcode & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
    return out + body;
}

/// A big-endian 32-bit integer.
inline std::string be32(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    return std::string{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                       static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

#endif
