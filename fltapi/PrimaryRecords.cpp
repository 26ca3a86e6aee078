#include <fltapi/PrimaryRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/FltFile.h>
#include <fltapi/Input.h>
#include <fltapi/Output.h>
#include <fltapi/RecordVisitor.h>

#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <locale>
#include <sstream>

namespace fltapi {

namespace {

// asctime's layout, built by hand: asctime and ctime share one static buffer, and
// databases are saved on worker threads.
std::string currentRevisionDate()
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return std::string();
    char text[64];
    std::snprintf(text, sizeof(text), "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[((local.tm_wday % 7) + 7) % 7],
                  months[((local.tm_mon % 12) + 12) % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, 1900 + local.tm_year);
    return text;
}

// Header fields by the first format revision that has them; the fields of 13 and
// later are those "after 12", of 1421 and later those "after 14.2".
const SwappedField headerFields[] = {
    {12, 4, SwappedField::ALWAYS},  {16, 4, SwappedField::ALWAYS},  {52, 2, SwappedField::ALWAYS},
    {54, 2, SwappedField::ALWAYS},  {56, 2, SwappedField::ALWAYS},  {58, 2, SwappedField::ALWAYS},
    {60, 2, SwappedField::ALWAYS},  {64, 4, SwappedField::ALWAYS},  {92, 4, SwappedField::ALWAYS},
    {124, 2, SwappedField::ALWAYS}, {126, 2, SwappedField::ALWAYS}, {128, 4, SwappedField::ALWAYS},
    {132, 8, SwappedField::ALWAYS}, {140, 8, SwappedField::ALWAYS}, {148, 8, SwappedField::ALWAYS},
    {156, 8, SwappedField::ALWAYS}, {164, 2, 13},                   {166, 2, 13},
    {176, 2, 13},                   {178, 2, 13},                   {180, 2, 13},
    {182, 2, 13},                   {188, 8, 13},                   {196, 8, 13},
    {204, 8, 13},                   {212, 8, 13},                   {220, 8, 13},
    {228, 8, 13},                   {236, 8, 13},                   {244, 8, 13},
    {252, 2, 13},                   {254, 2, 1421},                 {256, 2, 1421},
    {258, 2, 1421},                 {268, 4, 1421},                 {272, 2, 1421},
    {274, 2, 1570},                 {276, 2, 1570},                 {284, 8, 1570},
    {292, 8, 1570},                 {300, 2, 1570},                 {302, 2, 1580},
    {304, 4, 1580},                 {308, 8, 1580},                 {316, 8, 1580},
};

// The fields that `HeaderRecord::equals` compares beyond the ID, the versions and the
// date; the 8-byte ones are doubles.
const SwappedField comparedHeaderFields[] = {
    {52, 2, SwappedField::ALWAYS},  {54, 2, SwappedField::ALWAYS},  {56, 2, SwappedField::ALWAYS},
    {58, 2, SwappedField::ALWAYS},  {62, 1, SwappedField::ALWAYS},  {63, 1, SwappedField::ALWAYS},
    {64, 4, SwappedField::ALWAYS},  {92, 4, SwappedField::ALWAYS},  {124, 2, SwappedField::ALWAYS},
    {128, 4, SwappedField::ALWAYS}, {132, 8, SwappedField::ALWAYS}, {140, 8, SwappedField::ALWAYS},
    {148, 8, SwappedField::ALWAYS}, {156, 8, SwappedField::ALWAYS}, {164, 2, 13},
    {166, 2, 13},                   {176, 2, 13},                   {178, 2, 13},
    {180, 2, 13},                   {182, 2, 13},                   {188, 8, 13},
    {196, 8, 13},                   {204, 8, 13},                   {212, 8, 13},
    {220, 8, 13},                   {228, 8, 13},                   {236, 8, 13},
    {244, 8, 13},                   {252, 2, 13},                   {254, 2, 1421},
    {256, 2, 1421},                 {258, 2, 1421},                 {268, 4, 1421},
    {272, 2, 1570},                 {274, 2, 1570},                 {276, 2, 1570},
    {284, 8, 1570},                 {292, 8, 1570},                 {300, 2, 1570},
    {302, 2, 1580},                 {308, 8, 1580},                 {316, 8, 1580},
};

bool sameBytes(const Record& a, const Record& b, uint64_t offset, uint64_t size)
{
    const bool inA = a.getData() && offset + size <= a.getDataLength();
    const bool inB = b.getData() && offset + size <= b.getDataLength();
    if (!inA || !inB) return inA == inB;
    return std::memcmp(a.getData() + offset, b.getData() + offset, size) == 0;
}

void announceUnsupportedVersion(int32_t version, const FltFile* file)
{
    float v = static_cast<float>(version);
    const bool older = version < 1570;
    if (older)
    {
        if (v >= 1000.0f) v /= 100.0f;
    }
    else
        v = static_cast<float>(version) / 100.0f;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << Util::getFileName(file ? file->getFileName() : std::string()) << " is of an unsupported flight version ("
         << v << (older ? ") prior to 15.7" : ") after 16.2")
         << ".\nZelkon will try to load it, but the file may not appear as expected.\n";
    Messenger::instance()->info(text.str(), true, 1);
}

} // namespace

// Header -------------------------------------------------------------------

HeaderRecord::HeaderRecord(unsigned char* buffer)
{
    if (buffer)
    {
        _data = buffer;
        return;
    }
    _data = allocateRecordData(OPCODE, 324);
    setDefaults(_data);
}

HeaderRecord::~HeaderRecord() { releaseName(false); }

void HeaderRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

std::string HeaderRecord::getName() const { return getNameField(4); }

bool HeaderRecord::setName(const std::string& name, const bool& allowDuplicate)
{
    return setNameField(name, 4, allowDuplicate);
}

bool HeaderRecord::byteSwap()
{
    int32_t version = getFormatVersion();
    if (_fileOrder) swapBytes(&version, 4, &version);
    if (version < 1570 || version > 1620) announceUnsupportedVersion(version, _file);
    swapLayoutFields(headerFields, version);
    return PrimNodeRecord::byteSwap();
}

std::string HeaderRecord::getRevisionDate() const { return getTextField(20, 32); }

void HeaderRecord::setRevisionDate(const std::string& date) { setTextField(20, 32, date); }

void HeaderRecord::setRevisionDateToNow() { setRevisionDate(currentRevisionDate()); }

void HeaderRecord::setPackedColorMode(const bool& on)
{
    setFlags(64, PACKED_COLOR_MODE, on);
    if (!_file) return;
    // The database's colours follow the mode, so that what is shown stays the same.
    if (on)
    {
        ConvertToRgbColorVisitor convert(_file->getColorPalette());
        accept(convert);
    }
    else
    {
        ConvertToIndexedColorVisitor convert(_file->getColorPalette());
        accept(convert);
    }
}

bool HeaderRecord::equals(const HeaderRecord& other, const bool& ignoreRevisionDate,
                          const bool& ignoreDatabaseVersion) const
{
    if (getTextField(4, 8) != other.getTextField(4, 8)) return false;
    if (getFormatVersion() != other.getFormatVersion()) return false;
    if (!ignoreDatabaseVersion && getDatabaseVersion() != other.getDatabaseVersion()) return false;
    if (!ignoreRevisionDate && getRevisionDate() != other.getRevisionDate()) return false;
    const int version = getFormatVersion();
    for (const SwappedField& field : comparedHeaderFields)
    {
        if (version < field.fromRevision) continue;
        if (field.size == 8)
        {
            // As doubles: a NaN equals nothing.
            if (!(getField<double>(field.offset) == other.getField<double>(field.offset))) return false;
        }
        else if (!sameBytes(*this, other, field.offset, field.size))
            return false;
    }
    return true;
}

void HeaderRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 324);
    putRawField<int32_t>(buffer, 12, 1620);
    putRawField<int32_t>(buffer, 16, 1);
    const std::string date = currentRevisionDate();
    for (size_t i = 0; i < date.size() && i < 32; ++i) putRawField<char>(buffer, 20 + i, date[i]);
    putRawField<uint16_t>(buffer, 60, 1);
    putRawField<uint32_t>(buffer, 64, SAVE_VERTEX_NORMALS);
    putRawField<int16_t>(buffer, 126, 1);
    putRawField<int32_t>(buffer, 128, 100);
}

// Group --------------------------------------------------------------------

GroupRecord::GroupRecord(unsigned char* buffer) { _data = buffer ? buffer : allocateRecordData(OPCODE, 44); }

FLTAPI_ID_NAMED_NODE(GroupRecord)

void GroupRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }


bool GroupRecord::byteSwap()
{
    static const SwappedField fields[] = {
        {12, 2, SwappedField::ALWAYS}, {16, 4, SwappedField::ALWAYS}, {20, 2, SwappedField::ALWAYS},
        {22, 2, SwappedField::ALWAYS}, {24, 2, SwappedField::ALWAYS}, {32, 4, 1580},
        {36, 4, 1580},                 {40, 4, 1580},
    };
    swapLayoutFields(fields, getFormatRevision());
    return PrimNodeRecord::byteSwap();
}

void GroupRecord::setForwardAnimation(bool on)
{
    if (on) setFlags(16, BACKWARD_ANIMATION, false);
    setFlags(16, FORWARD_ANIMATION, on);
}

void GroupRecord::setBackwardAnimation(bool on)
{
    if (on) setFlags(16, FORWARD_ANIMATION, false);
    setFlags(16, BACKWARD_ANIMATION, on);
}

void GroupRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 44); }

// Object -------------------------------------------------------------------

ObjectRecord::ObjectRecord(unsigned char* buffer) { _data = buffer ? buffer : allocateRecordData(OPCODE, 28); }

FLTAPI_ID_NAMED_NODE(ObjectRecord)

void ObjectRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }


bool ObjectRecord::byteSwap()
{
    static const SwappedField fields[] = {
        {12, 4, SwappedField::ALWAYS}, {16, 2, SwappedField::ALWAYS}, {18, 2, SwappedField::ALWAYS},
        {20, 2, SwappedField::ALWAYS}, {22, 2, SwappedField::ALWAYS}, {24, 2, SwappedField::ALWAYS},
    };
    swapLayoutFields(fields, getFormatRevision());
    return PrimNodeRecord::byteSwap();
}

void ObjectRecord::setTransparency(unsigned int transparency)
{
    if (transparency <= 65535) setField<uint16_t>(18, static_cast<uint16_t>(transparency));
}

void ObjectRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 28); }

// Instance definition and reference ----------------------------------------

InstanceDefinitionRecord::InstanceDefinitionRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 8);
}

void InstanceDefinitionRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool InstanceDefinitionRecord::byteSwap()
{
    swapField(6, 2);
    return PrimNodeRecord::byteSwap();
}

void InstanceDefinitionRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 8); }

InstanceReferenceRecord::InstanceReferenceRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 8);
}

void InstanceReferenceRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool InstanceReferenceRecord::byteSwap()
{
    swapField(6, 2);
    return PrimNodeRecord::byteSwap();
}

bool InstanceReferenceRecord::write(Output& stream)
{
    if (!_file || _file->getInstanceDefinitions().empty()) return true;
    InstanceDefinitionRecord* definition = _file->getInstanceDefinition(getInstanceDefinitionNumber());
    if (!definition || !definition->getFirstPrimaryChild()) return true;
    bool first = false;
    const int number = _file->addWrittenInstance(static_cast<uint32_t>(getInstanceDefinitionNumber()), first);
    if (first)
    {
        // Each definition is written inside the one that refers to it: a chain deeper
        // than files may nest would give a file that no reader takes back.
        static thread_local int depth = 0;
        if (depth >= Input::maxNestingDepth) return false;
        definition->setInstanceDefinitionNumber(static_cast<uint16_t>(number));
        // A definition that fails to write fails the reference: the file would
        // otherwise be reported as saved without it.
        ++depth;
        const bool written = definition->write(stream);
        --depth;
        if (!written) return false;
    }
    setField<uint16_t>(6, static_cast<uint16_t>(number));
    return PrimNodeRecord::write(stream);
}

void InstanceReferenceRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 8); }

} // namespace fltapi
