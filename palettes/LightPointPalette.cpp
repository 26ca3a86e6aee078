#include <palettes/LightPointPalette.h>
#include <palettes/LightPointPaletteUi.h>
#include <palettes/PaletteRecordFile.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>
#include <framework/WindowPlacement.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/Record.h>

#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>

namespace lightpointfile {

const int APPEARANCE = Palette::KIND_LIGHT_POINT_APPEARANCE;
const int ANIMATION = Palette::KIND_LIGHT_POINT_ANIMATION;
const int APPEARANCE_OPCODE = fltapi::LightPointAppearancePaletteRecord::OPCODE;
const int ANIMATION_OPCODE = fltapi::LightPointAnimationPaletteRecord::OPCODE;
const int CONTINUATION_OPCODE = 23;
const int MATERIAL_PALETTE_OPCODE = 113;
const int COLOR_PALETTE_OPCODE = 32;

const char* const INVALID_LIGHT_POINT_FILE = "Invalid light point palette file.";
const char* const CANNOT_OPEN_LIGHT_POINT_FILE = "Failed to open light point palette file: ";

uint16_t bigEndian16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
int32_t bigEndian32(const unsigned char* p)
{
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

/// The palette index of a light point palette record of either kind, -1 for another record.
int paletteIndexOf(const fltapi::Record* record)
{
    if (const auto* a = dynamic_cast<const fltapi::LightPointAppearancePaletteRecord*>(record)) return a->getIndex();
    if (const auto* n = dynamic_cast<const fltapi::LightPointAnimationPaletteRecord*>(record)) return n->getIndex();
    return -1;
}

bool isLightPointPaletteRecord(const fltapi::Record* record)
{
    return record && (record->getOpcode() == APPEARANCE_OPCODE || record->getOpcode() == ANIMATION_OPCODE);
}

/// The kind's words in command names and script functions.
struct KindWords
{
    const char* title;    // "Appearance"
    const char* lower;    // "appearance"
};

KindWords wordsOf(int kind)
{
    return kind == APPEARANCE ? KindWords{"Appearance", "appearance"} : KindWords{"Animation", "animation"};
}

} // namespace lightpointfile
using namespace lightpointfile;

// ---------------------------------------------------------------------------
// The palette file

namespace zelk {

namespace {

/// What makes a light point palette record unfit for a palette: a number that is not
/// finite, or a choice with a value that none of its items has. Empty when it is fit.
std::string recordProblem(const fltapi::Record* record)
{
    auto finite = [](std::initializer_list<float> values) {
        for (float v : values)
            if (!std::isfinite(v)) return false;
        return true;
    };
    auto within = [](int32_t value, int32_t last) { return value >= 0 && value <= last; };
    if (const auto* a = dynamic_cast<const fltapi::LightPointAppearancePaletteRecord*>(record))
    {
        if (!finite({a->getIntensity(), a->getBackIntensity(), a->getMinimumDefocus(), a->getMaximumDefocus(),
                     a->getMinimumPixelSize(), a->getMaximumPixelSize(), a->getActualSize(),
                     a->getTransparentFalloffPixelSize(), a->getTransparentFalloffExponent(),
                     a->getTransparentFalloffScalar(), a->getTransparentFalloffClamp(), a->getFogScalar(),
                     a->getFogIntensity(), a->getSizeDifferenceThreshold(), a->getHorizontalLobeAngle(),
                     a->getVerticalLobeAngle(), a->getLobeRollAngle(), a->getDirectionalFalloffExponent(),
                     a->getDirectionalAmbientIntensity(), a->getSignificance(), a->getVisibilityRange(),
                     a->getFadeRangeRatio(), a->getFadeInDuration(), a->getFadeOutDuration(),
                     a->getLodRangeRatio(), a->getLodScale()}))
            return "an appearance holds a number that is not finite";
        if (!within(a->getDisplayMode(), 2) || !within(a->getRangeMode(), 1) || !within(a->getDirectionality(), 2) ||
            !within(a->getQuality(), 2))
            return "an appearance holds an unknown choice";
        return std::string();
    }
    if (const auto* n = dynamic_cast<const fltapi::LightPointAnimationPaletteRecord*>(record))
    {
        const osg::Vec3f axis = n->getRotationAxis();
        if (!finite({n->getPeriod(), n->getPhaseDelay(), n->getEnabledPeriod(), axis.x(), axis.y(), axis.z()}))
            return "an animation holds a number that is not finite";
        if (!within(n->getAnimationType(), 3) || !within(n->getMorseCodeTiming(), 1))
            return "an animation holds an unknown choice";
        for (int32_t i = 0; i < n->getNumSequences(); ++i)
        {
            if (!std::isfinite(n->getSequenceDuration(i)))
                return "an animation holds a number that is not finite";
            if (!within(n->getSequenceState(i), 2)) return "an animation holds an unknown choice";
        }
        return std::string();
    }
    return "a record is not a light point appearance or animation";
}

} // namespace

bool parseLightPointPalette(const std::string& bytes, fltapi::FltFile* owner,
                            std::vector<osg::ref_ptr<fltapi::Record>>& records, std::string* problem)
{
    records.clear();
    auto fail = [problem](const std::string& why) {
        if (problem) *problem = why;
        return false;
    };
    if (!owner) return fail("there is no database to read it into");
    if (bytes.size() > MAX_LIGHT_POINT_PALETTE_BYTES) return fail("it is larger than any palette");
    // Records are made, swapped and checked in a database of the file's revision,
    // then copied into the owner only once the whole file has been found sound.
    osg::ref_ptr<fltapi::FltFile> layout = new fltapi::FltFile;
    layout->createDefaultRecords();

    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint64_t size = bytes.size();
    std::vector<osg::ref_ptr<fltapi::Record>> kept;
    size_t appearanceCount = 0, animationCount = 0;
    const std::string cutOff = "a record is cut off";
    for (uint64_t at = 0; at < size;)
    {
        if (size - at < 4) return fail(cutOff);
        const uint16_t opcode = bigEndian16(data + at);
        const uint16_t length = bigEndian16(data + at + 2);
        if (length < 4 || length > size - at) return fail(cutOff);
        // A record too long for its length field goes on in the continuation records after it.
        uint64_t end = at + length;
        uint64_t joined = length;
        while (size - end >= 4 && bigEndian16(data + end) == CONTINUATION_OPCODE)
        {
            const uint16_t part = bigEndian16(data + end + 2);
            if (part < 4 || part > size - end) return fail(cutOff);
            joined += part - 4u;
            end += part;
        }
        // A palette holds nothing else: another record means another kind of file,
        // and leaving it out would lose what it holds without a word.
        if (opcode != APPEARANCE_OPCODE && opcode != ANIMATION_OPCODE)
            return fail("it holds a record of opcode " + std::to_string(opcode) +
                        ", which is not a light point appearance or animation");
        const bool appearance = opcode == APPEARANCE_OPCODE;
        if (++(appearance ? appearanceCount : animationCount) > MAX_LIGHT_POINT_PALETTE_RECORDS)
            return fail("it holds more entries than a palette can");
        if (appearance && joined != fltapi::LightPointAppearancePaletteRecord::SIZE)
            return fail("an appearance record is not 412 bytes long");
        unsigned char* buffer = fltapi::allocateRecordData(opcode, joined);
        std::memcpy(buffer + 4, data + at + 4, length - 4u);
        uint64_t filled = length;
        for (uint64_t part = at + length; part < end;)
        {
            const uint16_t partLength = bigEndian16(data + part + 2);
            std::memcpy(buffer + filled, data + part + 4, partLength - 4u);
            filled += partLength - 4u;
            part += partLength;
        }
        if (!appearance)
        {
            const uint64_t entries = fltapi::LightPointAnimationPaletteRecord::ENTRIES;
            const uint64_t entrySize = fltapi::LightPointAnimationPaletteRecord::ENTRY_SIZE;
            const bool sound = joined >= entries && (joined - entries) % entrySize == 0 &&
                               bigEndian32(buffer + 1336) >= 0 &&
                               uint64_t(bigEndian32(buffer + 1336)) == (joined - entries) / entrySize;
            if (!sound)
            {
                fltapi::freeRecordData(buffer);
                return fail("an animation's number of sequence states does not match its length");
            }
        }
        osg::ref_ptr<fltapi::Record> record = layout->createRecordFromData(buffer);
        if (!record || record->getOpcode() != opcode) return fail("a record could not be read");
        record->setFileOrder(true);
        record->byteSwap();
        const int index = paletteIndexOf(record.get());
        if (index < 0)
            return fail(std::string("an ") + (appearance ? "appearance" : "animation") + " has the negative index " +
                        std::to_string(index));
        const std::string unfit = recordProblem(record.get());
        if (!unfit.empty()) return fail(unfit + " (index " + std::to_string(index) + ")");
        kept.push_back(record);
        at = end;
    }
    for (const osg::ref_ptr<fltapi::Record>& record : kept)
    {
        osg::ref_ptr<fltapi::Record> copy = record->clone(owner);
        if (!copy) return fail("a record could not be copied into the database");
        records.push_back(copy);
    }
    return true;
}

} // namespace zelk

// ---------------------------------------------------------------------------
// FindLightPointVisitor

FindLightPointVisitor::FindLightPointVisitor(std::set<int>* appearances, std::set<int>* animations)
    : fltapi::RecordVisitor(fltapi::RecordVisitor::TRAVERSE_LOCAL), appearances(appearances), animations(animations)
{
}

void FindLightPointVisitor::apply(fltapi::IndexedLightPointRecord& record)
{
    if (appearances && !appearances->empty()) appearances->erase(record.getAppearanceIndex());
    if (animations && !animations->empty()) animations->erase(record.getAnimationIndex());
    fltapi::RecordVisitor::apply(record);
}

// ---------------------------------------------------------------------------
// LightPointPalette

LightPointPalette::LightPointPalette(ModelBase* model) : Palette(model), ui(new LightPointPaletteUi)
{
    extension = "rlp";
    kindName = "Light Point";
    makeLightPointPaletteWindow(ui.get());
    ui->setOwner(this);
    if (ui->window) zelk::frameworkHooks().addUndoWindow(ui->window);
    reload();
}

LightPointPalette::~LightPointPalette()
{
    Fl_Text_Buffer* buffer = ui ? ui->morseCodeBuffer : nullptr;
    if (ui && ui->window)
    {
        zelk::frameworkHooks().removeUndoWindow(ui->window);
        ui->owner = nullptr;
    }
    // The window's editor refers to the text buffer: the buffer goes after it.
    ui.reset();
    delete buffer;
}

fltapi::FltFile* LightPointPalette::getFile() const { return model ? model->getFltFile() : nullptr; }

fltapi::HeaderRecord* LightPointPalette::getHeader() const
{
    fltapi::FltFile* file = getFile();
    return file ? file->getHeader() : nullptr;
}

fltapi::HeaderRecord* LightPointPalette::beginChange()
{
    fltapi::FltFile* file = getFile();
    if (!file) return nullptr;
    file->resetLightPointPalettes();
    return file->getHeader();
}

fltapi::LightPointAppearancePaletteRecord* LightPointPalette::getAppearance(const int& index) const
{
    AppearanceMap::const_iterator it = appearances.find(index);
    return it == appearances.end() ? nullptr : it->second.get();
}

fltapi::LightPointAnimationPaletteRecord* LightPointPalette::getAnimation(const int& index) const
{
    AnimationMap::const_iterator it = animations.find(index);
    return it == animations.end() ? nullptr : it->second.get();
}

void LightPointPalette::reload()
{
    fltapi::HeaderRecord* header = getHeader();
    if (!header) return;
    appearances.clear();
    animations.clear();
    for (fltapi::Record* child : header->getChildrenWithOpcode(APPEARANCE_OPCODE))
        if (auto* record = dynamic_cast<fltapi::LightPointAppearancePaletteRecord*>(child))
            appearances[record->getIndex()] = record;
    for (fltapi::Record* child : header->getChildrenWithOpcode(ANIMATION_OPCODE))
        if (auto* record = dynamic_cast<fltapi::LightPointAnimationPaletteRecord*>(child))
            animations[record->getIndex()] = record;
}

std::unique_ptr<PaletteCommand> LightPointPalette::makeCommand(const std::string& name, const std::string& script,
                                                               const std::string& description, int kind)
{
    auto command = std::make_unique<PaletteCommand>(this, name, kind);
    command->script = script;
    command->description = description;
    return command;
}

void LightPointPalette::finish(bool resync)
{
    updateLists();
    if (resync && model) model->updateRecord(getHeader());
    picked = true;
    if (model) model->setModified(true);
}

fltapi::Record* LightPointPalette::placementAfter(fltapi::HeaderRecord& header, int opcode,
                                                  fltapi::Record* previousOfFile) const
{
    if (previousOfFile) return previousOfFile;
    auto largest = [&header](int kindOpcode) -> fltapi::Record* {
        fltapi::Record* found = nullptr;
        int index = -1;
        for (fltapi::Record* child : header.getChildrenWithOpcode(kindOpcode))
        {
            const int candidate = paletteIndexOf(child);
            if (!found || candidate > index)
            {
                found = child;
                index = candidate;
            }
        }
        return found;
    };
    if (fltapi::Record* same = largest(opcode)) return same;
    if (opcode == ANIMATION_OPCODE)
        if (fltapi::Record* appearance = largest(APPEARANCE_OPCODE)) return appearance;
    if (fltapi::Record* materials = header.getFirstChildWithOpcode(MATERIAL_PALETTE_OPCODE)) return materials;
    return header.getFirstChildWithOpcode(COLOR_PALETTE_OPCODE);
}

// ------------------------------------------------------------ current entries

int LightPointPalette::getShownKind() const
{
    return ui && ui->appearanceButton && !ui->appearanceButton->value() ? ANIMATION : APPEARANCE;
}

void LightPointPalette::setEntryItemsActive(bool on)
{
    if (ui) ui->setEntryItemsActive(on);
}

namespace {

/// The line of `list` that carries `record` becomes its selected line; none is selected
/// when no line does.
void selectLineOf(Fl_Browser* list, const void* record)
{
    if (!list) return;
    list->deselect();
    for (int line = 1; record && line <= list->size(); ++line)
        if (list->data(line) == record)
        {
            list->select(line);
            return;
        }
}

} // namespace

bool LightPointPalette::setCurrentAppearance(const int& index)
{
    if (!ui || !ui->window) return false;
    const bool exists = getAppearance(index) != nullptr;
    if (index >= 0 && !exists) return false;
    currentAppearance = index;
    if (getShownKind() == APPEARANCE)
    {
        setEntryItemsActive(exists);
        ui->window->redraw();
    }
    if (ui->appearanceIndexOutput) ui->appearanceIndexOutput->value(std::to_string(index).c_str());
    selectLineOf(ui->appearanceList, getAppearance(index));
    updateAppearanceWindow();
    return true;
}

bool LightPointPalette::setCurrentAnimation(const int& index)
{
    if (!ui || !ui->window) return false;
    const bool exists = getAnimation(index) != nullptr;
    if (index >= 0 && !exists) return false;
    currentAnimation = index;
    if (getShownKind() == ANIMATION)
    {
        setEntryItemsActive(exists);
        ui->window->redraw();
    }
    if (ui->animationIndexOutput) ui->animationIndexOutput->value(std::to_string(index).c_str());
    selectLineOf(ui->animationList, getAnimation(index));
    updateAnimationWindow();
    return true;
}

void LightPointPalette::setCurrentIndex(const int& index, const int& kind)
{
    if (!model) return;
    if (kind == APPEARANCE)
    {
        model->getCurrentEntries().setCurrentLightPointAppearanceIndex(index, false);
        setCurrentAppearance(index);
    }
    else if (kind == ANIMATION)
    {
        model->getCurrentEntries().setCurrentLightPointAnimationIndex(index, false);
        setCurrentAnimation(index);
    }
    else
        return;
    updateLists();
}

int LightPointPalette::getCurrentIndex(const int& kind)
{
    if (!model) return -1;
    if (kind == APPEARANCE) return model->getCurrentEntries().getCurrentLightPointAppearanceIndex();
    if (kind == ANIMATION) return model->getCurrentEntries().getCurrentLightPointAnimationIndex();
    return -1;
}

// ------------------------------------------------------------ entries

int LightPointPalette::newEntry(const int& kind)
{
    if (!ui || !ui->window || (kind != APPEARANCE && kind != ANIMATION) || !model) return -1;
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = beginChange();
    if (!file || !header) return -1;
    const KindWords words = wordsOf(kind);
    const std::string title = words.title;
    const std::string lower = words.lower;
    std::unique_ptr<PaletteCommand> command = makeCommand(
        "New Light Point " + title, "zelk.newLightPoint" + title + "()",
        "--\n"
        "-- zelk.newLightPoint" + title + "()\n"
        "-- Creates a new light point " + lower + " in the palette.\n"
        "-- returns: The palette index of the new light point " + lower + ".\n",
        kind);

    const int opcode = kind == APPEARANCE ? APPEARANCE_OPCODE : ANIMATION_OPCODE;
    int largest = -1;
    for (fltapi::Record* child : header->getChildrenWithOpcode(opcode)) largest = std::max(largest, paletteIndexOf(child));
    // The next index of a full number space is refused rather than wrapped round.
    if (largest == std::numeric_limits<int32_t>::max()) return -1;
    fltapi::Record* after = placementAfter(*header, opcode, nullptr);
    osg::ref_ptr<fltapi::Record> made = file->createRecord(opcode);
    const int index = largest + 1;
    if (kind == APPEARANCE)
    {
        auto* record = dynamic_cast<fltapi::LightPointAppearancePaletteRecord*>(made.get());
        if (!record) return -1;
        record->setIndex(index);
        appearances[index] = record;
    }
    else
    {
        auto* record = dynamic_cast<fltapi::LightPointAnimationPaletteRecord*>(made.get());
        if (!record) return -1;
        record->setIndex(index);
        animations[index] = record;
    }
    if (after)
        header->insertChildAfter(made.get(), after);
    else
        header->addChild(made.get(), true);
    file->resetLightPointPalettes();

    if (kind == APPEARANCE)
        setCurrentAppearance(index);
    else
        setCurrentAnimation(index);
    const int current = kind == APPEARANCE ? currentAppearance : currentAnimation;
    command->afterIndex = current;
    finish(true);
    model->getCommandHistory().add(std::move(command));
    return current;
}

bool LightPointPalette::changeIndex(const int& oldIndex, const int& newIndex, const bool& record, const int& kind)
{
    if (oldIndex == newIndex || !model) return false;
    fltapi::HeaderRecord* header = beginChange();
    if (!header) return false;
    const int entryKind = kind == APPEARANCE ? APPEARANCE : ANIMATION;
    const KindWords words = wordsOf(entryKind);
    const std::string title = words.title;
    const std::string lower = words.lower;
    if (newIndex < 0)
    {
        Messenger::instance()->warning("Invalid light point " + lower + " index.");
        return false;
    }
    const bool occupied = entryKind == APPEARANCE ? appearances.count(newIndex) != 0 : animations.count(newIndex) != 0;
    if (occupied)
    {
        Messenger::instance()->warning("Light point " + lower + " index is already occupied.");
        return false;
    }
    fltapi::Record* renumbered = nullptr;
    for (fltapi::Record* child : header->getChildrenWithOpcode(entryKind == APPEARANCE ? APPEARANCE_OPCODE
                                                                                      : ANIMATION_OPCODE))
        if (paletteIndexOf(child) == oldIndex)
        {
            renumbered = child;
            break;
        }
    if (!renumbered) return false;

    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        zelk::ostringstream line;
        line << "zelk.changeLightPoint" << title << "Index(" << oldIndex << ", " << newIndex << ")";
        command = makeCommand("Change Light Point " + title + " Index", line.str(),
                              "--\n"
                              "-- zelk.changeLightPoint" + title + "Index(oldIndex, newIndex)\n"
                              "-- Changes the palette index of a given light point " + lower + ".\n"
                              "-- oldIndex: The old zero-based index of the light point " + lower + ".\n"
                              "-- newIndex: The new zero-based index of the light point " + lower + ".\n"
                              "-- returns: true if the index change was successful.\n",
                              entryKind);
    }
    if (entryKind == APPEARANCE)
    {
        auto* entry = static_cast<fltapi::LightPointAppearancePaletteRecord*>(renumbered);
        appearances.erase(oldIndex);
        entry->setIndex(newIndex);
        appearances[newIndex] = entry;
        setCurrentAppearance(newIndex);
    }
    else
    {
        auto* entry = static_cast<fltapi::LightPointAnimationPaletteRecord*>(renumbered);
        animations.erase(oldIndex);
        entry->setIndex(newIndex);
        animations[newIndex] = entry;
        setCurrentAnimation(newIndex);
    }
    if (fltapi::FltFile* file = getFile()) file->resetLightPointPalettes();
    finish(true);
    if (command)
    {
        command->afterIndex = entryKind == APPEARANCE ? currentAppearance : currentAnimation;
        model->getCommandHistory().add(std::move(command));
    }
    return true;
}

bool LightPointPalette::remove(const int& index, const bool& record, const int& kind)
{
    if (index < 0 || !model) return false;
    fltapi::HeaderRecord* header = beginChange();
    if (!header) return false;
    const int entryKind = kind == APPEARANCE ? APPEARANCE : ANIMATION;
    fltapi::Record* entry = entryKind == APPEARANCE ? static_cast<fltapi::Record*>(getAppearance(index))
                                                    : static_cast<fltapi::Record*>(getAnimation(index));
    if (!entry) return false;
    const KindWords words = wordsOf(entryKind);
    const std::string title = words.title;
    const std::string lower = words.lower;
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        zelk::ostringstream line;
        line << "zelk.removeLightPoint" << title << "FromPalette(" << index << ")";
        command = makeCommand(
            "Remove Light Point " + title + " From Palette", line.str(),
            "--\n"
            "-- zelk.removeLightPoint" + title + "FromPalette(index)\n"
            "-- Removes the light point " + lower + " at the specified index from the palette.\n"
            "-- index: The zero-based index of the light point " + lower + " that is to be removed.\n"
            "-- returns: true if a light point " + lower + " was removed.\n",
            entryKind);
    }
    // The map's reference keeps the record alive until it is erased.
    header->removeChild(entry);
    if (fltapi::FltFile* file = getFile()) file->resetLightPointPalettes();
    if (entryKind == APPEARANCE)
    {
        appearances.erase(index);
        if (index == currentAppearance) setCurrentAppearance(-1);
    }
    else
    {
        animations.erase(index);
        if (index == currentAnimation) setCurrentAnimation(-1);
    }
    finish(true);
    if (command)
    {
        command->afterIndex = entryKind == APPEARANCE ? currentAppearance : currentAnimation;
        model->getCommandHistory().add(std::move(command));
    }
    return true;
}

bool LightPointPalette::removeUnused(const bool& record, const int& kind)
{
    if (!model) return false;
    fltapi::HeaderRecord* header = beginChange();
    if (!header) return false;
    const int entryKind = kind == APPEARANCE ? APPEARANCE : ANIMATION;
    std::set<int> unusedAppearances, unusedAnimations;
    if (entryKind == APPEARANCE)
        for (const auto& item : appearances) unusedAppearances.insert(item.first);
    else
        for (const auto& item : animations) unusedAnimations.insert(item.first);
    FindLightPointVisitor visitor(&unusedAppearances, &unusedAnimations);
    header->accept(visitor);

    const std::set<int>& unused = entryKind == APPEARANCE ? unusedAppearances : unusedAnimations;
    if (unused.empty()) return false;
    const KindWords words = wordsOf(entryKind);
    const std::string title = words.title;
    const std::string lower = words.lower;
    std::unique_ptr<PaletteCommand> command;
    if (record)
        command = makeCommand("Remove Unused Light Point " + title + "s",
                              "zelk.removeUnusedLightPoint" + title + "sFromPalette()",
                              "--\n"
                              "-- zelk.removeUnusedLightPoint" + title + "sFromPalette()\n"
                              "-- Removes all unused light point " + lower + "s from the palette.\n"
                              "-- returns: true if any light point " + lower + "s was removed.\n",
                              entryKind);
    for (int index : unused)
    {
        if (entryKind == APPEARANCE)
        {
            AppearanceMap::iterator it = appearances.find(index);
            header->removeChild(it->second.get());
            appearances.erase(it);
            if (index == currentAppearance) setCurrentAppearance(-1);
        }
        else
        {
            AnimationMap::iterator it = animations.find(index);
            header->removeChild(it->second.get());
            animations.erase(it);
            if (index == currentAnimation) setCurrentAnimation(-1);
        }
    }
    if (fltapi::FltFile* file = getFile()) file->resetLightPointPalettes();
    // No light point used a removed entry: the display has nothing to change.
    finish(false);
    if (command)
    {
        command->afterIndex = entryKind == APPEARANCE ? currentAppearance : currentAnimation;
        model->getCommandHistory().add(std::move(command));
    }
    return true;
}

// ------------------------------------------------------------ sequence states

int LightPointPalette::getNumSequenceStates(const int& index) const
{
    fltapi::LightPointAnimationPaletteRecord* animation = getAnimation(index);
    return animation ? animation->getNumSequences() : 0;
}

int LightPointPalette::chosenSequenceState() const
{
    return ui && ui->sequenceNumberChoice ? ui->sequenceNumberChoice->value() : -1;
}

void LightPointPalette::refillSequenceChoice(int chosen)
{
    if (!ui || !ui->sequenceNumberChoice) return;
    Fl_Choice* choice = ui->sequenceNumberChoice;
    choice->clear();
    fltapi::LightPointAnimationPaletteRecord* animation = getAnimation(currentAnimation);
    const int count = animation ? animation->getNumSequences() : 0;
    // Item texts are plain numbers: nothing in them is taken as a menu path or shortcut.
    for (int i = 0; i < count; ++i) choice->add(std::to_string(i).c_str(), 0, nullptr, nullptr, 0);
    if (chosen >= 0 && chosen < count) choice->value(chosen);
    if (count > 0)
    {
        choice->activate();
        if (ui->sequenceGroup) ui->sequenceGroup->activate();
    }
    else
    {
        choice->deactivate();
        if (ui->sequenceGroup) ui->sequenceGroup->deactivate();
        if (ui->sequenceColorSwatch)
        {
            ui->sequenceColorSwatch->color(FL_BACKGROUND_COLOR);
            ui->sequenceColorSwatch->redraw();
        }
    }
}

namespace lightpointfile {

std::unique_ptr<PaletteCommand> sequenceCommand(Palette* palette, const std::string& name, const std::string& line,
                                                const std::string& description)
{
    auto command = std::make_unique<PaletteCommand>(palette, name, Palette::KIND_LIGHT_POINT_ANIMATION);
    command->script = line;
    command->description = description;
    // Undo and redo leave the current entries alone.
    command->beforeIndex = command->afterIndex = -1;
    return command;
}

} // namespace lightpointfile

int LightPointPalette::addSequenceState(const bool& record)
{
    fltapi::LightPointAnimationPaletteRecord* animation = getAnimation(currentAnimation);
    if (!animation) return -1;
    const int count = animation->getNumSequences();
    // The record's length must stay within what a file can describe.
    if (uint64_t(count) + 1 > (uint64_t(1) << 31) / fltapi::LightPointAnimationPaletteRecord::ENTRY_SIZE) return -1;
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        zelk::ostringstream line;
        line << "zelk.addLightPointSequenceState(" << currentAnimation << ")";
        command = sequenceCommand(this, "Add Light Point Sequence State", line.str(),
                                  "--\n"
                                  "-- zelk.addLightPointSequenceState(index)\n"
                                  "-- Adds a new sequence state to the end of the sequence states list in the light "
                                  "point animation with the given index.\n"
                                  "-- index: The zero-based index of the light point animation.\n"
                                  "-- returns: The zero-based sequence index of the added sequence state, -1 if "
                                  "nothing was added.\n");
    }
    animation->resizeSequences(count + 1, -1);
    const int number = animation->getNumSequences() - 1;
    refillSequenceChoice(number);
    picked = true;
    updateSequenceWidgets();
    if (model)
    {
        model->setModified(true);
        if (command) model->getCommandHistory().add(std::move(command));
    }
    return number;
}

bool LightPointPalette::removeSequenceState(const bool& record)
{
    if (!ui || !ui->sequenceNumberChoice || ui->sequenceNumberChoice->size() <= 1) return false;
    fltapi::LightPointAnimationPaletteRecord* animation = getAnimation(currentAnimation);
    if (!animation) return false;
    const int number = chosenSequenceState();
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        zelk::ostringstream line;
        line << "zelk.removeLightPointSequenceState(" << currentAnimation << ", " << number << ")";
        command = sequenceCommand(this, "Remove Light Point Sequence State", line.str(),
                                  "--\n"
                                  "-- zelk.removeLightPointSequenceState(index, sequenceIndex)\n"
                                  "-- Removes a sequence state with a given index from the light point animation "
                                  "with the given index.\n"
                                  "-- sequenceIndex: The zero-based sequence index of the light point animation.\n"
                                  "-- index: The zero-based index of the light point animation.\n"
                                  "-- returns: true if a sequence state was removed.\n");
    }
    const int count = animation->getNumSequences();
    if (number >= 0 && number < count) animation->resizeSequences(count - 1, number);
    refillSequenceChoice(0);
    picked = true;
    updateSequenceWidgets();
    if (model)
    {
        model->setModified(true);
        if (command) model->getCommandHistory().add(std::move(command));
    }
    return true;
}

bool LightPointPalette::selectSequenceState(const int& number)
{
    if (!ui || !ui->sequenceNumberChoice) return false;
    const std::string text = std::to_string(number);
    Fl_Choice* choice = ui->sequenceNumberChoice;
    // An Fl_Choice's menu holds one item more than its size() - 1 entries: the terminator.
    for (int i = 0; i + 1 < choice->size(); ++i)
    {
        const char* label = choice->menu()[i].label();
        if (label && text == label)
        {
            choice->value(i);
            updateSequenceWidgets();
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------ files

bool LightPointPalette::save(const std::string& fileName, const bool& record)
{
    if (!model) return false;
    std::vector<fltapi::Record*> records;
    for (const auto& item : appearances) records.push_back(item.second.get());
    for (const auto& item : animations) records.push_back(item.second.get());
    if (!zelk::savePaletteFile(fileName, record, records, CANNOT_OPEN_LIGHT_POINT_FILE)) return false;
    if (record) addSaveCommand("Light Point", fileName);
    return true;
}

bool LightPointPalette::open(const std::string& fileName, const bool& record, const bool& select)
{
    if (!model || fileName.empty()) return false;
    if (!zelk::hasPaletteExtension(fileName, extension))
    {
        Messenger::instance()->warning(INVALID_LIGHT_POINT_FILE);
        return false;
    }
    // A damaged file is named with what is wrong in it, and changes nothing.
    auto refuse = [&fileName](const std::string& why) {
        Messenger::instance()->warning("Invalid light point palette file " + fileName + ": " + why + ".");
        return false;
    };
    std::string bytes;
    switch (zelk::readWholeFile(fileName, zelk::MAX_LIGHT_POINT_PALETTE_BYTES, bytes))
    {
    case zelk::PaletteFileResult::Ok: break;
    case zelk::PaletteFileResult::CannotOpen: Messenger::instance()->warning(CANNOT_OPEN_LIGHT_POINT_FILE + fileName); return false;
    case zelk::PaletteFileResult::Invalid: return refuse("it is larger than any palette");
    }
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = beginChange();
    if (!file || !header) return false;
    std::vector<osg::ref_ptr<fltapi::Record>> read;
    std::string problem;
    if (!zelk::parseLightPointPalette(bytes, file, read, &problem)) return refuse(problem);

    std::unique_ptr<PaletteCommand> command;
    if (record) command = makeOpenCommand("Light Point", fileName, select);

    // The new records take the place of the old ones, so that an undo puts the
    // database's records back where they were.
    fltapi::Record* before = nullptr;
    bool hadRecords = false;
    const fltapi::PrimNodeRecord::ChildSet& children = header->getChildren();
    for (size_t i = 0; i < children.size(); ++i)
        if (isLightPointPaletteRecord(children[i].get()))
        {
            hadRecords = true;
            for (size_t j = i + 1; j < children.size() && !before; ++j)
                if (!isLightPointPaletteRecord(children[j].get())) before = children[j].get();
            break;
        }

    appearances.clear();
    animations.clear();
    header->removeChildRefs(header->getChildrenWithOpcode(APPEARANCE_OPCODE));
    header->removeChildRefs(header->getChildrenWithOpcode(ANIMATION_OPCODE));
    if (select) currentAppearance = currentAnimation = -1;

    // The appearances go first, then the animations, each kind in file order: put in
    // that order, every record goes right after the one before it, and only the
    // header's children after the palette move (the kinds of a file may alternate).
    std::stable_partition(read.begin(), read.end(), [](const osg::ref_ptr<fltapi::Record>& item) {
        return item->getOpcode() == APPEARANCE_OPCODE;
    });
    fltapi::Record* previous = nullptr;
    for (const osg::ref_ptr<fltapi::Record>& item : read)
    {
        if (previous)
            header->insertChildAfter(item.get(), previous);
        else if (hadRecords && before)
            header->insertChildBefore(item.get(), before);
        else if (hadRecords)
            header->addChild(item.get(), true);
        else if (fltapi::Record* after = placementAfter(*header, 0, nullptr))
            header->insertChildAfter(item.get(), after);
        else
            header->addChild(item.get(), true);
        previous = item.get();
        if (item->getOpcode() == APPEARANCE_OPCODE)
        {
            auto* entry = static_cast<fltapi::LightPointAppearancePaletteRecord*>(item.get());
            appearances[entry->getIndex()] = entry;
        }
        else
        {
            auto* entry = static_cast<fltapi::LightPointAnimationPaletteRecord*>(item.get());
            animations[entry->getIndex()] = entry;
        }
    }
    showRecords(select);
    if (command)
    {
        if (select) command->afterIndex = currentAppearance;
        model->getCommandHistory().add(std::move(command));
    }
    return true;
}

bool LightPointPalette::holdsOpcode(int opcode) const
{
    return opcode == APPEARANCE_OPCODE || opcode == ANIMATION_OPCODE;
}

void LightPointPalette::recordsRestored()
{
    if (!model || !beginChange()) return;
    reload();
    showRecords(false);
}

void LightPointPalette::showRecords(bool select)
{
    if (fltapi::FltFile* file = getFile()) file->resetLightPointPalettes();
    if (select)
    {
        setCurrentAppearance(getFirstAppearanceIndex());
        setCurrentAnimation(getFirstAnimationIndex());
    }
    else if (ui && ui->window)
    {
        if (getShownKind() == APPEARANCE)
            updateAppearanceWindow();
        else
            updateAnimationWindow();
    }
    finish(true);
}

// ------------------------------------------------------------ the window

bool LightPointPalette::isShown() const { return ui && ui->window && ui->window->shown(); }

void LightPointPalette::show()
{
    if (!ui || !ui->window) return;
    ui->window->show();
    zelk::frameworkHooks().setFocusWindow(ui->window);
    updateLists();
}

void LightPointPalette::hide()
{
    if (ui && ui->window) ui->window->hide();
}

void LightPointPalette::showPicker(const std::string& title, const int& appearanceIndex, const int& animationIndex)
{
    if (!ui || !ui->window) return;
    picked = false;
    zelk::centreOnMainWindow(ui->window);
    ui->window->copy_label(title.c_str());
    ui->window->show();
    zelk::frameworkHooks().setFocusWindow(ui->window);
    setCurrentAppearance(appearanceIndex);
    setCurrentAnimation(animationIndex);
    updateLists();
}

void LightPointPalette::editNew() { newEntry(getShownKind()); }

void LightPointPalette::editDelete()
{
    if (!model || !ui || !ui->window) return;
    const int kind = getShownKind();
    const int current = kind == APPEARANCE ? currentAppearance : currentAnimation;
    if (current == -1) return;
    remove(current, true, kind);
}

void LightPointPalette::editPurgeUnused() { removeUnused(true, getShownKind()); }

void LightPointPalette::editChangeIndex()
{
    if (!model || !ui || !ui->window) return;
    const int kind = getShownKind();
    const int current = kind == APPEARANCE ? currentAppearance : currentAnimation;
    if (current == -1) return;
    int value = 0;
    if (askNewIndex(kind == APPEARANCE ? "New Light Point Appearance Index:" : "New Light Point Animation Index:",
                    std::string("light point ") + wordsOf(kind).lower, value))
        changeIndex(current, value, true, kind);
}

namespace lightpointfile {

/// The folder the palette's file dialogs start in, shared by both for the program's run.
std::string& lightPointPaletteFolder()
{
    static std::string folder;
    return folder;
}

} // namespace lightpointfile

void LightPointPalette::openDialog()
{
    const std::string chosen = choosePaletteFile(false, lightPointPaletteFolder());
    if (!chosen.empty()) open(chosen, true, true);
}

void LightPointPalette::saveAsDialog()
{
    const std::string chosen = choosePaletteFile(true, lightPointPaletteFolder());
    if (!chosen.empty()) save(chosen, true);
}

// ------------------------------------------------------------ attributes by name

namespace lightpointfile {

/// The label walks over a page: the widgets of the sequence group are walked once
/// for every sequence state, with that state chosen in "Sequence Number:".
class SequenceWalk : public zelk::AttributeWalkOwner
{
public:
    SequenceWalk(const LightPointPaletteUi& ui, bool sequences) : ui(ui), sequences(sequences) {}
    Fl_Choice* iterationChoice(Fl_Group* group) const override
    {
        return sequences && group == ui.sequenceGroup ? ui.sequenceNumberChoice : nullptr;
    }
    const char* decorationWord() const override { return "SEQUENCE"; }

    /// A number that its record field cannot hold (not finite, below the editor's
    /// least, beyond what the field stores) is refused with a message: converted, it
    /// would be undefined or stored as another number.
    NumberResult setOwnNumber(Fl_Value_Input* input, const std::string& label, double value) override
    {
        if (std::isfinite(value) && value >= input->minimum() && value <= largest(input)) return NOT_OWN;
        zelk::ostringstream shown;
        if (std::isnan(value)) shown << "nan";
        else shown << value;
        Messenger::instance()->warning("Invalid value " + shown.str() + " for attribute " + label);
        return REFUSED;
    }

private:
    double largest(const Fl_Value_Input* input) const
    {
        if (input == ui.featureId || input == ui.surfaceMaterialCode || input == ui.textureIndex)
            return std::numeric_limits<int16_t>::max();
        // A colour word keeps seven bits of intensity above an index of the colour palette.
        if (input == ui.backColorIndex || input == ui.backColorIntensity || input == ui.colorChangeIndex ||
            input == ui.colorChangeIntensity)
            return input->maximum();
        if (input == ui.wordRate || input == ui.characterRate) return std::numeric_limits<int32_t>::max();
        return std::numeric_limits<float>::max();
    }

    const LightPointPaletteUi& ui;
    bool sequences;
};

} // namespace lightpointfile

std::vector<ScriptValue> LightPointPalette::getAttributes(const int& index, const int& kind,
                                                          const std::vector<std::string>& names)
{
    if (!ui || !ui->window || (kind != APPEARANCE && kind != ANIMATION)) return {};
    if (!(kind == APPEARANCE ? setCurrentAppearance(index) : setCurrentAnimation(index))) return {};
    std::vector<ScriptValue> results(names.size());
    std::vector<std::string> labels;
    bool sequences = false;
    for (const std::string& name : names)
    {
        labels.push_back(Util::toUpper(name));
        sequences = sequences || labels.back().find("(SEQUENCE") != std::string::npos;
    }
    lightpointfile::SequenceWalk walk(*ui, kind == ANIMATION && sequences);
    int none = -1;
    zelk::getAttributeValue(kind == APPEARANCE ? ui->appearancePage : ui->animationPage, labels, results, &none,
                            &walk);
    for (const std::string& label : labels)
        if (!label.empty())
            Messenger::instance()->warning(std::string("Invalid light point ") + wordsOf(kind).lower +
                                           " attribute for retrieving: " + label);
    return results;
}

bool LightPointPalette::applyAttributes(const int& index, const std::map<std::string, ScriptValue>& values,
                                        const int& kind)
{
    if (!ui || !ui->window || !ui->appearanceButton || (kind != APPEARANCE && kind != ANIMATION)) return false;
    // A name or Morse code longer than its record field would be cut short: refused
    // before anything changes.
    for (const auto& item : values)
    {
        if (item.second.type != ScriptValue::STRING) continue;
        const std::string label = Util::toUpper(item.first);
        const bool name = label == "NAME";
        if (!name && !(kind == ANIMATION && label == "MORSE CODE")) continue;
        const uint64_t width = !name               ? fltapi::LightPointAnimationPaletteRecord::MORSE_WIDTH
                               : kind == APPEARANCE ? fltapi::LightPointAppearancePaletteRecord::NAME_WIDTH
                                                    : fltapi::LightPointAnimationPaletteRecord::NAME_WIDTH;
        const std::string refusal = Util::checkStoredText(item.second.text, width - 1, name ? "Name" : "Morse code");
        if (!refusal.empty())
        {
            Messenger::instance()->warning(refusal);
            return false;
        }
    }
    const bool appearancesShown = getShownKind() == APPEARANCE;
    auto showAppearances = [this](bool on) {
        ui->appearanceButton->value(on ? 1 : 0);
        ui->animationButton->value(on ? 0 : 1);
        showKind();
    };
    showAppearances(kind == APPEARANCE);
    if (!(kind == APPEARANCE ? setCurrentAppearance(index) : setCurrentAnimation(index)))
    {
        showAppearances(appearancesShown);
        return false;
    }
    std::map<std::string, ScriptValue> working;
    for (const auto& item : values) working.emplace(Util::toUpper(item.first), item.second);

    bool applied = false;
    const int states = kind == ANIMATION ? getNumSequenceStates(index) : 0;
    lightpointfile::SequenceWalk walk(*ui, kind == ANIMATION);
    for (int state = std::max(states - 1, 0); state >= 0; --state)
    {
        const std::string suffix = "(SEQUENCE " + std::to_string(state) + ")";
        std::map<std::string, ScriptValue> pass;
        for (auto it = working.begin(); it != working.end();)
        {
            const std::string& name = it->first;
            const bool ofState = name.size() > suffix.size() &&
                                 name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
            if (ofState)
                pass.emplace(name.substr(0, name.size() - suffix.size() - 1), it->second);
            else if (state == 0)
                pass.emplace(name, it->second);
            else
            {
                ++it;
                continue;
            }
            it = working.erase(it);
        }
        if (pass.empty()) continue;
        int shown = state;
        zelk::setAttributeValue(kind == APPEARANCE ? ui->appearancePage : ui->animationPage, pass, &applied, &shown,
                                &walk);
        for (const auto& left : pass)
            Messenger::instance()->warning(std::string("Invalid light point ") + wordsOf(kind).lower +
                                           " attribute for applying: " + left.first + " (or invalid attribute type)");
    }
    showAppearances(appearancesShown);
    return applied;
}
