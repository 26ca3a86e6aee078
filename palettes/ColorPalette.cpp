#include <palettes/ColorPalette.h>
#include <framework/base/FloatRange.h>
#include <palettes/ColorChooser.h>
#include <palettes/PaletteRecordFile.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>
#include <framework/WindowPlacement.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Slider.H>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

const char* const INVALID_FILE = "Invalid color palette file.";
const char* const FAILED_FILE = "Failed to open color palette file: ";
/// Far more than a palette of 1024 lines needs; anything larger is not one.
const uint64_t MAX_RCP_BYTES = 4u << 20;

/// The folder the open and save dialogs of every colour palette start in.
std::string& rememberedFolder()
{
    static std::string folder;
    return folder;
}

fltapi::PackedColor opaqueWhite()
{
    fltapi::PackedColor white;
    white.r = white.g = white.b = white.a = 255;
    return white;
}

Fl_Color toFlColor(const fltapi::PackedColor& color) { return fl_rgb_color(color.r, color.g, color.b); }

ColorPalette* ownerOf(Fl_Widget* widget)
{
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    // Menu items call back with the menu bar, whose window is the palette's.
    ColorPaletteUi* ui = window ? static_cast<ColorPaletteUi*>(window->user_data()) : nullptr;
    return ui ? ui->owner : nullptr;
}

void swatchCallback(Fl_Widget* widget, void*)
{
    if (ColorPalette* owner = ownerOf(widget)) owner->selectSwatch(widget->parent()->find(widget));
}
void intensityCallback(Fl_Widget* widget, void*)
{
    if (ColorPalette* owner = ownerOf(widget)) owner->intensityChanged();
}
void paletteOkCallback(Fl_Widget* widget, void*)
{
    if (ColorPalette* owner = ownerOf(widget)) owner->accept();
}
void closeCallback(Fl_Widget* widget, void*)
{
    if (ColorPalette* owner = ownerOf(widget)) owner->hide();
}
void openCallback(Fl_Widget* widget, void*)
{
    if (ColorPalette* owner = ownerOf(widget)) owner->openDialog();
}
void saveCallback(Fl_Widget* widget, void*)
{
    if (ColorPalette* owner = ownerOf(widget)) owner->saveDialog();
}
void editCallback(Fl_Widget* widget, void*)
{
    if (ColorPalette* owner = ownerOf(widget)) owner->editColor();
}

/// The native file dialog on a ".rcp" file; empty when cancelled.
std::string chooseRcpFile(const char* title, bool saving)
{
    Fl_Native_File_Chooser chooser;
    chooser.title(title);
    chooser.type(saving ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE : Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.filter("RCP\t*.rcp");
    if (!rememberedFolder().empty()) chooser.directory(rememberedFolder().c_str());
    const std::string answer = chooser.show() == 0 && chooser.filename() ? chooser.filename() : "";
    const std::string::size_type slash = answer.find_last_of('/');
    rememberedFolder() = slash == std::string::npos ? std::string() : answer.substr(0, slash);
    return answer;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

/// One decimal integer of 32 bits with an optional sign, the whole token.
bool parseInt(const std::string& token, int& value)
{
    size_t at = token[0] == '+' || token[0] == '-' ? 1 : 0;
    if (at == token.size()) return false;
    long long result = 0;
    for (; at < token.size(); ++at)
    {
        if (token[at] < '0' || token[at] > '9') return false;
        result = result * 10 + (token[at] - '0');
        if (result > 2147483648LL) return false;
    }
    if (token[0] == '-') result = -result;
    if (result > 2147483647LL) return false;
    value = static_cast<int>(result);
    return true;
}

} // namespace

namespace zelk {

bool parseRcp(const std::string& text, std::vector<RcpEntry>& entries, std::string* problem)
{
    entries.clear();
    auto fail = [problem](const std::string& why) {
        if (problem) *problem = why;
        return false;
    };
    std::vector<RcpEntry> read;
    int group[5];
    int filled = 0;
    for (size_t at = 0; at < text.size();)
    {
        if (isSpace(text[at]))
        {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !isSpace(text[end])) ++end;
        const std::string token = text.substr(at, end - at);
        if (!parseInt(token, group[filled]))
            return fail("\"" + token.substr(0, 40) + "\" is not a whole number of 32 bits");
        at = end;
        if (++filled < 5) continue;
        filled = 0;
        // What a script could not set is not set from a file either.
        if (group[0] < 0 || group[0] >= ColorPalette::NUM_ENTRIES)
            return fail("the entry " + std::to_string(group[0]) + " is not between 0 and " +
                        std::to_string(ColorPalette::NUM_ENTRIES - 1));
        for (int i = 1; i < 5; ++i)
            if (group[i] < 0 || group[i] > 255)
                return fail("entry " + std::to_string(group[0]) + " has the colour component " +
                            std::to_string(group[i]) + ", not between 0 and 255");
        RcpEntry entry;
        entry.index = group[0];
        entry.color.r = static_cast<unsigned char>(group[1]);
        entry.color.g = static_cast<unsigned char>(group[2]);
        entry.color.b = static_cast<unsigned char>(group[3]);
        entry.color.a = static_cast<unsigned char>(group[4]);
        read.push_back(entry);
    }
    if (filled != 0) return fail("its last entry has fewer than five numbers");
    if (read.empty()) return fail("it holds no entry");
    entries.swap(read);
    return true;
}

} // namespace zelk

// ---------------------------------------------------------------------------
// Window

Fl_Double_Window* makeColorPaletteWindow(ColorPaletteUi* ui)
{
    Fl_Double_Window* window = new Fl_Double_Window(481, 560, "Color Palette");
    ui->window = window;
    window->user_data(ui);
    window->callback(closeCallback);
    {
        Fl_Group* group = new Fl_Group(-5, -5, 491, 28);
        ui->menuGroup = group;
        group->box(FL_PLASTIC_UP_BOX);
        Fl_Menu_Bar* bar = new Fl_Menu_Bar(0, 0, 481, 23);
        ui->menuBar = bar;
        bar->box(FL_NO_BOX);
        bar->labelsize(11);
        bar->textsize(11);
        static Fl_Menu_Item items[] = {
            {"&File", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 11, 0},
            {"&Open Palette...", 0, openCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
            {"&Save Palette As...", 0, saveCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
            {"&Close", FL_Escape, closeCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
            {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
            {"&Edit", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 11, 0},
            {"&Edit Color", 0, editCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
            {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
            {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
        bar->menu(items);
        group->end();
    }
    {
        Fl_Group* area = new Fl_Group(0, 23, 481, 482);
        ui->swatchArea = area;
        area->box(FL_FLAT_BOX);
        area->end();
    }
    {
        Fl_Group* bottom = new Fl_Group(0, 505, 481, 55);
        bottom->box(FL_FLAT_BOX);
        Fl_Group* preview = new Fl_Group(3, 507, 50, 50);
        ui->preview = preview;
        preview->box(FL_GTK_THIN_UP_BOX);
        preview->end();

        Fl_Output* index = new Fl_Output(60, 535, 80, 20, "Index:");
        ui->indexField = index;
        index->box(FL_PLASTIC_DOWN_BOX);
        index->color(FL_BACKGROUND_COLOR);
        index->selection_color(FL_BACKGROUND_COLOR);
        index->labelsize(11);
        index->textsize(11);
        index->align(FL_ALIGN_TOP_LEFT);

        Fl_Value_Slider* slider = new Fl_Value_Slider(145, 535, 160, 20, "Intensity:");
        ui->intensitySlider = slider;
        slider->type(FL_HOR_SLIDER);
        slider->box(FL_PLASTIC_DOWN_BOX);
        slider->labelsize(11);
        slider->textsize(11);
        slider->align(FL_ALIGN_TOP_LEFT);
        slider->range(0, ColorPalette::MAX_INTENSITY);
        slider->step(0.01);
        slider->value(ColorPalette::MAX_INTENSITY);
        slider->when(FL_WHEN_CHANGED);
        slider->callback(intensityCallback);

        Fl_Button* ok = new Fl_Button(320, 532, 75, 23, "OK");
        ui->okButton = ok;
        Fl_Button* close = new Fl_Button(400, 532, 75, 23, "Close");
        for (Fl_Button* button : {ok, close})
        {
            button->box(FL_PLASTIC_UP_BOX);
            button->down_box(FL_PLASTIC_DOWN_BOX);
            button->labelsize(11);
        }
        ok->callback(paletteOkCallback);
        close->callback(closeCallback);
        bottom->end();
    }
    window->set_modal();
    window->end();
    return window;
}

// ---------------------------------------------------------------------------
// ColorPalette

ColorPalette::ColorPalette(ModelBase* model, fltapi::ColorPaletteRecord* record)
    : Palette(model), ui(new ColorPaletteUi), paletteRecord(record)
{
    extension = "rcp";
    ui->owner = this;
    makeColorPaletteWindow(ui.get());
    zelk::frameworkHooks().addUndoWindow(ui->window);
    zelk::centreOnMainWindow(ui->window);
    buildSwatches();
}

ColorPalette::~ColorPalette()
{
    if (ui->window)
    {
        zelk::frameworkHooks().removeUndoWindow(ui->window);
        ui->window->hide();
        delete ui->window;
    }
}

fltapi::HeaderRecord* ColorPalette::getHeader() const
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    return file ? file->getHeader() : nullptr;
}

bool ColorPalette::getPaletteColor(const int& index, fltapi::PackedColor& color)
{
    if (index < 0 || index >= NUM_ENTRIES || !paletteRecord) return false;
    color = paletteRecord->getColor(index);
    return true;
}

void ColorPalette::paletteChanged()
{
    fltapi::HeaderRecord* header = getHeader();
    // Any face or light point may use a changed entry.
    model->updateRecord(header);
    model->setModified(true);
}

bool ColorPalette::setPaletteColor(const int& index, const fltapi::PackedColor& color, const bool& record)
{
    if (index < 0 || index >= NUM_ENTRIES || !model || !paletteRecord) return false;
    const fltapi::PackedColor before = paletteRecord->getColor(index);
    paletteRecord->setColor(index, color);
    updateSwatches();
    picked = true;
    if (!getHeader()) return false;
    paletteChanged();
    // The current colour may be this entry: its swatch shows what the entry holds now.
    model->getCurrentEntries().updateCurrentColorSwatch();
    if (record) model->getCommandHistory().add(std::make_unique<SetPaletteColorCommand>(this, index, before, color));
    return true;
}

bool ColorPalette::save(const std::string& fileName, const bool& record)
{
    if (fileName.empty() || !paletteRecord) return false;
    struct stat info;
    if (record && ::stat(fileName.c_str(), &info) == 0 &&
        Messenger::instance()->question("Overwrite file " + fileName) != 0)
        return false;

    zelk::ostringstream text;
    for (int i = 0; i < NUM_ENTRIES; ++i)
    {
        const fltapi::PackedColor c = paletteRecord->getColor(i);
        text << i << ' ' << int(c.r) << ' ' << int(c.g) << ' ' << int(c.b) << ' ' << int(c.a) << "\r\n";
    }
    if (!zelk::writeFileAtomically(fileName, text.str()))
    {
        Messenger::instance()->warning(FAILED_FILE + fileName);
        return false;
    }
    if (record) addSaveCommand("Color", fileName);
    return true;
}

bool ColorPalette::open(const std::string& fileName, const bool& record, const bool&)
{
    if (!model || fileName.empty()) return false;
    if (!zelk::hasPaletteExtension(fileName, extension))
    {
        Messenger::instance()->warning(INVALID_FILE);
        return false;
    }
    std::string text;
    switch (zelk::readWholeFile(fileName, MAX_RCP_BYTES, text))
    {
    case zelk::PaletteFileResult::Ok: break;
    case zelk::PaletteFileResult::CannotOpen: Messenger::instance()->warning(FAILED_FILE + fileName); return false;
    case zelk::PaletteFileResult::Invalid:
        zelk::warnInvalidPaletteFile("color palette", fileName, "it is larger than any palette");
        return false;
    }
    if (!getHeader() || !paletteRecord) return false;
    std::vector<zelk::RcpEntry> entries;
    std::string problem;
    if (!zelk::parseRcp(text, entries, &problem))
    {
        zelk::warnInvalidPaletteFile("color palette", fileName, problem);
        return false;
    }

    // The command's snapshot holds the palette as it was before the file is applied.
    if (record) model->getCommandHistory().add(makeOpenCommand("Color", fileName, false));
    for (const zelk::RcpEntry& entry : entries)
        if (entry.index >= 0 && entry.index < NUM_ENTRIES) paletteRecord->setColor(entry.index, entry.color);
    recordsRestored();
    return true;
}

bool ColorPalette::holdsOpcode(int opcode) const { return opcode == fltapi::ColorPaletteRecord::OPCODE; }

void ColorPalette::recordsRestored()
{
    if (!model) return;
    // The record lives on through a restore; a database that had none may have one now.
    if (fltapi::FltFile* file = model->getFltFile())
        if (fltapi::ColorPaletteRecord* record = file->getColorPalette()) paletteRecord = record;
    updateSwatches();
    paletteChanged();
    model->getCurrentEntries().updateCurrentColorSwatch();
}

void ColorPalette::setCurrentIndex(const int& value, const int& kind)
{
    if (!model) return;
    if (kind == KIND_COLOR_INDEX)
    {
        model->getCurrentEntries().setCurrentColorIndex(value, false);
        colorIndex = value;
    }
    else if (kind == KIND_COLOR_INTENSITY)
    {
        model->getCurrentEntries().setCurrentColorIntensity(value, false);
        intensity = value;
    }
    updateCombinedIndex();
    updatePreview();
    updateSelection();
}

int ColorPalette::getCurrentIndex(const int& kind)
{
    if (!model) return -1;
    if (kind == KIND_COLOR_INDEX) return model->getCurrentEntries().getCurrentColorIndex();
    if (kind == KIND_COLOR_INTENSITY) return model->getCurrentEntries().getCurrentColorIntensity();
    return -1;
}

void ColorPalette::updateCombinedIndex()
{
    combinedIndex = colorIndex >= 0 ? colorIndex * 128 + std::max(intensity, 0) : -1;
}

void ColorPalette::buildSwatches()
{
    Fl_Group* area = ui->swatchArea;
    area->clear();
    area->begin();
    const int cellWidth = area->w() / 32;
    const int cellHeight = area->h() / 32;
    for (int entry = 0; entry < NUM_ENTRIES; ++entry)
    {
        // One pixel larger than the cell, so that neighbours share their border line.
        Fl_Button* swatch = new Fl_Button(area->x() + entry % 32 * cellWidth, area->y() + entry / 32 * cellHeight,
                                          cellWidth + 1, cellHeight + 1);
        swatch->type(FL_RADIO_BUTTON);
        swatch->box(FL_BORDER_BOX);
        swatch->down_box(FL_EMBOSSED_BOX);
        swatch->callback(swatchCallback);
    }
    area->end();
    updateSwatches();
}

void ColorPalette::updateSwatches()
{
    Fl_Group* area = ui->swatchArea;
    for (int entry = 0; entry < area->children() && entry < NUM_ENTRIES; ++entry)
    {
        const Fl_Color color = toFlColor(paletteRecord ? paletteRecord->getColor(entry) : opaqueWhite());
        area->child(entry)->color(color);
        area->child(entry)->selection_color(color);
    }
    area->redraw();
    updatePreview();
}

void ColorPalette::updatePreview()
{
    fltapi::HeaderRecord* header = getHeader();
    Fl_Color color = FL_WHITE;
    if (header && header->isPackedColorMode())
    {
        const unsigned int word = model->getCurrentEntries().getCurrentPackedColor();
        color = fl_rgb_color((word >> 24) & 0xFF, (word >> 16) & 0xFF, (word >> 8) & 0xFF);
    }
    else if (combinedIndex >= 0 && paletteRecord)
        color = toFlColor(paletteRecord->getIndexedColor(combinedIndex));
    ui->preview->color(color);
    ui->preview->redraw();
}

void ColorPalette::updateSelection()
{
    Fl_Group* area = ui->swatchArea;
    for (int entry = 0; entry < area->children(); ++entry)
        static_cast<Fl_Button*>(area->child(entry))->value(entry == colorIndex ? 1 : 0);
    ui->indexField->value(std::to_string(colorIndex).c_str());
    if (intensity >= 0) ui->intensitySlider->value(intensity);
    ui->window->redraw();
}

void ColorPalette::show(const std::string& title, const int& index, const int& shownIntensity)
{
    if (!model) return;
    picked = false;
    colorIndex = std::min(std::max(index, -1), NUM_ENTRIES - 1);
    intensity = std::min(std::max(shownIntensity, 0), MAX_INTENSITY);
    updateCombinedIndex();
    updateSwatches();
    updateSelection();
    ui->window->copy_label(title.c_str());
    ui->window->show();
    zelk::frameworkHooks().setFocusWindow(ui->window);
}

bool ColorPalette::isShown() const { return ui && ui->window && ui->window->shown(); }

void ColorPalette::hide()
{
    picked = false;
    ui->window->hide();
    zelk::frameworkHooks().restoreFocus();
}

void ColorPalette::accept()
{
    picked = true;
    ui->window->hide();
}

void ColorPalette::selectSwatch(int entry)
{
    if (entry < 0 || entry >= NUM_ENTRIES) return;
    colorIndex = entry;
    ui->indexField->value(std::to_string(colorIndex).c_str());
    updateCombinedIndex();
    updatePreview();
}

void ColorPalette::intensityChanged()
{
    intensity = zelk::toInt(ui->intensitySlider->value());
    updateCombinedIndex();
    updatePreview();
}

void ColorPalette::editColor()
{
    if (!paletteRecord || !model) return;
    fltapi::PackedColor color = colorIndex >= 0 ? paletteRecord->getColor(colorIndex) : opaqueWhite();
    double r = color.r / 255.0, g = color.g / 255.0, b = color.b / 255.0;
    if (colorChooserPopup("Edit Color", r, g, b) != 1) return;
    color.r = static_cast<unsigned char>(static_cast<int>(r * 255 + 0.5));
    color.g = static_cast<unsigned char>(static_cast<int>(g * 255 + 0.5));
    color.b = static_cast<unsigned char>(static_cast<int>(b * 255 + 0.5));
    if (colorIndex >= 0) setPaletteColor(colorIndex, color, true);
}

void ColorPalette::openDialog()
{
    if (!model) return;
    const std::string answer = chooseRcpFile("Open Color Palette", false);
    if (!answer.empty()) open(answer, true, false);
}

void ColorPalette::saveDialog()
{
    const std::string answer = chooseRcpFile("Save Color Palette As", true);
    if (!answer.empty()) save(withExtension(answer), true);
}

std::string ColorPalette::withExtension(const std::string& answer)
{
    if (answer.size() > 4 && answer.compare(answer.size() - 4, 4, ".rcp") != 0) return answer + ".rcp";
    return answer;
}

// ---------------------------------------------------------------------------
// SetPaletteColorCommand

SetPaletteColorCommand::SetPaletteColorCommand(ColorPalette* palette, int index, const fltapi::PackedColor& before,
                                               const fltapi::PackedColor& after)
    : palette(palette), index(index), nextColor(before), otherColor(after)
{
    name = "Set Palette Color";
}

void SetPaletteColorCommand::undo()
{
    if (palette && index >= 0) palette->setPaletteColor(index, nextColor, false);
    std::swap(nextColor, otherColor);
}

std::string SetPaletteColorCommand::getScriptText() const
{
    zelk::ostringstream line;
    line << "zelk.setPaletteColor(" << index << ", " << int(otherColor.r) << ", " << int(otherColor.g) << ", "
         << int(otherColor.b) << ")";
    return line.str();
}

std::string SetPaletteColorCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.setPaletteColor(index, red, green, blue)\n"
           "-- Sets the RGB values of a color in the color palette.\n"
           "-- index: The zero-based index of the color to be modified (0 - 1023).\n"
           "-- red: The red value (0 - 255) for the new palette RGB color.\n"
           "-- green: The green value (0 - 255) for the new palette RGB color.\n"
           "-- blue: The blue value (0 - 255) for the new palette RGB color.\n"
           "-- returns: true if a color was changed.\n";
}
