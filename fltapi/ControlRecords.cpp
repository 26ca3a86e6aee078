#include <fltapi/ControlRecords.h>
#include <fltapi/RecordVisitor.h>

namespace fltapi {

#define FLTAPI_CONTROL_DEFINITIONS(Name)                                                          \
    Name::Name(unsigned char* buffer)                                                             \
    {                                                                                             \
        if (buffer) _data = buffer;                                                               \
        else                                                                                      \
        {                                                                                         \
            _data = allocateRecordData(OPCODE, DEFAULT_LENGTH);                                   \
            setDefaults(_data);                                                                   \
        }                                                                                         \
    }                                                                                             \
    void Name::accept(RecordVisitor& visitor) { visitor.apply(*this); }

FLTAPI_CONTROL_DEFINITIONS(PushLevelRecord)
FLTAPI_CONTROL_DEFINITIONS(PopLevelRecord)
FLTAPI_CONTROL_DEFINITIONS(PushSubfaceRecord)
FLTAPI_CONTROL_DEFINITIONS(PopSubfaceRecord)
FLTAPI_CONTROL_DEFINITIONS(PushExtensionRecord)
FLTAPI_CONTROL_DEFINITIONS(PopExtensionRecord)
FLTAPI_CONTROL_DEFINITIONS(PushAttributeRecord)
FLTAPI_CONTROL_DEFINITIONS(PopAttributeRecord)

#undef FLTAPI_CONTROL_DEFINITIONS

// The Push and Pop records of a level or a subface carry nothing behind their opcode.
void PushLevelRecord::setDefaults(unsigned char*) {}
void PopLevelRecord::setDefaults(unsigned char*) {}
void PushSubfaceRecord::setDefaults(unsigned char*) {}
void PopSubfaceRecord::setDefaults(unsigned char*) {}
void PopAttributeRecord::setDefaults(unsigned char*) {}

// Push and Pop Extension: zeros up to the u16 at 22, which is 0xFFFF.
void PushExtensionRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 22);
    putRawField<uint16_t>(buffer, 22, 0xFFFF);
}
void PopExtensionRecord::setDefaults(unsigned char* buffer) { PushExtensionRecord::setDefaults(buffer); }

void PushAttributeRecord::setDefaults(unsigned char* buffer) { putRawField<uint32_t>(buffer, 4, 0xFFFFFFFFu); }

} // namespace fltapi
