// Export: the document is written as a temporary OpenFlight file on a worker, read
// back through OpenSceneGraph's OpenFlight reader and written by the plug-in of the
// target's extension, on the GUI thread.
#include <app/DocumentController.h>
#include <app/FileOperation.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <display/PushStateSetsDownVisitor.h>

#include <palettes/TexturePalette.h>
#include <palettes/TextureVisitors.h>

#include <framework/CommandHistory.h>
#include <framework/ScriptCommand.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/Util.h>

#include <plugins/ForeignReader.h>

#include <FL/Fl_Double_Window.H>

#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <cstdio>
#include <deque>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string s_lastExportDirectory;

const char* const kExportHelp =
    "--\n"
    "-- zelk.exportModel(filename)\n"
    "-- Exports the current model to a file. The file extension determines the output file format.\n"
    "-- filename: The filename to which to export.\n"
    "-- returns: true if the export operation was successful.\n";
} // namespace

const std::vector<std::pair<std::string, std::string>>& documentfiles::exportFilters()
{
    static const std::vector<std::pair<std::string, std::string>> filters = {
        {"*.3ds", "3D Studio MAX"},
        {"*.ac", "AC3D"},
        {"*.dae", "COLLADA"},
        {"*.dot", "DOT"},
        {"*.fbx", "Autodesk FBX"},
        {"*.obj", "Alias Wavefront OBJ"},
        {"*.osg", "OpenSceneGraph ASCII"},
        {"*.p3d", "P3D"},
        {"*.ive", "OpenSceneGraph Binary IVE"},
        {"*.osgb", "OpenSceneGraph Binary"},
        {"*.osgt", "OpenSceneGraph Text"},
        {"*.osgx", "OpenSceneGraph XML"},
        {"*.stl", "StereoLithography ASCII"}};
    return filters;
}

void DocumentController::exportAs()
{
    if (!gui.currentModel) return;
    std::string filter;
    for (const auto& entry : documentfiles::exportFilters()) filter += entry.second + " (" + entry.first + ")\t";
    std::string name = gui.chooseFile("Export File", filter, true, s_lastExportDirectory, exportFilter, false);
    if (name.empty()) return;
    s_lastExportDirectory = Util::getDirectory(name);
    name = documentfiles::completeExportName(name, exportFilter);
    if (name.empty())
    {
        gui.warning("Invalid export filename.", false, 0);
        return;
    }
    exportModel(name, true);
}

std::string documentfiles::completeExportName(const std::string& name, const std::string& pattern)
{
    for (const auto& entry : documentfiles::exportFilters())
        if (entry.first == pattern)
        {
            const std::string extension = entry.first.substr(1); // ".osg"
            if (name.size() <= extension.size() ||
                Util::toUpper(name.substr(name.size() - extension.size())) != Util::toUpper(extension))
                return name + extension;
            return name;
        }
    return name.size() > 4 && name[name.size() - 4] == '.' ? name : std::string();
}

void DocumentController::exportModel(const std::string& fileName, bool threaded)
{
    // An export that does not start has not succeeded (a script reads the flag).
    writeSucceeded = false;
    if (!gui.currentModel || !gui.currentModel->getFltFile() || fileName.empty() || writeOperation) return;
    // A target that cannot be written is refused before anything is asked or written.
    std::unique_ptr<ExportTarget> target(new ExportTarget(fileName));
    if (!target->valid())
    {
        gui.warning("Failed exporting " + fileName + "\n" + target->error(), false, 0);
        return;
    }
    struct stat status;
    if (::stat(fileName.c_str(), &status) == 0 && gui.question("Overwrite file " + fileName + "?") != 0) return;
    if (!gui.currentModel->getFltFile()->getHeader())
    {
        gui.warning("Header record couldn't be found.", false, 0);
        return;
    }
    documentfiles::applyImportExportOptions();
    startWrite(true, fileName, threaded, std::move(target));
}

void documentfiles::applyImportExportOptions()
{
    const char* text = std::getenv("ZELKON_IMPORT_EXPORT_OPTIONS");
    if (text) osgDB::Registry::instance()->setOptions(new osgDB::Options(text));
}

void DocumentController::finishExport(bool written, WriteOperation& operation)
{
    const std::string& target = operation.fileName;
    const std::string& tempName = operation.writtenName;
    osgDB::Registry* registry = osgDB::Registry::instance();
    osg::ref_ptr<osg::Node> node;
    if (written)
    {
        const osgDB::FilePathList saved = registry->getDataFilePathList();
        osgDB::FilePathList extended = saved;
        if (gui.currentModel && !Util::getDirectory(gui.currentModel->getFileName()).empty())
            extended.push_back(Util::getDirectory(gui.currentModel->getFileName()));
        if (!Util::getDirectory(target).empty()) extended.push_back(Util::getDirectory(target));
        registry->setDataFilePathList(extended);
        // OpenSceneGraph's OpenFlight reader reads the textures the file names, which may
        // be damaged: it runs in the reader helper, never here.
        std::string failure;
        const std::deque<std::string> folders(extended.begin(), extended.end());
        node = zelk::readForeignNode(tempName, registry->getOptions(), folders, nullptr, failure);
        if (!failure.empty())
            gui.warning("Failed exporting to temporary file: " + tempName + " (" + failure + ")", true, 0);
        if (node && gui.currentModel && gui.currentModel->getTexturePalette() &&
            gui.currentModel->getTexturePalette()->isRelativePaths())
        {
            MakeRelativeVisitor relative(gui.currentModel->getFileName());
            node->accept(relative);
        }
        registry->setDataFilePathList(saved);
    }
    const size_t dot = target.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : target.substr(dot);
    // The writer writes beside the target under another name, which replaces the
    // target only once the writer is done and what it wrote has been checked.
    ExportTarget* output = operation.exportTarget.get();
    std::string writerName = output ? output->writtenPath() : target;
    std::string previousFolder;
    // The COLLADA writer names its images relative to the working folder.
    if ((extension == ".dae" || extension == ".DAE") && !Util::getDirectory(target).empty())
    {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer) && ::chdir(Util::getDirectory(writerName).c_str()) == 0)
        {
            previousFolder = buffer;
            writerName = Util::getFileName(writerName);
        }
    }
    if (node && (extension == ".ac" || extension == ".AC"))
    {
        PushStateSetsDownVisitor push;
        node->accept(push);
    }
    if (written)
    {
        bool exported = false;
        try
        {
            exported = output && node && osgDB::writeNodeFile(*node, writerName, registry->getOptions());
        }
        catch (const std::exception&)
        {
            exported = false;
        }
        std::string reason;
        if (exported && !output->commit())
        {
            exported = false;
            reason = "\n" + output->error();
        }
        writeSucceeded = exported;
        // Read in one box with what the writer raised.
        if (!exported) gui.queueWarning("Failed exporting " + target + reason);
    }
    if (!previousFolder.empty() && ::chdir(previousFolder.c_str()) != 0)
        gui.queueWarning("Couldn't return to the folder " + previousFolder);
    std::remove(tempName.c_str());
    // What a failed writer left beside the target goes.
    operation.exportTarget.reset();
    window.endBusy();
    gui.showQueuedMessages();
    if (!gui.isQuiet()) window.addRecentFile(target);
    if (gui.currentModel)
    {
        std::unique_ptr<ScriptCommand> command(new ScriptCommand("Export"));
        command->descriptionText = kExportHelp;
        command->scriptText = "zelk.exportModel(" + Util::quoteLuaString(target) + ")";
        gui.currentModel->getCommandHistory().add(std::move(command));
    }
    window.hideProgress();
    if (window.getUi()) window.getUi()->window->redraw();
    writeInProgress = false;
}

ExportTarget::ExportTarget(const std::string& target)
{
    const std::string extension = Util::toUpper(target.substr(target.size() - std::min<size_t>(4, target.size())));
    if (extension == ".OBJ")
    {
        // OpenSceneGraph's OBJ writer names its material library after the file it
        // writes, and the file refers to it by that name: both are written under their
        // own names in a folder of their own.
        _folder.reset(new zelk::StagingFolder(target));
        if (_folder->valid()) _written = _folder->writtenPath();
        else _error = _folder->error();
        return;
    }
    _file.reset(new zelk::AtomicFile(target));
    if (!_file->valid())
    {
        _error = _file->error();
        return;
    }
    _written = _file->tempPath();
    if (extension == ".P3D")
    {
        // The program's own P3D writer writes the file through a temporary of its own
        // and names its material files after it: it is given the target itself, which
        // was found writable.
        _file.reset();
        _written = target;
    }
}

ExportTarget::~ExportTarget() = default;

bool ExportTarget::commit()
{
    if (_folder)
    {
        if (_folder->commit()) return true;
        _error = _folder->error();
        return false;
    }
    // The program's own writer checked every write and replaced the target itself.
    if (!_file) return true;
    std::string problem;
    if (!zelk::checkForeignWrite(_written, false, problem))
    {
        _error = "Cannot write " + _file->target() + ": " + problem;
        return false;
    }
    if (_file->commit()) return true;
    _error = _file->error();
    return false;
}
