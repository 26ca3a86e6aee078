#include <display/UnassociateVisitors.h>

#include <display/Sync.h>

#include <fltapi/ExternalReferences.h>

UnassociateChildVisitor::UnassociateChildVisitor(Sync* s) : fltapi::RecordVisitor(TRAVERSE_ALL), sync(s) {}

void UnassociateChildVisitor::apply(fltapi::Record& record)
{
    // The removal walk covers the whole subtree; going on below would only repeat it.
    if (sync) sync->remove(&record);
}

void UnassociateChildVisitor::apply(fltapi::ExternalRecord& record) { traverse(record); }

UnassociateExternalsVisitor::UnassociateExternalsVisitor(Sync* s) : fltapi::RecordVisitor(TRAVERSE_ALL), sync(s) {}

void UnassociateExternalsVisitor::apply(fltapi::ExternalRecord& record)
{
    if (!sync) return;
    sync->remove(&record);
    sync->unassociate(&record);
    traverse(record);
}

void Sync::unassociate(fltapi::Record* record)
{
    _parts->shapes.note();
    if (!record) return;
    UnassociateChildVisitor visitor(this);
    record->accept(visitor);
}
