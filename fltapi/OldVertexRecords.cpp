#include <fltapi/OldVertexRecords.h>
#include <fltapi/RecordVisitor.h>

namespace fltapi {

bool OldVertexBaseRecord::byteSwap()
{
    for (uint64_t offset : {4, 8, 12}) swapField(offset, 4);
    swapKindFields();
    // A record built from the short form lacks the trailing words.
    if (getDataLength() >= fullSize())
    {
        swapField(trailingWords(), 4);
        swapField(trailingWords() + 4, 4);
    }
    return Record::byteSwap();
}

OldVertexRecord::OldVertexRecord(unsigned char* buffer) { _data = buffer ? buffer : allocateRecordData(OPCODE, 24); }
void OldVertexRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

OldVertexColorRecord::OldVertexColorRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 28);
}
void OldVertexColorRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
void OldVertexColorRecord::swapKindFields() { swapField(18, 2); }

OldVertexColorNormalRecord::OldVertexColorNormalRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 40);
}
void OldVertexColorNormalRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
void OldVertexColorNormalRecord::swapKindFields()
{
    swapField(18, 2);
    for (uint64_t offset : {20, 24, 28}) swapField(offset, 4);
}

} // namespace fltapi
