// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTECOMMAND
#define ZELK_ATTRIBUTES_ATTRIBUTECOMMAND 1

#include <framework/AttributeValues.h>
#include <framework/Command.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/Record.h>
#include <fltapi/VertexRecords.h>

#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class AttributeGui;
class AttributeTool;
class Fl_Widget;
class ModelBase;
class Sync;
struct AttributePanelKind;

/// A face's description of one texture layer (texture, UVs, mapping, effect, data).
using TextureLayer = fltapi::FaceRecord::TextureLayer;

/// One apply of the attribute tool: the panel applied (kept with its widgets) and
/// snapshots of widget values, per record the values before and once the values
/// applied. Undo puts each record's old values into the panel and applies them to
/// that record again; redo applies the new values to the selection. Face texture
/// layers are stored as they are.
class AttributeCommand : public Command
{
public:
    AttributeCommand(ModelBase* model, Sync* sync);
    /// Deletes the panel.
    ~AttributeCommand() override;

    /// Appends `value` to the values `record` had before the apply.
    void addOldValue(fltapi::Record* record, const WidgetValue& value);
    /// Room for the old values of `records` records, before an applier adds them.
    void reserveOldValues(size_t records) { oldEntries.reserve(records); }
    /// Notes a value applied. One value per widget: a widget applied to many records
    /// keeps the first value given for it.
    void addNewValue(const WidgetValue& value);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    /// One `zelk.applyAttributes(...)` call that repeats the apply by label.
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// Whether an apply stored anything to undo: old values or a kind's own data.
    bool changesAnything() const { return !oldEntries.empty() || pendingRecord.valid() || kindData; }

    /// Drops the preview images of the panel (a face panel's texture and material previews).
    void clearFacePreviews();

    // Set by `AttributeTool::applyChanges` when it hands the command over.
    /// The panel applied; owned. Its row (`panelKind`) tells the tool its applier.
    AttributeGui* panel = nullptr;
    const AttributePanelKind* panelKind = nullptr;
    std::set<Fl_Widget*> changedWidgets;
    int textureLayer = 0;
    /// What a kind's applier stores beyond widget values for its steps (`AttributeCommandSteps`).
    std::shared_ptr<void> kindData;

    /// The records applied to, each with the values it had before, in the order they
    /// were first applied to.
    std::vector<std::pair<fltapi::Record*, const std::vector<WidgetValue>*>> getOldValues();
    /// Distinct lists of old values: records whose old values are equal share one.
    size_t getNumOldValueLists();
    const std::vector<WidgetValue>& getNewValues() const { return newValues; }

    /// The labels that name one texture layer: a script line adds " (layer n)" to them
    /// for a layer above 0.
    static bool isLayerLabel(const std::string& label);

    ModelBase* getModel() const { return model; }
    Sync* getSync() const { return sync; }

private:
    /// Applies the panel's current values (with `changed` marked) to the current
    /// selection through a temporary tool, as a replay that records nothing.
    void replay(const std::set<Fl_Widget*>& changed);
    void redisplay(const std::set<osg::ref_ptr<fltapi::Record>>& records);

    /// A record applied to and the list of its old values (an index into `oldLists`).
    struct OldEntry
    {
        /// Counted: the record stays while the command may apply to it. Null once
        /// merged into another entry of the same record.
        osg::ref_ptr<fltapi::Record> record;
        uint32_t list;
    };
    /// Ends the entry being built and merges the entries of a record applied to more
    /// than once; the index of the records (for `replaceRecord`) is then up to date.
    void sealOldValues();
    /// The list equal to `values` (appended when none is).
    uint32_t findOldList(std::vector<WidgetValue>&& values);
    /// The slot of `record` in the index, or the empty slot where it would go.
    size_t findSlot(const fltapi::Record* record) const;
    /// Enters `oldEntries[entry]` into the index, which must have room.
    void indexEntry(uint32_t entry);
    void unindex(const fltapi::Record* record);

    ModelBase* model;
    Sync* sync;
    // An apply to a quarter of a million faces finds one or a few distinct old
    // values: each distinct list is kept once, and a record names its list.
    std::vector<OldEntry> oldEntries;
    std::vector<std::vector<WidgetValue>> oldLists;
    /// List hash -> the lists with that hash.
    std::unordered_multimap<size_t, uint32_t> oldListsByHash;
    uint32_t lastList = ~0u;
    /// The record whose old values are being added, and those values.
    osg::ref_ptr<fltapi::Record> pendingRecord;
    std::vector<WidgetValue> pendingValues;
    /// The open-addressed index of `oldEntries` by record address, made when sealed:
    /// per slot the entry's index + 1, 0 when empty; at most half the slots full.
    std::vector<uint32_t> indexSlots;
    bool sealed = true;
    std::vector<WidgetValue> newValues;
    /// Widgets in `newValues`, so that a widget is noted once.
    std::set<Fl_Widget*> newWidgets;
};

#endif
