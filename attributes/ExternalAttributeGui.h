// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_EXTERNALATTRIBUTEGUI
#define ZELK_ATTRIBUTES_EXTERNALATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Widget;

/// The attribute panel of external reference records: the referenced file's path,
/// with a button that browses for it, and the eight flags that say which palettes of
/// the referenced file the reference uses.
class ExternalAttributeGui : public AttributeGui
{
public:
    ExternalAttributeGui() = default;
    /// Hides and deletes the window (and with it every widget).
    ~ExternalAttributeGui() override;

    /// Creates the window "External Record" and its widgets; returns the window.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override { return apply; }

    /// The "..." button: with a tool, the tool lets the user choose the file.
    static void onBrowse(Fl_Widget* button, void* = nullptr);
    /// The "Set External File" dialog: a chosen file becomes the text of "Filename:" in
    /// the tool's panel, marked changed; a cancelled one changes nothing. Nothing
    /// without a tool, or when the tool's panel is no external reference panel.
    void browseFile();

    Fl_Double_Window* window = nullptr;
    Fl_Input* filename = nullptr;
    Fl_Button* browse = nullptr;
    // The palette flags, in flag order (colour first, shader last).
    Fl_Check_Button* colorPalette = nullptr;
    Fl_Check_Button* materialPalette = nullptr;
    Fl_Check_Button* texturePalette = nullptr;
    Fl_Check_Button* lineStylePalette = nullptr;
    Fl_Check_Button* soundPalette = nullptr;
    Fl_Check_Button* lightSourcePalette = nullptr;
    Fl_Check_Button* lightPointPalette = nullptr;
    Fl_Check_Button* shaderPalette = nullptr;
    Fl_Button* apply = nullptr;
};

#endif
