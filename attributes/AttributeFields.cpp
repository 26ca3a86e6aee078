// The rows' shared parts, the one apply of attribute values, the script's reads and
// applies by label, and the command of an apply.
#include <attributes/AttributeFields.h>
#include <attributes/AttributePanels.h>

#include <selection/Selection.h>
#include <selection/SelectionHooks.h>
#include <selection/SelectionSet.h>

#include <display/DisplayHooks.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/PrimNodeRecord.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

const AttributeField* AttributeFieldTable::find(const std::string& label) const
{
    const std::string wanted = Util::toUpper(label);
    for (const AttributeField& field : fields)
        if (Util::toUpper(field.label) == wanted) return &field;
    return nullptr;
}

std::vector<std::string> AttributeFieldTable::labels() const
{
    std::vector<std::string> all;
    for (const AttributeField& field : fields) all.push_back(field.label);
    return all;
}

namespace attributes {

std::string refuseExternallyReferenced(const fltapi::Record& record)
{
    // Asked once per record of an apply: a virtual call, not a cast through the hierarchy.
    const fltapi::PrimNodeRecord* node = record.asPrimNode();
    return node && node->isExternallyReferenced() ? "Can't apply attributes to externally referenced geometry."
                                                  : std::string();
}

bool renameRecord(AttributeWrite& write, fltapi::PrimNodeRecord* record, const std::string& name)
{
    if (!record) return false;
    const std::string refusal = Util::checkStoredText(name, fltapi::LongIDRecord::MAX_NAME_LENGTH, "Name");
    if (!refusal.empty())
    {
        write.refuse(refusal);
        return false;
    }
    const bool renamed = record->setName(name, false);
    if (!renamed) write.refuse("Node name already occupied: " + name);
    // The model's label names its current parent: set again, it shows the new name.
    if (write.model && write.model->getCurrentParent() == record) write.model->setCurrentParent(record, false);
    if (write.selection) write.selection->updateSelectionList();
    return renamed;
}

AttributeField nameField()
{
    AttributeField field;
    field.label = "Name";
    field.type = AttributeField::TEXT;
    field.read = [](const fltapi::Record& record, int) { return ScriptValue::ofText(record.getName()); };
    field.write = [](AttributeWrite& write, fltapi::Record& record, const ScriptValue& value, int) {
        // A name is a C string: it ends at its first NUL.
        return renameRecord(write, dynamic_cast<fltapi::PrimNodeRecord*>(&record), value.text.c_str());
    };
    return field;
}

std::string invalidValueMessage(double value, const std::string& label)
{
    zelk::ostringstream text;
    text << "Invalid value " << value << " for attribute " << label;
    return text.str();
}

bool fieldValueOfScript(const AttributeField& field, const std::string& upperLabel, const ScriptValue& given,
                        ScriptValue& value)
{
    switch (field.type)
    {
    case AttributeField::TEXT:
        if (given.type != ScriptValue::STRING) return false;
        value = ScriptValue::ofText(given.text);
        return true;
    case AttributeField::FLAG:
        if (given.type == ScriptValue::NUMBER && !std::isfinite(given.number))
        {
            zelk::ostringstream text;
            text << "Invalid value " << given.number << " for attribute " << upperLabel;
            Messenger::instance()->warning(text.str());
            return false;
        }
        if (given.type != ScriptValue::BOOLEAN && given.type != ScriptValue::NUMBER) return false;
        // A number is on when its integer part is not 0: 0.7 stays off.
        value = ScriptValue::ofFlag(given.type == ScriptValue::BOOLEAN ? given.flag : std::trunc(given.number) != 0.0);
        return true;
    case AttributeField::NUMBER:
        if (given.type != ScriptValue::NUMBER) return false;
        value = given;
        return true;
    case AttributeField::CHOICE:
    {
        if (given.type != ScriptValue::STRING) return false;
        const std::string wanted = Util::toUpper(given.text);
        for (const std::string& item : field.items)
            if (Util::toUpper(item) == wanted)
            {
                value = ScriptValue::ofText(item);
                return true;
            }
        Messenger::instance()->warning("Invalid value " + wanted + " for attribute " + upperLabel);
        return false;
    }
    case AttributeField::SHOWN: return false;
    }
    return false;
}

bool sameValue(const ScriptValue& a, const ScriptValue& b)
{
    // Every member: a choice's value without an item carries the code it stands for.
    return a.type == b.type && a.text == b.text && a.flag == b.flag && a.number == b.number;
}

namespace {

/// For a walk over many records, at `at`: fetches ahead the record a few steps on and
/// the bytes of a nearer one, which lie far apart in a large database.
inline void prefetchRecord(const std::vector<fltapi::Record*>& records, size_t at)
{
    if (at + 16 < records.size()) __builtin_prefetch(records[at + 16]);
    if (at + 8 < records.size() && records[at + 8]) __builtin_prefetch(records[at + 8]->getData());
}

/// Whether `b` holds the same bytes as `a`, their IDs (bytes 4 to 11) aside, in the
/// same file: what a row of `AttributeField::ownBytes` reads of both is the same.
inline bool bytesAlike(const fltapi::Record& a, const fltapi::Record& b)
{
    const unsigned char* x = a.getData();
    const unsigned char* y = b.getData();
    if (!x || !y || a.getFltFile() != b.getFltFile()) return false;
    const uint64_t length = a.getDataLength();
    if (length != b.getDataLength() || length < 12) return false;
    return std::memcmp(x, y, 4) == 0 && std::memcmp(x + 12, y + 12, length - 12) == 0;
}

} // namespace

ScriptValue readAgreed(const AttributeField& field, const std::vector<fltapi::Record*>& records, int layer,
                       bool* agreed)
{
    if (agreed) *agreed = false;
    if (records.empty() || !field.read) return ScriptValue();
    const ScriptValue first = field.read(*records.front(), layer);
    // A value the panel cannot show agrees with nothing.
    if (first.type == ScriptValue::NONE) return ScriptValue();
    for (size_t i = 1; i < records.size(); ++i)
    {
        prefetchRecord(records, i);
        if (field.agrees ? !field.agrees(*records.front(), *records[i], layer)
                         : !sameValue(field.read(*records[i], layer), first))
            return ScriptValue();
    }
    if (field.variant)
    {
        const int kind = field.variant(*records.front());
        for (size_t i = 1; i < records.size(); ++i)
            if (field.variant(*records[i]) != kind) return ScriptValue();
    }
    if (agreed) *agreed = true;
    return first;
}

void readAgreedRows(std::vector<AgreedRead>& reads, const std::vector<fltapi::Record*>& records)
{
    struct Open
    {
        AgreedRead* read;
        ScriptValue first;
        int variant;
    };
    // Rows that read only a record's own bytes apart from the others: a record alike
    // the one before agrees where that one did on all of them (every row still open
    // agreed with the one before), with no row called.
    std::vector<Open> open, ownBytes;
    for (AgreedRead& read : reads)
    {
        read.value = ScriptValue();
        read.agreed = false;
        const AttributeField& field = *read.field;
        if (records.empty() || !field.read) continue;
        ScriptValue first = field.read(*records.front(), read.layer);
        // A value the panel cannot show agrees with nothing.
        if (first.type == ScriptValue::NONE) continue;
        const bool own = field.ownBytes && (!field.perLayer || read.layer == 0);
        (own ? ownBytes : open)
            .push_back({&read, std::move(first), field.variant ? field.variant(*records.front()) : 0});
    }
    // Keeps the rows of `rows` that record `i` agrees on with the first.
    const auto keepAgreed = [&records](std::vector<Open>& rows, size_t i) {
        for (size_t k = 0; k < rows.size();)
        {
            const AttributeField& field = *rows[k].read->field;
            const int layer = rows[k].read->layer;
            const bool same = field.agrees ? field.agrees(*records.front(), *records[i], layer)
                                           : sameValue(field.read(*records[i], layer), rows[k].first);
            if (same && (!field.variant || field.variant(*records[i]) == rows[k].variant))
            {
                ++k;
                continue;
            }
            if (k + 1 < rows.size()) rows[k] = std::move(rows.back());
            rows.pop_back();
        }
    };
    for (size_t i = 1; i < records.size() && !(open.empty() && ownBytes.empty()); ++i)
    {
        prefetchRecord(records, i);
        if (!open.empty()) keepAgreed(open, i);
        if (!ownBytes.empty() && !bytesAlike(*records[i - 1], *records[i])) keepAgreed(ownBytes, i);
    }
    for (std::vector<Open>* rows : {&open, &ownBytes})
        for (Open& agreed : *rows)
        {
            agreed.read->value = agreed.first;
            agreed.read->agreed = true;
        }
}

void redisplayRecords(const AttributeFieldTable& table, AttributeWrite& write,
                      const std::vector<fltapi::Record*>& records)
{
    if (table.redisplay)
    {
        table.redisplay(write, records);
        return;
    }
    if (!write.sync || records.empty()) return;
    Sync::RecordSet changed(records.begin(), records.end());
    write.sync->updateRecords(changed, true, false, false);
}

namespace {

Selection* firstSelection(const SelectionSet* set)
{
    if (!set) return nullptr;
    const std::vector<Selection*> selections = set->getSelections();
    return selections.empty() ? nullptr : selections.front();
}

/// The values of the rows over the selection of `model`: read from its records of the
/// kind of `table`, or as the kind's items show them (read once per layer).
class SelectedValues
{
public:
    SelectedValues(ModelBase* model, const AttributeFieldTable& table)
        : table(table), model(model), first(model ? firstSelection(model->getSelectionSet()) : nullptr)
    {
        if (first && table.records) records = table.records(first);
    }
    bool empty() { return table.items ? !first || shownOn(0).empty() : records.empty(); }
    Selection* selection() const { return first; }
    const std::vector<fltapi::Record*>& getRecords() const { return records; }
    /// The value of `field` on `layer`: the records' (or items') when they agree, NONE when not.
    ScriptValue value(const AttributeField& field, int layer, bool* agreed)
    {
        for (const AgreedRead& read : known)
            if (read.field == &field && read.layer == layer)
            {
                if (agreed) *agreed = read.agreed;
                return read.value;
            }
        if (!table.items) return readAgreed(field, records, layer, agreed);
        const std::vector<ScriptValue>& shown = shownOn(layer);
        const auto row = static_cast<size_t>(&field - table.fields.data());
        const ScriptValue value = row < shown.size() ? shown[row] : ScriptValue();
        if (agreed) *agreed = value.type != ScriptValue::NONE;
        return value;
    }
    /// False when the records cannot all hold `given` already: the first reads
    /// otherwise. The records agree on a row only with the value of the first.
    bool firstMayHold(const AttributeField& field, int layer, const ScriptValue& given) const
    {
        if (table.items || records.empty() || !field.read) return true;
        for (const AgreedRead& read : known)
            if (read.field == &field && read.layer == layer) return true;
        const ScriptValue first = field.read(*records.front(), layer);
        return first.type != ScriptValue::NONE && sameValue(first, given);
    }
    /// Reads the rows `wanted` (row, layer) of the records in one walk, for `value`
    /// to answer; a kind of items reads its own way.
    void readTogether(const std::vector<std::pair<const AttributeField*, int>>& wanted)
    {
        if (table.items) return;
        known.clear();
        for (const auto& row : wanted)
        {
            known.emplace_back();
            known.back().field = row.first;
            known.back().layer = row.second;
        }
        readAgreedRows(known, records);
    }

private:
    const std::vector<ScriptValue>& shownOn(int layer)
    {
        auto found = shownByLayer.find(layer);
        if (found == shownByLayer.end())
            found = shownByLayer.emplace(layer, first && table.items->shown ? table.items->shown(model, first, layer)
                                                                           : std::vector<ScriptValue>())
                        .first;
        return found->second;
    }

    const AttributeFieldTable& table;
    ModelBase* model;
    Selection* first;
    std::vector<fltapi::Record*> records;
    std::map<int, std::vector<ScriptValue>> shownByLayer;
    std::vector<AgreedRead> known;
};

/// The records of the selection of `model`, of the kind of `table`.
std::vector<fltapi::Record*> selectedRecords(ModelBase* model, const AttributeFieldTable& table)
{
    Selection* first = model ? firstSelection(model->getSelectionSet()) : nullptr;
    return first && table.records ? table.records(first) : std::vector<fltapi::Record*>();
}

/// The refusal of the selection of `model` by `table`; empty when its panel shows it.
std::string selectionRefusal(ModelBase* model, const AttributeFieldTable& table)
{
    Selection* first = model && table.refuseSelection ? firstSelection(model->getSelectionSet()) : nullptr;
    return first ? table.refuseSelection(first) : std::string();
}

/// Leaves out what the records agree on already and refuses numbers no field holds.
void dropUnwritable(std::vector<FieldChange>& changes, SelectedValues& selected, std::string& refusal)
{
    std::vector<FieldChange> kept;
    for (FieldChange& change : changes)
    {
        // A first record that differs from the value decides it without a walk.
        if (!selected.firstMayHold(*change.field, change.layer, change.value))
        {
            kept.push_back(std::move(change));
            continue;
        }
        bool agreed = false;
        const ScriptValue shown = selected.value(*change.field, change.layer, &agreed);
        if (agreed && sameValue(shown, change.value)) continue;
        kept.push_back(std::move(change));
    }
    changes.clear();
    // A number no field of a record holds (not finite, or beyond what the display's
    // single precision can draw) is refused before any record changes.
    for (FieldChange& change : kept)
    {
        if (change.value.type == ScriptValue::NUMBER && !(std::fabs(change.value.number) <= FLT_MAX))
            refusal = invalidValueMessage(change.value.number, change.field->label);
        else
            changes.push_back(std::move(change));
    }
}

/// Refuses integers outside their field's range, for every record. The value stays as
/// given (a script line repeats it); the writer takes its integer part.
void dropOutOfRange(std::vector<FieldChange>& changes, std::string& refusal)
{
    std::vector<FieldChange> kept;
    for (FieldChange& change : changes)
    {
        const AttributeField& field = *change.field;
        const double whole = std::trunc(change.value.number);
        if ((field.integer && !(whole >= field.minimum && whole <= field.maximum)) ||
            (field.accepts && change.value.type == ScriptValue::NUMBER &&
             !field.accepts(change.value.number, change.layer)))
        {
            refusal = invalidValueMessage(change.value.number, field.label);
            continue;
        }
        kept.push_back(std::move(change));
    }
    changes.swap(kept);
}

/// The value of `field` as `record` holds it, for the undo.
KeptValue keptValue(const AttributeField& field, const fltapi::Record& record, int layer)
{
    if (field.keep) return field.keep(record, layer);
    KeptValue kept;
    if (field.read) kept.value = field.read(record, layer);
    return kept;
}

} // namespace

FieldApplyResult applyAttributeFields(ModelBase* model, const AttributePanelKind& kind, std::vector<FieldChange> changes,
                                      bool quiet)
{
    FieldApplyResult result;
    if (!model || !kind.fields) return result;
    const AttributeFieldTable& table = *kind.fields;
    const std::string refusedSelection = selectionRefusal(model, table);
    if (!refusedSelection.empty())
    {
        if (!quiet) Messenger::instance()->warning(refusedSelection);
        return result;
    }
    SelectedValues selected(model, table);
    if (selected.empty()) return result;
    const std::vector<fltapi::Record*>& records = selected.getRecords();
    // Held: a rename refreshes the selection list, which may let go of them.
    const std::vector<osg::ref_ptr<fltapi::Record>> held(records.begin(), records.end());
    AttributeWrite write;
    write.model = model;
    write.sync = model->getSync();
    write.selection = model->getSelectionSet();
    const bool boxHeld = table.keepsPlacement && write.selection && write.selection->pivotBoxHolds();
    if (table.actAtOnce) table.actAtOnce(write, records, changes);
    dropUnwritable(changes, selected, write.refusal);
    if (changes.empty())
    {
        const bool refused = !write.refusal.empty();
        if (refused && !quiet) Messenger::instance()->warning(write.refusal);
        result.accepted = !refused;
        return result;
    }

    result.attempted = true;
    write.quiet = quiet;
    dropOutOfRange(changes, write.refusal);
    if (table.completeChanges) table.completeChanges(write, changes, records);
    if (table.expandChanges) table.expandChanges(write, changes);
    const std::string refusedWhole = table.refuseChanges ? table.refuseChanges(changes) : std::string();
    if (!refusedWhole.empty()) write.refuse(refusedWhole);
    const bool busy = zelk::frameworkHooks().beginBusy();
    auto command = std::make_unique<AttributeFieldCommand>(model, write.sync, &kind, changes);
    command->reserveRecords(records.size());
    write.changes = &changes;
    std::vector<const AttributeField*> fields;
    for (const FieldChange& change : changes) fields.push_back(change.field);
    // The records written, listed apart only once one refuses: mostly every record is,
    // and a quarter million entries copied to fresh memory cost as much as the writes.
    std::vector<fltapi::Record*> accepted;
    bool anyRefused = false;
    // Items are written by their kind, together.
    if (table.items && table.items->apply && refusedWhole.empty())
        if (std::unique_ptr<AttributeItemChanges> written = table.items->apply(write, selected.selection(), changes))
            command->keepItemChanges(std::move(written));
    const std::vector<fltapi::Record*> none;
    const std::vector<fltapi::Record*>& written = refusedWhole.empty() ? records : none;
    for (size_t at = 0; at < written.size(); ++at)
    {
        fltapi::Record* record = written[at];
        prefetchRecord(written, at);
        const std::string refusal = table.refuseRecord ? table.refuseRecord(*record) : std::string();
        if (!refusal.empty())
        {
            write.refuse(refusal);
            if (!anyRefused) accepted.assign(written.begin(), written.begin() + static_cast<long>(at));
            anyRefused = true;
            continue;
        }
        if (table.beforeRecord) table.beforeRecord(write, *record, fields);
        for (size_t i = 0; i < changes.size(); ++i)
        {
            const FieldChange& change = changes[i];
            const AttributeField& field = *change.field;
            if (!field.write) continue;
            const KeptValue old = keptValue(field, *record, change.layer);
            if (!field.write(write, *record, change.value, change.layer)) continue;
            command->noteOld(record, i, old);
            if (table.recordsStoredValues && !command->hasStored(i))
                command->noteStored(i, field.read(*record, change.layer));
        }
        if (table.afterRecord) table.afterRecord(write, *record, fields);
        if (anyRefused) accepted.push_back(record);
    }
    redisplayRecords(table, write, anyRefused ? accepted : written);

    const bool refused = !write.refusal.empty();
    if (refused && !quiet) Messenger::instance()->warning(write.refusal);
    if (write.selection) write.selection->update(true, boxHeld);
    result.changed = command->changesAnything();
    if (result.changed)
    {
        command->keepHeld(std::move(write.heldByType));
        model->setModified(true);
        model->getCommandHistory().add(std::unique_ptr<Command>(command.release()));
    }
    displayHooks().rebuildHierarchyView(model);
    if (busy) zelk::frameworkHooks().endBusy();
    if (!quiet) selectionHooks().updateDofPreview();
    result.accepted = result.changed || !refused;
    return result;
}

namespace {

/// "LABEL (LAYER n)" as its label and layer; a label without a layer is of layer 0.
std::string withoutLayer(const std::string& upper, int& layer)
{
    layer = 0;
    for (int n = 7; n >= 1; --n)
    {
        const std::string suffix = "(LAYER " + std::to_string(n) + ")";
        if (upper.size() >= 10 && upper.compare(upper.size() - 9, 9, suffix) == 0)
        {
            layer = n;
            return upper.substr(0, upper.size() - 10);
        }
    }
    const std::string zero = "(LAYER 0)";
    if (upper.size() >= 10 && upper.compare(upper.size() - 9, 9, zero) == 0) return upper.substr(0, upper.size() - 10);
    return upper;
}

} // namespace

std::vector<ScriptValue> getAttributeFields(ModelBase* model, const AttributePanelKind& kind,
                                            const std::vector<std::string>& labels)
{
    std::vector<ScriptValue> results(labels.size());
    if (!kind.fields) return results;
    const AttributeFieldTable& table = *kind.fields;
    const std::string refusedSelection = selectionRefusal(model, table);
    if (!refusedSelection.empty())
    {
        // No panel shows the selection: no value, not even nil.
        Messenger::instance()->warning(refusedSelection);
        return {};
    }
    SelectedValues selected(model, table);
    const std::vector<fltapi::Record*>& records = selected.getRecords();
    // Records the panel refuses show no panel: nothing is read.
    if (const std::string refusal = table.refuseRecords ? table.refuseRecords(records) : std::string();
        !refusal.empty())
    {
        Messenger::instance()->warning(refusal);
        return {};
    }
    // Each row answers the first request of each of its names ("LABEL", and
    // "LABEL (LAYER n)" for a per-layer row); a request no row answers warns.
    std::vector<std::string> pending;
    for (const std::string& label : labels) pending.push_back(Util::toUpper(label));
    // Every row some request names is read in one walk over the records.
    std::vector<std::pair<const AttributeField*, int>> wanted;
    for (const AttributeField& field : table.fields)
    {
        const std::string label = Util::toUpper(field.label);
        for (int layer = field.perLayer ? 0 : -1; layer < (field.perLayer ? 8 : 0); ++layer)
        {
            const std::string decorated = layer >= 0 ? label + " (LAYER " + std::to_string(layer) + ")" : label;
            const std::pair<const AttributeField*, int> row(&field, layer < 0 ? 0 : layer);
            for (const std::string& request : pending)
                if ((request == decorated || (layer <= 0 && request == label)) &&
                    std::find(wanted.begin(), wanted.end(), row) == wanted.end())
                    wanted.push_back(row);
        }
    }
    selected.readTogether(wanted);
    for (const AttributeField& field : table.fields)
    {
        const std::string label = Util::toUpper(field.label);
        for (int layer = field.perLayer ? 0 : -1; layer < (field.perLayer ? 8 : 0); ++layer)
        {
            const std::string decorated = layer >= 0 ? label + " (LAYER " + std::to_string(layer) + ")" : label;
            for (size_t i = 0; i < pending.size(); ++i)
            {
                if (pending[i].empty() || !(pending[i] == decorated || (layer <= 0 && pending[i] == label))) continue;
                bool agreed = false;
                const ScriptValue value = selected.value(field, layer < 0 ? 0 : layer, &agreed);
                // A choice showing no item answers nothing.
                if (agreed && field.type == AttributeField::CHOICE &&
                    std::find(field.items.begin(), field.items.end(), value.text) == field.items.end())
                    break;
                results[i] = value;
                pending[i].clear();
                break;
            }
        }
    }
    if (table.readScriptLabel)
    {
        // The first request of such a label is answered; a second one finds nothing.
        std::vector<std::string> answered;
        for (size_t i = 0; i < pending.size(); ++i)
        {
            if (pending[i].empty() || std::find(answered.begin(), answered.end(), pending[i]) != answered.end() ||
                !table.readScriptLabel(records, pending[i], results[i]))
                continue;
            answered.push_back(pending[i]);
            pending[i].clear();
        }
    }
    for (const std::string& label : pending)
        if (!label.empty()) Messenger::instance()->warning("Invalid attribute for retrieving: " + label, true);
    return results;
}

bool applyAttributeFieldsByLabel(ModelBase* model, const AttributePanelKind& kind,
                                 const std::map<std::string, ScriptValue>& values)
{
    if (!kind.fields) return false;
    const AttributeFieldTable& table = *kind.fields;
    const std::string refusedSelection = selectionRefusal(model, table);
    if (!refusedSelection.empty())
    {
        Messenger::instance()->warning(refusedSelection);
        return false;
    }
    std::vector<fltapi::Record*> records;
    if (table.refuseRecords || table.takeScriptValues) records = selectedRecords(model, table);
    // Records the panel refuses show no panel: nothing is applied.
    if (const std::string refusal = table.refuseRecords ? table.refuseRecords(records) : std::string();
        !refusal.empty())
    {
        Messenger::instance()->warning(refusal);
        return false;
    }
    // By layer, each without its layer, in the order of their labels.
    std::map<int, std::map<std::string, ScriptValue>> byLayer;
    for (const auto& entry : values)
    {
        int layer = 0;
        const std::string label = withoutLayer(Util::toUpper(entry.first), layer);
        byLayer[layer][label] = entry.second;
    }
    bool result = false;
    for (auto group = byLayer.rbegin(); group != byLayer.rend(); ++group)
    {
        std::vector<FieldChange> changes;
        std::vector<std::string> unused;
        // The labels the table takes itself; their changes follow those of the rows.
        std::map<std::string, ScriptValue> rest = group->second;
        std::vector<FieldChange> taken;
        std::vector<std::string> refused;
        if (table.takeScriptValues) table.takeScriptValues(records, rest, taken, refused);
        for (const auto& entry : group->second)
        {
            if (std::find(refused.begin(), refused.end(), entry.first) != refused.end())
            {
                unused.push_back(entry.first);
                continue;
            }
            if (!rest.count(entry.first)) continue;
            const AttributeField* field = kind.fields->find(entry.first);
            ScriptValue value;
            if (field && fieldValueOfScript(*field, entry.first, entry.second, value))
                changes.push_back({field, value, field->perLayer ? group->first : 0});
            else
                unused.push_back(entry.first);
        }
        // In the order the table writes them.
        std::sort(changes.begin(), changes.end(),
                  [](const FieldChange& a, const FieldChange& b) { return a.field < b.field; });
        changes.insert(changes.end(), taken.begin(), taken.end());
        if (!changes.empty() && applyAttributeFields(model, kind, std::move(changes), false).accepted) result = true;
        for (const std::string& label : unused)
            Messenger::instance()->warning("Invalid attribute for applying: " + label + " (or invalid attribute type)",
                                           true);
    }
    return result;
}

std::string applyAttributesDescription()
{
    return "--\n"
           "-- zelk.applyAttributes(name1, attribute1, name2, attribute2, ...)\n"
           "-- (zelk.setAttributes is an alias that works exactly in the same way)\n"
           "-- Applies a number of attributes to the selected geometry.\n"
           "-- nameX: The name of the attribute number X as a string, as it appears in the corresponding label in "
           "the attribute tool (case-insensitive).\n"
           "-- attributeX: The value of the attribute number X that is to be applied, can be of different types "
           "(string, boolean or number) depending on the attribute.\n"
           "-- returns: true if any attribute was applied.\n";
}

} // namespace attributes

// The command

AttributeFieldCommand::AttributeFieldCommand(ModelBase* model, Sync* sync, const AttributePanelKind* kind,
                                             std::vector<FieldChange> changes)
    : model(model), sync(sync), kind(kind), changes(std::move(changes))
{
    name = "Apply Attributes";
}

void AttributeFieldCommand::noteStored(size_t change, const ScriptValue& value)
{
    if (stored.size() < changes.size()) stored.resize(changes.size());
    if (stored[change].type == ScriptValue::NONE) stored[change] = value;
}

void AttributeFieldCommand::noteOld(fltapi::Record* record, size_t change, const KeptValue& old)
{
    if (!record) return;
    if (std::find(taken.begin(), taken.end(), change) == taken.end()) taken.push_back(static_cast<uint32_t>(change));
    // The rows of a record are written one after another, then the next record's.
    if (record != pending.get())
    {
        seal();
        pending = record;
    }
    pendingValues.push_back({static_cast<uint32_t>(change), old});
}

uint32_t AttributeFieldCommand::listOf(const std::vector<OldValue>& values)
{
    const auto same = [](const std::vector<OldValue>& a, const std::vector<OldValue>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            const ScriptValue &x = a[i].value.value, &y = b[i].value.value;
            if (a[i].change != b[i].change || x.type != y.type || x.flag != y.flag ||
                std::memcmp(&x.number, &y.number, sizeof(double)) != 0 || x.text != y.text ||
                a[i].value.object != b[i].value.object)
                return false;
        }
        return true;
    };
    // Records written one after another mostly had what the one before had: its list
    // (each distinct list is kept once) is tried before any hashing.
    if (!entries.empty() && same(lists[entries.back().list], values)) return entries.back().list;
    // An apply to many records finds one or a few distinct old values: each is kept once.
    size_t hash = values.size();
    const auto mix = [&hash](size_t value) { hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2); };
    for (const OldValue& value : values)
    {
        uint64_t bits = 0;
        const ScriptValue& kept = value.value.value;
        std::memcpy(&bits, &kept.number, sizeof bits);
        mix(value.change);
        mix(static_cast<size_t>(kept.type) * 2 + (kept.flag ? 1 : 0));
        mix(static_cast<size_t>(bits));
        mix(std::hash<std::string>()(kept.text));
        mix(std::hash<const void*>()(value.value.object.get()));
    }
    const auto range = listsByHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (same(lists[it->second], values)) return it->second;
    const auto index = static_cast<uint32_t>(lists.size());
    lists.push_back(values);
    listsByHash.emplace(hash, index);
    return index;
}

void AttributeFieldCommand::seal()
{
    if (!pending.valid()) return;
    // The pending list keeps its room for the next record: most lists are found, not made.
    const uint32_t list = listOf(pendingValues);
    // Handed over without counting the record's references up and down.
    entries.emplace_back();
    entries.back().list = list;
    entries.back().record.swap(pending);
    pendingValues.clear();
}

std::vector<fltapi::Record*> AttributeFieldCommand::getRecords()
{
    seal();
    std::vector<fltapi::Record*> records;
    records.reserve(entries.size());
    for (const Entry& entry : entries)
        if (entry.record.valid()) records.push_back(entry.record.get());
    return records;
}

std::vector<std::pair<fltapi::Record*, std::vector<ScriptValue>>> AttributeFieldCommand::getOldValues()
{
    seal();
    std::vector<std::pair<fltapi::Record*, std::vector<ScriptValue>>> old;
    for (const Entry& entry : entries)
    {
        std::vector<ScriptValue> values;
        for (const OldValue& value : lists[entry.list]) values.push_back(value.value.value);
        old.emplace_back(entry.record.get(), std::move(values));
    }
    return old;
}

bool AttributeFieldCommand::pivotBoxHolds() const
{
    const SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    return kind && kind->fields && kind->fields->keepsPlacement && set && set->pivotBoxHolds();
}

void AttributeFieldCommand::finish(AttributeWrite& write, const std::vector<fltapi::Record*>& records, bool boxHeld)
{
    if (kind && kind->fields) attributes::redisplayRecords(*kind->fields, write, records);
    model->setModified(true);
    if (SelectionSet* set = model->getSelectionSet()) set->update(true, boxHeld);
    displayHooks().rebuildHierarchyView(model);
    selectionHooks().updateDofPreview();
}

AttributeWrite AttributeFieldCommand::replayWrite()
{
    AttributeWrite write;
    write.model = model;
    write.sync = sync;
    write.selection = model->getSelectionSet();
    write.replay = true;
    write.heldByType = held;
    return write;
}

void AttributeFieldCommand::undo()
{
    if (!model || !kind || !kind->fields) return;
    AttributeWrite write = replayWrite();
    if (itemChanges)
    {
        itemChanges->undo(write);
        return;
    }
    const std::vector<fltapi::Record*> records = getRecords();
    const AttributeFieldTable& table = *kind->fields;
    const bool boxHeld = pivotBoxHolds();
    for (const Entry& entry : entries)
    {
        if (!entry.record.valid()) continue;
        std::vector<const AttributeField*> fields;
        for (const OldValue& old : lists[entry.list]) fields.push_back(changes[old.change].field);
        if (table.beforeRecord) table.beforeRecord(write, *entry.record, fields);
        const std::vector<OldValue>& values = lists[entry.list];
        for (size_t i = 0; i < values.size(); ++i)
        {
            const OldValue& old = values[table.undoReversed ? values.size() - 1 - i : i];
            const FieldChange& change = changes[old.change];
            const AttributeField& field = *change.field;
            if (field.restore)
                field.restore(write, *entry.record, old.value, change.layer);
            else
                field.write(write, *entry.record, old.value.value, change.layer);
        }
        if (table.afterRecord) table.afterRecord(write, *entry.record, fields);
    }
    finish(write, records, boxHeld);
}

void AttributeFieldCommand::redo()
{
    if (!model || !kind || !kind->fields) return;
    if (itemChanges)
    {
        AttributeWrite write = replayWrite();
        itemChanges->redo(write);
        return;
    }
    const std::vector<fltapi::Record*> records = getRecords();
    if (records.empty()) return;
    // The records applied to are selected again, so that a selection changed since
    // the undo does not take the values elsewhere.
    SelectionSet* set = model->getSelectionSet();
    std::unique_ptr<Selection> applied(makeFromRecords(modeOfRecord(records.front()), records, sync));
    if (set && applied && set->wouldChange(applied.get())) set->setSelection(std::move(applied), false);
    const bool boxHeld = pivotBoxHolds();
    AttributeWrite write = replayWrite();
    // A record refuses again what its apply refused: it is as it was then.
    write.changes = &changes;
    const AttributeFieldTable& table = *kind->fields;
    std::vector<const AttributeField*> fields;
    for (const FieldChange& change : changes) fields.push_back(change.field);
    for (fltapi::Record* record : records)
    {
        if (table.beforeRecord) table.beforeRecord(write, *record, fields);
        for (const FieldChange& change : changes)
            if (change.field->write) change.field->write(write, *record, change.value, change.layer);
        if (table.afterRecord) table.afterRecord(write, *record, fields);
    }
    finish(write, records, boxHeld);
}

void AttributeFieldCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!newRecord || newRecord == oldRecord) return;
    if (itemChanges) itemChanges->replaceRecord(oldRecord, newRecord);
    seal();
    bool known = false;
    for (const Entry& entry : entries) known = known || entry.record.get() == newRecord;
    for (Entry& entry : entries)
        if (entry.record.get() == oldRecord) entry.record = known ? nullptr : newRecord;
}

ScriptValue AttributeFieldCommand::firstOld(uint32_t change) const
{
    for (const Entry& entry : entries)
        for (const OldValue& old : lists[entry.list])
            if (old.change == change) return old.value.value;
    for (const OldValue& old : pendingValues)
        if (old.change == change) return old.value.value;
    return ScriptValue();
}

std::string AttributeFieldCommand::getScriptText() const
{
    zelk::ostringstream line;
    line << "zelk.applyAttributes(";
    if (itemChanges) line << itemChanges->scriptArguments();
    bool any = false;
    for (uint32_t index : taken)
    {
        const FieldChange& change = changes[index];
        const ScriptValue& value =
            index < stored.size() && stored[index].type != ScriptValue::NONE ? stored[index] : change.value;
        if (change.field->scriptPairs)
        {
            std::string pairs;
            change.field->scriptPairs(firstOld(index), value, pairs);
            // The pairs come as ", label, value"; the first one of the line needs no comma.
            if (!any && pairs.compare(0, 2, ", ") == 0) pairs.erase(0, 2);
            line << pairs;
            any = any || !pairs.empty();
            continue;
        }
        std::string label = change.field->label;
        if (change.field->perLayer && change.layer > 0) label += " (layer " + std::to_string(change.layer) + ")";
        if (any) line << ", ";
        line << Util::quoteLuaString(label) << ", ";
        switch (value.type)
        {
        case ScriptValue::BOOLEAN: line << (value.flag ? "true" : "false"); break;
        case ScriptValue::NUMBER: line << value.number; break;
        default: line << Util::quoteLuaString(value.text); break;
        }
        any = true;
    }
    line << ")";
    return line.str();
}

std::string AttributeFieldCommand::getDescriptionText() const { return attributes::applyAttributesDescription(); }
