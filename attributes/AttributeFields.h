// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTEFIELDS
#define ZELK_ATTRIBUTES_ATTRIBUTEFIELDS 1

// Attributes are values. Each kind of record has one table of fields (its rows
// written in the kind's own file): per field the label as the panel shows it and
// scripts name it, its type, how the value is read from one record and how it is
// written into one (with its refusals). Everything else goes through the rows:
//  - the panel binds a value widget to each row (by the row's label, the same one
//    the label walk finds), a fill shows the rows of the selected records in them
//    (mixed look where they disagree), and Apply hands the changed widgets' values
//    as (row, value) pairs to `applyAttributeFields`;
//  - zelk.getAttributes reads the rows of the selected records, zelk.applyAttributes
//    hands its (row, value) pairs to the same `applyAttributeFields`, neither with a
//    widget;
//  - the command of an apply keeps the values it wrote and those the records had,
//    and writes them back through the rows on undo and redo.

#include <framework/AttributeValues.h>
#include <framework/Command.h>

#include <fltapi/Record.h>

#include <osg/ref_ptr>

#include <osg/Referenced>

#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

class AttributeGui;
class AttributeTool;
class Fl_Widget;
class ModelBase;
class Selection;
class SelectionSet;
class Sync;
struct AttributePanelKind;
struct FieldChange;
namespace fltapi {
class PrimNodeRecord;
}

/// What a row's writer may use, and where it leaves its refusal.
struct AttributeWrite
{
    ModelBase* model = nullptr;
    Sync* sync = nullptr;
    SelectionSet* selection = nullptr;
    /// The last refusal of the apply; shown once after it.
    std::string refusal;
    void refuse(const std::string& message) { refusal = message; }
    /// True when an undo or redo writes.
    bool replay = false;
    /// The apply shows no warnings (a quiet tool's).
    bool quiet = false;
    /// The changes an apply or a redo writes into each record, for a row whose refusal
    /// depends on other rows' new values (a DOF's frame points); null on an undo.
    const std::vector<FieldChange>* changes = nullptr;

    /// What the rows of one apply keep for its undo and redo beyond values (the
    /// Replicate records taken away), one `T` per apply, made when first asked for.
    template <class T>
    T& held()
    {
        std::shared_ptr<void>& kept = heldByType[std::type_index(typeid(T))];
        if (!kept) kept = std::make_shared<T>();
        return *static_cast<T*>(kept.get());
    }
    std::map<std::type_index, std::shared_ptr<void>> heldByType;
};

/// A record's value of a field as it holds it, kept for an exact undo.
struct KeptValue
{
    ScriptValue value;
    /// A record or object the value needs (a Replicate record taken away).
    osg::ref_ptr<osg::Referenced> object;
};

/// One attribute of a kind of record.
struct AttributeField
{
    enum Type
    {
        TEXT,   ///< a line of text
        FLAG,   ///< on or off; a script's number is on when its integer part is not 0
        NUMBER, ///< a number; values not finite or beyond a float are refused before any write
        CHOICE, ///< one of `items`, by its text (any case from scripts)
        SHOWN   ///< shown only: read, never written
    };
    /// As the panel shows it and scripts name it (any case), without a layer.
    const char* label = "";
    Type type = TEXT;
    /// The value the panel shows of `record` on texture layer `layer` (0 for a
    /// field of no layer). NONE for a value the panel cannot show (it agrees with no
    /// other and reads nil); for a CHOICE, a text that is no item shows no item and
    /// answers no script (its `number` tells the stored codes apart).
    ScriptValue (*read)(const fltapi::Record& record, int layer) = nullptr;
    /// Writes `value` (of the row's type) into `record`. False, with a refusal noted
    /// on `write` or none, when the record keeps its value and nothing is to undo.
    bool (*write)(AttributeWrite& write, fltapi::Record& record, const ScriptValue& value, int layer) = nullptr;
    /// CHOICE: the items, in the order the panel's choice lists them.
    std::vector<std::string> items;
    /// One value per texture layer: scripts name layer n > 0 as "label (layer n)".
    bool perLayer = false;
    /// NUMBER: the digits after the point the panel shows; -1 for its own way.
    int decimals = -1;
    /// NUMBER stored as an integer: the integer part of a value is taken, and refused
    /// (for every record, before any is written) outside `minimum` to `maximum`.
    bool integer = false;
    double minimum = -DBL_MAX;
    double maximum = DBL_MAX;
    /// For a value the panel cannot show whole (both animation flags, a choice
    /// without an item): the value as `record` holds it, and how an undo writes it
    /// back. Null: the undo writes back what `read` gives.
    KeptValue (*keep)(const fltapi::Record& record, int layer) = nullptr;
    void (*restore)(AttributeWrite& write, fltapi::Record& record, const KeptValue& kept, int layer) = nullptr;
    /// For a row that a script line names by other labels (a switch's masks, by mask
    /// count, active mask and single bits): appends `, "Label", value` for each, from
    /// the value the first record had (`old`) and the value applied. Null: the row's
    /// own label and the value applied.
    void (*scriptPairs)(const ScriptValue& old, const ScriptValue& applied, std::string& pairs) = nullptr;
    /// NUMBER: a range `minimum` to `maximum` cannot say (one that depends on the layer,
    /// or of a number that is no integer): false refuses the value, for every record,
    /// before any is written.
    bool (*accepts)(double value, int layer) = nullptr;
    /// Records of different variants never agree on the field, whatever they read (a
    /// face of packed colours and one of palette colours). Null: one variant.
    int (*variant)(const fltapi::Record& record) = nullptr;
    /// Whether `a` and `b` read the same on `layer`: a cheaper test than reading both,
    /// for a fill or a script over many records. Null: their values are read.
    bool (*agrees)(const fltapi::Record& a, const fltapi::Record& b, int layer) = nullptr;
    /// On layer 0 the row (`read`, `agrees`, `variant`) looks at a record only through
    /// its own bytes, its ID aside, and its file: records of one file whose bytes are
    /// alike read the same, so a walk over many records that finds a record alike the
    /// one before it takes that one's agreement without calling the row.
    bool ownBytes = false;
};

/// One value for one row, on texture layer `layer` for a per-layer row.
struct FieldChange
{
    const AttributeField* field = nullptr;
    ScriptValue value;
    int layer = 0;
};

/// What one apply to the selected items of a kind with items (`AttributeItemKind`)
/// wrote, kept by its command: it undoes and redoes the apply itself.
class AttributeItemChanges
{
public:
    virtual ~AttributeItemChanges() = default;
    virtual void undo(AttributeWrite& write) = 0;
    virtual void redo(AttributeWrite& write) = 0;
    virtual void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) = 0;
    /// The arguments of the `zelk.applyAttributes(...)` call that repeats the apply.
    virtual std::string scriptArguments() const = 0;
};

/// A kind whose values belong to selected items that are no records of their own (a
/// vertex is a position in a vertex list: its coordinates of layers above 0 are the
/// face's, its record may be shared), and whose apply writes an item's fields together
/// (a vertex record is replaced by a changed copy or by a record of another kind, so
/// that an undo puts the very record back). Reads, applies and the command's undo go
/// through these in place of `records` and the rows' old values.
struct AttributeItemKind
{
    /// What the panel shows of the selection on texture layer `layer`: one value per
    /// row of the table, in its order; NONE where the items disagree.
    std::vector<ScriptValue> (*shown)(ModelBase* model, Selection* selection, int layer) = nullptr;
    /// Writes `changes` (of one texture layer) into the selected items, its refusals
    /// on `write`. What the command keeps; null when nothing was written.
    std::unique_ptr<AttributeItemChanges> (*apply)(AttributeWrite& write, Selection* selection,
                                                   const std::vector<FieldChange>& changes) = nullptr;
    /// The panel's fill: shows the selection in `panel`, greyed and mixed as the items
    /// are (on the tool's texture layer).
    void (*fill)(AttributeTool& tool, AttributeGui& panel, Selection* selection) = nullptr;
    /// What the panel shows of the one item at `position` of `list` (a vertex list) on
    /// texture layer `layer`: one value per row, as `shown` gives them for that item
    /// alone. For tests of many items one at a time (selection by attributes).
    std::vector<ScriptValue> (*shownItem)(ModelBase* model, fltapi::Record* list, int position, int layer) = nullptr;
};

/// The fields of one kind of record, in the order an apply writes them.
struct AttributeFieldTable
{
    std::vector<AttributeField> fields;
    /// The records of a selection of the kind, in the order applies take them.
    std::vector<fltapi::Record*> (*records)(Selection* selection) = nullptr;
    /// The refusal of a whole record (externally referenced geometry); empty when
    /// its fields may be written.
    std::string (*refuseRecord)(const fltapi::Record& record) = nullptr;
    /// The refusal of an apply as a whole (a path too long for the record): nothing
    /// is written. Empty when the values may be written.
    std::string (*refuseChanges)(const std::vector<FieldChange>& changes) = nullptr;
    /// The refusal of a selection the panel cannot show (inline and indexed light
    /// points together): a fill leaves the panel shown as it is but inactive, a read
    /// gives no values and an apply writes nothing, each after this warning (unless
    /// quiet). Empty when the panel shows the selection.
    std::string (*refuseSelection)(Selection* selection) = nullptr;
    /// After the values the records agree on and those out of range were left out (not
    /// on undo and redo): the changes of fields the records take together, completed
    /// or refused as a whole for the `records` of the apply (a colour word written from
    /// two fields). What it decides for the rows' writers goes into `write.held`.
    void (*completeChanges)(AttributeWrite& write, std::vector<FieldChange>& changes,
                            const std::vector<fltapi::Record*>& records) = nullptr;
    /// Around the rows `fields` written into `record` (on undo and redo too), for a
    /// kind whose record takes its fields together (a reference lets go of its file
    /// before its path changes, and reads it again after).
    void (*beforeRecord)(AttributeWrite& write, fltapi::Record& record,
                         const std::vector<const AttributeField*>& fields) = nullptr;
    void (*afterRecord)(AttributeWrite& write, fltapi::Record& record,
                        const std::vector<const AttributeField*>& fields) = nullptr;
    /// After the records accepted were written (and on undo and redo): shows them
    /// as they are now. Null: each record's display is rebuilt.
    void (*redisplay)(AttributeWrite& write, const std::vector<fltapi::Record*>& records) = nullptr;
    /// Before an apply writes (not on undo or redo): takes out of `changes` those that
    /// act at once on `records` for the display only, without a command and with the
    /// document left unmodified (a DOF's display options). Null: the apply writes them all.
    void (*actAtOnce)(AttributeWrite& write, const std::vector<fltapi::Record*>& records,
                      std::vector<FieldChange>& changes) = nullptr;
    /// After a fill: what the panel shows beyond the fields (widgets greyed, previews).
    void (*afterFill)(AttributeTool& tool, AttributeGui& panel, const std::vector<fltapi::Record*>& records) =
        nullptr;
    /// A kind of selected items rather than records (vertices); null for records.
    const AttributeItemKind* items = nullptr;
    /// The refusal of the selected records as a whole (more than one switch): the fill
    /// removes the panel and scripts read and apply nothing, after the message. Empty
    /// when the records may be shown.
    std::string (*refuseRecords)(const std::vector<fltapi::Record*>& records) = nullptr;
    /// No field moves what the pivot is measured from (vertices, matrices, switch
    /// masks): an apply recomputes the pivot from the box measured before it.
    bool keepsPlacement = false;
    /// For a kind whose script labels depend on each other (a switch's mask count,
    /// active mask and mask bits): takes the labels of `values` (upper case) it owns
    /// from `values`, in the order the panel would set them, and adds their changes to
    /// `changes` (none for a value the records hold already). A label it owns but
    /// refuses goes to `refused` (it warns where the panel warned).
    void (*takeScriptValues)(const std::vector<fltapi::Record*>& records, std::map<std::string, ScriptValue>& values,
                             std::vector<FieldChange>& changes, std::vector<std::string>& refused) = nullptr;
    /// For labels beyond the rows that scripts read (a switch's mask bits): the value of
    /// `label` (upper case) over `records`; false when the table has no such label.
    bool (*readScriptLabel)(const std::vector<fltapi::Record*>& records, const std::string& label,
                            ScriptValue& value) = nullptr;
    /// What the panel holds beyond its bound widgets (a switch's mask grid): the changes
    /// of an Apply, after those of the widgets.
    void (*panelChanges)(AttributeTool& tool, AttributeGui& panel, std::vector<FieldChange>& changes) = nullptr;
    /// Before a fill shows the rows: what the panel keeps of what it showed.
    void (*beforeFill)(AttributeTool& tool, AttributeGui& panel) = nullptr;
    /// Panel: a row whose widget is not marked changed is applied also when this says
    /// so (a colour swatch stands for its colour's fields).
    bool (*alsoChanged)(AttributeTool& tool, AttributeGui& panel, const AttributeField& field) = nullptr;
    /// The changes an apply adds to those left once the values the records hold are
    /// left out and the values out of range refused (a colour index of -1 takes the
    /// intensity 127 along).
    void (*expandChanges)(AttributeWrite& write, std::vector<FieldChange>& changes) = nullptr;
    /// Undo gives a record's rows back from the last written to the first (rows written
    /// over each other's bytes: colours, texture layers).
    bool undoReversed = false;
    /// The script line of an apply names each value as the first record that took it
    /// stores it (an integer part, a transparency's 16 bits), not as it was given.
    bool recordsStoredValues = false;

    /// The row of `label` (any case, no layer); null when none.
    const AttributeField* find(const std::string& label) const;
    /// The labels of the rows, as scripts name them.
    std::vector<std::string> labels() const;
};

namespace attributes {

// Rows and parts of tables the kinds share.

/// The records of a `NodeSelection` of class `Sel`, in its order.
template <class Sel>
std::vector<fltapi::Record*> recordsOf(Selection* selection)
{
    std::vector<fltapi::Record*> records;
    if (auto* own = dynamic_cast<Sel*>(selection))
    {
        records.reserve(own->getRecords().size());
        for (auto* record : own->getRecords()) records.push_back(record);
    }
    return records;
}

/// "Can't apply attributes to externally referenced geometry." for such a record.
std::string refuseExternallyReferenced(const fltapi::Record& record);

/// The "Name" row of a node: renamed as `renameRecord` does.
AttributeField nameField();

/// A flag row read and written by a record's getter and setter.
template <class R, auto Get, auto Set>
AttributeField flagField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::FLAG;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofFlag((static_cast<const R&>(record).*Get)());
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        (static_cast<R&>(record).*Set)(value.flag);
        return true;
    };
    return field;
}

/// A number row read and written by a record's getter and setter (a float setter
/// takes the value as a float).
template <class R, auto Get, auto Set>
AttributeField numberField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(static_cast<double>((static_cast<const R&>(record).*Get)()));
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        (static_cast<R&>(record).*Set)(value.number);
        return true;
    };
    return field;
}

/// A number row stored as an integer from `minimum` to `maximum` (refused outside),
/// read and written by a record's getter and setter; the setter takes the integer part.
template <class R, auto Get, auto Set>
AttributeField integerField(const char* label, double minimum, double maximum)
{
    AttributeField field = numberField<R, Get, Set>(label);
    field.integer = true;
    field.minimum = minimum;
    field.maximum = maximum;
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        (static_cast<R&>(record).*Set)(static_cast<long long>(value.number));
        return true;
    };
    return field;
}

/// The "Replications" row of a node: the count of its first Replicate record, from
/// -2^31 to 32767 (the file holds a signed 16-bit count; 0 or less means none). A
/// Replicate record taken away is kept with the apply: its undo puts the same record
/// back where it was.
AttributeField replicationsField();

/// Renames `record` to `name`: false, with the refusal "Node name already occupied: "
/// and the name, when another node has that name, or with the refusal of a name that a
/// record cannot hold whole. Refreshes the model's label when the record is its
/// current parent, and the selection list.
bool renameRecord(AttributeWrite& write, fltapi::PrimNodeRecord* record, const std::string& name);

/// Shows `records` as they are after their rows were written: `table.redisplay`,
/// else each record's display rebuilt.
void redisplayRecords(const AttributeFieldTable& table, AttributeWrite& write,
                      const std::vector<fltapi::Record*>& records);

/// "Invalid value 70000 for attribute Replications".
std::string invalidValueMessage(double value, const std::string& label);

/// The value a script gives for `field`, as the row holds it (a flag from a number,
/// an item's own text from any case). False, with a warning where the value is of
/// the row's type yet unusable, when the row takes no such value.
bool fieldValueOfScript(const AttributeField& field, const std::string& upperLabel, const ScriptValue& given,
                        ScriptValue& value);

/// The value of `field` over `records`: theirs when they agree, NONE when they
/// disagree. `agreed` false when they disagree or there is no record.
ScriptValue readAgreed(const AttributeField& field, const std::vector<fltapi::Record*>& records, int layer,
                       bool* agreed = nullptr);

/// One row on one layer read over many records by `readAgreedRows`.
struct AgreedRead
{
    const AttributeField* field = nullptr;
    int layer = 0;
    /// What `readAgreed` gives: the records' value where they agree, else NONE.
    ScriptValue value;
    bool agreed = false;
};

/// `readAgreed` of several rows in one walk over the records: each record is fetched
/// once for all of them rather than once per row (a quarter of a million faces).
void readAgreedRows(std::vector<AgreedRead>& reads, const std::vector<fltapi::Record*>& records);

/// Equal as the panel shows them: the same type and value (every member).
bool sameValue(const ScriptValue& a, const ScriptValue& b);

/// What one apply of (row, value) pairs comes to.
struct FieldApplyResult
{
    /// Something was to be written and a record took it; or nothing was to be written
    /// and nothing was refused.
    bool accepted = false;
    /// A command was added.
    bool changed = false;
    /// Something was left to write once the values the records hold were left out.
    bool attempted = false;
};

/// The one apply of attribute values: `changes` written into every record of the
/// selection of `model` (of the panel row `kind`, whose table has the rows) as one
/// undoable command, its refusal shown once (unless `quiet`). A value every record
/// agrees on already is left out; an apply that writes nothing adds no command and
/// leaves the document unmodified.
FieldApplyResult applyAttributeFields(ModelBase* model, const AttributePanelKind& kind, std::vector<FieldChange> changes,
                                      bool quiet);

/// zelk.getAttributes for a kind with a field table: the values of `labels` (any case,
/// per-layer rows also as "label (layer n)") over the selected records, nil where
/// they disagree; labels no row answers warn and give nil.
std::vector<ScriptValue> getAttributeFields(ModelBase* model, const AttributePanelKind& kind,
                                            const std::vector<std::string>& labels);
/// zelk.applyAttributes for a kind with a field table: the values by label (any
/// case), one apply per texture layer from layer 7 down; true when anything was
/// applied (a value the records already hold counts; values every record refused
/// do not). Labels no row takes warn.
bool applyAttributeFieldsByLabel(ModelBase* model, const AttributePanelKind& kind,
                                 const std::map<std::string, ScriptValue>& values);

// The panel of a kind with a field table.
/// The value widget of `panel` that shows `field`: the one whose attribute label is the row's.
Fl_Widget* boundWidget(AttributeGui& panel, const AttributeField& field);
/// The kind's fill: the rows of the selected records shown in the tool's panel.
void fillFields(AttributeTool& tool, Selection* selection, bool show);
/// The Apply button of a panel with a field table: the changed bound widgets' values
/// through `applyAttributeFields`. The result as `AttributeTool::applyChanges` gives it.
bool applyChangedFields(AttributeTool& tool, const AttributePanelKind& kind);

/// The description of zelk.applyAttributes that both attribute commands give.
std::string applyAttributesDescription();

} // namespace attributes

// The field tables of the kinds, each in its kind's file.
const AttributeFieldTable& objectAttributeFields();
const AttributeFieldTable& groupAttributeFields();
const AttributeFieldTable& lodAttributeFields();
const AttributeFieldTable& externalAttributeFields();
const AttributeFieldTable& lightPointSystemAttributeFields();
const AttributeFieldTable& indexedLightPointAttributeFields();
const AttributeFieldTable& headerAttributeFields();
const AttributeFieldTable& vertexAttributeFields();
const AttributeFieldTable& lightPointAttributeFields();
const AttributeFieldTable& switchAttributeFields();
const AttributeFieldTable& dofAttributeFields();
const AttributeFieldTable& faceAttributeFields();

/// One apply of attribute values through a field table: per record the values it had
/// before, and the values applied. Undo writes back each record's own values; redo
/// selects the records again and writes the values applied.
class AttributeFieldCommand : public Command
{
public:
    AttributeFieldCommand(ModelBase* model, Sync* sync, const AttributePanelKind* kind,
                          std::vector<FieldChange> changes);

    /// `record` had `old` in the field of change `change` before it was written.
    void noteOld(fltapi::Record* record, size_t change, const KeptValue& old);
    /// What the rows kept during the apply (`AttributeWrite::held`).
    void keepHeld(std::map<std::type_index, std::shared_ptr<void>> kept) { held = std::move(kept); }
    /// What an apply to selected items wrote; the command undoes and redoes it whole.
    void keepItemChanges(std::unique_ptr<AttributeItemChanges> changes) { itemChanges = std::move(changes); }
    bool changesAnything() const { return !entries.empty() || pending.valid() || itemChanges; }
    /// Room for the records of an apply to `count` records, kept whole and never grown.
    void reserveRecords(size_t count) { entries.reserve(count); }
    /// The value the first record that took change `change` stores; the script line
    /// names it (`AttributeFieldTable::recordsStoredValues`).
    void noteStored(size_t change, const ScriptValue& value);
    bool hasStored(size_t change) const { return change < stored.size() && stored[change].type != ScriptValue::NONE; }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    /// One `zelk.applyAttributes(...)` call that repeats the apply by label: the values
    /// a record took, in the order first taken.
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// The records written, in the order first written.
    std::vector<fltapi::Record*> getRecords();
    /// The records written, each with the values it had before, in the order first written.
    std::vector<std::pair<fltapi::Record*, std::vector<ScriptValue>>> getOldValues();
    /// Distinct lists of old values: records whose old values are equal share one.
    size_t getNumOldValueLists() const { return lists.size(); }

private:
    struct OldValue
    {
        uint32_t change;
        KeptValue value;
    };
    struct Entry
    {
        osg::ref_ptr<fltapi::Record> record;
        /// Index into `lists`: records that had the same values share one list.
        uint32_t list;
    };
    void seal();
    /// The value the first record written had before in the field of change `change`.
    ScriptValue firstOld(uint32_t change) const;
    uint32_t listOf(const std::vector<OldValue>& values);
    AttributeWrite replayWrite();
    /// After the rows were written: the records' display and the document's state.
    /// `boxHeld`: the selection's pivot box held before the writes of a kind that
    /// moves nothing (`SelectionSet::update(bool, bool)`).
    void finish(AttributeWrite& write, const std::vector<fltapi::Record*>& records, bool boxHeld);
    /// Whether the selection's pivot box holds before writes of the command's kind.
    bool pivotBoxHolds() const;

    ModelBase* model;
    Sync* sync;
    const AttributePanelKind* kind;
    std::vector<FieldChange> changes;
    /// Changes in the order a record first took them.
    std::vector<uint32_t> taken;
    std::vector<Entry> entries;
    std::vector<std::vector<OldValue>> lists;
    std::unordered_multimap<size_t, uint32_t> listsByHash;
    osg::ref_ptr<fltapi::Record> pending;
    std::vector<OldValue> pendingValues;
    std::map<std::type_index, std::shared_ptr<void>> held;
    std::unique_ptr<AttributeItemChanges> itemChanges;
    /// Per change, the value the script line names when the table records stored values.
    std::vector<ScriptValue> stored;
};

#endif
