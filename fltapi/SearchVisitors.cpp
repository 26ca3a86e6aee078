#include <fltapi/SearchVisitors>
#include <fltapi/Record>
#include <fltapi/VertexRecords>

namespace fltapi {

void AncestorVisitor::apply(Record& record)
{
    if (_found) return;
    if (&record == _target) _found = true;
    else traverse(record);
}

void CalculatePivotVisitor::apply(VertexListRecord& list)
{
    for (int32_t i = 0; i < list.getNumVertices(); ++i)
    {
        _sum += list.getVertexCoordinates(i);
        ++_count;
    }
}

} // namespace fltapi
