#include <palettes/PaletteRecordFile.h>
#include <palettes/TextureMappingPalette.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>


namespace {

/// The revision whose record layout palette files hold.
const int PALETTE_FILE_REVISION = 1620;

} // namespace

TextureMappingPalette::TextureMappingPalette(ModelBase* model) : Palette(model)
{
    extension = "rxp";
    reload();
}

TextureMappingPalette::~TextureMappingPalette() = default;

fltapi::FltFile* TextureMappingPalette::getFile() const { return model ? model->getFltFile() : nullptr; }

fltapi::HeaderRecord* TextureMappingPalette::getHeader() const
{
    fltapi::FltFile* file = getFile();
    return file ? file->getHeader() : nullptr;
}

void TextureMappingPalette::reload()
{
    fltapi::HeaderRecord* header = getHeader();
    if (!header) return;
    clearEntries();
    for (fltapi::Record* child : header->getChildrenWithOpcode(fltapi::TextureMappingPaletteRecord::OPCODE))
        addEntry(dynamic_cast<fltapi::TextureMappingPaletteRecord*>(child));
}

void TextureMappingPalette::addEntry(fltapi::TextureMappingPaletteRecord* record)
{
    if (record) entries[record->getIndex()].record = record;
}

TextureMappingPalette::Entry TextureMappingPalette::getEntry(const int& index) const
{
    EntryMap::const_iterator it = entries.find(index);
    return it == entries.end() ? Entry() : it->second;
}

int TextureMappingPalette::getMaxIndex() const { return entries.empty() ? -1 : entries.rbegin()->first; }

int TextureMappingPalette::getMinIndex() const { return entries.empty() ? -1 : entries.begin()->first; }

void TextureMappingPalette::setCurrentIndex(const int& index, const int&)
{
    if (!model) return;
    model->setCurrentTextureMapping(index, false);
    selectIndex(index);
}

int TextureMappingPalette::getCurrentIndex(const int&) { return model ? model->getCurrentTextureMapping() : -1; }

void TextureMappingPalette::dropMapping(int index)
{
    EntryMap::iterator it = entries.find(index);
    if (it == entries.end()) return;
    if (fltapi::HeaderRecord* header = getHeader())
        if (it->second.record) header->removeChild(it->second.record.get());
    if (fltapi::FltFile* file = getFile()) file->resetTextureMappingPalettes();
    entries.erase(it);
}

bool TextureMappingPalette::remove(const int& index, const bool& record, const int&)
{
    if (!model || index < 0 || !getFile() || !getHeader() || !entries.count(index)) return false;
    getFile()->resetTextureMappingPalettes();
    std::unique_ptr<PaletteCommand> command;
    if (record) command = makeIndexedEditCommand(IndexedEdit::Remove, "Texture Mapping", index);
    dropMapping(index);
    if (index == selectedIndex) selectIndex(getMinIndex());
    model->textureMappingPaletteChanged({index}, false);
    finishRemoval(std::move(command));
    return true;
}

bool TextureMappingPalette::removeUnused(const bool& record, const int&)
{
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!model || !file || !header) return false;
    file->resetTextureMappingPalettes();
    std::set<int> unused;
    for (const auto& item : entries) unused.insert(item.first);
    FindTextureMappingVisitor visitor(&unused);
    header->accept(visitor);

    std::unique_ptr<PaletteCommand> command;
    bool removed = false;
    bool selectionGone = false;
    for (int index : unused)
    {
        if (!entries.count(index)) continue;
        if (index == selectedIndex) selectionGone = true;
        if (!removed && record) command = makeIndexedEditCommand(IndexedEdit::RemoveUnused, "Texture Mapping");
        removed = true;
        dropMapping(index);
    }
    if (!removed) return false;
    if (selectionGone) selectIndex(getMinIndex());
    // No face used a removed mapping: the display has nothing to change.
    finishRemoval(std::move(command));
    return true;
}

void TextureMappingPalette::finishRemoval(std::unique_ptr<PaletteCommand> command)
{
    accepted = true;
    rebuildSwatches();
    model->updateCurrentTextureMappingSwatch();
    model->setModified(true);
    if (command)
    {
        command->afterIndex = selectedIndex;
        model->getCommandHistory().add(std::move(command));
    }
}

bool TextureMappingPalette::changeIndex(const int& oldIndex, const int& newIndex, const bool& record, const int&)
{
    if (newIndex == oldIndex) return false;
    if (newIndex < 0)
    {
        Messenger::instance()->warning("Invalid texture mapping index.");
        return false;
    }
    if (entries.count(newIndex))
    {
        Messenger::instance()->warning("Texture mapping index is already occupied.");
        return false;
    }
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!model || !file || !header) return false;
    file->resetTextureMappingPalettes();
    fltapi::TextureMappingPaletteRecord* mapping = zelk::findIndexedRecord<fltapi::TextureMappingPaletteRecord>(*header, oldIndex);
    if (!mapping) return false;

    std::unique_ptr<PaletteCommand> command;
    if (record) command = makeIndexedEditCommand(IndexedEdit::ChangeIndex, "Texture Mapping", oldIndex, newIndex);
    entries.erase(oldIndex);
    mapping->setIndex(newIndex);
    file->resetTextureMappingPalettes();
    addEntry(mapping);
    selectIndex(newIndex);
    rebuildSwatches();
    model->textureMappingPaletteChanged({oldIndex, newIndex}, false);
    model->updateCurrentTextureMappingSwatch();
    model->setModified(true);
    if (command)
    {
        command->afterIndex = selectedIndex;
        model->getCommandHistory().add(std::move(command));
    }
    return true;
}

bool TextureMappingPalette::save(const std::string& fileName, const bool& record)
{
    if (!model) return false;
    std::vector<fltapi::Record*> records;
    for (const auto& item : entries)
        if (item.second.record) records.push_back(item.second.record.get());
    if (!zelk::savePaletteFile(fileName, record, records, "Failed to open texture mapping palette file: "))
        return false;
    if (record) addSaveCommand("Texture Mapping", fileName);
    return true;
}

bool TextureMappingPalette::open(const std::string& fileName, const bool& record, const bool& resetCurrent)
{
    if (!model || fileName.empty()) return false;
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return false;

    // Every mapping must be exactly as long as its type (and warp block) needs.
    zelk::PaletteFileLimits limits;
    limits.opcode = fltapi::TextureMappingPaletteRecord::OPCODE;
    limits.accept = [](fltapi::Record& record) {
        return dynamic_cast<fltapi::TextureMappingPaletteRecord*>(&record) != nullptr &&
               record.getDataLength() == record.getSize(PALETTE_FILE_REVISION);
    };
    limits.indexOf = [](fltapi::Record& record) {
        return static_cast<fltapi::TextureMappingPaletteRecord&>(record).getIndex();
    };
    std::vector<osg::ref_ptr<fltapi::Record>> read;
    if (!zelk::readPaletteFile(fileName, extension, limits, file, "Invalid texture mapping palette file.",
                               "Failed to open texture mapping palette file: ", read))
        return false;

    std::unique_ptr<PaletteCommand> command;
    if (record) command = makeOpenCommand("Texture Mapping", fileName, resetCurrent);

    clearEntries();
    file->resetTextureMappingPalettes();
    header->removeChildRefs(header->getChildrenWithOpcode(fltapi::TextureMappingPaletteRecord::OPCODE));
    fltapi::Record* previous = nullptr;
    for (const osg::ref_ptr<fltapi::Record>& item : read)
    {
        fltapi::TextureMappingPaletteRecord* mapping = static_cast<fltapi::TextureMappingPaletteRecord*>(item.get());
        mapping->updateMatrices();
        if (previous)
            header->insertChildAfter(mapping, previous);
        else if (fltapi::Record* colors = header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE))
            header->insertChildAfter(mapping, colors);
        else
            header->addChild(mapping, true);
        previous = mapping;
        addEntry(mapping);
    }
    file->resetTextureMappingPalettes();
    if (resetCurrent) selectIndex(getMinIndex());
    rebuildSwatches();
    fltapi::TextureMappingPaletteRecord::updateAllTextureCoordinates(header);
    model->textureMappingPaletteChanged({}, true);
    model->setModified(true);
    model->updateCurrentTextureMappingSwatch();
    if (command)
    {
        if (resetCurrent) command->afterIndex = selectedIndex;
        model->getCommandHistory().add(std::move(command));
    }
    return true;
}

// ---------------------------------------------------------------------------

FindTextureMappingVisitor::FindTextureMappingVisitor(std::set<int>* candidates)
    : fltapi::RecordVisitor(fltapi::RecordVisitor::TRAVERSE_ALL), candidates(candidates)
{
}

void FindTextureMappingVisitor::apply(fltapi::FaceRecord& face)
{
    if (candidates)
        for (int layer = 0; layer < 8; ++layer) candidates->erase(face.getTextureMappingIndex(layer));
    traverse(face);
}
