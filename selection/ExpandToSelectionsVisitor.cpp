#include <selection/ExpandToSelectionsVisitor.h>

#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/DisplayHooks.h>
#include <display/ModUserData.h>

#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

ExpandToSelectionsVisitor::ExpandToSelectionsVisitor(SelectionSet* selectionSet)
    : RecordVisitor(TRAVERSE_ALL), _selectionSet(selectionSet)
{
}

ExpandToSelectionsVisitor::~ExpandToSelectionsVisitor() = default;

void ExpandToSelectionsVisitor::expandPath()
{
    for (fltapi::Record* record : _path)
        if (ModUserData* data = ModUserData::find(record)) data->setContracted(false);
}

void ExpandToSelectionsVisitor::apply(fltapi::PrimNodeRecord& record)
{
    bool pushed = false;
    if (ModUserData* data = ModUserData::find(&record))
    {
        if (data->isContracted() && !data->isSelected())
            pushed = _path.insert(&record).second;
        else if (data->isSelected())
            expandPath();
    }
    fltapi::VertexListRecord* list = nullptr;
    switch (record.getOpcode())
    {
    case 5: list = static_cast<fltapi::FaceRecord&>(record).getVertexList(); break;
    case 111: list = static_cast<fltapi::LightPointRecord&>(record).getVertexList(); break;
    case 130: list = static_cast<fltapi::IndexedLightPointRecord&>(record).getVertexList(); break;
    default: break;
    }
    const auto* vertices =
        list && _selectionSet ? dynamic_cast<const VertexSelection*>(_selectionSet->getSelectionForMode(VERTEX_MODE))
                              : nullptr;
    if (vertices && !_path.empty())
    {
        // The selection is ordered by list id, then position: this list's selected
        // vertices, if any, lie together from the first position at or after -1.
        const auto& selected = vertices->getVertices();
        for (auto it = selected.lowerBound(SelectedVertex(list, -1));
             it != selected.end() && it->getRecord() && it->getRecord()->getId() == list->getId(); ++it)
            if (it->getRecord() == list && it->getVertexRecord())
            {
                expandPath();
                break;
            }
    }
    traverse(record);
    if (pushed)
    {
        _path.erase(&record);
        const ModUserData* data = ModUserData::find(&record);
        if (data && !data->isContracted()) _changed = true;
    }
}

bool expandHierarchyToSelection(SelectionSet& set)
{
    ModelBase* model = set.getModel();
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (!file || !file->getHeader()) return false;
    ExpandToSelectionsVisitor visitor(&set);
    file->getHeader()->accept(visitor);
    if (visitor.isChanged()) displayHooks().rebuildHierarchyView(model);
    return visitor.isChanged();
}
