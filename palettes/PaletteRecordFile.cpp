#include <palettes/PaletteRecordFile.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/RegularFile.h>

#include <fltapi/FltFile.h>
#include <fltapi/Output.h>
#include <fltapi/Record.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <sys/stat.h>

namespace {

/// The revision of palette files.
const uint32_t PALETTE_FILE_REVISION = 1620;

/// A database of the palette files' revision that only serves to make, swap and
/// write records in that revision's layout.
osg::ref_ptr<fltapi::FltFile> makeLayoutDatabase()
{
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    file->createDefaultRecords();
    return file;
}

uint16_t bigEndian16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

} // namespace

namespace zelk {

PaletteFileResult readWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes)
{
    std::string problem;
    ReadFailure failure = ReadFailure::NoFailure;
    if (readRegularFile(path, maxBytes, bytes, problem, &failure)) return PaletteFileResult::Ok;
    return failure == ReadFailure::TooLarge ? PaletteFileResult::Invalid : PaletteFileResult::CannotOpen;
}

PaletteFileResult readPaletteRecords(const std::string& path, const PaletteFileLimits& limits, fltapi::FltFile* owner,
                                     std::vector<osg::ref_ptr<fltapi::Record>>& records)
{
    records.clear();
    std::string bytes;
    const PaletteFileResult read = readWholeFile(path, limits.maxBytes, bytes);
    if (read != PaletteFileResult::Ok) return read;
    if (!owner) return PaletteFileResult::Invalid;

    osg::ref_ptr<fltapi::FltFile> layout = makeLayoutDatabase();
    std::vector<osg::ref_ptr<fltapi::Record>> kept;
    std::set<int> indexes;
    size_t count = 0;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    for (size_t at = 0; at < size;)
    {
        if (size - at < 4) return PaletteFileResult::Invalid;
        const uint16_t opcode = bigEndian16(data + at);
        const uint16_t length = bigEndian16(data + at + 2);
        if (length < 4 || length > size - at) return PaletteFileResult::Invalid;
        if (opcode == limits.opcode)
        {
            if (++count > limits.maxRecords) return PaletteFileResult::Invalid;
            // As the record reader hands out a record: opcode and length in host order,
            // the fields in file order until the record swaps them.
            unsigned char* buffer = fltapi::allocateRecordData(opcode, length);
            std::memcpy(buffer + 4, data + at + 4, length - 4u);
            osg::ref_ptr<fltapi::Record> record = layout->createRecordFromData(buffer);
            if (!record || record->getOpcode() != opcode) return PaletteFileResult::Invalid;
            record->setFileOrder(true);
            record->byteSwap();
            if (limits.accept && !limits.accept(*record)) return PaletteFileResult::Invalid;
            const int index = limits.indexOf ? limits.indexOf(*record) : 0;
            if (index >= 0)
            {
                if (limits.indexOf && !indexes.insert(index).second) return PaletteFileResult::Invalid;
                kept.push_back(record);
            }
        }
        at += length;
    }
    for (const osg::ref_ptr<fltapi::Record>& record : kept)
    {
        osg::ref_ptr<fltapi::Record> copy = record->clone(owner);
        if (!copy) return PaletteFileResult::Invalid;
        records.push_back(copy);
    }
    return PaletteFileResult::Ok;
}

bool writePaletteRecords(const std::string& path, const std::vector<fltapi::Record*>& records)
{
    osg::ref_ptr<fltapi::FltFile> layout = makeLayoutDatabase();
    AtomicFile target(path);
    if (!target.valid()) return false;
    fltapi::FileOutput output(layout.get(), PALETTE_FILE_REVISION);
    if (!output.open(target.tempPath())) return false;
    bool ok = true;
    for (fltapi::Record* record : records)
    {
        osg::ref_ptr<fltapi::Record> copy = record ? record->clone(layout.get()) : nullptr;
        if (!copy || !output.writeRecord(*copy))
        {
            ok = false;
            break;
        }
    }
    ok = output.close() && ok;
    return ok && target.commit();
}

bool savePaletteFile(const std::string& fileName, const bool& ask, const std::vector<fltapi::Record*>& records,
                     const std::string& failure)
{
    if (fileName.empty()) return false;
    struct stat info;
    if (ask && ::stat(fileName.c_str(), &info) == 0 &&
        Messenger::instance()->question("Overwrite file " + fileName + "?") != 0)
        return false;
    if (writePaletteRecords(fileName, records)) return true;
    Messenger::instance()->warning(failure + fileName);
    return false;
}

bool readPaletteFile(const std::string& fileName, const std::string& extension, const PaletteFileLimits& limits,
                     fltapi::FltFile* owner, const std::string& invalid, const std::string& failure,
                     std::vector<osg::ref_ptr<fltapi::Record>>& records)
{
    if (!hasPaletteExtension(fileName, extension))
    {
        Messenger::instance()->warning(invalid);
        return false;
    }
    switch (readPaletteRecords(fileName, limits, owner, records))
    {
    case PaletteFileResult::Ok: return true;
    case PaletteFileResult::CannotOpen: Messenger::instance()->warning(failure + fileName); return false;
    case PaletteFileResult::Invalid: break;
    }
    Messenger::instance()->warning(invalid);
    return false;
}

bool hasPaletteExtension(const std::string& fileName, const std::string& extension)
{
    const std::string lower = "." + extension;
    std::string upper = lower;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (fileName.size() <= lower.size()) return false;
    const std::string tail = fileName.substr(fileName.size() - lower.size());
    return tail == lower || tail == upper;
}

} // namespace zelk
