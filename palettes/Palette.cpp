#include <palettes/Palette.h>
#include <palettes/TexturePalette.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/ScriptCommand.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>
#include <utility>

namespace {

/// The private folder of the snapshot files and the files in it. Emptied and
/// removed when the last snapshot goes, and at exit for whatever is left. Never
/// destroyed, so that commands destroyed late in the exit still find it.
struct SnapshotStore
{
    std::mutex mutex;
    std::string folder;
    std::set<std::string> files;
};

void removeLeftSnapshots();

SnapshotStore& store()
{
    static SnapshotStore* instance = [] {
        SnapshotStore* made = new SnapshotStore;
        std::atexit(removeLeftSnapshots);
        return made;
    }();
    return *instance;
}

void removeLeftSnapshots()
{
    SnapshotStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const std::string& file : s.files) ::unlink(file.c_str());
    s.files.clear();
    if (!s.folder.empty()) ::rmdir(s.folder.c_str());
    s.folder.clear();
}

} // namespace

namespace zelk {

std::string makeSnapshotFile(const std::string& extension)
{
    SnapshotStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.folder.empty())
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelkon-palettes-XXXXXX";
        if (!::mkdtemp(&pattern[0])) return std::string();
        s.folder = pattern;
    }
    const std::string suffix = "." + extension;
    std::string name = s.folder + "/snapshot-XXXXXX" + suffix;
    const int fd = ::mkstemps(&name[0], static_cast<int>(suffix.size()));
    if (fd < 0)
    {
        if (s.files.empty() && ::rmdir(s.folder.c_str()) == 0) s.folder.clear();
        return std::string();
    }
    ::close(fd);
    s.files.insert(name);
    return name;
}

void removeSnapshotFile(const std::string& path)
{
    if (path.empty()) return;
    SnapshotStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    ::unlink(path.c_str());
    s.files.erase(path);
    if (s.files.empty() && !s.folder.empty() && ::rmdir(s.folder.c_str()) == 0) s.folder.clear();
}

bool isSnapshotFile(const std::string& path)
{
    SnapshotStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.files.count(path) != 0;
}

std::string snapshotFolder()
{
    SnapshotStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.folder;
}

} // namespace zelk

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
    if (chosen.empty()) return chosen;
    folder = Util::getDirectory(chosen);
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

PaletteCommand::PaletteCommand(Palette* palette, const std::string& label, const int& kind)
    : palette(palette), kind(kind)
{
    name = label;
    if (!palette) return;
    if (this->kind == Palette::KIND_NONE) this->kind = palette->getDefaultKind();
    beforeFile = zelk::makeSnapshotFile(palette->getExtension());
    if (beforeFile.empty() || !palette->save(beforeFile, false))
    {
        zelk::removeSnapshotFile(beforeFile);
        beforeFile.clear();
        Messenger::instance()->warning("Couldn't save the palette for undoing \"" + label + "\".", true);
    }
    beforeIndex = palette->getCurrentIndex(this->kind);
    if (this->kind == Palette::KIND_TEXTURE)
        if (TexturePalette* textures = dynamic_cast<TexturePalette*>(palette))
            beforeRelative = textures->isRelativePaths();
}

PaletteCommand::~PaletteCommand()
{
    zelk::removeSnapshotFile(beforeFile);
    zelk::removeSnapshotFile(afterFile);
}

bool PaletteCommand::execute()
{
    if (!palette) return false;
    if (beforeFile.empty())
    {
        Messenger::instance()->warning("Couldn't restore the palette for \"" + name +
                                           "\": its state before the change was not saved.",
                                       true);
        return false;
    }
    if (afterFile.empty()) afterFile = zelk::makeSnapshotFile(palette->getExtension());
    if (afterFile.empty() || !palette->save(afterFile, false))
    {
        Messenger::instance()->warning("Couldn't save the palette for \"" + name + "\"; it was not changed.", true);
        return false;
    }
    // `open` checks the whole file before it changes anything.
    if (!palette->open(beforeFile, false, false))
    {
        Messenger::instance()->warning("Couldn't restore the palette for \"" + name + "\"; it was not changed.",
                                       true);
        return false;
    }
    std::swap(beforeFile, afterFile);
    if (beforeIndex != -1 || afterIndex != -1)
    {
        if (beforeIndex != afterIndex) palette->setCurrentIndex(beforeIndex, kind);
        std::swap(beforeIndex, afterIndex);
    }
    TexturePalette* textures = kind == Palette::KIND_TEXTURE ? dynamic_cast<TexturePalette*>(palette) : nullptr;
    if (textures && beforeRelative != afterRelative)
    {
        if (beforeRelative)
            textures->makePathsRelative(false);
        else
            textures->makePathsAbsolute(false);
        std::swap(beforeRelative, afterRelative);
    }
    return true;
}
