// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREPALETTEWINDOW
#define ZELK_PALETTES_TEXTUREPALETTEWINDOW 1

#include <memory>
#include <string>

class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Menu_Bar;
class Fl_Output;
class Fl_RGB_Image;
class Fl_Scroll;
class TextureListWindow;
class TexturePalette;

/// The widgets of the "Texture Palette" window.
struct TexturePaletteUi
{
    TexturePalette* palette = nullptr;
    Fl_Double_Window* window = nullptr;
    Fl_Group* menuGroup = nullptr;
    Fl_Menu_Bar* menuBar = nullptr;
    Fl_Scroll* scroll = nullptr;
    Fl_Output* fileOutput = nullptr;
    Fl_Output* indexOutput = nullptr;
    Fl_Group* buttonGroup = nullptr;
    Fl_Button* okButton = nullptr;
    Fl_Button* closeButton = nullptr;
};

/// The "Texture Palette" window of one palette and the viewers it opens: the Full
/// Size viewer and the Texture List window. Its menu and buttons act on the palette.
/// Made with the palette (on whichever thread makes it), it builds its widgets only
/// when asked, on the GUI thread.
class TexturePaletteWindow
{
public:
    explicit TexturePaletteWindow(TexturePalette* palette);
    ~TexturePaletteWindow();
    TexturePaletteWindow(const TexturePaletteWindow&) = delete;
    TexturePaletteWindow& operator=(const TexturePaletteWindow&) = delete;

    /// Builds the widgets (hidden); a second call builds nothing.
    Fl_Double_Window* build();
    bool isBuilt() const { return ui.window != nullptr; }
    bool isShown() const;
    TexturePaletteUi& widgets() { return ui; }
    const TexturePaletteUi& widgets() const { return ui; }

    /// The menu's "U&se Relative Paths" and "&Flip DDS/PNM Images" toggles show these.
    void setToggles(bool relative, bool flip);
    /// The "U&se Relative Paths" toggle; `unbuilt` while the menu is not built.
    bool isRelativeChecked(bool unbuilt) const;

    /// A viewer titled `title` of `image` (not owned, it outlives the viewer) at full
    /// size, in place of the last one.
    void showFullSize(const std::string& title, Fl_RGB_Image* image);
    void closeFullSize();
    Fl_Double_Window* getFullSizeWindow() const { return fullSizeWindow; }

    /// Start folders of the file choosers, shared by all texture palettes.
    static std::string& lastPaletteFolder();
    static std::string& lastTextureFolder();
    /// The image filter last chosen in a texture file chooser.
    static std::string& lastTexturePattern();
    /// The filter list of the texture file choosers: "Name (pattern)" entries, each
    /// followed by a tab.
    static std::string textureFilter();

    /// A new "Texture List" window of the palette in place of the last one.
    void showTextureList();
    TextureListWindow* getTextureList() const { return textureList.get(); }

private:
    TexturePalette* palette;
    TexturePaletteUi ui;
    /// The toggles' places in the menu bar's copy of the menu; -1 until it is built.
    int relativeItem = -1;
    int flipItem = -1;
    Fl_Double_Window* fullSizeWindow = nullptr;
    std::unique_ptr<TextureListWindow> textureList;
};

#endif
