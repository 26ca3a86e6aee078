#include <palettes/MaterialPalette.h>
#include <palettes/MaterialPaletteUi.h>
#include <palettes/PaletteRecordFile.h>
#include <palettes/TextureMappingSurface.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>
#include <framework/WindowPlacement.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace {

/// The low eight bits of a rounded colour value; 0 for a value that is no number.
int lowByte(double rounded)
{
    if (!std::isfinite(rounded)) return 0;
    return static_cast<int>(static_cast<long long>(std::fmod(rounded, 256.0)) & 0xFF);
}

/// A record component (0..1) as an editor value (0..255).
int toEditor(float component) { return lowByte(std::round(static_cast<double>(component) * 255.0)); }

/// What a colour getter reports: the product in single precision.
uint8_t toByte(float component) { return static_cast<uint8_t>(lowByte(std::round(component * 255.0f))); }

osg::Vec3f fromEditor(const std::array<int, 3>& value)
{
    return osg::Vec3f(static_cast<float>(value[0] / 255.0), static_cast<float>(value[1] / 255.0),
                      static_cast<float>(value[2] / 255.0));
}

} // namespace

/// The parts in which the alpha and shininess setters differ.
struct MaterialPalette::ValueSetter
{
    const char* word;
    const char* function;
    double maximum;
    const char* rangeHelp;
    double Editor::*field;
};

namespace {

const char* colorWord(int color)
{
    static const char* const words[] = {"ambient", "diffuse", "specular", "emissive"};
    return words[color];
}

const char* colorFunction(int color)
{
    static const char* const names[] = {"Ambient", "Diffuse", "Specular", "Emissive"};
    return names[color];
}

} // namespace

MaterialPalette::MaterialPalette(ModelBase* model) : IndexedRecordPalette(model), ui(new MaterialPaletteUi)
{
    extension = "rmp";
    kindName = "Material";
    ui->owner = this;
    // The window is built when first shown: an opened document's palettes are made by
    // the worker that read the file, and widgets belong to the GUI thread.
    reload();
}

void MaterialPalette::ensureWindow()
{
    if (!ui || ui->window) return;
    makeMaterialPaletteWindow(ui.get());
    if (ui->window) zelk::frameworkHooks().addUndoWindow(ui->window);
    showEditorInWindow();
}

MaterialPalette::~MaterialPalette()
{
    Fl::remove_timeout(previewSliceCallback, this);
    if (ui && ui->window)
    {
        zelk::frameworkHooks().removeUndoWindow(ui->window);
        ui->owner = nullptr;
    }
    ui.reset();
}

void MaterialPalette::resetCache(fltapi::FltFile& file) { file.resetMaterialPalettes(); }

void MaterialPalette::recordsChanged(const std::vector<int>&) { model->materialPaletteChanged(); }

void MaterialPalette::updateCurrentSwatch() { model->getCurrentEntries().updateCurrentMaterialSwatch(); }

fltapi::MaterialPaletteRecord* MaterialPalette::selectedRecord() const
{
    EntryMap::const_iterator it = entries.find(selectedIndex);
    return it == entries.end() ? nullptr : it->second.record.get();
}

void MaterialPalette::selectIndex(const int& index)
{
    selectedIndex = index;
    loadEditor();
    showEditorInWindow();
}

void MaterialPalette::loadEditor()
{
    const fltapi::MaterialPaletteRecord* record = selectedRecord();
    if (!record) return;
    const auto load = [](const osg::Vec3f& color, std::array<int, 3>& value) {
        for (int i = 0; i < 3; ++i) value[i] = toEditor(color[i]);
    };
    load(record->getAmbient(), editor.ambient);
    load(record->getDiffuse(), editor.diffuse);
    load(record->getSpecular(), editor.specular);
    load(record->getEmissive(), editor.emissive);
    editor.shininess = record->getShininess();
    editor.alpha = record->getAlpha();
    showEditorInWindow();
}

void MaterialPalette::applyEditor()
{
    accepted = true;
    fltapi::MaterialPaletteRecord* record = selectedRecord();
    if (!record) return;
    record->setAmbient(fromEditor(editor.ambient));
    record->setDiffuse(fromEditor(editor.diffuse));
    record->setSpecular(fromEditor(editor.specular));
    record->setEmissive(fromEditor(editor.emissive));
    record->setShininess(static_cast<float>(editor.shininess));
    record->setAlpha(static_cast<float>(editor.alpha));
    showEditorInWindow();
    refreshSwatch(selectedIndex);
    if (!model) return;
    // Faces with this material show the new values.
    recordsChanged({selectedIndex});
    model->setModified(true);
}

// ---------------------------------------------------------------------------
// Attributes

double MaterialPalette::getAlpha(const int& index) const
{
    EntryMap::const_iterator it = entries.find(index);
    if (it == entries.end() || !it->second.record)
    {
        Messenger::instance()->warning("Invalid index for reporting material alpha.");
        return 0.0;
    }
    return it->second.record->getAlpha();
}

double MaterialPalette::getShininess(const int& index) const
{
    EntryMap::const_iterator it = entries.find(index);
    if (it == entries.end() || !it->second.record)
    {
        Messenger::instance()->warning("Invalid index for reporting material shininess.");
        return 0.0;
    }
    return it->second.record->getShininess();
}

bool MaterialPalette::getColor(Color color, const int& index, uint8_t& red, uint8_t& green, uint8_t& blue) const
{
    red = green = blue = 0;
    EntryMap::const_iterator it = entries.find(index);
    if (it == entries.end() || !it->second.record)
    {
        Messenger::instance()->warning(std::string("Invalid index for reporting material ") +
                                       colorWord(static_cast<int>(color)) + ".");
        return false;
    }
    const fltapi::MaterialPaletteRecord& record = *it->second.record;
    osg::Vec3f value;
    switch (color)
    {
    case Color::Ambient: value = record.getAmbient(); break;
    case Color::Diffuse: value = record.getDiffuse(); break;
    case Color::Specular: value = record.getSpecular(); break;
    case Color::Emissive: value = record.getEmissive(); break;
    }
    red = toByte(value[0]);
    green = toByte(value[1]);
    blue = toByte(value[2]);
    return true;
}

bool MaterialPalette::getAmbient(const int& index, uint8_t& red, uint8_t& green, uint8_t& blue) const
{
    return getColor(Color::Ambient, index, red, green, blue);
}

bool MaterialPalette::getDiffuse(const int& index, uint8_t& red, uint8_t& green, uint8_t& blue) const
{
    return getColor(Color::Diffuse, index, red, green, blue);
}

bool MaterialPalette::getSpecular(const int& index, uint8_t& red, uint8_t& green, uint8_t& blue) const
{
    return getColor(Color::Specular, index, red, green, blue);
}

bool MaterialPalette::getEmissive(const int& index, uint8_t& red, uint8_t& green, uint8_t& blue) const
{
    return getColor(Color::Emissive, index, red, green, blue);
}

bool MaterialPalette::selectForSetter(const int& index, const std::string& warning)
{
    // -1 is the selected material; the editor is read from its record again, so
    // that writing the editor back cannot restore values changed since it was loaded.
    const int wanted = index == -1 ? selectedIndex : index;
    EntryMap::const_iterator it = entries.find(wanted);
    if (it == entries.end() || !it->second.record)
    {
        Messenger::instance()->warning(warning);
        return false;
    }
    selectIndex(wanted);
    return true;
}

void MaterialPalette::setValue(const ValueSetter& setter, const int& index, const double& value, const bool& record)
{
    if (!model) return;
    const std::string word = setter.word;
    if (!selectForSetter(index, "Invalid material index for setting material " + word + ".")) return;
    if (!(value >= 0.0 && value <= setter.maximum))
    {
        Messenger::instance()->warning("Invalid material " + word + ".");
        return;
    }
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        const std::string function = std::string("zelk.setMaterial") + setter.function;
        command = std::make_unique<PaletteCommand>(this, std::string("Set Material ") + setter.function, 0);
        zelk::ostringstream line;
        line << function << "(" << selectedIndex << ", " << value << ")";
        command->script = line.str();
        command->description = "--\n"
                               "-- " + function + "(index, " + word + ")\n"
                               "-- Sets the " + word + " of the material with the given index.\n"
                               "-- index: The zero-based index of the material.\n"
                               "-- " + word + ": The " + word + " as a number " + setter.rangeHelp + ".\n";
        command->beforeIndex = command->afterIndex = -1;
    }
    editor.*setter.field = value;
    rebuildSwatches();
    applyEditor();
    if (command) model->getCommandHistory().add(std::move(command));
}

void MaterialPalette::setAlpha(const int& index, const double& alpha, const bool& record)
{
    static const ValueSetter setter{"alpha", "Alpha", 1.0, "(0.0 - 1.0)", &Editor::alpha};
    setValue(setter, index, alpha, record);
}

void MaterialPalette::setShininess(const int& index, const double& shininess, const bool& record)
{
    static const ValueSetter setter{"shininess", "Shininess", 128.0, "(0.0 - 128.0)", &Editor::shininess};
    setValue(setter, index, shininess, record);
}

void MaterialPalette::setColor(Color color, const int& index, const uint8_t& red, const uint8_t& green,
                               const uint8_t& blue, const bool& record)
{
    if (!model) return;
    const std::string word = colorWord(static_cast<int>(color));
    if (!selectForSetter(index, "Invalid material index for setting material " + word + ".")) return;
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        const std::string name = colorFunction(static_cast<int>(color));
        const std::string function = "zelk.setMaterial" + name;
        command = std::make_unique<PaletteCommand>(this, "Set Material " + name, 0);
        zelk::ostringstream line;
        line << function << "(" << selectedIndex << ", " << static_cast<int>(red) << ", " << static_cast<int>(green)
             << ", " << static_cast<int>(blue) << ")";
        command->script = line.str();
        command->description = "--\n"
                               "-- " + function + "(index, red, green, blue)\n"
                               "-- Sets the " + word + " color of the material with the given index.\n"
                               "-- index: The zero-based index of the material.\n"
                               "-- red: The red component (0 - 255).\n"
                               "-- green: The green component (0 - 255).\n"
                               "-- blue: The blue component (0 - 255).\n";
        command->beforeIndex = command->afterIndex = -1;
    }
    std::array<int, 3>* target = nullptr;
    switch (color)
    {
    case Color::Ambient: target = &editor.ambient; break;
    case Color::Diffuse: target = &editor.diffuse; break;
    case Color::Specular: target = &editor.specular; break;
    case Color::Emissive: target = &editor.emissive; break;
    }
    *target = {{red, green, blue}};
    rebuildSwatches();
    applyEditor();
    if (command) model->getCommandHistory().add(std::move(command));
}

void MaterialPalette::setAmbient(const int& index, const uint8_t& red, const uint8_t& green, const uint8_t& blue,
                                 const bool& record)
{
    setColor(Color::Ambient, index, red, green, blue, record);
}

void MaterialPalette::setDiffuse(const int& index, const uint8_t& red, const uint8_t& green, const uint8_t& blue,
                                 const bool& record)
{
    setColor(Color::Diffuse, index, red, green, blue, record);
}

void MaterialPalette::setSpecular(const int& index, const uint8_t& red, const uint8_t& green, const uint8_t& blue,
                                  const bool& record)
{
    setColor(Color::Specular, index, red, green, blue, record);
}

void MaterialPalette::setEmissive(const int& index, const uint8_t& red, const uint8_t& green, const uint8_t& blue,
                                  const bool& record)
{
    setColor(Color::Emissive, index, red, green, blue, record);
}

// ---------------------------------------------------------------------------
// Palette operations

int MaterialPalette::newMaterial()
{
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return -1;

    // The first record of the largest index wins a tie.
    int largest = -1;
    fltapi::Record* after = nullptr;
    for (fltapi::Record* child : header->getChildrenWithOpcode(fltapi::MaterialPaletteRecord::OPCODE))
    {
        const fltapi::MaterialPaletteRecord* material = dynamic_cast<fltapi::MaterialPaletteRecord*>(child);
        if (material && material->getIndex() > largest)
        {
            largest = material->getIndex();
            after = child;
        }
    }
    if (largest == INT_MAX)
    {
        Messenger::instance()->warning("Material palette is full.");
        return -1;
    }
    osg::ref_ptr<fltapi::MaterialPaletteRecord> material =
        dynamic_cast<fltapi::MaterialPaletteRecord*>(file->createRecord(fltapi::MaterialPaletteRecord::OPCODE));
    if (!material) return -1;
    material->setIndex(largest + 1);

    auto command = std::make_unique<PaletteCommand>(this, "New Material", 0);
    command->script = "zelk.newMaterial()";
    command->description = "--\n"
                           "-- zelk.newMaterial()\n"
                           "-- Creates a new material in the palette.\n"
                           "-- returns: The palette index of the new material.\n";

    if (!after) after = header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE);
    if (after)
        header->insertChildAfter(material.get(), after);
    else
        header->addChild(material.get(), true);
    file->resetMaterialPalettes();
    addEntry(material.get());
    selectIndex(material->getIndex());
    const std::vector<int> changed = {selectedIndex};
    finishEdit(std::move(command), &changed);
    return selectedIndex;
}

bool MaterialPalette::save(const std::string& fileName, const bool& record)
{
    if (!model) return false;
    if (!zelk::savePaletteFile(fileName, record, entryRecords(), "Failed to save material palette file: ")) return false;
    if (record) addSaveCommand("Material", fileName);
    return true;
}

namespace {

/// Why a material holds a value its setters refuse: colours (which the setters take as
/// bytes) from 0 to 1, shininess from 0 to 128, alpha from 0 to 1; empty when none.
std::string materialProblem(const fltapi::MaterialPaletteRecord& material)
{
    const int index = material.getIndex();
    const osg::Vec3f colours[] = {material.getAmbient(), material.getDiffuse(), material.getSpecular(),
                                  material.getEmissive()};
    const char* const words[] = {"ambient colour", "diffuse colour", "specular colour", "emissive colour"};
    for (int i = 0; i < 4; ++i)
    {
        const std::string problem =
            zelk::outOfRange(words[i], "material", index, {colours[i].x(), colours[i].y(), colours[i].z()}, 0.0, 1.0);
        if (!problem.empty()) return problem;
    }
    std::string problem = zelk::outOfRange("shininess", "material", index, {material.getShininess()}, 0.0, 128.0);
    if (problem.empty()) problem = zelk::outOfRange("alpha", "material", index, {material.getAlpha()}, 0.0, 1.0);
    return problem;
}

} // namespace

bool MaterialPalette::open(const std::string& fileName, const bool& record, const bool& resetCurrent)
{
    if (!model || fileName.empty()) return false;
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return false;

    zelk::PaletteFileLimits limits;
    limits.opcode = fltapi::MaterialPaletteRecord::OPCODE;
    limits.noun = "material";
    limits.unsound = [](fltapi::Record& record) {
        return record.getDataLength() == fltapi::MaterialPaletteRecord::DEFAULT_LENGTH &&
                       dynamic_cast<fltapi::MaterialPaletteRecord*>(&record) != nullptr
                   ? std::string()
                   : "a material record is not 84 bytes long";
    };
    limits.unfit = [](fltapi::Record& record) { return materialProblem(static_cast<fltapi::MaterialPaletteRecord&>(record)); };
    limits.indexOf = [](fltapi::Record& record) {
        return static_cast<fltapi::MaterialPaletteRecord&>(record).getIndex();
    };
    std::vector<osg::ref_ptr<fltapi::Record>> read;
    if (!zelk::readPaletteFile(fileName, extension, limits, file, "material palette",
                               "Failed to open material palette file: ", read))
        return false;

    std::unique_ptr<PaletteCommand> command;
    if (record) command = makeOpenCommand("Material", fileName, resetCurrent);

    clearEntries();
    header->removeChildRefs(header->getChildrenWithOpcode(fltapi::MaterialPaletteRecord::OPCODE));
    file->resetMaterialPalettes();
    fltapi::Record* previous = nullptr;
    for (const osg::ref_ptr<fltapi::Record>& item : read)
    {
        fltapi::MaterialPaletteRecord* material = static_cast<fltapi::MaterialPaletteRecord*>(item.get());
        if (!previous) previous = header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE);
        if (previous)
            header->insertChildAfter(material, previous);
        else
            header->addChild(material, true);
        previous = material;
        addEntry(material);
    }
    showRecords(resetCurrent);
    if (command)
    {
        if (resetCurrent) command->afterIndex = selectedIndex;
        model->getCommandHistory().add(std::move(command));
    }
    return true;
}

void MaterialPalette::showRecords(bool resetCurrent)
{
    if (fltapi::FltFile* file = getFile()) resetCache(*file);
    if (resetCurrent)
        selectIndex(getMinIndex());
    else
        loadEditor();
    rebuildSwatches();
    model->materialPaletteChanged();
    model->setModified(true);
    model->getCurrentEntries().updateCurrentMaterialSwatch();
}

void MaterialPalette::setCurrentIndex(const int& index, const int&)
{
    if (!model) return;
    model->getCurrentEntries().setCurrentMaterial(index, false);
    selectIndex(index);
}

int MaterialPalette::getCurrentIndex(const int&)
{
    return model ? model->getCurrentEntries().getCurrentMaterial() : -1;
}

// ---------------------------------------------------------------------------
// The window

namespace materialpalettewindow {

/// The folder of the last palette file chosen in a material palette dialog, for the program's run.
std::string& materialPaletteFolder()
{
    static std::string folder;
    return folder;
}

std::array<uint8_t, 3> bytesOf(const std::array<int, 3>& value)
{
    return {{static_cast<uint8_t>(value[0]), static_cast<uint8_t>(value[1]), static_cast<uint8_t>(value[2])}};
}

/// What a preview shows of a record: when any of it changes, the preview is made again.
std::array<float, 14> previewKey(const fltapi::MaterialPaletteRecord& record)
{
    std::array<float, 14> key{};
    const osg::Vec3f colors[4] = {record.getAmbient(), record.getDiffuse(), record.getSpecular(), record.getEmissive()};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k) key[static_cast<size_t>(c * 3 + k)] = colors[c][k];
    key[12] = record.getShininess();
    key[13] = record.getAlpha();
    return key;
}

bool sameKey(const std::array<float, 14>& a, const std::array<float, 14>& b)
{
    // Bit for bit: a NaN read from a file must not make a preview that is never current.
    return std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
        return x == y || (std::isnan(x) && std::isnan(y));
    });
}

/// A copy of an RGB image scaled to `width` x `height`, each pixel the mean of the
/// source pixels it covers.
osg::ref_ptr<osg::Image> scaledCopy(const osg::Image& source, int width, int height)
{
    const int w = source.s(), h = source.t();
    osg::ref_ptr<osg::Image> result = new osg::Image;
    result->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE, 1);
    for (int y = 0; y < height; ++y)
    {
        const int y0 = y * h / height, y1 = std::max(y0 + 1, (y + 1) * h / height);
        for (int x = 0; x < width; ++x)
        {
            const int x0 = x * w / width, x1 = std::max(x0 + 1, (x + 1) * w / width);
            unsigned sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                {
                    const unsigned char* in = source.data(static_cast<unsigned>(sx), static_cast<unsigned>(sy));
                    for (int k = 0; k < 3; ++k) sum[k] += in[k];
                }
            const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            unsigned char* out = result->data(static_cast<unsigned>(x), static_cast<unsigned>(y));
            for (int k = 0; k < 3; ++k) out[k] = static_cast<unsigned char>((sum[k] + count / 2) / count);
        }
    }
    return result;
}

} // namespace materialpalettewindow

using namespace materialpalettewindow;

void MaterialPalette::showEditorInWindow()
{
    if (!ui || !ui->window) return;
    const bool exists = entries.count(selectedIndex) != 0;
    ui->indexOutput->value(std::to_string(selectedIndex).c_str());
    for (Fl_Menu_Item* item : {ui->removeItem, ui->changeIndexItem})
        if (item)
        {
            if (exists)
                item->activate();
            else
                item->deactivate();
        }
    Fl_Widget* const editors[] = {ui->ambientButton,  ui->diffuseButton,  ui->specularButton,
                                  ui->emissiveButton, ui->shininessInput, ui->alphaInput};
    for (Fl_Widget* widget : editors)
    {
        if (exists)
            widget->activate();
        else
            widget->deactivate();
    }
    if (exists)
    {
        ui->ambient = bytesOf(editor.ambient);
        ui->diffuse = bytesOf(editor.diffuse);
        ui->specular = bytesOf(editor.specular);
        ui->emissive = bytesOf(editor.emissive);
        MaterialPaletteUi::paintColorButton(ui->ambientButton, ui->ambient);
        MaterialPaletteUi::paintColorButton(ui->diffuseButton, ui->diffuse);
        MaterialPaletteUi::paintColorButton(ui->specularButton, ui->specular);
        MaterialPaletteUi::paintColorButton(ui->emissiveButton, ui->emissive);
        ui->shininessInput->value(editor.shininess);
        ui->alphaInput->value(editor.alpha);
    }
    for (auto& item : ui->swatches)
        if (item.second) item.second->value(item.first == selectedIndex ? 1 : 0);
    ui->window->redraw();
}

bool MaterialPalette::isShown() const { return ui && ui->window && ui->window->shown(); }

void MaterialPalette::hide()
{
    if (ui && ui->window) ui->window->hide();
}

void MaterialPalette::accept()
{
    accepted = true;
    hide();
}

void MaterialPalette::show(const std::string& title, const int& index)
{
    ensureWindow();
    if (!ui || !ui->window) return;
    accepted = false;
    selectIndex(index);
    Fl_Double_Window* window = ui->window;
    zelk::centreOnMainWindow(window);
    window->size_range(window->w(), window->h(), window->w(), window->h());
    window->copy_label(title.c_str());
    window->show();
    zelk::frameworkHooks().setFocusWindow(window);
    rebuildSwatches();
    Fl::check();
    ui->swatchArea->scroll_to(0, 0);
    ui->swatchArea->redraw();
    Fl::check();
}

void MaterialPalette::rebuildSwatches()
{
    if (!model || !isShown()) return;
    Fl_Scroll* area = ui->swatchArea;
    const int keptY = area->yposition();
    // Swatches are placed in the area's own coordinates, which hold while it is not scrolled.
    area->scroll_to(0, 0);
    ui->clearSwatches();
    const int size = 58;
    const int limit = area->w() - 16;
    int x = 0, row = 0;
    for (const auto& item : entries)
    {
        Fl_Button* swatch = makeMaterialSwatch(ui.get(), item.first, area->x() + x, area->y() + row);
        if (osg::ref_ptr<osg::Image> image = previewOf(item.first, false)) swatch->image(makeTexturePreview(image.get(), 0));
        if (item.first == selectedIndex) swatch->setonly();
        x += size;
        if (x + size > limit)
        {
            row += size;
            x = 0;
        }
    }
    const int bottom = std::max(0, row + (x > 0 ? size : 0) - area->h());
    area->scroll_to(0, std::min(keptY, bottom));
    area->redraw();
    if (hasPendingPreviews() && !sliceScheduled)
    {
        sliceScheduled = true;
        Fl::add_timeout(0.0, previewSliceCallback, this);
    }
}

bool MaterialPalette::hasPendingPreviews() const
{
    if (!ui) return false;
    for (const auto& item : ui->swatches)
    {
        EntryMap::const_iterator entry = entries.find(item.first);
        if (entry == entries.end() || !entry->second.record) continue;
        std::map<int, Preview>::const_iterator preview = previews.find(item.first);
        if (preview == previews.end() || !sameKey(preview->second.key, previewKey(*entry->second.record))) return true;
    }
    return false;
}

bool MaterialPalette::renderPendingPreviews(int milliseconds)
{
    if (!ui) return false;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& item : ui->swatches)
    {
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(milliseconds)) return hasPendingPreviews();
        EntryMap::const_iterator entry = entries.find(item.first);
        if (entry == entries.end() || !entry->second.record) continue;
        std::map<int, Preview>::const_iterator preview = previews.find(item.first);
        if (preview != previews.end() && sameKey(preview->second.key, previewKey(*entry->second.record))) continue;
        refreshSwatch(item.first);
    }
    return false;
}

void MaterialPalette::previewSliceCallback(void* data)
{
    MaterialPalette* palette = static_cast<MaterialPalette*>(data);
    palette->sliceScheduled = false;
    // A few previews at a time: the window stays responsive while a large palette renders.
    if (palette->isShown() && palette->renderPendingPreviews(40))
    {
        palette->sliceScheduled = true;
        Fl::repeat_timeout(0.0, previewSliceCallback, data);
    }
}

void MaterialPalette::refreshSwatch(int index)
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

osg::ref_ptr<osg::Image> MaterialPalette::previewOf(int index, bool render)
{
    EntryMap::const_iterator entry = entries.find(index);
    if (entry == entries.end() || !entry->second.record)
    {
        previews.erase(index);
        return nullptr;
    }
    const std::array<float, 14> key = previewKey(*entry->second.record);
    std::map<int, Preview>::iterator cached = previews.find(index);
    if (cached != previews.end() && sameKey(cached->second.key, key)) return cached->second.image;
    if (!render) return nullptr;
    // A failed rendering is kept too: it is not tried again until the material changes.
    Preview& preview = previews[index];
    preview.key = key;
    preview.image = renderPreview(createOsgMaterial(*entry->second.record).get());
    return preview.image;
}

osg::ref_ptr<osg::Image> MaterialPalette::getPreviewImage(const int& index, const int& maxSize)
{
    osg::ref_ptr<osg::Image> image = previewOf(index, true);
    if (!image || maxSize <= 0) return nullptr;
    const int w = image->s(), h = image->t();
    int width = w, height = h;
    if (w > h)
    {
        width = std::min(w, maxSize);
        if (width != w) height = std::max(1, static_cast<int>(std::lround(double(h) / w * maxSize)));
    }
    else
    {
        height = std::min(h, maxSize);
        if (height != h) width = std::max(1, static_cast<int>(std::lround(double(w) / h * maxSize)));
    }
    if (width == w && height == h) return new osg::Image(*image, osg::CopyOp::DEEP_COPY_ALL);
    return scaledCopy(*image, width, height);
}

void MaterialPalette::openDialog()
{
    const std::string chosen = choosePaletteFile(false, materialPaletteFolder());
    if (!chosen.empty()) open(chosen, true, true);
}

void MaterialPalette::saveAsDialog()
{
    const std::string chosen = choosePaletteFile(true, materialPaletteFolder());
    if (!chosen.empty()) save(chosen, true);
}

void MaterialPalette::changeIndexPrompt()
{
    int value = 0;
    if (selectedIndex != -1 && model && askLeadingIndex("New Material Index:", "material", false, value))
        changeIndex(selectedIndex, value, true, 0);
}

// ---------------------------------------------------------------------------

FindMaterialVisitor::FindMaterialVisitor(std::set<int>* candidates)
    : fltapi::RecordVisitor(fltapi::RecordVisitor::TRAVERSE_LOCAL), candidates(candidates)
{
}

void FindMaterialVisitor::apply(fltapi::FaceRecord& face)
{
    if (candidates) candidates->erase(face.getMaterialIndex());
    traverse(face);
}
