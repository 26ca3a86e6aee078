#include <viewport/HideVisitor.h>

#include <display/ModUserData.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <fltapi/PrimNodeRecord.h>

HideVisitor::HideVisitor(Viewport* v, Sync* s, bool h) : fltapi::RecordVisitor(TRAVERSE_ALL), viewport(v), sync(s), hide(h)
{
}

void HideVisitor::apply(fltapi::PrimNodeRecord& record)
{
    // A record without display state is visible everywhere until it gets one here.
    if (ModUserData* data = ModUserData::get(&record)) data->setViewportVisible(!hide, viewport, sync);
    traverse(record);
}
