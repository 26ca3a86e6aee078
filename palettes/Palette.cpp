#include <palettes/Palette.h>
#include <palettes/TexturePalette.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/ScriptCommand.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/Record.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

Palette::~Palette() = default;

bool Palette::changeIndex(const int&, const int&, const bool&, const int&) { return false; }

bool Palette::remove(const int&, const bool&, const int&) { return false; }

bool Palette::removeUnused(const bool& record, const int&)
{
    if (!model) return false;
    const std::set<int> unused = findUnusedIndexes();
    if (unused.empty()) return false;
    // The snapshot is taken before the first entry goes.
    std::unique_ptr<PaletteCommand> command;
    if (record) command = makeIndexedEditCommand(IndexedEdit::RemoveUnused, kindName);
    for (int index : unused) dropIndex(index);
    // No record used a removed entry: the display has nothing to change.
    finishRemoval(std::move(command), unused);
    return true;
}

bool Palette::checkNewIndex(int oldIndex, int newIndex, bool occupied) const
{
    if (newIndex == oldIndex) return false;
    if (newIndex < 0)
    {
        Messenger::instance()->warning("Invalid " + Util::toLower(kindName) + " index.");
        return false;
    }
    if (occupied)
    {
        std::string noun = Util::toLower(kindName);
        if (!noun.empty()) noun[0] = kindName[0];
        Messenger::instance()->warning(noun + " index is already occupied.");
        return false;
    }
    return true;
}

namespace {

/// A palette kind as it stands in script function names: "Texture Mapping" -> "TextureMapping".
std::string scriptName(std::string kind)
{
    kind.erase(std::remove(kind.begin(), kind.end(), ' '), kind.end());
    return kind;
}

} // namespace

std::string Palette::choosePaletteFile(bool saving, std::string& folder) const
{
    const std::string title = saving ? "Save " + kindName + " Palette As" : "Open " + kindName + " Palette";
    const std::string filter = Util::toUpper(extension) + " (*." + extension + ")";
    std::string pattern;
    std::string chosen = zelk::frameworkHooks().chooseFile(title, filter, saving, folder, pattern);
    // A cancel forgets the folder too: the next dialog starts where the chooser likes.
    folder = Util::getDirectory(chosen);
    if (chosen.empty()) return chosen;
    const std::string dotted = "." + extension;
    if (saving && (chosen.size() <= dotted.size() ||
                   chosen.compare(chosen.size() - dotted.size(), dotted.size(), dotted) != 0))
        chosen += dotted;
    return chosen;
}

bool Palette::askNewIndex(const std::string& prompt, const std::string& noun, int& value)
{
    const std::string answer = Messenger::instance()->input(prompt, "");
    if (answer.empty()) return false;
    if (Util::parseInt(answer, value)) return true;
    Messenger::instance()->warning("Invalid " + noun + " index.");
    return false;
}

bool Palette::askLeadingIndex(const std::string& prompt, const std::string& noun, bool emptyIsInvalid,
                              int& value)
{
    const std::string answer = Messenger::instance()->input(prompt, "");
    if (answer.empty() && !emptyIsInvalid) return false;
    if (!Util::isInteger(answer))
    {
        Messenger::instance()->warning("Invalid " + noun + " index.");
        return false;
    }
    const long long parsed = std::strtoll(answer.c_str(), nullptr, 10);
    value = static_cast<int>(std::clamp<long long>(parsed, INT_MIN, INT_MAX));
    return true;
}

void Palette::addSaveCommand(const std::string& kind, const std::string& fileName)
{
    // Script-only: it belongs to the document the user works on, which need not be this palette's.
    ModelBase* current = zelk::frameworkHooks().currentDocument();
    if (!current) return;
    const std::string function = scriptName(kind);
    const std::string lower = Util::toLower(kind);
    auto command = std::make_unique<ScriptCommand>("Save " + kind + " Palette");
    command->scriptText = "zelk.save" + function + "Palette(" + Util::quoteLuaString(fileName) + ")";
    command->descriptionText = "--\n"
                       "-- zelk.save" + function + "Palette(filename)\n"
                       "-- Saves the current " + lower + " palette to a file on disk.\n"
                       "-- filename: The filename of the saved palette.\n"
                       "-- returns: true if the palette was saved correctly.\n";
    current->getCommandHistory().add(std::move(command));
}

std::unique_ptr<PaletteCommand> Palette::makeOpenCommand(const std::string& kind, const std::string& fileName,
                                                         bool resetCurrent)
{
    const std::string function = scriptName(kind);
    const std::string noun = Util::toLower(kind);
    auto command = std::make_unique<PaletteCommand>(this, "Open " + kind + " Palette", 0);
    command->script = "zelk.open" + function + "Palette(" + Util::quoteLuaString(fileName) + ")";
    command->description = "--\n"
                           "-- zelk.open" + function + "Palette(filename)\n"
                           "-- Opens a palette of " + noun + "s from disk.\n"
                           "-- filename: The filename of the " + noun + " palette on disk.\n"
                           "-- returns: true if the palette was opened correctly.\n";
    if (!resetCurrent) command->beforeIndex = command->afterIndex = -1;
    return command;
}

std::unique_ptr<PaletteCommand> Palette::makeIndexedEditCommand(IndexedEdit edit, const std::string& kind, int index,
                                                                int newIndex)
{
    const std::string function = scriptName(kind);
    const std::string noun = Util::toLower(kind);
    std::unique_ptr<PaletteCommand> command;
    zelk::ostringstream line;
    switch (edit)
    {
    case IndexedEdit::Remove:
        command = std::make_unique<PaletteCommand>(this, "Remove " + kind + " From Palette", 0);
        line << "zelk.remove" << function << "FromPalette(" << index << ")";
        command->description = "--\n"
                               "-- zelk.remove" + function + "FromPalette(index)\n"
                               "-- Removes the " + noun + " at the specified index from the palette.\n"
                               "-- index: The zero-based index of the " + noun + " that is to be removed.\n"
                               "-- returns: true if a " + noun + " was removed.\n";
        break;
    case IndexedEdit::RemoveUnused:
        command = std::make_unique<PaletteCommand>(this, "Remove Unused " + kind + "s", 0);
        line << "zelk.removeUnused" << function << "sFromPalette()";
        command->description = "--\n"
                               "-- zelk.removeUnused" + function + "sFromPalette()\n"
                               "-- Removes all unused " + noun + "s from the palette.\n"
                               "-- returns: true if any " + noun + "s was removed.\n";
        break;
    case IndexedEdit::ChangeIndex:
        command = std::make_unique<PaletteCommand>(this, "Change " + kind + " Index", 0);
        line << "zelk.change" << function << "Index(" << index << ", " << newIndex << ")";
        command->description = "--\n"
                               "-- zelk.change" + function + "Index(oldIndex, newIndex)\n"
                               "-- Changes the palette index of a given " + noun + ".\n"
                               "-- oldIndex: The old zero-based index of the " + noun + ".\n"
                               "-- newIndex: The new zero-based index of the " + noun + ".\n"
                               "-- returns: true if the index change was successful.\n";
        break;
    }
    command->script = line.str();
    return command;
}

PaletteRecords Palette::takeRecords() const
{
    PaletteRecords records;
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    if (!header) return records;
    const fltapi::PrimNodeRecord::ChildSet& children = header->getChildren();
    for (size_t i = 0; i < children.size(); ++i)
    {
        fltapi::Record* child = children[i].get();
        if (!child || !holdsOpcode(child->getOpcode())) continue;
        osg::ref_ptr<fltapi::Record> copy = child->clone(file);
        if (!copy) return PaletteRecords();
        records.items.push_back({i, child->getId(), copy, child});
    }
    records.taken = true;
    return records;
}

namespace {

/// `record` takes the bytes of `copy`.
void copyBytes(fltapi::Record& record, const fltapi::Record& copy)
{
    const uint64_t length = copy.getDataLength();
    if (record.getDataLength() == length)
    {
        if (std::memcmp(record.getData(), copy.getData(), length) != 0)
            std::memcpy(record.getData(), copy.getData(), length);
        return;
    }
    unsigned char* buffer = fltapi::allocateRecordData(copy.getOpcode(), length);
    std::memcpy(buffer, copy.getData(), length);
    record.setData(buffer);
}

} // namespace

bool Palette::restoreRecords(const PaletteRecords& records)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    if (!header || !records.taken) return false;
    // The records that are there now, by id, and whether they stand as the copies did.
    std::map<uint32_t, osg::ref_ptr<fltapi::Record>> present;
    std::vector<fltapi::Record*> detach;
    bool samePlaces = true;
    const fltapi::PrimNodeRecord::ChildSet& children = header->getChildren();
    for (size_t i = 0; i < children.size(); ++i)
    {
        fltapi::Record* child = children[i].get();
        if (!child || !holdsOpcode(child->getOpcode())) continue;
        const size_t n = detach.size();
        samePlaces = samePlaces && n < records.items.size() && records.items[n].position == i &&
                     records.items[n].id == child->getId() &&
                     records.items[n].copy->getDataLength() == child->getDataLength();
        present[child->getId()] = child;
        detach.push_back(child);
    }
    samePlaces = samePlaces && detach.size() == records.items.size();
    if (samePlaces)
    {
        // Only fields changed (an attribute edit): the records stay where they are.
        for (const PaletteRecords::Item& item : records.items) copyBytes(*present[item.id], *item.copy);
    }
    else
    {
        // Every record keeps its identity (windows, look-ups and other commands hold
        // them), those that an edit took away included. Each goes back to its place in
        // ascending order, so that every earlier place is already filled as it was.
        header->removeChildRefs(detach);
        for (const PaletteRecords::Item& item : records.items)
        {
            std::map<uint32_t, osg::ref_ptr<fltapi::Record>>::iterator it = present.find(item.id);
            osg::ref_ptr<fltapi::Record> record = item.record;
            if (it != present.end())
            {
                record = it->second;
                present.erase(it);
            }
            if (record && record->getParent() && record->getParent() != header) record = nullptr;
            if (record)
                copyBytes(*record, *item.copy);
            else
                record = item.copy->clone(file);
            if (!record) continue;
            if (item.position < header->getChildren().size())
                header->insertChildBefore(record.get(), header->getChildren()[item.position].get());
            else
                header->addChild(record.get(), true);
        }
    }
    recordsRestored();
    return true;
}

PaletteCommand::PaletteCommand(Palette* palette, const std::string& label, const int& kind)
    : palette(palette), kind(kind)
{
    name = label;
    if (!palette) return;
    if (this->kind == Palette::KIND_NONE) this->kind = palette->getDefaultKind();
    before = palette->takeRecords();
    if (!before.taken)
        Messenger::instance()->warning("Couldn't save the palette for undoing \"" + label + "\".", true);
    beforeIndex = palette->getCurrentIndex(this->kind);
    if (this->kind == Palette::KIND_TEXTURE)
        if (TexturePalette* textures = dynamic_cast<TexturePalette*>(palette))
            beforeRelative = textures->isRelativePaths();
}

bool PaletteCommand::execute()
{
    if (!palette) return false;
    if (!before.taken)
    {
        Messenger::instance()->warning("Couldn't restore the palette for \"" + name +
                                           "\": its state before the change was not saved.",
                                       true);
        return false;
    }
    PaletteRecords after = palette->takeRecords();
    // Before the records, whose restore updates the display of the whole database.
    if (after.taken && alongside) alongside->exchange();
    if (!after.taken || !palette->restoreRecords(before))
    {
        Messenger::instance()->warning("Couldn't restore the palette for \"" + name + "\"; it was not changed.",
                                       true);
        return false;
    }
    before = std::move(after);
    if (beforeIndex != -1 || afterIndex != -1)
    {
        if (beforeIndex != afterIndex) palette->setCurrentIndex(beforeIndex, kind);
        std::swap(beforeIndex, afterIndex);
    }
    // The names came back as they were: only the flag follows.
    TexturePalette* textures = kind == Palette::KIND_TEXTURE ? dynamic_cast<TexturePalette*>(palette) : nullptr;
    if (textures && beforeRelative != afterRelative)
    {
        textures->setRelativePaths(beforeRelative);
        std::swap(beforeRelative, afterRelative);
    }
    return true;
}
