#include <palettes/PaletteRecordFile.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/RegularFile.h>
#include <framework/base/ostringstream.h>

#include <palettes/Palette.h>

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
                                     std::vector<osg::ref_ptr<fltapi::Record>>& records, std::string* reason)
{
    records.clear();
    auto invalid = [reason](const std::string& why) {
        if (reason) *reason = why;
        return PaletteFileResult::Invalid;
    };
    std::string bytes;
    const PaletteFileResult read = readWholeFile(path, limits.maxBytes, bytes);
    if (read == PaletteFileResult::Invalid) return invalid("it is larger than any palette");
    if (read != PaletteFileResult::Ok) return read;
    if (!owner) return invalid("there is no database to read it into");

    osg::ref_ptr<fltapi::FltFile> layout = makeLayoutDatabase();
    std::vector<osg::ref_ptr<fltapi::Record>> kept;
    std::set<int> indexes;
    size_t count = 0;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    for (size_t at = 0; at < size;)
    {
        if (size - at < 4) return invalid("a record is cut off");
        const uint16_t opcode = bigEndian16(data + at);
        const uint16_t length = bigEndian16(data + at + 2);
        if (length < 4 || length > size - at) return invalid("a record is cut off");
        if (opcode == limits.opcode)
        {
            if (++count > limits.maxRecords) return invalid("it holds more entries than a palette can");
            // As the record reader hands out a record: opcode and length in host order,
            // the fields in file order until the record swaps them.
            unsigned char* buffer = fltapi::allocateRecordData(opcode, length);
            std::memcpy(buffer + 4, data + at + 4, length - 4u);
            osg::ref_ptr<fltapi::Record> record = layout->createRecordFromData(buffer);
            if (!record || record->getOpcode() != opcode) return invalid("a record could not be read");
            record->setFileOrder(true);
            record->byteSwap();
            const std::string unsound = limits.unsound ? limits.unsound(*record) : std::string();
            if (!unsound.empty()) return invalid(unsound);
            const int index = limits.indexOf ? limits.indexOf(*record) : 0;
            if (index < 0)
                return invalid("a " + limits.noun + " has the negative index " + std::to_string(index));
            const std::string unfit = limits.unfit ? limits.unfit(*record) : std::string();
            if (!unfit.empty()) return invalid(unfit);
            if (limits.indexOf && !indexes.insert(index).second)
                return invalid("two " + limits.noun + "s have the index " + std::to_string(index));
            kept.push_back(record);
        }
        at += length;
    }
    for (const osg::ref_ptr<fltapi::Record>& record : kept)
    {
        osg::ref_ptr<fltapi::Record> copy = record->clone(owner);
        if (!copy) return invalid("a record could not be copied into the database");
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
                     fltapi::FltFile* owner, const std::string& kind, const std::string& failure,
                     std::vector<osg::ref_ptr<fltapi::Record>>& records)
{
    if (!hasPaletteExtension(fileName, extension))
    {
        Messenger::instance()->warning("Invalid " + kind + " file.");
        return false;
    }
    std::string reason;
    switch (readPaletteRecords(fileName, limits, owner, records, &reason))
    {
    case PaletteFileResult::Ok: return true;
    case PaletteFileResult::CannotOpen: Messenger::instance()->warning(failure + fileName); return false;
    case PaletteFileResult::Invalid: break;
    }
    warnInvalidPaletteFile(kind, fileName, reason);
    return false;
}

void warnInvalidPaletteFile(const std::string& kind, const std::string& fileName, const std::string& reason)
{
    Messenger::instance()->warning("Invalid " + kind + " file " + fileName + ": " + reason + ".");
}

std::string outOfRange(const std::string& what, const std::string& noun, int index,
                       std::initializer_list<double> values, double low, double high)
{
    for (double value : values)
        if (!(value >= low && value <= high))
        {
            zelk::ostringstream text;
            text << "the " << what << " of " << noun << " " << index << " is " << value << ", not between " << low
                 << " and " << high;
            return text.str();
        }
    return std::string();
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
