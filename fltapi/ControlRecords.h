// -*- c++ -*-
#ifndef FLTAPI_CONTROLRECORDS
#define FLTAPI_CONTROLRECORDS 1

#include <fltapi/Record.h>
#include <fltapi/RecordKind.h>

namespace fltapi {

/// The eight Push and Pop records. None swaps a field.
#define FLTAPI_CONTROL_RECORD(Name, Opcode, DefaultLength, FixedSize)                       \
    class Name : public ControlRecord                                                       \
    {                                                                                       \
    public:                                                                                 \
        FLTAPI_RECORD_KIND(Name, Opcode)                                                    \
        explicit Name(unsigned char* buffer = nullptr);                                     \
        uint64_t getSize(int) const override { return FixedSize ? FixedSize : getDataLength(); } \
        static void setDefaults(unsigned char* buffer);                                     \
        static const int DEFAULT_LENGTH = DefaultLength;                                    \
    };

FLTAPI_CONTROL_RECORD(PushLevelRecord, 10, 4, 0)
FLTAPI_CONTROL_RECORD(PopLevelRecord, 11, 4, 0)
FLTAPI_CONTROL_RECORD(PushSubfaceRecord, 19, 4, 0)
FLTAPI_CONTROL_RECORD(PopSubfaceRecord, 20, 4, 0)
FLTAPI_CONTROL_RECORD(PushExtensionRecord, 21, 24, 24)
FLTAPI_CONTROL_RECORD(PopExtensionRecord, 22, 24, 24)
FLTAPI_CONTROL_RECORD(PushAttributeRecord, 122, 8, 8)
FLTAPI_CONTROL_RECORD(PopAttributeRecord, 123, 4, 0)

#undef FLTAPI_CONTROL_RECORD

} // namespace fltapi

#endif
