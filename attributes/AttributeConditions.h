// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTECONDITIONS
#define ZELK_ATTRIBUTES_ATTRIBUTECONDITIONS 1

// Selection by attributes: a condition such as
//   Texture Index (layer 0) = 3 AND Draw Mode != Wireframe Closed OR Name = roof
// is a flat list of terms, each one attribute (a row of the kind's field table, on a
// texture layer for a per-layer row) compared with a value of the row's type. AND
// binds tighter than OR; there are no parentheses. Values are read from the records
// through the rows, exactly what the kind's panel shows, never through a widget.

#include <framework/AttributeValues.h>

#include <cstddef>
#include <string>
#include <vector>

class ModelBase;
class Selection;
struct AttributeField;
struct AttributePanelKind;

/// One term of a condition: an attribute compared with a value.
struct AttributeTerm
{
    enum Comparison
    {
        Equal = 0,
        NotEqual = 1,
        Greater = 2,
        Less = 3
    };
    enum LogicalOperator
    {
        And = 0,
        Or = 1
    };

    /// The attribute as the attribute list names it: the row's label, for a per-layer
    /// row followed by " (layer n)".
    std::string label;
    const AttributeField* field = nullptr;
    /// Texture layer of a per-layer row; 0 for every other row.
    int layer = 0;
    Comparison comparison = Equal;
    /// Of the row's type: text, flag, number, or a choice's item text.
    ScriptValue value;
    /// How the term joins the terms before it; the first term of a condition holds Or.
    LogicalOperator logicalOperator = Or;

    /// "Label = value"; empty for a term without an attribute.
    std::string toString() const;
};

using AttributeCondition = std::vector<AttributeTerm>;

/// One attribute a condition of a kind can name: one line of the attribute list.
struct ConditionAttribute
{
    std::string label;
    const AttributeField* field = nullptr;
    int layer = 0;
};

namespace attributes {

/// The panel row whose records a selection of `mode` tests: for light points the
/// indexed or the inline kind. Null for a mode that cannot be selected by attributes
/// (edge, header).
const AttributePanelKind* conditionKind(int mode, bool indexedLightPoints);

/// The attributes a condition on `kind` names, in the order of its table; per-layer
/// rows once per layer ("Multi-texture Effect" and "Data" from layer 1).
std::vector<ConditionAttribute> conditionAttributes(const AttributePanelKind& kind);

/// The condition text: the terms joined by " AND " and " OR ".
std::string conditionString(const AttributeCondition& terms);

/// The position of the comparison operator of `term` ("!=", "<>", "==", "=", "<", ">",
/// the first in this order that occurs, at its first occurrence), or npos; `op` the operator.
size_t findOperator(const std::string& term, std::string& op);
/// Splits "label op value"; false for a text that is no term.
bool parseTerm(const std::string& term, std::string& label, AttributeTerm::Comparison& comparison,
               std::string& value);
/// The first term of `text` into `head`, the operator that follows it into `op`
/// (And without one); returns the rest.
std::string splitCondition(const std::string& text, std::string& head, AttributeTerm::LogicalOperator& op);

/// A term's value typed in for `field`: false, with the message in `error`, for a
/// value that is not one of the row's type. `label` is the attribute as written.
bool termValue(const AttributeField& field, const std::string& label, const std::string& text,
               ScriptValue& value, std::string& error);

/// Reads `text` into terms of `kind`. Not strict (scripts and the remembered
/// condition): a term that is no term or names no attribute is skipped with a warning
/// naming it; a value that does not read stops the reading (false, its message in
/// `error`, the terms before it kept). Strict (silent): the first term that does not
/// read refuses the whole condition (false, the message in `error`, `terms` empty).
bool parseCondition(const std::string& text, const AttributePanelKind& kind, bool strict,
                    AttributeCondition& terms, std::string& error);
/// Whether the condition text of `terms` reads back to the same terms (a text value
/// holding " AND ", or blanks at its ends, does not).
bool readsBack(const AttributeCondition& terms, const AttributePanelKind& kind);

/// The term's comparison of a record's value (`recordValue`, as the row reads it).
/// A value the panel cannot show, a choice without an item and a number that is not
/// a number never match. Numbers are equal within the precision the record stores
/// them with and the digits the panel shows.
bool compareTerm(const AttributeTerm& term, const ScriptValue& recordValue);

/// The truth of `terms` for one record, its values given by `valueOf(term)`.
template <class ValueOf>
bool evaluateTerms(const AttributeCondition& terms, ValueOf valueOf)
{
    bool result = false;
    for (const AttributeTerm& term : terms)
    {
        if (term.logicalOperator == AttributeTerm::Or && result) return true;
        const bool compared = compareTerm(term, valueOf(term));
        result = term.logicalOperator == AttributeTerm::Or ? compared : (result && compared);
    }
    return result;
}

/// The items of `mode` in the document of `model` for which `terms` hold (of the
/// records of `kind`), as a new selection; null when none.
Selection* matchingSelection(ModelBase* model, int mode, const AttributePanelKind& kind,
                             const AttributeCondition& terms);

/// What one selection by attributes came to.
struct SelectByAttributesResult
{
    /// The condition was read and the selection run.
    bool ran = false;
    /// Items matched.
    bool matched = false;
    /// The mode has no attributes to select by (edges): the selection stays as it was.
    bool modeRefused = false;
    /// Why it did not run.
    std::string error;
};

/// The selection by the text of a condition (`zelk.selectByAttributes`): read as
/// `parseCondition` does when not strict, then `selectByTerms`. A value that does not
/// read, or a text of which no term reads, changes nothing (the message in `error`).
SelectByAttributesResult selectByAttributes(ModelBase* model, int mode, const std::string& condition,
                                            bool addToSelection, bool indexedLightPoints, bool record);
/// The one selection by attributes: the items of `mode` for which `terms` hold
/// replace the selection (are added to it with `addToSelection`), one undoable step
/// recorded when `record`: as a `zelk.selectByAttributes` line when the condition's
/// text reads back to `terms`, else as the line of the selection that resulted.
SelectByAttributesResult selectByTerms(ModelBase* model, int mode, const AttributeCondition& terms,
                                       bool addToSelection, bool indexedLightPoints, bool record);

/// The line that repeats a selection by attributes, and its help text.
std::string selectByAttributesLine(int mode, const std::string& condition, bool addToSelection,
                                   bool indexedLightPoints);
std::string selectByAttributesHelp();

} // namespace attributes

#endif
