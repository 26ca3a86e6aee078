// The "Texture Mapping Palette" window of a texture mapping palette: the swatch
// list, the editor of the selected mapping, the point-picking window and the
// previews rendered in idle time.
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingPaletteUi.h>
#include <palettes/TexturePalette.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/WindowPlacement.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace texturemappingpalettewindow {

/// How often the event loop looks whether the preview renderer is ready.
const double PREPARED_POLL_SECONDS = 0.01;

/// The folder of the last palette file chosen in a texture mapping palette dialog, for the program's run.
std::string& paletteFolder()
{
    static std::string folder;
    return folder;
}

void setActive(Fl_Widget* widget, bool on)
{
    if (!widget) return;
    if (on)
        widget->activate();
    else
        widget->deactivate();
}

void pickCloseCallback(Fl_Widget* widget, void* data)
{
    TextureMappingPalette* palette = static_cast<TextureMappingPalette*>(data);
    if (palette) palette->closePickWindow();
    (void)widget;
}

} // namespace texturemappingpalettewindow

using namespace texturemappingpalettewindow;

std::atomic<int>& TextureMappingPalette::livePalettes()
{
    static std::atomic<int> count{0};
    return count;
}

TextureMappingPalette::~TextureMappingPalette()
{
    Fl::remove_idle(previewIdleCallback, this);
    Fl::remove_timeout(previewWaitCallback, this);
    // The shared surface goes with the last palette: no GL objects of it outlive the
    // documents (it is made again for the next document's first preview).
    if (--livePalettes() == 0) destroyPreviewBuffer();
    if (ui && ui->window)
    {
        zelk::frameworkHooks().removeUndoWindow(ui->window);
        ui->owner = nullptr;
        if (ui->list) ui->list->palette = nullptr;
    }
    ui.reset();
}

void TextureMappingPalette::ensureWindow()
{
    if (!ui || ui->window) return;
    makeTextureMappingPaletteWindow(ui.get());
    if (ui->window) zelk::frameworkHooks().addUndoWindow(ui->window);
    showEditorInWindow();
}

osg::Image* TextureMappingPalette::currentTextureImage(int textureIndex) const
{
    TexturePalette* textures = model ? model->getTexturePalette() : nullptr;
    if (!textures) return nullptr;
    const int index = textureIndex == -1 ? model->getCurrentEntries().getCurrentTexture() : textureIndex;
    return textures->getImage(index);
}

void TextureMappingPalette::showEditorInWindow()
{
    if (!ui || !ui->window) return;
    const fltapi::TextureMappingPaletteRecord* record = selectedRecord();
    ui->indexField->value(std::to_string(selectedIndex).c_str());
    for (Fl_Menu_Item* item : {ui->removeItem, ui->changeIndexItem})
        if (item)
        {
            if (record)
                item->activate();
            else
                item->deactivate();
        }
    if (selectedIndex == -1)
        for (auto& item : ui->swatches)
            if (item.second) item.second->value(0);
    for (auto& item : ui->swatches)
        if (item.second && item.first == selectedIndex) item.second->setonly();
    const int type = record ? record->getType() : 0;
    const bool put = type == 1 || type == 2, projection = type == 4 || type == 5;
    if (!put && !projection)
    {
        ui->editor->hide();
        ui->window->redraw();
        return;
    }
    ui->name->value(editor.name.c_str());
    Fl_Round_Button* typeButton = type == 1   ? ui->threePoint
                                  : type == 2 ? ui->fourPoint
                                  : type == 5 ? ui->cylindrical
                                              : ui->spherical;
    typeButton->setonly();
    setActive(ui->repetitions, projection);
    ui->repetitions->value(projection ? editor.repetitions : 0.0);
    setActive(ui->pointGroup, put);
    setActive(ui->pointButtons[3], type == 2);
    setActive(ui->pointU[3], type == 2);
    setActive(ui->pointV[3], type == 2);
    for (size_t k = 0; k < 4; ++k)
    {
        ui->pointU[k]->value(put ? editor.points[k].x() : 0.0);
        ui->pointV[k]->value(put ? editor.points[k].y() : 0.0);
    }
    if (put)
    {
        // The current texture under the points; without one the swatch keeps its image.
        TexturePalette* textures = model ? model->getTexturePalette() : nullptr;
        Fl_RGB_Image* image =
            textures ? textures->getPreviewImage(model->getCurrentEntries().getCurrentTexture(), 128, true) : nullptr;
        if (image)
        {
            Fl_Image* old = ui->surface->getImage();
            ui->surface->setImage(image);
            delete old;
        }
        for (TextureMappingSurface* surface : {ui->surface, ui->pickSurface})
        {
            if (!surface) continue;
            surface->setFourPoint(type == 2);
            for (int k = 1; k <= 4; ++k) surface->setPoint(k, editor.points[static_cast<size_t>(k - 1)]);
            surface->setShowPoints(true);
            surface->redraw();
        }
    }
    else
    {
        ui->clearSurfaceImage();
    }
    ui->editor->show();
    ui->window->redraw();
}

bool TextureMappingPalette::isShown() const { return ui && ui->window && ui->window->shown(); }

void TextureMappingPalette::hide()
{
    if (ui) ui->deletePickWindow();
    if (ui && ui->window) ui->window->hide();
}

void TextureMappingPalette::accept()
{
    accepted = true;
    hide();
}

void TextureMappingPalette::show(const std::string& title, const int& index)
{
    ensureWindow();
    if (!ui || !ui->window) return;
    accepted = false;
    selectIndex(index);
    Fl_Double_Window* window = ui->window;
    zelk::centreOnMainWindow(window);
    window->copy_label(title.c_str());
    window->show();
    zelk::frameworkHooks().setFocusWindow(window);
    // The current texture may have changed since the previews were made: they are
    // rendered again in idle time, after the window is up.
    previews.clear();
    rebuildSwatches();
    ui->list->scroll_to(0, 0);
    ui->list->redraw();
}

void TextureMappingPalette::rebuildSwatches()
{
    if (!model || !isShown()) return;
    Fl_Scroll* list = ui->list;
    const int keptY = list->yposition();
    // Swatches are placed in the list's own coordinates, which hold while it is not scrolled.
    list->scroll_to(0, 0);
    ui->clearSwatches();
    const int size = 72;
    const int limit = list->w() - 16;
    int x = 0, row = 0;
    for (const auto& item : entries)
    {
        Fl_Button* swatch = makeTextureMappingSwatch(ui.get(), item.first, list->x() + x, list->y() + row);
        if (osg::ref_ptr<osg::Image> image = previewOf(item.first, false))
            swatch->image(makeTexturePreview(image.get(), 0));
        if (item.first == selectedIndex) swatch->setonly();
        // A swatch still without its picture takes its place too: the picture comes later.
        x += size;
        if (x + size > limit)
        {
            row += size;
            x = 0;
        }
    }
    const int bottom = std::max(0, row + (x > 0 ? size : 0) - list->h());
    list->scroll_to(0, std::min(keptY, bottom));
    list->redraw();
    schedulePreviews();
}

void TextureMappingPalette::schedulePreviews()
{
    if (idleScheduled || !hasPendingPreviews()) return;
    idleScheduled = true;
    preparePreviewRenderer(currentTextureImage(-1));
    if (isPreviewRendererPreparing())
        Fl::add_timeout(PREPARED_POLL_SECONDS, previewWaitCallback, this);
    else
        Fl::add_idle(previewIdleCallback, this);
}

void TextureMappingPalette::previewWaitCallback(void* data)
{
    TextureMappingPalette* palette = static_cast<TextureMappingPalette*>(data);
    if (!palette->isShown())
        palette->idleScheduled = false;
    else if (isPreviewRendererPreparing())
        Fl::repeat_timeout(PREPARED_POLL_SECONDS, previewWaitCallback, data);
    else
        Fl::add_idle(previewIdleCallback, data);
}

bool TextureMappingPalette::hasPendingPreviews() const
{
    if (!ui) return false;
    for (const auto& item : ui->swatches)
    {
        EntryMap::const_iterator entry = entries.find(item.first);
        if (entry == entries.end() || !entry->second.record) continue;
        std::map<int, Preview>::const_iterator preview = previews.find(item.first);
        if (preview == previews.end() || preview->second.type != entry->second.record->getType()) return true;
    }
    return false;
}

bool TextureMappingPalette::renderPendingPreviews(int milliseconds)
{
    if (!ui) return false;
    const auto start = std::chrono::steady_clock::now();
    bool first = true;
    for (const auto& item : ui->swatches)
    {
        EntryMap::const_iterator entry = entries.find(item.first);
        if (entry == entries.end() || !entry->second.record) continue;
        std::map<int, Preview>::const_iterator preview = previews.find(item.first);
        if (preview != previews.end() && preview->second.type == entry->second.record->getType()) continue;
        if (!first && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(milliseconds))
            return hasPendingPreviews();
        first = false;
        refreshSwatch(item.first);
    }
    return false;
}

void TextureMappingPalette::previewIdleCallback(void* data)
{
    // One slice per pass of the event loop, so that a large palette never holds the GUI thread.
    TextureMappingPalette* palette = static_cast<TextureMappingPalette*>(data);
    if (palette->isShown() && palette->renderPendingPreviews(10)) return;
    palette->idleScheduled = false;
    Fl::remove_idle(previewIdleCallback, data);
}

void TextureMappingPalette::refreshSwatch(int index)
{
    if (!ui) return;
    std::map<int, Fl_Button*>::iterator it = ui->swatches.find(index);
    if (it == ui->swatches.end() || !it->second) return;
    Fl_Button* swatch = it->second;
    osg::ref_ptr<osg::Image> image = previewOf(index, true);
    Fl_Image* old = swatch->image();
    swatch->image(image ? makeTexturePreview(image.get(), 0) : nullptr);
    delete old;
    swatch->redraw();
}

void TextureMappingPalette::refreshPreviews()
{
    previews.clear();
    if (!isShown()) return;
    rebuildSwatches();
}

osg::ref_ptr<osg::Image> TextureMappingPalette::previewOf(int index, bool render)
{
    EntryMap::const_iterator entry = entries.find(index);
    if (entry == entries.end() || !entry->second.record)
    {
        previews.erase(index);
        return nullptr;
    }
    const int type = entry->second.record->getType();
    std::map<int, Preview>::iterator cached = previews.find(index);
    if (cached != previews.end() && cached->second.type == type) return cached->second.image;
    if (!render) return nullptr;
    // A failed rendering is kept too: it is not tried again until the texture changes.
    Preview& preview = previews[index];
    preview.type = type;
    preview.image = renderPreview(type, currentTextureImage(-1));
    return preview.image;
}

void TextureMappingPalette::surfacePointsMoving(const std::array<osg::Vec2d, 4>& points)
{
    if (!ui) return;
    for (size_t k = 0; k < 4; ++k)
    {
        ui->pointU[k]->value(points[k].x());
        ui->pointV[k]->value(points[k].y());
    }
}

void TextureMappingPalette::surfacePointsDragged(const std::array<osg::Vec2d, 4>& points, int dragged)
{
    if (dragged < 1 || dragged > 4) return;
    const osg::Vec2d& uv = points[static_cast<size_t>(dragged - 1)];
    setUv(-1, dragged, uv.x(), uv.y(), true);
    // A refused point goes back to where the mapping has it.
    showEditorInWindow();
}

void TextureMappingPalette::openPickWindow()
{
    closePickWindow();
    if (!ui || !ui->window || !model) return;
    const fltapi::TextureMappingPaletteRecord* record = selectedRecord();
    TexturePalette* textures = model->getTexturePalette();
    if (!record || !textures) return;
    Fl_RGB_Image* image = textures->getPreviewImage(model->getCurrentEntries().getCurrentTexture(), 0, true);
    if (!image) return;
    const int iw = image->w(), ih = image->h();
    const int W = std::min(iw + 16, 1024), H = std::min(ih + 45, 768);
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    Fl_Window* window = new Fl_Window(W, H, "Pick Texture Mapping Points");
    window->set_modal();
    window->callback(pickCloseCallback, this);
    Fl_Group* group = new Fl_Group(0, 0, W, H);
    group->box(FL_FLAT_BOX);
    Fl_Scroll* scroll = new Fl_Scroll(0, 0, W, H - 29);
    TextureMappingSurface* surface = new TextureMappingSurface(0, 0, iw + 16, ih + 16);
    surface->box(FL_BORDER_BOX);
    surface->color(28);
    surface->setImage(image);
    surface->setFourPoint(record->getType() == 2);
    for (int k = 1; k <= 4; ++k) surface->setPoint(k, editor.points[static_cast<size_t>(k - 1)]);
    surface->setShowPoints(true);
    surface->setOwner(this);
    scroll->end();
    group->resizable(scroll);
    Fl_Group* bar = new Fl_Group(0, H - 26, W, 26);
    Fl_Button* close = new Fl_Button(W - 78, H - 26, 75, 23, "Close");
    close->labelsize(11);
    close->callback(pickCloseCallback, this);
    Fl_Group* filler = new Fl_Group(0, H - 26, W - 78, 26);
    filler->end();
    bar->resizable(filler);
    bar->end();
    group->end();
    window->end();
    window->resizable(group);
    window->size_range(81, 29, iw + 16, ih + 45);
    Fl_Group::current(saved);
    ui->pickWindow = window;
    ui->pickSurface = surface;
    zelk::centreOnMainWindow(window);
    window->show();
}

void TextureMappingPalette::closePickWindow()
{
    if (ui) ui->deletePickWindow();
}

void TextureMappingPalette::openDialog()
{
    const std::string chosen = choosePaletteFile(false, paletteFolder());
    if (!chosen.empty()) open(chosen, true, true);
}

void TextureMappingPalette::saveAsDialog()
{
    const std::string chosen = choosePaletteFile(true, paletteFolder());
    if (!chosen.empty()) save(chosen, true);
}

void TextureMappingPalette::changeIndexPrompt()
{
    int value = 0;
    if (selectedIndex != -1 && model && askLeadingIndex("New Texture Mapping Index:", "texture mapping", false, value))
        changeIndex(selectedIndex, value, true, 0);
}
