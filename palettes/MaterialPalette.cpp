#include <palettes/MaterialPalette.h>
#include <palettes/PaletteRecordFile.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <climits>
#include <cmath>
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

MaterialPalette::MaterialPalette(ModelBase* model) : IndexedRecordPalette(model)
{
    extension = "rmp";
    kindName = "Material";
    reload();
}

MaterialPalette::~MaterialPalette() = default;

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
    if (model) model->setModified(true);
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

bool MaterialPalette::open(const std::string& fileName, const bool& record, const bool& resetCurrent)
{
    if (!model || fileName.empty()) return false;
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return false;

    zelk::PaletteFileLimits limits;
    limits.opcode = fltapi::MaterialPaletteRecord::OPCODE;
    limits.accept = [](fltapi::Record& record) {
        return record.getDataLength() == fltapi::MaterialPaletteRecord::DEFAULT_LENGTH &&
               dynamic_cast<fltapi::MaterialPaletteRecord*>(&record) != nullptr;
    };
    limits.indexOf = [](fltapi::Record& record) {
        return static_cast<fltapi::MaterialPaletteRecord&>(record).getIndex();
    };
    std::vector<osg::ref_ptr<fltapi::Record>> read;
    if (!zelk::readPaletteFile(fileName, extension, limits, file, "Invalid material palette file.",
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
    file->resetMaterialPalettes();
    if (resetCurrent)
        selectIndex(getMinIndex());
    else
        loadEditor();
    rebuildSwatches();
    model->materialPaletteChanged();
    model->setModified(true);
    model->getCurrentEntries().updateCurrentMaterialSwatch();
    if (command)
    {
        if (resetCurrent) command->afterIndex = selectedIndex;
        model->getCommandHistory().add(std::move(command));
    }
    return true;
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

FindMaterialVisitor::FindMaterialVisitor(std::set<int>* candidates)
    : fltapi::RecordVisitor(fltapi::RecordVisitor::TRAVERSE_LOCAL), candidates(candidates)
{
}

void FindMaterialVisitor::apply(fltapi::FaceRecord& face)
{
    if (candidates) candidates->erase(face.getMaterialIndex());
    traverse(face);
}
