// -*- c++ -*-
#ifndef ZELK_PALETTES_SHADERPALETTEUI
#define ZELK_PALETTES_SHADERPALETTEUI 1

class Fl_Browser;
class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Int_Input;
class Fl_Menu_Bar;
struct Fl_Menu_Item;
class Fl_Round_Button;
class ShaderPalette;

/// The widgets of the "Shader Palette" window; the window's user data. The shader
/// list on top, below it the type buttons and either the GLSL program lists or the
/// Cg fields of the current shader. Built once per palette by `build`; the
/// callbacks climb from their widget to the window and forward to the owner.
struct ShaderPaletteUi
{
    ShaderPaletteUi() = default;
    /// Hides and deletes the window when it was built.
    ~ShaderPaletteUi();
    ShaderPaletteUi(const ShaderPaletteUi&) = delete;
    ShaderPaletteUi& operator=(const ShaderPaletteUi&) = delete;

    /// Creates the window and its widgets (hidden).
    void build();

    ShaderPalette* owner = nullptr;

    Fl_Double_Window* window = nullptr;
    Fl_Group* menuGroup = nullptr;
    Fl_Menu_Bar* menuBar = nullptr;
    /// "&Remove", "Change &Index...", "Change N&ame..." and "Re&move Paths": active
    /// while a shader is current.
    Fl_Menu_Item* removeItem = nullptr;
    Fl_Menu_Item* changeIndexItem = nullptr;
    Fl_Menu_Item* changeNameItem = nullptr;
    Fl_Menu_Item* removePathsItem = nullptr;
    Fl_Group* mainGroup = nullptr;
    /// "Shaders:": one line per shader record, the record as the line's data.
    Fl_Browser* shaderList = nullptr;
    Fl_Group* typeRow = nullptr;
    Fl_Round_Button* glslButton = nullptr;
    Fl_Round_Button* cgButton = nullptr;

    Fl_Group* glslPanel = nullptr;
    Fl_Browser* vertexList = nullptr;
    Fl_Button* vertexAddButton = nullptr;
    Fl_Button* vertexRemoveButton = nullptr;
    Fl_Browser* fragmentList = nullptr;
    Fl_Button* fragmentAddButton = nullptr;
    Fl_Button* fragmentRemoveButton = nullptr;

    Fl_Group* cgPanel = nullptr;
    Fl_Input* vertexProgramInput = nullptr;
    Fl_Button* vertexProgramButton = nullptr;
    Fl_Input* fragmentProgramInput = nullptr;
    Fl_Button* fragmentProgramButton = nullptr;
    Fl_Int_Input* vertexProfileInput = nullptr;
    Fl_Int_Input* fragmentProfileInput = nullptr;
    Fl_Input* vertexEntryPointInput = nullptr;
    Fl_Input* fragmentEntryPointInput = nullptr;

    Fl_Group* bottomRow = nullptr;
    Fl_Button* okButton = nullptr;
    Fl_Button* closeButton = nullptr;
};

#endif
