// What the node creation tools share.
#include <tools/CreationSupport.h>

#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordKind.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>

namespace creation {

fltapi::FltFile* databaseOf(ModelBase* model)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    return file && file->getHeader() ? file : nullptr;
}

fltapi::PrimNodeRecord* currentParent(ModelBase* model)
{
    fltapi::FltFile* file = databaseOf(model);
    if (!file) return nullptr;
    fltapi::PrimNodeRecord* parent = model->getCurrentParent();
    return parent ? parent : file->getHeader();
}

bool isInTree(fltapi::PrimNodeRecord* node)
{
    if (!node || !node->getFltFile()) return false;
    const fltapi::Record* header = node->getFltFile()->getHeader();
    // A removed node keeps its parent link but has no place among its children.
    for (const fltapi::Record* at = node; at != header; at = at->getParent())
        if (!at || at->getPosition() == -1) return false;
    return true;
}

bool isChildOf(const fltapi::Record* record, const fltapi::PrimNodeRecord* parent)
{
    return record && parent && record->getParent() == parent && record->getPosition() != -1;
}

bool isOneOf(int opcode, const std::vector<int>& allowed)
{
    return std::find(allowed.begin(), allowed.end(), opcode) != allowed.end();
}

void NameCounter::takeBefore(fltapi::FltFile* file, int opcode)
{
    const fltapi::RecordKind* kind = fltapi::findRecordKind(opcode);
    const bool named = kind && kind->naming.prefix && file && file->getHeader();
    counter = named ? kind->naming.counter : -1;
    offset = named ? kind->naming.headerOffset : 0;
    if (!named) return;
    before = after = file->getHeader()->getField<uint16_t>(offset);
    counterBefore = counterAfter = file->getNextNumber(counter);
}

void NameCounter::takeAfter(fltapi::FltFile* file)
{
    if (counter < 0 || !file || !file->getHeader()) return;
    after = file->getHeader()->getField<uint16_t>(offset);
    counterAfter = file->getNextNumber(counter);
}

void NameCounter::write(fltapi::FltFile* file, uint16_t value, int32_t count) const
{
    if (counter < 0 || !file || !file->getHeader()) return;
    file->getHeader()->setField<uint16_t>(offset, value);
    file->setNextNumber(counter, count);
}

void releaseOneName(fltapi::FltFile* file, const std::string& name)
{
    if (file && !name.empty() && file->isNameRegistryOn()) file->releaseName(name);
}

void toParentFrame(fltapi::PrimNodeRecord* parent, fltapi::VertexListRecord* list)
{
    if (!parent || !list) return;
    const osg::Matrixd world = parent->getWorldMatrix();
    if (world.isIdentity()) return;
    osg::Matrixd toLocal;
    if (!toLocal.invert(world)) return;
    list->transform(toLocal);
}

SelectionCommand* beginSelectionCommand(SelectionSet* set)
{
    if (!set) return nullptr;
    auto* command = new SelectionCommand(set);
    command->setOldSelection(set, set->getPivot(), set->isPivotValid());
    return command;
}

void finishSelectionCommand(SelectionCommand* command, SelectionSet* set)
{
    if (command && set) command->setNewSelection(set, set->getPivot(), set->isPivotValid());
}

} // namespace creation
