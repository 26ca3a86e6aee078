// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTEGUI
#define ZELK_ATTRIBUTES_ATTRIBUTEGUI 1

class AttributeTool;
class Fl_Window;

/// Base of the attribute panels: a window of widgets built once by its kind's
/// builder, filled from the selected records and read back by the attribute tool.
/// A panel owns its window, which owns its widgets.
class AttributeGui
{
public:
    AttributeGui() = default;
    virtual ~AttributeGui();
    AttributeGui(const AttributeGui&) = delete;
    AttributeGui& operator=(const AttributeGui&) = delete;

    /// The panel's window; null until built.
    virtual Fl_Window* getWindow() = 0;

    /// The attribute tool that edits through this panel; null when none, and then
    /// the panel's callbacks do nothing.
    AttributeTool* tool = nullptr;
};

#endif
