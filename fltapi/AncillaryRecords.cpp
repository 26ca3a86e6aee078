#include <fltapi/AncillaryRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <algorithm>
#include <cstring>

namespace fltapi {

namespace {
// A buffer of n + 4 bytes holding `text` up to and including its first NUL, zero behind.
unsigned char* textBuffer(uint16_t opcode, const std::string& text, uint64_t n)
{
    unsigned char* buffer = allocateRecordData(opcode, n + 4);
    const size_t nul = text.find('\0');
    const size_t copy = std::min<uint64_t>(nul == std::string::npos ? text.size() : nul, n);
    std::memcpy(buffer + 4, text.data(), copy);
    return buffer;
}
} // namespace

// Comment ---------------------------------------------------------------

CommentRecord::CommentRecord(unsigned char* buffer) { _data = buffer ? buffer : allocateRecordData(OPCODE, 8); }

void CommentRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void CommentRecord::setDefaults(unsigned char* buffer) { putRawField<uint32_t>(buffer, 4, 0); }

std::string CommentRecord::getText() const
{
    if (!_data) return std::string();
    const uint64_t length = getDataLength();
    if (length <= 4) return std::string();
    return std::string(reinterpret_cast<const char*>(_data + 4), length - 4);
}

void CommentRecord::setText(const std::string& text)
{
    uint64_t n = text.size();
    if (text.empty() || text.back() != '\0') ++n;
    setData(textBuffer(OPCODE, text, n));
}

// Long ID ---------------------------------------------------------------

LongIDRecord::LongIDRecord(unsigned char* buffer) { _data = buffer ? buffer : allocateRecordData(OPCODE, 8); }

void LongIDRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void LongIDRecord::setDefaults(unsigned char* buffer) { putRawField<uint32_t>(buffer, 4, 0); }

std::string LongIDRecord::getName() const
{
    if (!_data) return std::string();
    const uint64_t length = getDataLength();
    if (length <= 4) return std::string();
    const char* text = reinterpret_cast<const char*>(_data + 4);
    const size_t n = static_cast<size_t>(length - 4);
    const void* nul = std::memchr(text, 0, n);
    // A text that begins with a NUL returns all of its bytes.
    if (!nul || nul == text) return std::string(text, n);
    return std::string(text, static_cast<const char*>(nul) - text);
}

void LongIDRecord::setText(const std::string& name) { setData(textBuffer(OPCODE, name, name.size() + 1)); }

// Continuation -------------------------------------------------------------

ContinuationRecord::ContinuationRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 8);
}

void ContinuationRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void ContinuationRecord::setDefaults(unsigned char* buffer)
{
    if (buffer && getRecordLength(buffer) > 4) buffer[4] = 0;
}

// Indexed string -----------------------------------------------------------

IndexedStringRecord::IndexedStringRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 12);
}

void IndexedStringRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

// Index 0 and an empty string.
void IndexedStringRecord::setDefaults(unsigned char* buffer)
{
    putRawField<uint32_t>(buffer, 4, 0);
    putRawField<uint8_t>(buffer, 8, 0);
}

// Name table ---------------------------------------------------------------

NameTableRecord::NameTableRecord(unsigned char* buffer) { _data = buffer ? buffer : allocateRecordData(OPCODE, 20); }

void NameTableRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool NameTableRecord::byteSwap()
{
    swapField(4, 4);
    swapField(8, 2);
    return AncillaryRecord::byteSwap();
}

void NameTableRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 20); }

// Replicate ----------------------------------------------------------------

ReplicateRecord::ReplicateRecord(unsigned char* buffer) { _data = buffer ? buffer : allocateRecordData(OPCODE, 8); }

void ReplicateRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool ReplicateRecord::byteSwap()
{
    swapField(4, 2);
    return AncillaryRecord::byteSwap();
}

void ReplicateRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 8); }

// Extension ----------------------------------------------------------------

ExtensionRecord::ExtensionRecord(unsigned char* buffer) { _data = buffer ? buffer : allocateRecordData(OPCODE, 24); }

void ExtensionRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

uint64_t ExtensionRecord::getSize(int) const
{
    const uint64_t length = getDataLength();
    return length > 24 ? length : 24;
}

bool ExtensionRecord::byteSwap()
{
    swapField(22, 2);
    return PrimNodeRecord::byteSwap();
}

void ExtensionRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 24); }

} // namespace fltapi
