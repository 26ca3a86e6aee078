// The switch panel's fill and applier: the name, the masks and the current mask of
// one switch, and what an apply of the masks keeps for its undo and its script line.
#include <attributes/AttributeTool.h>
#include <attributes/SwitchAttributeGui.h>

#include <selection/NodeSelections.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/Record.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using fltapi::SwitchRecord;

/// The application's scrollbar colour (light grey).
const Fl_Color SWITCH_SCROLLBAR_COLOR = 0xC0C0C000u;

/// What an apply of the masks keeps: the switch, its primary children in order (the
/// numbering of the script line's "Child Enabled" labels) and its bytes before and
/// after, so that undo and redo give exactly the record they took, also where the
/// masks carry bits of no child or words wider than the children need.
struct SwitchCommandData
{
    osg::ref_ptr<SwitchRecord> record;
    std::vector<fltapi::Record*> children;
    std::vector<unsigned char> before;
    std::vector<unsigned char> after;
};

std::vector<fltapi::Record*> switchChildrenOf(const SwitchRecord* record)
{
    std::vector<fltapi::Record*> children;
    const int count = static_cast<int>(record->getNumPrimaryChildren());
    children.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) children.push_back(record->getPrimaryChild(i));
    return children;
}

std::vector<unsigned char> switchBytesOf(const SwitchRecord* record)
{
    const unsigned char* data = record->getData();
    return data ? std::vector<unsigned char>(data, data + record->getDataLength()) : std::vector<unsigned char>();
}

/// Gives `record` the stored bytes, keeping its own ID: the name is the name field's,
/// which the command puts back on its own.
void restoreSwitchBytes(SwitchRecord* record, const std::vector<unsigned char>& bytes)
{
    if (!record || bytes.size() < 32 || !record->getData()) return;
    unsigned char* buffer = fltapi::allocateRecordData(SwitchRecord::OPCODE, bytes.size());
    std::memcpy(buffer + 4, bytes.data() + 4, bytes.size() - 4);
    if (record->getDataLength() >= 12) std::memcpy(buffer + 4, record->getData() + 4, 8);
    record->setData(buffer);
}

/// Pending masks the switch can take: at least one, each with exactly the switch's
/// primary children (masks of another switch are never written into this one).
bool switchMasksFit(const SwitchRecord* record, const SwitchMasks& masks)
{
    if (masks.empty()) return false;
    const std::vector<fltapi::Record*> children = switchChildrenOf(record);
    for (const auto& mask : masks)
    {
        if (mask.size() != children.size()) return false;
        for (fltapi::Record* child : children)
            if (!mask.count(child)) return false;
    }
    return true;
}

std::shared_ptr<SwitchCommandData> switchDataOf(const AttributeCommand& command)
{
    return std::static_pointer_cast<SwitchCommandData>(command.kindData);
}

void switchAfterUndo(AttributeCommand& command, AttributeCommandSteps::Records& redisplay)
{
    std::shared_ptr<SwitchCommandData> data = switchDataOf(command);
    if (!data || !data->record) return;
    restoreSwitchBytes(data->record.get(), data->before);
    redisplay.insert(data->record.get());
}

void switchRedo(AttributeCommand& command, AttributeCommandSteps::Records& redisplay)
{
    std::shared_ptr<SwitchCommandData> data = switchDataOf(command);
    if (!data || !data->record) return;
    restoreSwitchBytes(data->record.get(), data->after);
    redisplay.insert(data->record.get());
}

void switchReplaceRecord(AttributeCommand& command, fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!newRecord || newRecord == oldRecord) return;
    std::shared_ptr<SwitchCommandData> data = switchDataOf(command);
    if (data)
    {
        if (data->record.get() == oldRecord)
            if (auto* record = dynamic_cast<SwitchRecord*>(newRecord)) data->record = record;
        for (fltapi::Record*& child : data->children)
            if (child == oldRecord) child = newRecord;
    }
    for (SwitchMasks* masks : {&command.oldSwitchMasks, &command.newSwitchMasks})
        for (auto& mask : *masks)
        {
            auto found = mask.find(oldRecord);
            if (found == mask.end() || mask.count(newRecord)) continue;
            const bool flag = found->second;
            mask.erase(found);
            mask[newRecord] = flag;
        }
}

void switchAppendScript(const AttributeCommand& command, zelk::ostringstream& line)
{
    std::shared_ptr<SwitchCommandData> data = switchDataOf(command);
    if (!data || command.newActiveSwitchMask == -1) return;
    const SwitchMasks& before = command.oldSwitchMasks;
    const SwitchMasks& after = command.newSwitchMasks;
    const bool count = before.size() != after.size();
    if (count) line << ", " << Util::quoteLuaString("Mask Count") << ", " << after.size();
    // A mask count set by label leaves the last mask active: the line names the
    // active mask whenever it writes the count.
    if (count || command.newActiveSwitchMask != command.oldActiveSwitchMask)
        line << ", " << Util::quoteLuaString("Active Mask") << ", " << command.newActiveSwitchMask;
    for (size_t m = 0; m < after.size(); ++m)
        for (size_t c = 0; c < data->children.size(); ++c)
        {
            auto flag = after[m].find(data->children[c]);
            if (flag == after[m].end()) continue;
            if (!count && m < before.size())
            {
                auto old = before[m].find(data->children[c]);
                if (old != before[m].end() && old->second == flag->second) continue;
            }
            const std::string label =
                "Child Enabled (mask " + std::to_string(m) + ", child " + std::to_string(c) + ")";
            line << ", " << Util::quoteLuaString(label) << ", " << (flag->second ? "true" : "false");
        }
}

} // namespace

const AttributeCommandSteps* switchCommandSteps()
{
    static const AttributeCommandSteps steps = [] {
        AttributeCommandSteps made;
        made.afterUndo = &switchAfterUndo;
        made.redo = &switchRedo;
        made.replaceRecord = &switchReplaceRecord;
        made.appendScript = &switchAppendScript;
        return made;
    }();
    return &steps;
}

void AttributeTool::fillSwitchAttributes(SwitchSelection* selection, const bool& show)
{
    if (!selection) return;
    if (getPanel() && !getSwitchAttributeGui()) removePanel();
    const SwitchSelection::Records& switches = selection->getRecords();
    if (switches.size() != 1)
    {
        if (!isQuiet()) Messenger::instance()->warning("Can't handle attributes for more than one switch node at a time.");
        removePanel();
        return;
    }
    SwitchRecord* record = *switches.begin();
    if (!record) return;
    SwitchAttributeGui* gui = usePanel<SwitchAttributeGui>();
    gui->maskArea->scrollbar.color(SWITCH_SCROLLBAR_COLOR);
    gui->maskArea->hscrollbar.color(SWITCH_SCROLLBAR_COLOR);

    switchMasks = record->getChildMasks();
    activeSwitchMask = record->getCurrentMask();
    setNormalLook(gui->name);
    gui->name->value(record->getName().c_str());

    gui->removeMaskRows();
    gui->maskArea->scroll_to(0, 0);
    gui->maskCount->value(static_cast<double>(switchMasks.size()));
    gui->activeMask->value(activeSwitchMask);
    const std::vector<fltapi::Record*> children = switchChildrenOf(record);
    std::vector<bool> flags(children.size());
    for (size_t m = 0; m < switchMasks.size(); ++m)
    {
        for (size_t c = 0; c < children.size(); ++c)
        {
            auto found = switchMasks[m].find(children[c]);
            flags[c] = found == switchMasks[m].end() || found->second;
        }
        gui->addMaskRow(static_cast<int>(m), flags, static_cast<int>(m) == activeSwitchMask);
    }
    showPanel(show);
}

void AttributeTool::applySwitchAttributes(SwitchSelection* selection)
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    if (!selection || !gui || !model || selection->getRecords().size() != 1) return;
    // Held: a rename refreshes the selection list.
    const osg::ref_ptr<SwitchRecord> record = *selection->getRecords().begin();
    if (!record) return;
    if (record->isExternallyReferenced())
    {
        refuse("Can't apply attributes to externally referenced geometry.");
        return;
    }
    AttributeCommand* cmd = getCommand();
    if (isChanged(gui->name))
    {
        applyName(record.get(), gui->name);
    }
    if (isChanged(gui->maskArea))
    {
        std::shared_ptr<SwitchCommandData> data;
        const std::vector<unsigned char> before = switchBytesOf(record.get());
        if (cmd)
        {
            data = std::make_shared<SwitchCommandData>();
            data->record = record;
            data->children = switchChildrenOf(record.get());
            data->before = before;
            cmd->oldSwitchMasks = record->getChildMasks();
            cmd->oldActiveSwitchMask = record->getCurrentMask();
        }
        // Masks as the switch has them are not written again: the record keeps its own layout.
        if (switchMasksFit(record.get(), switchMasks) && record->getChildMasks() != switchMasks)
            record->replaceChildMasks(switchMasks);
        if (activeSwitchMask >= 0 && activeSwitchMask < record->getNumberOfMasks() &&
            activeSwitchMask != record->getCurrentMask())
            record->setCurrentMask(static_cast<uint32_t>(activeSwitchMask));
        // Masks set as they were leave nothing to undo.
        if (cmd && switchBytesOf(record.get()) == before)
        {
            cmd->oldSwitchMasks.clear();
            cmd->oldActiveSwitchMask = -1;
            cmd = nullptr;
        }
        if (cmd)
        {
            cmd->newSwitchMasks = record->getChildMasks();
            cmd->newActiveSwitchMask = record->getCurrentMask();
            data->after = switchBytesOf(record.get());
            cmd->kindData = data;
        }
    }
    if (sync) sync->updateRecords(Sync::RecordSet{record.get()}, true, true, true);
    markModified();
}
