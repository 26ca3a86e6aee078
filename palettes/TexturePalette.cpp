#include <palettes/TexturePalette.h>
#include <palettes/TextureAttributeFiles.h>
#include <palettes/TexturePaletteWindow.h>
#include <palettes/TextureThumbnails.h>
#include <palettes/PaletteRecordFile.h>
#include <palettes/TextureVisitors.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/DataFiles.h>
#include <framework/TextureImage.h>
#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/PathResolver.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Text_Buffer.H>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

const int MAX_PATTERN_INDEX = 65535;
/// No file name is longer than a path can be; a longer line is not a palette line.
const size_t MAX_LINE_LENGTH = 4096;
/// Bounds what is read of a palette file: one line per pattern index with room to
/// spare, far more than any palette's own save writes (an index, a blank and a
/// texture record's 200-byte name per line).
const size_t MAX_LINES = MAX_PATTERN_INDEX + 1;
const size_t MAX_FILE_SIZE = MAX_LINES * 256;

/// One line of a palette file: an index and a file name.
struct PaletteLine
{
    int index;
    std::string name;
    /// Its line in the file, counted from 1.
    size_t line = 0;
};

using ReadResult = zelk::PaletteFileResult;

/// Reads and checks a whole ".rtp" file. A line is an index (any integer; a
/// negative one takes the lowest free index), white space and a file name, the
/// rest of the line; a line whose name is empty is ignored. A line that does not
/// begin with an integer, a carriage return inside a line, binary bytes or an
/// oversized file make the file invalid, `reason` saying why: nothing of it is used.
/// (A file cut inside a name names a file that is not there: `open` refuses it.)
ReadResult readPaletteFile(const std::string& path, std::vector<PaletteLine>& lines, std::string& reason)
{
    std::string text;
    const zelk::PaletteFileResult read = zelk::readWholeFile(path, MAX_FILE_SIZE, text);
    if (read == ReadResult::Invalid) reason = "it is larger than any palette";
    if (read != zelk::PaletteFileResult::Ok) return read;
    auto invalid = [&reason](const std::string& why) {
        reason = why;
        return ReadResult::Invalid;
    };
    if (text.find('\0') != std::string::npos) return invalid("it holds a NUL byte, which no text does");

    size_t at = 0;
    for (size_t number = 1; at < text.size(); ++number)
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = "line " + std::to_string(number);
        // A name holding a line break could never be saved again, not even by undo.
        if (line.size() > MAX_LINE_LENGTH) return invalid(where + " is longer than any file name");
        if (line.find('\r') != std::string::npos) return invalid(where + " holds a carriage return");
        size_t pos = line.find_first_not_of(" \t\v\f\r");
        if (pos == std::string::npos) continue; // blank line
        const char* start = line.c_str() + pos;
        char* after = nullptr;
        errno = 0;
        const long value = std::strtol(start, &after, 10);
        if (after == start || errno == ERANGE || value < INT_MIN || value > INT_MAX)
            return invalid(where + " does not begin with a texture index");
        pos = line.find_first_not_of(" \t\v\f\r", pos + static_cast<size_t>(after - start));
        if (pos == std::string::npos) continue; // an index without a name
        lines.push_back({static_cast<int>(value), line.substr(pos)});
        lines.back().line = number;
        if (lines.size() > MAX_LINES) return invalid("it holds more textures than a palette can");
    }
    return ReadResult::Ok;
}

/// Why a palette file's texture name cannot be a texture of the document whose file is
/// `databaseFile`: no image file name, or no regular image file found for it where the
/// document's textures are sought (a FIFO, a device or a folder of that name is named
/// as such); empty when one is found.
std::string textureNameProblem(const std::string& name, const std::string& databaseFile)
{
    if (!zelk::isImageFileName(name)) return "which is not the name of an image file";
    if (!zelk::resolveFilePath(name, databaseFile, zelk::isImageFileName).empty()) return std::string();
    const std::string stored = zelk::normalizeSeparators(name);
    for (const std::string& path : {stored, zelk::joinPath(Util::getDirectory(databaseFile), stored)})
    {
        struct stat info;
        if (!path.empty() && ::stat(path.c_str(), &info) == 0)
            return S_ISDIR(info.st_mode) ? "which is a folder, not a file" : "which is not a regular file";
    }
    return "which is missing";
}

bool isFlippedImageName(const std::string& name)
{
    static const char* const endings[] = {".dds", ".DDS", ".pnm", ".PNM", ".ppm", ".PPM",
                                          ".pgm", ".PGM", ".pbm", ".PBM"};
    if (name.size() <= 4) return false;
    const std::string tail = name.substr(name.size() - 4);
    for (const char* ending : endings)
        if (tail == ending) return true;
    return false;
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& TexturePalette::imageFilters()
{
    static const std::vector<std::pair<std::string, std::string>> filters = {
        {"*.bmp", "BMP "},
        {"*.dds", "DDS "},
        {"*.gif", "GIF "},
        {"*.{jpg,jpe,jpeg}", "JPEG "},
        {"*.png", "PNG "},
        {"*.{pnm,ppm,pgm,pbm}", "PNM "},
        {"*.{rgb,rgba,int,inta,sgi,bw}", "SGI "},
        {"*.tga", "TGA "},
        {"*.{tif,tiff}", "TIFF "},
        {"*.{bmp,dds,gif,jpg,jpe,jpeg,png,pnm,ppm,pgm,pbm,rgb,rgba,int,inta,sgi,bw,tga,tif,tiff}", "All Images "}};
    return filters;
}

TexturePalette::TexturePalette(ModelBase* model)
    : Palette(model),
      paletteWindow(std::make_unique<TexturePaletteWindow>(this)),
      thumbnails(std::make_unique<TextureThumbnails>(this)),
      attributeFiles(std::make_unique<TextureAttributeFiles>())
{
    extension = "rtp";
    kindName = "Texture";
    if (model) refreshFromRecords(false);
}

void TexturePalette::ensureWindow()
{
    if (paletteWindow->isBuilt()) return;
    paletteWindow->build();
    paletteWindow->setToggles(relativePaths, ddsFlip);
    updateSelectionInfo();
}

TexturePalette::~TexturePalette()
{
    *alive = false;
    if (polling) Fl::remove_timeout(pollTextures, this);
    polling = false;
    paletteWindow->closeFullSize();
    // The comments editor lets go of its buffer before the buffer goes.
    attributeFiles.reset();
    thumbnails->clear(paletteWindow->widgets().scroll);
    paletteWindow.reset();
    entries.clear();
}

Fl_Double_Window* TexturePalette::buildWindow() { return paletteWindow->build(); }

void TexturePalette::showTextureList() { paletteWindow->showTextureList(); }

bool TexturePalette::isRelativePathsChecked() const { return paletteWindow->isRelativeChecked(relativePaths); }

bool TexturePalette::isShown() const { return paletteWindow->isShown(); }

fltapi::FltFile* TexturePalette::getFile() const { return model ? model->getFltFile() : nullptr; }

fltapi::HeaderRecord* TexturePalette::getHeader() const
{
    fltapi::FltFile* file = getFile();
    return file ? file->getHeader() : nullptr;
}

std::vector<fltapi::TexturePaletteRecord*> TexturePalette::textureRecords() const
{
    std::vector<fltapi::TexturePaletteRecord*> records;
    fltapi::HeaderRecord* header = getHeader();
    if (!header) return records;
    for (fltapi::Record* child : header->getChildrenWithOpcode(fltapi::TexturePaletteRecord::OPCODE))
        if (fltapi::TexturePaletteRecord* texture = dynamic_cast<fltapi::TexturePaletteRecord*>(child))
            records.push_back(texture);
    return records;
}

fltapi::TexturePaletteRecord* TexturePalette::findRecord(int index) const
{
    for (fltapi::TexturePaletteRecord* record : textureRecords())
        if (record->getPatternIndex() == index) return record;
    return nullptr;
}

int TexturePalette::getFirstIndex() const { return entries.empty() ? -1 : entries.begin()->first; }

TexturePaletteUi* TexturePalette::getPaletteUi()
{
    ensureWindow();
    return &paletteWindow->widgets();
}

TextureListWindow* TexturePalette::getTextureList() const { return paletteWindow->getTextureList(); }

void TexturePalette::updateDisplay(int droppedIndex)
{
    if (!model) return;
    if (droppedIndex < 0)
        model->texturePaletteChanged({}, true);
    else
        model->texturePaletteChanged({droppedIndex}, false);
}


/// What adding a texture checks against, kept up to date as textures are added, so
/// that adding the lines of a long palette file one after another stays linear.
struct TexturePalette::KnownTextures
{
    std::set<int> used;
    std::set<std::string> names;
    /// No index below it is free.
    int lowestFree = 0;
    /// The last texture record under the header.
    fltapi::Record* last = nullptr;
};

TexturePalette::KnownTextures TexturePalette::knownTextures() const
{
    KnownTextures known;
    for (fltapi::TexturePaletteRecord* existing : textureRecords())
    {
        known.used.insert(existing->getPatternIndex());
        known.names.insert(existing->getFilename());
        known.last = existing;
    }
    return known;
}

std::string TexturePalette::nameForRecord(const std::string& fileName) const
{
    const std::string given = Util::spellRootedPath(fileName);
    fltapi::FltFile* file = getFile();
    if (!file || !isRelativePathsChecked()) return given;
    // A relative name climbing out of deep folders can be longer than the name given:
    // one that its record could not hold is stored as given.
    const std::string relative = Util::makeRelativePath(fileName, file->getFileName());
    const size_t width = fltapi::TexturePaletteRecord::FILE_NAME_WIDTH;
    return relative.size() > width && given.size() <= width ? given : Util::spellRootedPath(relative);
}

int TexturePalette::addTexture(const std::string& fileName, const int& index)
{
    // A name given to add that its record cannot hold would be cut and name another
    // file (a palette file's lines are taken as the file has them).
    const std::string name = nameForRecord(fileName);
    const std::string refusal =
        Util::checkStoredText(name, fltapi::TexturePaletteRecord::FILE_NAME_WIDTH, "Texture file name");
    if (!refusal.empty())
    {
        Messenger::instance()->warning(refusal + " " + name);
        return -1;
    }
    KnownTextures known = knownTextures();
    return addTexture(fileName, index, known);
}

int TexturePalette::addTexture(const std::string& fileName, int index, KnownTextures& known)
{
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return -1;
    const std::string name = nameForRecord(fileName);

    osg::ref_ptr<fltapi::TexturePaletteRecord> record =
        dynamic_cast<fltapi::TexturePaletteRecord*>(file->createRecord(fltapi::TexturePaletteRecord::OPCODE));
    if (!record) return -1;
    record->setFilename(name);

    if (known.names.count(record->getFilename()))
    {
        Messenger::instance()->warning("The selected texture is already in the palette.");
        return -1;
    }
    int newIndex = index;
    if (newIndex < 0)
    {
        while (known.used.count(known.lowestFree)) ++known.lowestFree;
        newIndex = known.lowestFree;
        if (newIndex > MAX_PATTERN_INDEX)
        {
            Messenger::instance()->warning("Texture palette is full.");
            return -1;
        }
    }
    record->setPatternIndex(newIndex);
    currentIndex = newIndex;
    file->resetTexturePalettes();

    if (known.last)
        header->insertChildAfter(record.get(), known.last);
    else if (header->getNumChildren() == 0)
        header->addChild(record.get(), true);
    else
        header->insertChildBefore(record.get(), header->getChild(0));
    known.used.insert(newIndex);
    known.names.insert(record->getFilename());
    known.last = record.get();
    return newIndex;
}

void TexturePalette::loadEntry(Entry& entry, const osg::ref_ptr<osg::Image>& image, const std::string& foundPath)
{
    entry.image = image;
    entry.foundPath = foundPath;
    entry.found = !entry.foundPath.empty();
    if (entry.found)
    {
        entry.image->setFileName(std::string());
        fltapi::FltFile* file = getFile();
        const std::string path = zelk::resolveFilePath(entry.foundPath, file ? file->getFileName() : std::string());
        entry.modificationTime = zelk::modificationTime(path);
        entry.stamp = TextureFileStamp::of(path);
    }
    entry.attr = makeDefaultAttr(entry);
    if (entry.attr) entry.attr->read((entry.found ? entry.foundPath : entry.fileName) + ".attr");
}

void TexturePalette::refreshFromRecords(const bool& warnMissing)
{
    if (!getHeader()) return;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options(ddsFlip ? "dds_flip" : "");
    bool absolute = false;
    // The new entries' images are read together, by one reader helper.
    std::vector<std::pair<int, std::string>> added;
    std::vector<TextureImageRequest> requests;
    std::set<int> addedIndexes;
    for (fltapi::TexturePaletteRecord* record : textureRecords())
    {
        const int index = record->getPatternIndex();
        EntryMap::iterator it = entries.find(index);
        if (it != entries.end())
        {
            if (Util::isAbsolutePath(it->second.fileName)) absolute = true;
            continue;
        }
        // A record that repeats an index is left out, as the first one's entry stands for both.
        if (!addedIndexes.insert(index).second) continue;
        added.emplace_back(index, record->getFilename());
        requests.push_back(TextureImageRequest{record->getFilename(), std::string()});
    }
    const std::vector<TextureImageLoad> loads = loadTextureImages(model, requests, options.get(), warnMissing);
    for (size_t i = 0; i < added.size(); ++i)
    {
        Entry entry;
        entry.fileName = added[i].second;
        loadEntry(entry, loads[i].image, loads[i].foundPath);
        if (Util::isAbsolutePath(entry.fileName)) absolute = true;
        entries.emplace(added[i].first, entry);
    }
    relativePaths = !absolute;
    paletteWindow->setToggles(relativePaths, ddsFlip);
}

void TexturePalette::reload(const bool& warnMissing)
{
    refreshFromRecords(warnMissing);
    rebuildButtons();
    if (model) model->setModified(true);
}

TexturePalette::Entry TexturePalette::getTextureFileName(const int& index) const
{
    EntryMap::const_iterator it = entries.find(index);
    return it == entries.end() ? Entry() : it->second;
}

bool TexturePalette::changeIndex(const int& oldIndex, const int& newIndex, const bool& record, const int& kind)
{
    if (!checkNewIndex(oldIndex, newIndex, entries.count(newIndex) != 0)) return false;
    fltapi::FltFile* file = getFile();
    if (!file) return false;
    file->resetTexturePalettes();
    fltapi::HeaderRecord* header = getHeader();
    if (!header) return false;
    // Both the record and its entry must exist before anything changes.
    fltapi::TexturePaletteRecord* texture = findRecord(oldIndex);
    if (!texture || !entries.count(oldIndex)) return false;

    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        command = std::make_unique<PaletteCommand>(this, "Change Texture Index", 0);
        zelk::ostringstream line;
        line << "zelk.changeTextureIndex(" << oldIndex << ", " << newIndex << ")";
        command->script = line.str();
        command->description = "--\n"
                               "-- zelk.changeTextureIndex(oldIndex, newIndex)\n"
                               "-- Changes the palette index of a given texture.\n"
                               "-- oldIndex: The old zero-based palette index of the texture.\n"
                               "-- newIndex: The new zero-based palette index of the texture.\n"
                               "-- returns: true if the index change was successful.\n";
    }
    texture->setPatternIndex(newIndex);
    entries.erase(oldIndex);
    currentIndex = newIndex;
    refreshFromRecords(false);
    rebuildButtons();
    model->setModified(true);
    updateDisplay(oldIndex);
    model->getCurrentEntries().updateCurrentTextureSwatch();
    if (command)
    {
        command->afterIndex = currentIndex;
        command->afterRelative = relativePaths;
        model->getCommandHistory().add(std::move(command));
    }
    return entries.count(newIndex) != 0;
}

bool TexturePalette::open(const std::string& fileName, const bool& record, const bool& resetCurrent)
{
    if (!model || fileName.empty()) return false;
    const std::string tail = fileName.size() >= 4 ? fileName.substr(fileName.size() - 4) : std::string();
    if (fileName.size() < 5 || (tail != ".rtp" && tail != ".RTP"))
    {
        Messenger::instance()->warning("Invalid texture palette file.");
        return false;
    }
    std::vector<PaletteLine> lines;
    std::string reason;
    switch (readPaletteFile(fileName, lines, reason))
    {
    case ReadResult::CannotOpen:
        Messenger::instance()->warning("Failed to open texture palette file: " + fileName);
        return false;
    case ReadResult::Invalid:
        zelk::warnInvalidPaletteFile("texture palette", fileName, reason);
        return false;
    case ReadResult::Ok:
        break;
    }
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return false;
    for (const PaletteLine& line : lines)
    {
        const std::string problem = textureNameProblem(line.name, file->getFileName());
        if (problem.empty()) continue;
        zelk::warnInvalidPaletteFile("texture palette", fileName,
                                     "line " + std::to_string(line.line) + " names " + line.name + ", " + problem);
        return false;
    }

    std::unique_ptr<PaletteCommand> command;
    if (record) command = makeOpenCommand("Texture", fileName, resetCurrent);

    entries.clear();
    file->resetTexturePalettes();
    header->removeChildRefs(header->getChildrenWithOpcode(fltapi::TexturePaletteRecord::OPCODE));
    file->resetTexturePalettes();

    int first = -1;
    KnownTextures known = knownTextures();
    for (const PaletteLine& line : lines)
    {
        if (first < 0) first = line.index;
        addTexture(line.name, line.index, known);
    }
    if (resetCurrent) currentIndex = first;

    refreshFromRecords(false);
    rebuildButtons();
    model->setModified(true);
    updateDisplay(-1);
    if (command)
    {
        if (resetCurrent) command->afterIndex = currentIndex;
        command->afterRelative = relativePaths;
        model->getCommandHistory().add(std::move(command));
    }
    model->getCurrentEntries().updateCurrentTextureSwatch();
    return true;
}

bool TexturePalette::save(const std::string& fileName, const bool& record)
{
    if (fileName.empty()) return false;
    struct stat info;
    if (record && ::stat(fileName.c_str(), &info) == 0 &&
        Messenger::instance()->question("Overwrite file " + fileName + "?") != 0)
        return false;

    std::string text;
    for (const auto& item : entries)
    {
        // A name that would break its line could not be read back as it is.
        if (item.second.fileName.find_first_of("\r\n") != std::string::npos)
        {
            Messenger::instance()->warning("Failed to save texture palette file: " + fileName +
                                           " (a texture file name holds a line break)");
            return false;
        }
        zelk::ostringstream index;
        index << item.first;
        text += index.str() + " " + item.second.fileName + "\n";
    }
    std::string error;
    if (!zelk::writeFileAtomically(fileName, text, &error))
    {
        Messenger::instance()->warning("Failed to open texture palette file: " + fileName);
        return false;
    }
    if (record) addSaveCommand("Texture", fileName);
    return true;
}

bool TexturePalette::remove(const int& index, const bool& record, const int& kind)
{
    if (!model || index < 0) return false;
    fltapi::FltFile* file = getFile();
    if (!file) return false;
    file->resetTexturePalettes();
    fltapi::HeaderRecord* header = getHeader();
    if (!header) return false;
    // Checked first: a texture that is not in the palette is left in the database.
    if (!entries.count(index))
    {
        Messenger::instance()->warning("Failed to find texture for deletion.");
        return false;
    }
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        command = std::make_unique<PaletteCommand>(this, "Remove Texture From Palette", 0);
        zelk::ostringstream line;
        line << "zelk.removeTextureFromPalette(" << index << ")";
        command->script = line.str();
        command->description = "--\n"
                               "-- zelk.removeTextureFromPalette(index)\n"
                               "-- Removes the texture at the specified index from the palette.\n"
                               "-- index: The zero-based palette index of the texture that is to be removed.\n"
                               "-- returns: true if a texture was removed.\n";
    }
    if (fltapi::TexturePaletteRecord* texture = findRecord(index))
    {
        header->removeChild(texture);
        file->resetTexturePalettes();
    }
    entries.erase(index);
    picked = true;
    finishRemoval(std::move(command), {index});
    return true;
}

void TexturePalette::finishRemoval(std::unique_ptr<PaletteCommand> command, const std::set<int>& removed)
{
    if (removed.count(currentIndex)) currentIndex = getFirstIndex();
    refreshFromRecords(false);
    rebuildButtons();
    model->setModified(true);
    // Meshes may still show a texture no face used.
    model->texturePaletteChanged(std::vector<int>(removed.begin(), removed.end()), false);
    if (command)
    {
        command->afterIndex = currentIndex;
        command->afterRelative = relativePaths;
        model->getCommandHistory().add(std::move(command));
    }
    model->getCurrentEntries().updateCurrentTextureSwatch();
}

std::set<int> TexturePalette::findUnusedIndexes()
{
    fltapi::FltFile* file = getFile();
    if (!model || !file) return {};
    file->resetTexturePalettes();
    fltapi::HeaderRecord* header = getHeader();
    if (!header) return {};

    std::set<int> unused;
    for (const auto& item : entries) unused.insert(item.first);
    FindTextureVisitor visitor(&unused);
    header->accept(visitor);
    // An entry goes with its records; one without a record stays.
    std::set<int> withRecords;
    for (fltapi::TexturePaletteRecord* texture : textureRecords())
        if (unused.count(texture->getPatternIndex())) withRecords.insert(texture->getPatternIndex());
    return withRecords;
}

void TexturePalette::dropIndex(int index)
{
    entries.erase(index);
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return;
    for (fltapi::TexturePaletteRecord* texture : textureRecords())
        if (texture->getPatternIndex() == index) header->removeChild(texture);
    file->resetTexturePalettes();
}

void TexturePalette::setCurrentIndex(const int& index, const int& kind)
{
    if (!model) return;
    model->getCurrentEntries().setCurrentTexture(index, false);
    currentIndex = index;
    updateSelectionInfo();
    thumbnails->press(paletteWindow->widgets().scroll, index);
}

int TexturePalette::getCurrentIndex(const int& kind)
{
    return model ? model->getCurrentEntries().getCurrentTexture() : -1;
}

osg::ref_ptr<fltapi::Attr> TexturePalette::makeDefaultAttr(const Entry& entry) const
{
    fltapi::FltFile* file = getFile();
    if (!file) return nullptr;
    osg::ref_ptr<fltapi::Attr> attr = new fltapi::Attr(file);
    if (entry.image) attr->setImageFormat(*entry.image);
    return attr;
}

void TexturePalette::setDdsFlip(const bool& flip)
{
    ddsFlip = flip;
    std::vector<int> flipped;
    for (const auto& item : entries)
        if (isFlippedImageName(item.second.fileName)) flipped.push_back(item.first);
    for (int index : flipped) entries.erase(index);
    const bool modified = model && model->isModified();
    refreshFromRecords(false);
    rebuildButtons();
    if (model)
    {
        model->setModified(true);
        model->setModified(modified);
    }
    updateDisplay(-1);
}

void TexturePalette::makePathsRelative(const bool& record) { convertPaths(true, record); }

void TexturePalette::makePathsAbsolute(const bool& record) { convertPaths(false, record); }

void TexturePalette::convertPaths(bool relative, bool record)
{
    const bool wasRelative = relativePaths;
    setRelativePaths(relative);
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!model || !file || !header) return;
    std::unique_ptr<RelativePathsCommand> command;
    if (record) command = std::make_unique<RelativePathsCommand>(this, relative, wasRelative);
    bool changed = false;
    for (fltapi::TexturePaletteRecord* texture : textureRecords())
    {
        const std::string stored = texture->getFilename();
        const std::string name = relative ? Util::makeRelativePath(stored, file->getFileName())
                                          : Util::makeAbsolutePath(stored, file->getFileName());
        if (name == stored) continue;
        // A path grown past its field would be cut and name another file: it stays as it is.
        const std::string refusal =
            Util::checkStoredText(name, fltapi::TexturePaletteRecord::FILE_NAME_WIDTH, "Texture file name");
        if (!refusal.empty())
        {
            Messenger::instance()->warning(refusal + " " + name);
            continue;
        }
        texture->setFilename(name);
        EntryMap::iterator it = entries.find(texture->getPatternIndex());
        if (it != entries.end()) it->second.fileName = texture->getFilename();
        changed = true;
    }
    if (changed)
    {
        refreshFromRecords(false);
        rebuildButtons();
        model->setModified(true);
        model->getCurrentEntries().updateCurrentTextureSwatch();
        updateDisplay(-1);
    }
    if (command)
    {
        command->afterRelative = relativePaths;
        model->getCommandHistory().add(std::move(command));
    }
}

void TexturePalette::setRelativePaths(bool relative)
{
    relativePaths = relative;
    paletteWindow->setToggles(relativePaths, ddsFlip);
}

bool TexturePalette::holdsOpcode(int opcode) const { return opcode == fltapi::TexturePaletteRecord::OPCODE; }

void TexturePalette::recordsRestored()
{
    fltapi::FltFile* file = getFile();
    if (!model || !file) return;
    file->resetTexturePalettes();
    // An entry whose record came back with its name keeps its image and attributes.
    std::map<int, std::string> names;
    for (fltapi::TexturePaletteRecord* record : textureRecords())
        names.emplace(record->getPatternIndex(), record->getFilename());
    std::vector<int> stale;
    for (const auto& item : entries)
    {
        std::map<int, std::string>::const_iterator it = names.find(item.first);
        if (it == names.end() || it->second != item.second.fileName) stale.push_back(item.first);
    }
    for (int index : stale) entries.erase(index);
    refreshFromRecords(false);
    rebuildButtons();
    model->setModified(true);
    updateDisplay(-1);
    model->getCurrentEntries().updateCurrentTextureSwatch();
}

RelativePathsCommand::RelativePathsCommand(TexturePalette* palette, bool relative, bool wasRelative)
    : PaletteCommand(palette, relative ? "Make Texture Paths Relative" : "Make Texture Paths Absolute", 0)
{
    beforeIndex = afterIndex = -1;
    beforeRelative = wasRelative;
    afterRelative = relative;
    if (relative)
    {
        script = "zelk.makeTexturePathsRelative()";
        description = "--\n"
                      "-- zelk.makeTexturePathsRelative()\n"
                      "-- Update all texture paths in the texture palette to be relative to the current model file "
                      "path.\n";
    }
    else
    {
        script = "zelk.makeTexturePathsAbsolute()";
        description = "--\n"
                      "-- zelk.makeTexturePathsAbsolute()\n"
                      "-- Update all texture paths in the texture palette to be absolute, by appending the model file "
                      "path to the relative paths.\n";
    }
}
