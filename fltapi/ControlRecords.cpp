#include <fltapi/ControlRecords>
#include <fltapi/FltFile>

namespace fltapi {

namespace {
unsigned char* defaultControl(int opcode, int length)
{
    unsigned char* buffer = allocateRecordData(static_cast<uint16_t>(opcode), static_cast<uint64_t>(length));
    FltFile::fillDefaults(opcode, buffer);
    return buffer;
}
} // namespace

#define FLTAPI_CONTROL_CTOR(Name)                                                               \
    Name::Name(unsigned char* buffer) { _data = buffer ? buffer : defaultControl(OPCODE, DEFAULT_LENGTH); }

FLTAPI_CONTROL_CTOR(PushLevelRecord)
FLTAPI_CONTROL_CTOR(PopLevelRecord)
FLTAPI_CONTROL_CTOR(PushSubfaceRecord)
FLTAPI_CONTROL_CTOR(PopSubfaceRecord)
FLTAPI_CONTROL_CTOR(PushExtensionRecord)
FLTAPI_CONTROL_CTOR(PopExtensionRecord)
FLTAPI_CONTROL_CTOR(PushAttributeRecord)
FLTAPI_CONTROL_CTOR(PopAttributeRecord)

} // namespace fltapi
