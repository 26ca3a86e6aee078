// The Texture Palette window: its widgets and menu, the Full Size viewer and the
// Texture List; and the palette's front ends in it: the file choosers, the index
// prompt, the selection lines and item states, and the picker's OK and Close.
#include <palettes/TexturePaletteWindow.h>
#include <palettes/TexturePalette.h>
#include <palettes/TextureListWindow.h>
#include <palettes/ZelkImageWidgets.h>

#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/WindowPlacement.h>

#include <fltapi/FltFile.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

/// The items that need a current texture, by their menu paths.
const char* const CURRENT_ITEMS[] = {"&File/&Replace Texture...", "&Edit/&Attributes...", "&Edit/&Remove",
                                     "&Edit/Change &Index...", "&Edit/Remove &Path", "&View/&Full Size"};

/// The chooser's answer with '\' as its separator, as the palette stores names.
std::string storedName(const std::string& chosen) { return Util::toBackslashes(chosen); }

/// The folder part of a chosen file, where the next chooser starts.
std::string folderOf(const std::string& chosen)
{
    const size_t slash = chosen.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : chosen.substr(0, slash + 1);
}

/// "&Replace Texture...": another file for the current texture.
void replaceTextureDialog(TexturePalette& palette)
{
    const int current = palette.getSelectedIndex();
    if (current == -1) return;
    const std::string chosen =
        zelk::frameworkHooks().chooseFile("Replace Texture", TexturePaletteWindow::textureFilter(), false,
                                          TexturePaletteWindow::lastTextureFolder(),
                                          TexturePaletteWindow::lastTexturePattern());
    if (chosen.empty()) return;
    const size_t dot = chosen.find_last_of('.');
    if (dot == std::string::npos || !TexturePalette::isTextureExtension(chosen.substr(dot)))
    {
        Messenger::instance()->warning("Invalid texture file.");
        return;
    }
    TexturePaletteWindow::lastTextureFolder() = folderOf(chosen);
    if (palette.getModel()) palette.replaceTexture(current, storedName(chosen), true, true);
}

/// "Change &Index...": asks for the current texture's new index.
void changeIndexDialog(TexturePalette& palette)
{
    const int current = palette.getSelectedIndex();
    if (current == -1 || !palette.getModel()) return;
    const std::string answer = Messenger::instance()->input("New Texture Index:", std::string());
    if (answer.empty()) return;
    for (char c : answer)
        if (c != '-' && (c < '0' || c > '9'))
        {
            Messenger::instance()->warning("Invalid texture index.");
            return;
        }
    // As C's conversion reads it: "5-" is 5, "--5" is 0; far out of range stays out of range.
    const long value = std::strtol(answer.c_str(), nullptr, 10);
    const int newIndex = value > 2147483647L ? 2147483647 : value < -2147483647L ? -2147483647 : static_cast<int>(value);
    palette.changeIndex(current, newIndex, true, 0);
}

/// "&Change All Paths...": puts every texture into a chosen folder.
void changeAllPathsDialog(TexturePalette& palette)
{
    static std::string remembered;
    const std::string chosen = zelk::frameworkHooks().chooseFolder("New Texture Path", remembered);
    if (chosen.empty()) return;
    palette.changeAllTexturePaths(storedName(chosen), true);
    remembered = chosen;
}

void hideWindowOf(Fl_Widget* widget, void*)
{
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    if (window) window->hide();
}

const char* const RELATIVE_LABEL = "U&se Relative Paths";
const char* const FLIP_LABEL = "&Flip DDS/PNM Images";

TexturePalette* paletteOf(Fl_Widget* widget)
{
    Fl_Window* window = widget ? widget->window() : nullptr;
    if (widget && widget->as_window()) window = widget->as_window();
    TexturePaletteUi* ui = window ? static_cast<TexturePaletteUi*>(window->user_data()) : nullptr;
    return ui ? ui->palette : nullptr;
}

/// Runs `action` on the palette of the window that holds `widget`, if it has one.
template <void (TexturePalette::*action)()>
void paletteCallback(Fl_Widget* widget, void*)
{
    if (TexturePalette* palette = paletteOf(widget)) (palette->*action)();
}

/// Runs `dialog` on the palette of the window that holds `widget`, if it has one.
template <void (*dialog)(TexturePalette&)>
void dialogCallback(Fl_Widget* widget, void*)
{
    if (TexturePalette* palette = paletteOf(widget)) dialog(*palette);
}

void removeCallback(Fl_Widget* widget, void*)
{
    if (TexturePalette* palette = paletteOf(widget)) palette->remove(palette->getSelectedIndex(), true, 0);
}

void removeUnusedCallback(Fl_Widget* widget, void*)
{
    if (TexturePalette* palette = paletteOf(widget)) palette->removeUnused(true, 0);
}

void removePathCallback(Fl_Widget* widget, void*)
{
    TexturePalette* palette = paletteOf(widget);
    if (palette && palette->getModel()) palette->removeTexturePath(palette->getSelectedIndex(), true);
}

void removeAllPathsCallback(Fl_Widget* widget, void*)
{
    if (TexturePalette* palette = paletteOf(widget)) palette->changeAllTexturePaths(std::string(), true);
}

void relativePathsCallback(Fl_Widget* widget, void*)
{
    TexturePalette* palette = paletteOf(widget);
    if (!palette) return;
    if (palette->isRelativePathsChecked())
        palette->makePathsRelative(true);
    else
        palette->makePathsAbsolute(true);
}

void ddsFlipCallback(Fl_Widget* widget, void*)
{
    TexturePalette* palette = paletteOf(widget);
    Fl_Menu_Bar* bar = dynamic_cast<Fl_Menu_Bar*>(widget);
    if (!palette || !bar || !bar->mvalue()) return;
    palette->setDdsFlip(bar->mvalue()->value() != 0);
}

void textureListCallback(Fl_Widget* widget, void*)
{
    if (TexturePalette* palette = paletteOf(widget)) palette->showTextureList();
}

void attributesCallback(Fl_Widget* widget, void*)
{
    if (TexturePalette* palette = paletteOf(widget)) palette->openAttributes(-1);
}

void refreshCallback(Fl_Widget* widget, void*)
{
    if (TexturePalette* palette = paletteOf(widget)) palette->reloadChangedTextures();
}

/// The menu of the window.
Fl_Menu_Item menuTable[] = {
    {"&File", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 11, 0},
    {"&Open Palette...", 0, paletteCallback<&TexturePalette::showOpenPaletteDialog>, nullptr, 0, 0, 0, 11, 0},
    {"&Save Palette As...", 0, paletteCallback<&TexturePalette::showSavePaletteDialog>, nullptr, FL_MENU_DIVIDER, 0, 0, 11, 0},
    {"&Load Texture...", 0, paletteCallback<&TexturePalette::showLoadTexturesDialog>, nullptr, 0, 0, 0, 11, 0},
    {"&Replace Texture...", 0, dialogCallback<replaceTextureDialog>, nullptr,
     FL_MENU_INACTIVE | FL_MENU_DIVIDER, 0, 0, 11, 0},
    {"&Close", 0, paletteCallback<&TexturePalette::closeWindow>, nullptr, 0, 0, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Edit", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 11, 0},
    {"&Attributes...", 0, attributesCallback, nullptr, FL_MENU_INACTIVE | FL_MENU_DIVIDER, 0, 0, 11, 0},
    {"&Remove", FL_Delete, removeCallback, nullptr, FL_MENU_INACTIVE, 0, 0, 11, 0},
    {"Remove &Unused", 0, removeUnusedCallback, nullptr, FL_MENU_DIVIDER, 0, 0, 11, 0},
    {"Change &Index...", 0, dialogCallback<changeIndexDialog>, nullptr,
     FL_MENU_INACTIVE | FL_MENU_DIVIDER, 0, 0, 11, 0},
    {"Remove &Path", 0, removePathCallback, nullptr, 0, 0, 0, 11, 0},
    {"&Change All Paths...", 0, dialogCallback<changeAllPathsDialog>, nullptr, 0, 0, 0, 11, 0},
    {"R&emove All Paths", 0, removeAllPathsCallback, nullptr, 0, 0, 0, 11, 0},
    {RELATIVE_LABEL, 0, relativePathsCallback, nullptr, FL_MENU_TOGGLE | FL_MENU_DIVIDER, 0, 0, 11, 0},
    {FLIP_LABEL, 0, ddsFlipCallback, nullptr, FL_MENU_TOGGLE | FL_MENU_VALUE, 0, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&View", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 11, 0},
    {"&Full Size", 0, paletteCallback<&TexturePalette::showFullSize>, nullptr, FL_MENU_INACTIVE | FL_MENU_DIVIDER, 0, 0, 11, 0},
    {"&Texture List...", 0, textureListCallback, nullptr, 0, 0, 0, 11, 0},
    {"&Refresh", FL_F + 5, refreshCallback, nullptr, 0, 0, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};

} // namespace

TexturePaletteWindow::TexturePaletteWindow(TexturePalette* palette) : palette(palette) { ui.palette = palette; }

TexturePaletteWindow::~TexturePaletteWindow()
{
    closeFullSize();
    textureList.reset();
    if (!ui.window) return;
    zelk::frameworkHooks().removeUndoWindow(ui.window);
    ui.window->hide();
    delete ui.window;
}

bool TexturePaletteWindow::isShown() const { return ui.window && ui.window->shown(); }

void TexturePaletteWindow::showTextureList()
{
    if (!textureList) textureList = std::make_unique<TextureListWindow>();
    textureList->show(*palette);
}

bool TexturePaletteWindow::isRelativeChecked(bool unbuilt) const
{
    if (!ui.menuBar || relativeItem < 0) return unbuilt;
    return ui.menuBar->menu()[relativeItem].value() != 0;
}

void TexturePaletteWindow::setToggles(bool relative, bool flip)
{
    if (!ui.menuBar) return;
    Fl_Menu_Item* items = const_cast<Fl_Menu_Item*>(ui.menuBar->menu());
    if (relativeItem >= 0)
    {
        if (relative)
            items[relativeItem].set();
        else
            items[relativeItem].clear();
    }
    if (flipItem >= 0)
    {
        if (flip)
            items[flipItem].set();
        else
            items[flipItem].clear();
    }
}

Fl_Double_Window* TexturePaletteWindow::build()
{
    if (ui.window) return ui.window;
    TexturePaletteUi* ui = &this->ui;
    Fl_Double_Window* window = new Fl_Double_Window(720, 570, "Texture Palette");
    ui->window = window;
    window->callback(paletteCallback<&TexturePalette::closeWindow>);
    window->user_data(ui);
    window->labelsize(11);
    {
        Fl_Group* outer = new Fl_Group(-5, -5, 730, 580);
        outer->box(FL_FLAT_BOX);
        {
            ui->menuGroup = new Fl_Group(-5, -5, 730, 28);
            ui->menuGroup->box(FL_PLASTIC_UP_BOX);
            ui->menuBar = new Fl_Menu_Bar(0, 0, 720, 23);
            ui->menuBar->box(FL_NO_BOX);
            ui->menuBar->textsize(11);
            // A copy per window: each palette's toggles show its own state.
            ui->menuBar->copy(menuTable);
            Fl_Group* spring = new Fl_Group(720, 0, 0, 23);
            spring->end();
            ui->menuGroup->resizable(spring);
            ui->menuGroup->end();
        }
        ui->scroll = new Fl_Scroll(0, 23, 720, 511);
        ui->scroll->box(FL_THIN_DOWN_BOX);
        ui->scroll->color(31);
        ui->scroll->when(FL_WHEN_CHANGED);
        ui->scroll->end();
        {
            Fl_Group* bottom = new Fl_Group(0, 532, 720, 42);
            ui->fileOutput = new Fl_Output(30, 532, 525, 20, "File:");
            // The label gives up size rather than run off the window's edge.
            ui->indexOutput = new FittedLabel<Fl_Output>(32, 551, 523, 20, "Index", 28);
            for (Fl_Output* output : {ui->fileOutput, ui->indexOutput})
            {
                output->box(FL_NO_BOX);
                output->color(FL_BACKGROUND_COLOR);
                output->selection_color(FL_BACKGROUND_COLOR);
                output->cursor_color(output->color());
                output->labelsize(11);
                output->textsize(11);
            }
            {
                ui->buttonGroup = new Fl_Group(555, 534, 165, 35);
                ui->buttonGroup->box(FL_FLAT_BOX);
                ui->okButton = new Fl_Button(561, 541, 75, 23, "OK");
                ui->okButton->labelsize(11);
                ui->okButton->callback(paletteCallback<&TexturePalette::acceptWindow>);
                ui->closeButton = new Fl_Button(641, 541, 75, 23, "Close");
                ui->closeButton->labelsize(11);
                ui->closeButton->callback(paletteCallback<&TexturePalette::closeWindow>);
                Fl_Group* spring = new Fl_Group(555, 541, 0, 28);
                spring->end();
                ui->buttonGroup->resizable(spring);
                ui->buttonGroup->end();
            }
            Fl_Group* spring = new Fl_Group(555, 534, 0, 35);
            spring->end();
            spring->hide();
            bottom->resizable(spring);
            bottom->end();
        }
        outer->resizable(ui->scroll);
        outer->end();
    }
    window->set_modal();
    window->resizable(window);
    window->end();

    const Fl_Menu_Item* items = ui->menuBar->menu();
    for (int i = 0; i < ui->menuBar->size(); ++i)
    {
        const char* label = items[i].label();
        if (!label) continue;
        if (std::strcmp(label, RELATIVE_LABEL) == 0) relativeItem = i;
        if (std::strcmp(label, FLIP_LABEL) == 0) flipItem = i;
    }
    zelk::frameworkHooks().addUndoWindow(window);
    return window;
}

void TexturePaletteWindow::closeFullSize()
{
    if (!fullSizeWindow) return;
    fullSizeWindow->hide();
    delete fullSizeWindow;
    fullSizeWindow = nullptr;
}

void TexturePaletteWindow::showFullSize(const std::string& title, Fl_RGB_Image* full)
{
    closeFullSize();
    const int iw = full->w(), ih = full->h();
    const int W = std::min(iw, 1024), H = std::min(ih + 29, 768);
    Fl_Double_Window* window = new Fl_Double_Window(W, H);
    window->copy_label(title.c_str());
    window->set_modal();
    window->callback(hideWindowOf);
    {
        Fl_Group* group = new Fl_Group(0, 0, W, H);
        group->box(FL_FLAT_BOX);
        Fl_Scroll* scroll = new Fl_Scroll(0, 0, W, H - 29);
        scroll->scrollbar.color(FL_LIGHT2);
        scroll->hscrollbar.color(FL_LIGHT2);
        ZelkImageGroup* picture = new ZelkImageGroup(0, 0, iw, ih);
        picture->box(FL_NO_BOX);
        picture->align(FL_ALIGN_INSIDE);
        picture->image(full);
        picture->end();
        scroll->end();
        group->resizable(scroll);
        Fl_Group* bottom = new Fl_Group(0, H - 26, W, 26);
        Fl_Button* close = new Fl_Button(W - 78, H - 26, 75, 23, "Close");
        close->labelsize(11);
        close->callback(hideWindowOf);
        Fl_Box* spring = new Fl_Box(0, H - 26, W - 78, 26);
        bottom->resizable(spring);
        bottom->end();
        group->end();
        window->resizable(group);
    }
    window->end();
    window->size_range(209, 157, iw + 16, ih + 45);
    zelk::centreOnMainWindow(window);
    fullSizeWindow = window;
    window->show();
}

std::string& TexturePaletteWindow::lastPaletteFolder()
{
    static std::string folder;
    return folder;
}

std::string& TexturePaletteWindow::lastTextureFolder()
{
    static std::string folder;
    return folder;
}

std::string& TexturePaletteWindow::lastTexturePattern()
{
    static std::string pattern;
    return pattern;
}

std::string TexturePaletteWindow::textureFilter()
{
    std::string filter;
    for (const auto& item : TexturePalette::imageFilters()) filter += item.second + " (" + item.first + ")\t";
    return filter;
}

void TexturePalette::updateSelectionInfo()
{
    TexturePaletteUi& ui = paletteWindow->widgets();
    if (!ui.menuBar) return;
    Fl_Menu_Bar* bar = ui.menuBar;
    EntryMap::const_iterator it = entries.find(currentIndex);
    for (const char* path : CURRENT_ITEMS)
    {
        Fl_Menu_Item* item = const_cast<Fl_Menu_Item*>(bar->find_item(path));
        if (!item) continue;
        if (it == entries.end())
            item->deactivate();
        else
            item->activate();
    }
    if (it == entries.end())
    {
        ui.fileOutput->value("");
        ui.indexOutput->value("");
    }
    else
    {
        const Entry& entry = it->second;
        ui.fileOutput->value(entry.fileName.c_str());
        std::string index = std::to_string(it->first);
        const bool sized = entry.found && entry.image.valid();
        if (sized) index += ": " + std::to_string(entry.image->s()) + "x" + std::to_string(entry.image->t());
        ui.indexOutput->value(index.c_str());
        Fl_Menu_Item* fullSize = const_cast<Fl_Menu_Item*>(bar->find_item("&View/&Full Size"));
        if (fullSize && !(sized && (entry.image->s() > 128 || entry.image->t() > 128))) fullSize->deactivate();
    }
    if (ui.window) ui.window->redraw();
}

void TexturePalette::showOpenPaletteDialog()
{
    const std::string chosen = choosePaletteFile(false, TexturePaletteWindow::lastPaletteFolder());
    if (!chosen.empty()) open(chosen, true, true);
}

void TexturePalette::showSavePaletteDialog()
{
    const std::string chosen = choosePaletteFile(true, TexturePaletteWindow::lastPaletteFolder());
    if (!chosen.empty()) save(chosen, true);
}

void TexturePalette::showLoadTexturesDialog()
{
    fltapi::FltFile* file = getFile();
    if (!model || !file || !file->getHeader()) return;
    file->resetTexturePalettes();
    const std::vector<std::string> chosen = zelk::frameworkHooks().chooseFiles(
        "Load Texture(s)", TexturePaletteWindow::textureFilter(), TexturePaletteWindow::lastTextureFolder(),
        TexturePaletteWindow::lastTexturePattern());
    if (chosen.empty()) return;
    std::set<std::string> names;
    for (const std::string& name : chosen) names.insert(storedName(name));
    loadTextures(names, true);
    // The chooser starts where this choice was made (a '/' path, as it shows it).
    TexturePaletteWindow::lastTextureFolder() = folderOf(chosen.front());
}

void TexturePalette::acceptWindow()
{
    TexturePaletteUi& ui = paletteWindow->widgets();
    picked = true;
    closeFullSize();
    if (ui.window) ui.window->hide();
}

void TexturePalette::closeWindow()
{
    TexturePaletteUi& ui = paletteWindow->widgets();
    EntryMap::iterator current = entries.find(currentIndex);
    if (current == entries.end())
        picked = false;
    else if (current->second.chosen)
        picked = true;
    for (auto& item : entries) item.second.chosen = false;
    closeFullSize();
    if (ui.window) ui.window->hide();
}

void TexturePalette::pick(const std::string& title, int index)
{
    TexturePaletteUi& ui = paletteWindow->widgets();
    ensureWindow();
    if (!ui.window) return;
    picked = false;
    currentIndex = index;
    Fl_Double_Window* window = ui.window;
    zelk::centreOnMainWindow(window);
    window->copy_label(title.c_str());
    paletteWindow->setToggles(relativePaths, ddsFlip);
    window->show();
    zelk::frameworkHooks().setFocusWindow(window);
    rebuildButtons();
    Fl::check();
    ui.scroll->scroll_to(0, 0);
    ui.scroll->redraw();
    Fl::check();
}

bool TexturePalette::runPicker(const std::string& title, int& index)
{
    const std::shared_ptr<bool> living = alive;
    pick(title, index);
    while (*living && isShown()) Fl::wait();
    zelk::frameworkHooks().restoreFocus();
    if (!*living || !picked) return false;
    index = currentIndex;
    return true;
}
