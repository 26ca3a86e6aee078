// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTEPANELS
#define ZELK_ATTRIBUTES_ATTRIBUTEPANELS 1

#include <vector>

class AttributeGui;
class Fl_Window;

/// Where the attribute labels of a panel's widgets (the names scripts and the
/// attribute selector use) depart from the common rule of a box label in front of
/// the widget's own.
struct AttributeLabelTable
{
    /// A box whose widgets keep their own label: all of them (`firstWord` null), or
    /// those whose label starts with `firstWord` ("LOD Center", "Freeze").
    struct Unprefixed
    {
        const char* box;
        const char* firstWord;
    };
    std::vector<Unprefixed> unprefixed;
    /// The labels of the widgets that show one texture layer at a time: they are
    /// named once per layer.
    std::vector<const char*> perLayer;
};

/// One kind of record that an attribute panel edits. `attributePanelKinds()` lists
/// them all; the attribute tool finds the panel of a selection only there.
struct AttributePanelKind
{
    /// The selection mode (`SelectionMode`) of the records.
    int mode = 0;
    /// The opcode of the records when a mode holds records of several panels (inline
    /// and indexed light points); 0 for every record of the mode.
    int opcode = 0;
    /// A new panel with its window built; the caller owns it.
    AttributeGui* (*build)() = nullptr;
    AttributeLabelTable labels;

    /// The optional part of a row.
    AttributePanelKind labelled(AttributeLabelTable table) const
    {
        AttributePanelKind kind = *this;
        kind.labels = std::move(table);
        return kind;
    }
};

namespace attributes {
namespace detail {
template <class Panel>
AttributeGui* buildPanel()
{
    Panel* panel = new Panel;
    panel->build();
    return panel;
}
} // namespace detail
} // namespace attributes

/// The row of panel class `Panel` (an `AttributeGui` with a `build()` that makes its
/// window and widgets) for the records of `mode` (of `opcode` only, when not 0).
template <class Panel>
AttributePanelKind panelKindOf(int mode, int opcode = 0)
{
    AttributePanelKind kind;
    kind.mode = mode;
    kind.opcode = opcode;
    kind.build = &attributes::detail::buildPanel<Panel>;
    return kind;
}

/// Every kind of record a panel of the program edits.
const std::vector<AttributePanelKind>& attributePanelKinds();
/// The row of `kinds` for records of `mode` and `opcode`: the row of that opcode,
/// else the mode's row for every opcode; null when no panel edits them.
const AttributePanelKind* findAttributePanelKind(const std::vector<AttributePanelKind>& kinds, int mode,
                                                 int opcode);

#endif
