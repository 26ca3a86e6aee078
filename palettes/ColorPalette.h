// -*- c++ -*-
#ifndef ZELK_PALETTES_COLORPALETTE
#define ZELK_PALETTES_COLORPALETTE 1

#include <palettes/Palette.h>

#include <fltapi/Record.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ColorPalette;
class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Menu_Bar;
class Fl_Output;
class Fl_Value_Slider;

namespace fltapi {
class ColorPaletteRecord;
class HeaderRecord;
} // namespace fltapi

/// The widgets of the "Color Palette" window; the window's user data.
struct ColorPaletteUi
{
    ColorPalette* owner = nullptr;
    Fl_Double_Window* window = nullptr;
    Fl_Group* menuGroup = nullptr;
    Fl_Menu_Bar* menuBar = nullptr;
    /// Holds the 1024 swatches: a swatch's position among its children is its entry.
    Fl_Group* swatchArea = nullptr;
    Fl_Output* indexField = nullptr;
    Fl_Value_Slider* intensitySlider = nullptr;
    Fl_Button* okButton = nullptr;
    Fl_Group* preview = nullptr;
};

/// Builds the window into `ui` (without its swatches) and returns it, hidden.
Fl_Double_Window* makeColorPaletteWindow(ColorPaletteUi* ui);

/// The document's colour palette: the 1024 entries of the database's colour palette
/// record, edited one at a time (undoably, with a script line) or loaded and saved
/// whole as a ".rcp" text file, and the "Color Palette" window that shows them and
/// serves as the modal colour picker.
///
/// A ".rcp" file holds one line per entry: index, red, green, blue and alpha as
/// decimal integers separated by spaces, each line ended by CR LF. Reading takes
/// any whitespace as a separator and the file as groups of five integers; the whole
/// file is checked before any entry changes.
///
/// Colour indexes combine an entry with an intensity: entry × 128 + intensity.
class ColorPalette : public Palette
{
public:
    static constexpr int NUM_ENTRIES = 1024;
    static constexpr int MAX_INTENSITY = 127;

    /// `record` (the database's colour palette, not owned) may be null: the
    /// operations that need it then do nothing.
    ColorPalette(ModelBase* model, fltapi::ColorPaletteRecord* record);
    ~ColorPalette() override;

    bool open(const std::string& fileName, const bool& record, const bool& resetCurrent) override;
    bool save(const std::string& fileName, const bool& record) override;
    /// Kind 1 sets the document's current entry, kind 2 its current intensity (no command).
    void setCurrentIndex(const int& value, const int& kind) override;
    /// Kind 1 the document's current entry, kind 2 its current intensity, else -1.
    int getCurrentIndex(const int& kind) override;
    int getDefaultKind() const override { return KIND_COLOR_INDEX; }

    /// Sets one entry and re-synchronises the display; with `record` the change is
    /// an undoable "Set Palette Color" command. False for an entry outside 0..1023
    /// or without a document, database or record.
    bool setPaletteColor(const int& index, const fltapi::PackedColor& color, const bool& record);
    /// False for an entry outside 0..1023 or without a record.
    bool getPaletteColor(const int& index, fltapi::PackedColor& color);
    fltapi::ColorPaletteRecord* getRecord() const { return paletteRecord; }

    // The modal picker: show, wait in the event loop while isShown, then read the pick.
    /// Opens the window titled `title` with `colorIndex` (clamped to -1..1023) and
    /// `intensity` (clamped to 0..127) selected. Nothing without a document.
    void show(const std::string& title, const int& colorIndex, const int& intensity);
    bool isShown() const;
    /// True once the window was left with OK (or an entry was changed).
    bool isPicked() const { return picked; }
    int getColorIndex() const { return colorIndex; }
    int getIntensity() const { return intensity; }
    /// Entry × 128 + intensity while an entry is selected, else -1.
    int getCombinedIndex() const { return combinedIndex; }
    /// Closes the window without a pick.
    void hide();

    // What the window's controls do.
    /// Makes `entry` the selected entry (not the document's current colour).
    void selectSwatch(int entry);
    /// The intensity slider moved.
    void intensityChanged();
    /// OK: a pick, and the window closes.
    void accept();
    /// "Edit Color": the colour chooser on the selected entry, recorded.
    void editColor();
    /// "Open Palette..." and "Save Palette As...": a file dialog, then open or save.
    void openDialog();
    void saveDialog();

    /// Rebuilds the swatches in the window's swatch area.
    void buildSwatches();
    /// Repaints every swatch from the record and the preview.
    void updateSwatches();
    void updatePreview();
    ColorPaletteUi* getUi() const { return ui.get(); }

    /// A name chosen in the save dialog with ".rcp" appended when it has more than
    /// four characters and does not end in ".rcp".
    static std::string withExtension(const std::string& answer);

protected:
    bool holdsOpcode(int opcode) const override;
    void recordsRestored() override;

private:
    fltapi::HeaderRecord* getHeader() const;
    void updateCombinedIndex();
    /// The swatches' radio state, the index field and the slider from the selection.
    void updateSelection();
    /// The document's display, modified mark and colour swatch after entries changed.
    void paletteChanged();

    std::unique_ptr<ColorPaletteUi> ui;
    fltapi::ColorPaletteRecord* paletteRecord;
    int combinedIndex = -1;
    int colorIndex = -1;
    int intensity = -1;
    bool picked = false;
};

/// The undoable change of one palette entry; undo and redo exchange its two colours.
class SetPaletteColorCommand : public Command
{
public:
    SetPaletteColorCommand(ColorPalette* palette, int index, const fltapi::PackedColor& before,
                           const fltapi::PackedColor& after);
    void undo() override;
    void redo() override { undo(); }
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    /// zelk.setPaletteColor with the colour the last run set.
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    ColorPalette* palette;
    int index;
    fltapi::PackedColor nextColor;
    fltapi::PackedColor otherColor;
};

namespace zelk {

/// The entries of a ".rcp" file: each group of five integers as index and the low
/// eight bits of red, green, blue and alpha, in file order.
struct RcpEntry
{
    int index;
    fltapi::PackedColor color;
};

/// Parses the text of a ".rcp" file. False, with nothing in `entries` and `problem`
/// (when given) saying why, when a token is not a decimal integer of 32 bits, a
/// group names an entry outside the palette or a colour component outside 0 to 255
/// (which a script cannot set either), the last group is cut short, or the text holds
/// no group at all.
bool parseRcp(const std::string& text, std::vector<RcpEntry>& entries, std::string* problem = nullptr);

} // namespace zelk

#endif
