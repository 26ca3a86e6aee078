// The Texture Palette window's front ends: the file choosers, the index prompt,
// the selection lines and item states, and the picker's OK and Close.
#include <palettes/TexturePalette.h>
#include <palettes/ZelkImageWidgets.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/WindowPlacement.h>

#include <fltapi/FltFile.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>

#include <cstdlib>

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

} // namespace

std::string& TexturePalette::lastPaletteFolder()
{
    static std::string folder;
    return folder;
}

std::string& TexturePalette::lastTextureFolder()
{
    static std::string folder;
    return folder;
}

std::string& TexturePalette::lastTexturePattern()
{
    static std::string pattern;
    return pattern;
}

std::string TexturePalette::textureFilter()
{
    std::string filter;
    for (const auto& item : imageFilters()) filter += item.second + " (" + item.first + ")\t";
    return filter;
}

void TexturePalette::updateSelectionInfo()
{
    if (!paletteUi || !paletteUi->menuBar) return;
    Fl_Menu_Bar* bar = paletteUi->menuBar;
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
        paletteUi->fileOutput->value("");
        paletteUi->indexOutput->value("");
    }
    else
    {
        const Entry& entry = it->second;
        paletteUi->fileOutput->value(entry.fileName.c_str());
        std::string index = std::to_string(it->first);
        const bool sized = entry.found && entry.image.valid();
        if (sized) index += ": " + std::to_string(entry.image->s()) + "x" + std::to_string(entry.image->t());
        paletteUi->indexOutput->value(index.c_str());
        Fl_Menu_Item* fullSize = const_cast<Fl_Menu_Item*>(bar->find_item("&View/&Full Size"));
        if (fullSize && !(sized && (entry.image->s() > 128 || entry.image->t() > 128))) fullSize->deactivate();
    }
    if (paletteUi->window) paletteUi->window->redraw();
}

void TexturePalette::showOpenPaletteDialog()
{
    const std::string chosen = choosePaletteFile(false, lastPaletteFolder());
    if (!chosen.empty()) open(chosen, true, true);
}

void TexturePalette::showSavePaletteDialog()
{
    const std::string chosen = choosePaletteFile(true, lastPaletteFolder());
    if (!chosen.empty()) save(chosen, true);
}

void TexturePalette::showLoadTexturesDialog()
{
    fltapi::FltFile* file = getFile();
    if (!model || !file || !file->getHeader()) return;
    file->resetTexturePalettes();
    const std::vector<std::string> chosen = zelk::frameworkHooks().chooseFiles("Load Texture(s)", textureFilter(),
                                                                               lastTextureFolder(), lastTexturePattern());
    if (chosen.empty()) return;
    std::set<std::string> names;
    for (const std::string& name : chosen) names.insert(storedName(name));
    loadTextures(names, true);
    // The chooser starts where this choice was made (a '/' path, as it shows it).
    lastTextureFolder() = folderOf(chosen.front());
}

void TexturePalette::showReplaceTextureDialog()
{
    if (currentIndex == -1) return;
    const std::string chosen = zelk::frameworkHooks().chooseFile("Replace Texture", textureFilter(), false,
                                                                 lastTextureFolder(), lastTexturePattern());
    if (chosen.empty()) return;
    const size_t dot = chosen.find_last_of('.');
    if (dot == std::string::npos || !isTextureExtension(chosen.substr(dot)))
    {
        Messenger::instance()->warning("Invalid texture file.");
        return;
    }
    lastTextureFolder() = folderOf(chosen);
    if (model) replaceTexture(currentIndex, storedName(chosen), true, true);
}

void TexturePalette::showChangeIndexDialog()
{
    if (currentIndex == -1 || !model) return;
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
    changeIndex(currentIndex, newIndex, true, 0);
}

void TexturePalette::changeAllPathsDialog()
{
    static std::string remembered;
    const std::string chosen = zelk::frameworkHooks().chooseFolder("New Texture Path", remembered);
    if (chosen.empty()) return;
    changeAllTexturePaths(storedName(chosen), true);
    remembered = chosen;
}

void TexturePalette::acceptWindow()
{
    picked = true;
    closeFullSize();
    if (paletteUi && paletteUi->window) paletteUi->window->hide();
}

void TexturePalette::closeWindow()
{
    EntryMap::iterator current = entries.find(currentIndex);
    if (current == entries.end())
        picked = false;
    else if (current->second.chosen)
        picked = true;
    for (auto& item : entries) item.second.chosen = false;
    closeFullSize();
    if (paletteUi && paletteUi->window) paletteUi->window->hide();
}

void TexturePalette::pick(const std::string& title, int index)
{
    ensureWindow();
    if (!paletteUi || !paletteUi->window) return;
    picked = false;
    currentIndex = index;
    Fl_Double_Window* window = paletteUi->window;
    zelk::centreOnMainWindow(window);
    window->copy_label(title.c_str());
    setToggles();
    window->show();
    zelk::frameworkHooks().setFocusWindow(window);
    rebuildButtons();
    Fl::check();
    paletteUi->scroll->scroll_to(0, 0);
    paletteUi->scroll->redraw();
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
