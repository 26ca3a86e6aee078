#include <display/UpdateVisibilityVisitor.h>

#include <display/DisplayHooks.h>
#include <display/ModUserData.h>

#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimNodeRecord.h>

UpdateVisibilityVisitor::UpdateVisibilityVisitor(ModelBase* m, Sync* s)
    : fltapi::RecordVisitor(TRAVERSE_ALL), model(m), sync(s)
{
}

void UpdateVisibilityVisitor::apply(fltapi::LodRecord& record)
{
    if (!model || !sync) return;
    if (ModUserData* data = ModUserData::find(&record))
    {
        const bool lodVisible = data->isLodVisible();
        for (Viewport* viewport : displayHooks().viewportsOf(model)) data->setViewportVisible(lodVisible, viewport, sync);
        // The LOD's own state reaches everything below it.
        data->setLodVisible(lodVisible, sync, true);
    }
    traverse(record);
}

void UpdateVisibilityVisitor::apply(fltapi::PrimNodeRecord& record)
{
    if (!model || !sync) return;
    ModUserData* data = ModUserData::find(&record);
    if (data && !record.isExternallyReferenced())
        for (Viewport* viewport : displayHooks().viewportsOf(model))
            data->setViewportVisible(data->isShown() && data->isVisibleIn(viewport), viewport, sync);
    traverse(record);
}
