#include <attributes/AttributeConditions.h>

#include <attributes/AttributeFields.h>
#include <attributes/AttributePanels.h>

#include <selection/Selection.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <locale>
#include <memory>
#include <sstream>

std::string AttributeTerm::toString() const
{
    if (!field) return std::string();
    zelk::ostringstream text;
    text << label;
    static const char* const OPERATORS[] = {" = ", " != ", " > ", " < "};
    text << OPERATORS[comparison];
    switch (value.type)
    {
    case ScriptValue::STRING: text << value.text; break;
    case ScriptValue::BOOLEAN: text << (value.flag ? 1 : 0); break;
    case ScriptValue::NUMBER: text << value.number; break;
    default: break;
    }
    return text.str();
}

namespace attributes {

namespace {

/// The choice rows that say which texture layer the panel shows: no attribute of their own.
bool isLayerChoice(const AttributeField& field)
{
    const std::string label = field.label;
    return label == "Texture Layer" || label == "Texture Coordinate Layer";
}

/// Rows that a layer 0 does not have.
bool startsAtLayerOne(const AttributeField& field)
{
    const std::string label = field.label;
    return label == "Multi-texture Effect" || label == "Multi-texture Data";
}

std::string layerLabel(const AttributeField& field, int layer)
{
    return std::string(field.label) + " (layer " + std::to_string(layer) + ")";
}

/// A decimal number, the whole text of it (blanks around allowed).
bool readNumber(const std::string& text, double& number)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> number;
    if (in.fail()) return false;
    in >> std::ws;
    return in.eof() && std::isfinite(number);
}

} // namespace

const AttributePanelKind* conditionKind(int mode, bool indexedLightPoints)
{
    if (mode == EDGE_MODE || mode == HEADER_MODE || mode < VERTEX_MODE || mode > LIGHTPOINTSYSTEM_MODE)
        return nullptr;
    const int opcode = mode != LIGHTPOINT_MODE               ? 0
                       : indexedLightPoints                   ? fltapi::IndexedLightPointRecord::OPCODE
                                                              : fltapi::LightPointRecord::OPCODE;
    const AttributePanelKind* kind = findAttributePanelKind(attributePanelKinds(), mode, opcode);
    return kind && kind->fields ? kind : nullptr;
}

std::vector<ConditionAttribute> conditionAttributes(const AttributePanelKind& kind)
{
    std::vector<ConditionAttribute> attributes;
    if (!kind.fields) return attributes;
    for (const AttributeField& field : kind.fields->fields)
    {
        if (!field.read || isLayerChoice(field)) continue;
        if (!field.perLayer)
        {
            attributes.push_back({field.label, &field, 0});
            continue;
        }
        for (int layer = startsAtLayerOne(field) ? 1 : 0; layer < 8; ++layer)
            attributes.push_back({layerLabel(field, layer), &field, layer});
    }
    return attributes;
}

std::string conditionString(const AttributeCondition& terms)
{
    std::string text;
    for (size_t i = 0; i < terms.size(); ++i)
    {
        if (i > 0) text += terms[i].logicalOperator == AttributeTerm::Or ? " OR " : " AND ";
        text += terms[i].toString();
    }
    return text;
}

size_t findOperator(const std::string& term, std::string& op)
{
    for (const char* candidate : {"!=", "<>", "==", "=", "<", ">"})
    {
        const size_t at = term.find(candidate);
        if (at != std::string::npos)
        {
            op = candidate;
            return at;
        }
    }
    op.clear();
    return std::string::npos;
}

bool parseTerm(const std::string& term, std::string& label, AttributeTerm::Comparison& comparison,
               std::string& value)
{
    std::string op;
    const size_t at = findOperator(term, op);
    if (term.size() < 3 || at == std::string::npos) return false;
    // The label is all of the text before the operator: "Name=roof" names Name.
    label = Util::trim(term.substr(0, at));
    value = Util::trim(term.substr(at + op.size()));
    if (op == "=" || op == "==")
        comparison = AttributeTerm::Equal;
    else if (op == ">")
        comparison = AttributeTerm::Greater;
    else if (op == "<")
        comparison = AttributeTerm::Less;
    else
        comparison = AttributeTerm::NotEqual;
    return !label.empty() && !value.empty();
}

std::string splitCondition(const std::string& text, std::string& head, AttributeTerm::LogicalOperator& op)
{
    size_t first = std::string::npos;
    bool isAnd = false;
    for (const char* separator : {" and ", " AND ", " or ", " OR "})
    {
        const size_t at = text.find(separator);
        if (at != std::string::npos && (first == std::string::npos || at < first))
        {
            first = at;
            isAnd = separator[1] == 'a' || separator[1] == 'A';
        }
    }
    if (first == std::string::npos)
    {
        head = Util::trim(text);
        op = AttributeTerm::And;
        return std::string();
    }
    head = Util::trim(text.substr(0, first));
    op = isAnd ? AttributeTerm::And : AttributeTerm::Or;
    return Util::trim(text.substr(first + (isAnd ? 4 : 3)));
}

bool termValue(const AttributeField& field, const std::string& label, const std::string& text, ScriptValue& value,
               std::string& error)
{
    const std::string invalid = "Invalid value " + text + " for attribute ";
    switch (field.type)
    {
    case AttributeField::TEXT:
    case AttributeField::SHOWN:
        // A shown row reads text or numbers: its value is compared as the record's is.
        value = ScriptValue::ofText(text);
        return true;
    case AttributeField::FLAG:
    {
        const std::string upper = Util::toUpper(text);
        if (upper == "0" || upper == "FALSE" || upper == "1" || upper == "TRUE")
        {
            value = ScriptValue::ofFlag(upper == "1" || upper == "TRUE");
            return true;
        }
        error = invalid + label;
        return false;
    }
    case AttributeField::NUMBER:
    {
        double number = 0.0;
        if (readNumber(text, number))
        {
            value = ScriptValue::ofNumber(number);
            return true;
        }
        error = invalid + label;
        return false;
    }
    case AttributeField::CHOICE:
    {
        const std::string wanted = Util::toUpper(text);
        for (const std::string& item : field.items)
            if (Util::toUpper(item) == wanted)
            {
                value = ScriptValue::ofText(item);
                return true;
            }
        error = invalid + Util::toUpper(label);
        return false;
    }
    }
    error = invalid + label;
    return false;
}

bool parseCondition(const std::string& text, const AttributePanelKind& kind, bool strict, AttributeCondition& terms,
                    std::string& error)
{
    terms.clear();
    error.clear();
    const std::vector<ConditionAttribute> attributes = conditionAttributes(kind);
    // An empty condition, or blanks only, has no terms.
    std::string rest = text.find_first_not_of(' ') == std::string::npos ? std::string() : Util::trim(text);
    AttributeTerm::LogicalOperator previous = AttributeTerm::And;
    // A term that does not read refuses a strict reading whole; otherwise it is skipped.
    auto skip = [&](const std::string& message) {
        if (strict)
        {
            error = message;
            terms.clear();
            return false;
        }
        Messenger::instance()->warning(message, true);
        return true;
    };
    for (int count = 1; !rest.empty(); ++count)
    {
        if (count > 1000)
        {
            error = "Failed parsing condition: " + text + ".\nResult will be undefined.";
            terms.clear();
            return false;
        }
        std::string head;
        AttributeTerm::LogicalOperator next = AttributeTerm::And;
        rest = splitCondition(rest, head, next);
        const AttributeTerm::LogicalOperator joining = previous;
        previous = next;
        AttributeTerm term;
        std::string label, value;
        if (!parseTerm(head, label, term.comparison, value))
        {
            if (!skip("Invalid expression: " + head)) return false;
            continue;
        }
        const std::string wanted = Util::toUpper(label);
        const ConditionAttribute* found = nullptr;
        for (const ConditionAttribute& attribute : attributes)
        {
            // A per-layer row named without its layer means layer 0.
            if (Util::toUpper(attribute.label) == wanted ||
                (attribute.field->perLayer && attribute.layer == 0 && Util::toUpper(attribute.field->label) == wanted))
            {
                found = &attribute;
                break;
            }
        }
        if (!found)
        {
            if (!skip("Invalid attribute label: " + wanted)) return false;
            continue;
        }
        if (!termValue(*found->field, label, value, term.value, error))
        {
            // The reading ends here; not strict, the terms before stay.
            if (strict) terms.clear();
            return false;
        }
        term.label = found->label;
        term.field = found->field;
        term.layer = found->layer;
        term.logicalOperator = terms.empty() ? AttributeTerm::Or : joining;
        terms.push_back(term);
    }
    return true;
}

bool readsBack(const AttributeCondition& terms, const AttributePanelKind& kind)
{
    AttributeCondition again;
    std::string error;
    const std::string text = conditionString(terms);
    if (!parseCondition(text, kind, true, again, error) || again.size() != terms.size()) return false;
    for (size_t i = 0; i < terms.size(); ++i)
        if (again[i].field != terms[i].field || again[i].layer != terms[i].layer ||
            again[i].comparison != terms[i].comparison || again[i].logicalOperator != terms[i].logicalOperator)
            return false;
    return conditionString(again) == text;
}

bool compareTerm(const AttributeTerm& term, const ScriptValue& recordValue)
{
    if (!term.field || recordValue.type == ScriptValue::NONE) return false;
    int order = 0; // the record's value against the term's: -1 less, 0 equal, 1 greater
    const AttributeField& field = *term.field;
    if (field.type == AttributeField::CHOICE)
    {
        // Items compare by their place in the choice.
        const auto at = [&field](const std::string& text) {
            const auto found = std::find(field.items.begin(), field.items.end(), text);
            return found == field.items.end() ? -1 : static_cast<int>(found - field.items.begin());
        };
        const int r = at(recordValue.text), t = at(term.value.text);
        if (r < 0 || t < 0) return false;
        order = r < t ? -1 : r > t ? 1 : 0;
    }
    else if (recordValue.type == ScriptValue::NUMBER)
    {
        double t = term.value.number;
        if (term.value.type == ScriptValue::STRING && !readNumber(term.value.text, t)) return false;
        if (term.value.type == ScriptValue::BOOLEAN) t = term.value.flag ? 1.0 : 0.0;
        const double r = recordValue.number;
        if (std::isnan(r) || std::isnan(t)) return term.comparison == AttributeTerm::NotEqual;
        // Equal within what the record can hold (a float's precision) and what the
        // panel shows of it (its digits after the point): a value typed as the panel
        // shows it, or written into a condition with fewer digits, still matches.
        double tolerance = FLT_EPSILON * std::max(std::fabs(r), std::fabs(t));
        if (field.decimals >= 0) tolerance = std::max(tolerance, 0.5 * std::pow(10.0, -field.decimals));
        order = std::fabs(r - t) <= tolerance ? 0 : r < t ? -1 : 1;
    }
    else if (recordValue.type == ScriptValue::BOOLEAN)
    {
        const int r = recordValue.flag ? 1 : 0;
        int t = term.value.flag ? 1 : 0;
        if (term.value.type == ScriptValue::STRING)
        {
            const std::string upper = Util::toUpper(term.value.text);
            if (upper != "0" && upper != "1" && upper != "TRUE" && upper != "FALSE") return false;
            t = upper == "1" || upper == "TRUE";
        }
        order = r - t;
    }
    else
    {
        const int c = recordValue.text.compare(term.value.text);
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    switch (term.comparison)
    {
    case AttributeTerm::Equal: return order == 0;
    case AttributeTerm::NotEqual: return order != 0;
    case AttributeTerm::Greater: return order > 0;
    case AttributeTerm::Less: return order < 0;
    }
    return false;
}

namespace {

/// The candidates of one mode, walked as select-all walks them, the database's own
/// records only.
class CandidateVisitor : public fltapi::RecordVisitor
{
public:
    explicit CandidateVisitor(int mode) : RecordVisitor(TRAVERSE_ALL), mode(mode) {}

    void apply(fltapi::GroupRecord& record) override { collect(record, GROUP_MODE); }
    void apply(fltapi::ObjectRecord& record) override { collect(record, OBJECT_MODE); }
    void apply(fltapi::LodRecord& record) override { collect(record, LOD_MODE); }
    void apply(fltapi::DofRecord& record) override { collect(record, DOF_MODE); }
    void apply(fltapi::SwitchRecord& record) override { collect(record, SWITCH_MODE); }
    void apply(fltapi::ExternalRecord& record) override
    {
        // What a reference loads is the other file's: never selected, never changed here.
        if (mode == EXTERNAL_MODE) records.push_back(&record);
    }
    void apply(fltapi::LightPointSystemRecord& record) override
    {
        if (mode == LIGHTPOINTSYSTEM_MODE)
            records.push_back(&record);
        else
            traverse(record);
    }
    void apply(fltapi::FaceRecord& record) override
    {
        if (mode == POLYGON_MODE)
        {
            records.push_back(&record);
            return;
        }
        if (mode == VERTEX_MODE) lists.push_back(record.getVertexList());
        if (mode == VERTEX_MODE || mode == EDGE_MODE || mode == LIGHTPOINT_MODE) traverse(record);
    }
    void apply(fltapi::LightPointRecord& record) override { lightPoint(record, record.getVertexList()); }
    void apply(fltapi::IndexedLightPointRecord& record) override { lightPoint(record, record.getVertexList()); }
    using fltapi::RecordVisitor::apply;

    std::vector<fltapi::Record*> records;
    std::vector<fltapi::VertexListRecord*> lists;

private:
    template <class R>
    void collect(R& record, int kind)
    {
        if (mode == kind) records.push_back(&record);
        traverse(record);
    }
    template <class R>
    void lightPoint(R& record, fltapi::VertexListRecord* list)
    {
        if (mode == LIGHTPOINT_MODE) records.push_back(&record);
        if (mode == VERTEX_MODE) lists.push_back(list);
        if (mode == VERTEX_MODE || mode == POLYGON_MODE) traverse(record);
    }
    int mode;
};

} // namespace

Selection* matchingSelection(ModelBase* model, int mode, const AttributePanelKind& kind,
                             const AttributeCondition& terms)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    const SelectionKind* selectionKind = findSelectionKind(mode);
    if (!header || !kind.fields || terms.empty() || !selectionKind) return nullptr;
    CandidateVisitor candidates(mode);
    header->accept(candidates);
    Sync* sync = model->getSync();
    const AttributeFieldTable& table = *kind.fields;

    if (mode == VERTEX_MODE)
    {
        if (!table.items || !table.items->shownItem) return nullptr;
        std::vector<SelectedVertex> matched;
        std::vector<std::vector<ScriptValue>> shown(8);
        for (fltapi::VertexListRecord* list : candidates.lists)
        {
            const int32_t count = list ? static_cast<int32_t>(list->getNumVertices()) : 0;
            for (int32_t i = 0; i < count; ++i)
            {
                // Each layer a term names is read once per vertex.
                std::vector<bool> read(8, false);
                const bool holds = evaluateTerms(terms, [&](const AttributeTerm& term) {
                    const int layer = term.layer;
                    if (!read[layer])
                    {
                        shown[layer] = table.items->shownItem(model, list, i, layer);
                        read[layer] = true;
                    }
                    const auto row = static_cast<size_t>(term.field - table.fields.data());
                    return row < shown[layer].size() ? shown[layer][row] : ScriptValue();
                });
                if (holds) matched.emplace_back(list, i);
            }
        }
        if (matched.empty()) return nullptr;
        return new VertexSelection(sync, VertexSelection::Vertices(std::move(matched)));
    }

    std::vector<fltapi::Record*> matched;
    for (fltapi::Record* record : candidates.records)
    {
        // Light points of the other kind than the condition's have none of its rows.
        if (kind.opcode != 0 && record->getOpcode() != kind.opcode) continue;
        if (evaluateTerms(terms, [record](const AttributeTerm& term) { return term.field->read(*record, term.layer); }))
            matched.push_back(record);
    }
    if (matched.empty() || !selectionKind->fromRecords) return nullptr;
    return selectionKind->fromRecords(matched, sync);
}

std::string selectByAttributesLine(int mode, const std::string& condition, bool addToSelection,
                                   bool indexedLightPoints)
{
    return "zelk.selectByAttributes(\"" + Util::selectionModeToString(mode) + "\", " +
           Util::quoteLuaString(condition) + ", " + (addToSelection ? "true" : "false") + ", " +
           (indexedLightPoints ? "true" : "false") + ")";
}

std::string selectByAttributesHelp()
{
    std::string help = "--\n"
                       "-- zelk.selectByAttributes(selectionMode, conditionString, addToSelection, indexedLightPoint)\n"
                       "-- Selects all primitives matching a given condition of desired attributes (see "
                       "documentation for details).\n"
                       "-- selectionMode: The selection mode as a string, one of the following:\n";
    for (const char* mode : {"VERTEX", "POLYGON", "OBJECT", "GROUP", "LOD", "DOF", "EXTERNAL", "SWITCH", "LIGHTPOINT",
                             "LIGHTPOINTSYSTEM"})
        help += std::string("--   \"") + mode + "\"\n";
    help += "-- conditionString: The string representing the expression for selecting nodes, more information in "
            "the user's guide.\n"
            "-- addToSelection (optional, default false): true if selection should be added to the existing "
            "selection.\n"
            "-- indexedLightPoint (optional, default false): true if light points should be of indexed type, false "
            "if inline.\n"
            "-- returns: true if any primitive was selected.\n";
    return help;
}

SelectByAttributesResult selectByAttributes(ModelBase* model, int mode, const std::string& condition,
                                            bool addToSelection, bool indexedLightPoints, bool record)
{
    SelectByAttributesResult result;
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!set || !model->getFltFile() || !model->getFltFile()->getHeader()) return result;
    const AttributePanelKind* kind = conditionKind(mode, indexedLightPoints);
    if (!kind)
    {
        result.error = "Invalid selection mode for selecting by attributes.";
        result.modeRefused = true;
        return result;
    }
    // Terms that do not read are skipped with their warnings; a value that does not
    // read stops the reading and nothing is selected.
    AttributeCondition terms;
    if (!parseCondition(condition, *kind, false, terms, result.error)) return result;
    // Nothing that reads: nothing to select by, and the selection stays.
    if (terms.empty()) return result;
    return selectByTerms(model, mode, terms, addToSelection, indexedLightPoints, record);
}

SelectByAttributesResult selectByTerms(ModelBase* model, int mode, const AttributeCondition& terms,
                                       bool addToSelection, bool indexedLightPoints, bool record)
{
    SelectByAttributesResult result;
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    const AttributePanelKind* kind = conditionKind(mode, indexedLightPoints);
    if (!set || !kind || terms.empty() || !model->getFltFile() || !model->getFltFile()->getHeader()) return result;
    const bool busy = zelk::frameworkHooks().beginBusy();
    std::unique_ptr<Selection> matched(matchingSelection(model, mode, *kind, terms));
    result.ran = true;
    result.matched = matched != nullptr;
    // One undoable step, recorded as its line whatever the Script Editor records of
    // pointing; nothing is recorded when the selection stays as it is.
    std::unique_ptr<SelectionCommand> command;
    if (record && (addToSelection ? matched != nullptr : set->wouldChange(matched.get())))
    {
        command = std::make_unique<SelectionCommand>(set);
        command->setOldSelection(set, set->getPivot(), set->isPivotValid());
    }
    if (addToSelection)
    {
        if (matched) set->select(matched.get(), false);
    }
    else
    {
        set->setSelection(std::move(matched), false);
    }
    if (command)
    {
        // The line names the condition as written, when that text reads back to these
        // terms; a value it cannot carry (a name holding " AND ") is recorded as the
        // selection that resulted.
        std::string help = selectByAttributesHelp();
        std::string line = selectByAttributesLine(mode, conditionString(terms), addToSelection, indexedLightPoints);
        if (!readsBack(terms, *kind))
        {
            if (set->getNumPrimitives() == 0)
            {
                line = SELECT_NONE_LINE;
                help = SELECT_NONE_HELP;
            }
            else
            {
                line = set->selectionScriptLine(help);
            }
        }
        command->setScriptLine(line);
        command->setScriptHelp(help);
        command->setNewSelection(set, set->getPivot(), set->isPivotValid());
        model->getCommandHistory().add(std::move(command));
    }
    if (busy) zelk::frameworkHooks().endBusy();
    return result;
}

} // namespace attributes
