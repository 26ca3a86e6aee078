#include <fltapi/OtherNodeRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/RecordVisitor.h>

#include <string>

namespace fltapi {

// ---------------------------------------------------------------------------
// BSP

BspRecord::BspRecord(unsigned char* buffer) { _data = takeOrMakeRecordData<BspRecord>(buffer, 48); }
void BspRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 48); }
void BspRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool BspRecord::byteSwap()
{
    swapFieldRun(*this, 8, 16, 48);
    return PrimNodeRecord::byteSwap();
}
FLTAPI_ID_NAMED_NODE(BspRecord)

// ---------------------------------------------------------------------------
// CAT

CatRecord::CatRecord(unsigned char* buffer) { _data = takeOrMakeRecordData<CatRecord>(buffer, 80); }
void CatRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 80);
    putRawField<uint8_t>(buffer, 20, 1);
    for (uint64_t offset : {28, 30, 32, 48}) putRawField<int16_t>(buffer, offset, -1);
}
void CatRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool CatRecord::byteSwap()
{
    swapFields(*this, 4, {16, 36, 52, 56, 72});
    swapFields(*this, 2, {24, 26, 28, 30, 32, 34, 48});
    return PrimNodeRecord::byteSwap();
}
FLTAPI_ID_NAMED_NODE(CatRecord)

// ---------------------------------------------------------------------------
// Clip region

ClipRegionRecord::ClipRegionRecord(unsigned char* buffer) { _data = takeOrMakeRecordData<ClipRegionRecord>(buffer, 280); }
void ClipRegionRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 280); }
void ClipRegionRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool ClipRegionRecord::byteSwap()
{
    // The four corners (24 to 119), then the twenty plane coefficients (120 to 279).
    swapFieldRun(*this, 8, 24, 280);
    return PrimNodeRecord::byteSwap();
}
FLTAPI_ID_NAMED_NODE(ClipRegionRecord)

// ---------------------------------------------------------------------------
// Curve

CurveRecord::CurveRecord(unsigned char* buffer) { _data = takeOrMakeRecordData<CurveRecord>(buffer, 32); }
void CurveRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 32);
    putRawField<int32_t>(buffer, 16, 4);
}
void CurveRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool CurveRecord::byteSwap()
{
    // The control points stay in file order.
    swapFields(*this, 4, {16, 20});
    return PrimNodeRecord::byteSwap();
}

bool CurveRecord::read(Input& stream)
{
    const int64_t count = getField<int32_t>(20);
    const uint64_t length = getDataLength();
    const uint64_t room = length > 32 ? (length - 32) / 24 : 0;
    if (count < 0 || static_cast<uint64_t>(count) > room)
        warnRecordKeptAsRead(*this, stream,
                             "its count of " + std::to_string(count) + " control points does not fit in its " +
                                 std::to_string(length) + " bytes.");
    return PrimNodeRecord::read(stream);
}
FLTAPI_ID_NAMED_NODE(CurveRecord)

// ---------------------------------------------------------------------------
// Sound

SoundRecord::SoundRecord(unsigned char* buffer) { _data = takeOrMakeRecordData<SoundRecord>(buffer, 88); }
void SoundRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 88);
    putRawField<int32_t>(buffer, 16, -1);
}
void SoundRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool SoundRecord::byteSwap()
{
    swapField(16, 4);
    swapFieldRun(*this, 8, 24, 48); // source offset
    swapFieldRun(*this, 4, 48, 84); // direction, amplitude to lobe width, flags
    return PrimNodeRecord::byteSwap();
}
FLTAPI_ID_NAMED_NODE(SoundRecord)

// ---------------------------------------------------------------------------
// Text

TextRecord::TextRecord(unsigned char* buffer) { _data = takeOrMakeRecordData<TextRecord>(buffer, 320); }
void TextRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 320);
    for (uint64_t offset : {68, 72, 76}) putRawField<int32_t>(buffer, offset, -1);
}
void TextRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool TextRecord::byteSwap()
{
    // The font name at 176 and the reserved bytes stay as read.
    swapFields(*this, 4, {20, 24, 28, 40, 64, 68, 72, 76});
    swapFieldRun(*this, 4, 84, 112);
    swapFields(*this, 8, {32, 112, 120});
    swapFieldRun(*this, 8, 128, 176);
    swapFieldRun(*this, 4, 296, 316);
    return PrimNodeRecord::byteSwap();
}
FLTAPI_ID_NAMED_NODE(TextRecord)

// ---------------------------------------------------------------------------
// CAT data

CatDataRecord::CatDataRecord(unsigned char* buffer) { _data = takeOrMakeRecordData<CatDataRecord>(buffer, 32); }
void CatDataRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 32);
    putRawField<int32_t>(buffer, 4, 1);
}
void CatDataRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool CatDataRecord::byteSwap()
{
    swapFields(*this, 4, {4, 8, 12, 16});
    return Record::byteSwap();
}

} // namespace fltapi
