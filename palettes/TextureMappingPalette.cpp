#include <palettes/PaletteRecordFile.h>
#include <palettes/TextureMappingPalette.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>


namespace {

/// The revision whose record layout palette files hold.
const int TEXTURE_MAPPING_FILE_REVISION = 1620;

} // namespace

TextureMappingPalette::TextureMappingPalette(ModelBase* model) : IndexedRecordPalette(model)
{
    extension = "rxp";
    kindName = "Texture Mapping";
    reload();
}

TextureMappingPalette::~TextureMappingPalette() = default;

void TextureMappingPalette::resetCache(fltapi::FltFile& file) { file.resetTextureMappingPalettes(); }

void TextureMappingPalette::recordsChanged(const std::vector<int>& indexes)
{
    model->textureMappingPaletteChanged(indexes, false);
}

void TextureMappingPalette::updateCurrentSwatch() { model->getCurrentEntries().updateCurrentTextureMappingSwatch(); }

void TextureMappingPalette::setCurrentIndex(const int& index, const int&)
{
    if (!model) return;
    model->getCurrentEntries().setCurrentTextureMapping(index, false);
    selectIndex(index);
}

int TextureMappingPalette::getCurrentIndex(const int&)
{
    return model ? model->getCurrentEntries().getCurrentTextureMapping() : -1;
}

bool TextureMappingPalette::save(const std::string& fileName, const bool& record)
{
    if (!model) return false;
    if (!zelk::savePaletteFile(fileName, record, entryRecords(), "Failed to open texture mapping palette file: "))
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
               record.getDataLength() == record.getSize(TEXTURE_MAPPING_FILE_REVISION);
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
    model->getCurrentEntries().updateCurrentTextureMappingSwatch();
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
