// The texture palette's file-path edits: load, replace, strip or change the folders
// of the stored texture file names, and the look-ups by name and largest index.
#include <palettes/TexturePalette.h>
#include <palettes/TexturePaletteWindow.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

namespace {

/// A file name as a recorded line quotes it.
std::string quoted(const std::string& name) { return Util::quoteLuaString(name); }

std::string extensionOf(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

/// Refuses a name its record could not hold whole (it would name another file).
bool fitsRecord(const std::string& name)
{
    const std::string refusal =
        Util::checkStoredText(name, fltapi::TexturePaletteRecord::FILE_NAME_WIDTH, "Texture file name");
    if (refusal.empty()) return true;
    Messenger::instance()->warning(refusal + " " + name);
    return false;
}

} // namespace

bool TexturePalette::isTextureExtension(const std::string& extension)
{
    static const char* const accepted[] = {".rgb", ".rgba", ".int", ".inta", ".sgi", ".bw",  ".bmp",
                                           ".gif", ".jpg",  ".jpe", ".jpeg", ".png", ".pnm", ".ppm",
                                           ".pgm", ".pbm",  ".tga", ".tif",  ".tiff"};
    for (const char* lower : accepted)
    {
        if (extension == lower) return true;
        std::string upper(lower);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (extension == upper) return true;
    }
    return extension == ".dds" || extension == ".DDS";
}

std::unique_ptr<PaletteCommand> TexturePalette::makePathCommand(const std::string& label, const std::string& script,
                                                                const std::string& description)
{
    auto command = std::make_unique<PaletteCommand>(this, label, 0);
    command->script = script;
    command->description = description;
    command->beforeIndex = -1;
    command->afterIndex = -1;
    return command;
}

void TexturePalette::finishPathEdit(PaletteCommand* command, bool warnMissing, bool updateDisplayToo)
{
    refreshFromRecords(warnMissing);
    rebuildButtons();
    model->setModified(true);
    if (command) command->afterRelative = relativePaths;
    if (updateDisplayToo) updateDisplay(-1);
    model->getCurrentEntries().updateCurrentTextureSwatch();
}

int TexturePalette::loadTexture(const std::string& fileName, const bool& record)
{
    if (!model || !getHeader()) return -1;
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        command = std::make_unique<PaletteCommand>(this, "Load Texture", 0);
        command->script = "zelk.loadTexture(" + quoted(fileName) + ")";
        command->description = "--\n"
                               "-- zelk.loadTexture(filename)\n"
                               "-- Loads a texture into the texture palette.\n"
                               "-- filename: The texture filename.\n"
                               "-- returns: The index of the new texture, -1 if loading failed.\n";
    }
    const int index = addTexture(fileName, -1);
    if (index < 0) return -1;
    refreshFromRecords(true);
    rebuildButtons();
    model->setModified(true);
    updateDisplay(index);
    picked = true;
    if (command)
    {
        command->afterIndex = currentIndex;
        command->afterRelative = relativePaths;
        model->getCommandHistory().add(std::move(command));
    }
    model->getCurrentEntries().updateCurrentTextureSwatch();
    return index;
}

void TexturePalette::loadTextures(const std::set<std::string>& fileNames, const bool& record)
{
    if (fileNames.empty() || !model || !getHeader()) return;
    for (const std::string& name : fileNames)
        if (!isTextureExtension(extensionOf(name)))
        {
            Messenger::instance()->warning(fileNames.size() > 1 ? "At least one of the texture files was invalid."
                                                                : "Invalid texture file.");
            return;
        }
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        command = std::make_unique<PaletteCommand>(this, "Load Textures", 0);
        std::string line = "zelk.loadTextures(";
        bool first = true;
        for (const std::string& name : fileNames)
        {
            if (!first) line += ", ";
            line += quoted(name);
            first = false;
        }
        command->script = line + ")";
        command->description = "--\n"
                               "-- zelk.loadTextures(filename1, filename2, ...)\n"
                               "-- Loads a number of textures into the texture palette.\n"
                               "-- filenameX: The texture filename number X.\n";
    }
    TexturePaletteWindow::lastTextureFolder() = Util::getDirectory(*fileNames.begin());
    bool added = false;
    for (const std::string& name : fileNames) added = addTexture(name, -1) >= 0 || added;
    // Every name refused: nothing changed, and nothing is recorded.
    if (!added) return;
    refreshFromRecords(true);
    rebuildButtons();
    model->setModified(true);
    updateDisplay(-1);
    picked = true;
    if (command)
    {
        command->afterIndex = currentIndex;
        command->afterRelative = relativePaths;
        model->getCommandHistory().add(std::move(command));
    }
    model->getCurrentEntries().updateCurrentTextureSwatch();
}

bool TexturePalette::replaceTexture(const int& index, const std::string& fileName, const bool& updateDisplayToo,
                                    const bool& record)
{
    fltapi::FltFile* file = getFile();
    if (!model || !file || !getHeader()) return false;
    file->resetTexturePalettes();
    fltapi::TexturePaletteRecord* texture = findRecord(index);
    if (!texture) return false;
    const std::string name = nameForRecord(fileName);
    if (!fitsRecord(name)) return false;
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        zelk::ostringstream line;
        line << "zelk.replaceTexture(" << index << ", " << quoted(fileName) << ")";
        command = makePathCommand(
            "Replace Texture", line.str(),
            "--\n"
            "-- zelk.replaceTexture(index, filename)\n"
            "-- Replaces the texture at a specified index with a new texture with a given filename.\n"
            "-- index: The zero-based palette index of the texture to be replaced.\n"
            "-- filename: The filename of the new texture.\n"
            "-- returns: true if replacing was successful, i.e. if the index was valid and a new texture was "
            "loaded.\n");
    }
    texture->setFilename(name);
    if (!entries.count(index))
        Messenger::instance()->warning("Failed to find texture for deletion.");
    else
        entries.erase(index);
    refreshFromRecords(true);
    rebuildButtons();
    model->setModified(true);
    if (command) command->afterRelative = relativePaths;
    if (updateDisplayToo) updateDisplay(index);
    model->getCurrentEntries().updateCurrentTextureSwatch();
    if (command) model->getCommandHistory().add(std::move(command));
    EntryMap::iterator it = entries.find(index);
    if (it != entries.end()) it->second.chosen = true;
    return true;
}

bool TexturePalette::removeTexturePath(const int& index, const bool& record)
{
    fltapi::FltFile* file = getFile();
    if (!model || !file || !getHeader()) return false;
    file->resetTexturePalettes();
    fltapi::TexturePaletteRecord* texture = findRecord(index);
    if (!texture) return false;
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        zelk::ostringstream line;
        line << "zelk.removeTexturePath(" << index << ")";
        command = makePathCommand("Remove Texture Path", line.str(),
                                  "--\n"
                                  "-- zelk.removeTexturePath(index)\n"
                                  "-- Removes the path for the texture with a specified index.\n"
                                  "-- index: The zero-based palette index of the texture.\n"
                                  "-- returns: true if the path removal was successful.\n");
    }
    texture->setFilename(Util::getFileName(texture->getFilename()));
    if (!entries.count(index))
        Messenger::instance()->warning("Failed to find texture for deletion.");
    else
        entries.erase(index);
    finishPathEdit(command.get(), false, true);
    if (command) model->getCommandHistory().add(std::move(command));
    return true;
}

void TexturePalette::changeAllTexturePaths(const std::string& folder, const bool& record)
{
    std::string working = folder;
    if (!working.empty() && working.back() != '\\') working += '\\';
    fltapi::FltFile* file = getFile();
    if (!model || !file || !getHeader()) return;
    file->resetTexturePalettes();
    // Every new name is checked before any is stored: a path edit is all or nothing.
    std::vector<std::pair<fltapi::TexturePaletteRecord*, std::string>> renamed;
    for (fltapi::TexturePaletteRecord* texture : textureRecords())
    {
        const std::string name = Util::spellRootedPath(
            Util::makeRelativePath(working + Util::getFileName(texture->getFilename()), file->getFileName()));
        if (!fitsRecord(name)) return;
        renamed.emplace_back(texture, name);
    }
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        if (folder.empty())
            command = makePathCommand("Remove All Texture Paths", "zelk.removeAllTexturePaths()",
                                      "--\n"
                                      "-- zelk.removeAllTexturePaths()\n"
                                      "-- Removes the paths for all textures in the palette.\n");
        else
            command = makePathCommand("Change All Texture Paths", "zelk.changeAllTexturePaths(" + quoted(folder) + ")",
                                      "--\n"
                                      "-- zelk.changeAllTexturePaths(path)\n"
                                      "-- Changes the path for all textures in the palette.\n"
                                      "-- path: The new path (except the filename).\n");
    }
    for (const auto& item : renamed) item.first->setFilename(item.second);
    entries.clear();
    finishPathEdit(command.get(), false, true);
    if (command) model->getCommandHistory().add(std::move(command));
}

int TexturePalette::getTextureIndex(const std::string& fileName) const
{
    for (const auto& item : entries)
        if (item.second.fileName == fileName) return item.first;
    return -1;
}

int TexturePalette::getMaxTextureIndex() const { return entries.empty() ? -1 : entries.rbegin()->first; }
