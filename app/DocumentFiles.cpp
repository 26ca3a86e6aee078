// The documents' files on the GUI thread: the file dialogs, New, Revert, Save and
// Save As, Close, Close All and Exit. Saving writes a copy of the database on a
// worker (the copy is made here, so the worker touches nothing the GUI thread
// uses); the document takes its new name, edit revision and date only once the
// file has been written and renamed into place.
#include <app/DocumentController.h>
#include <app/FileOperation.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <app/NativeFileChooser.h>

#include <viewport/Viewport.h>

#include <palettes/ColorPalette.h>
#include <palettes/TexturePalette.h>

#include <scripting/ScriptEditorWindow.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <framework/CommandHistory.h>
#include <framework/ScriptCommand.h>
#include <framework/Tool.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Tabs.H>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>

namespace {
const double kWritePollSeconds = 0.0333;

bool fileExists(const std::string& path)
{
    struct stat status;
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

/// The revision the writer writes for `revision`: the newest it supports that is not
/// newer, within 15.7 to 16.2.
int supportedRevision(int revision)
{
    for (int supported : {1620, 1610, 1600, 1580, 1570})
        if (revision >= supported) return supported;
    return 1570;
}

const char* const kSaveHelp =
    "--\n"
    "-- zelk.saveModel(version)\n"
    "-- Saves the current model to an OpenFlight file with the current model's filename.\n"
    "-- version (optional, default latest supported): The version of the saved file as an integer, e.g. 1570 or "
    "1620.\n"
    "-- returns: true if the save operation was successful.\n";
const char* const kSaveAsHelp =
    "--\n"
    "-- zelk.saveModelAs(filename, version)\n"
    "-- Saves the current model to an OpenFlight file with a given filename.\n"
    "-- filename: The filename to which the OpenFlight model should be saved.\n"
    "-- version (optional, default latest supported): The version of the saved file as an integer, e.g. 1570 or "
    "1620.\n"
    "-- returns: true if the save operation was successful.\n";
const char* const kCloseHelp = "--\n"
                               "-- zelk.closeModel()\n"
                               "-- Closes the current model.\n";
const char* const kNewHelp = "--\n"
                             "-- zelk.newModel(filename)\n"
                             "-- Creates a new (unsaved) OpenFlight model and makes it the current model.\n"
                             "-- filename: The filename of the new (unsaved) OpenFlight model.\n"
                             "-- returns: true if the new operation was successful.\n";
const char* const kOpenHelp = "--\n"
                              "-- zelk.openModel(filename)\n"
                              "-- Opens an OpenFlight model and makes it the current model.\n"
                              "-- filename: The filename of the OpenFlight model that should be opened.\n"
                              "-- returns: true if the open operation was successful.\n";
const char* const kRevertHelp = "--\n"
                                "-- zelk.revertModel()\n"
                                "-- Reverts the current OpenFlight model.\n"
                                "-- returns: true if the revert operation was successful.\n";
} // namespace

// ------------------------------------------------------------ file dialogs

std::string Gui::chooseFile(const std::string& title, const std::string& filter, bool saveDialog,
                            const std::string& startPath, std::string& pattern, bool versionChoice)
{
    // Without a window on screen (scripts, headless runs) there is no one to ask.
    if (isScriptMode() || !getMainWindow() || !getMainWindow()->window->shown()) return std::string();
    NativeFileChooser chooser(saveDialog ? NativeFileChooser::BROWSE_SAVE_FILE : NativeFileChooser::BROWSE_FILE);
    const std::string path = Util::toForwardSlashes(startPath);
    const size_t slash = path.rfind('/');
    chooser.setDirectory(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    if (slash == std::string::npos ? !path.empty() : slash + 1 < path.size())
        chooser.setPresetFile(slash == std::string::npos ? path : path.substr(slash + 1));
    chooser.setTitle(title);
    chooser.setFilterList(filter);
    if (!pattern.empty()) chooser.selectFilter(filter, pattern);
    NativeFileChooser::versionChoiceIndex = NativeFileChooser::versionIndexOf(documents.getSaveRevision());
    NativeFileChooser::showVersionChoice = versionChoice;
    std::string name;
    if (chooser.show() == 0 && chooser.count() > 0) name = chooser.filename(0);
    pattern = chooser.selectedFilter(filter);
    documents.setSaveRevision(NativeFileChooser::revisionOf(NativeFileChooser::versionChoiceIndex));
    windowController.restoreFocus();
    return name;
}

std::vector<std::string> Gui::chooseFiles(const std::string& title, const std::string& filter,
                                          const std::string& startFolder, std::string& pattern)
{
    if (isScriptMode() || !getMainWindow() || !getMainWindow()->window->shown()) return {};
    NativeFileChooser chooser(NativeFileChooser::BROWSE_MULTI_FILE);
    chooser.setDirectory(startFolder);
    chooser.setTitle(title);
    chooser.setFilterList(filter);
    if (!pattern.empty()) chooser.selectFilter(filter, pattern);
    NativeFileChooser::showVersionChoice = false;
    std::vector<std::string> names;
    if (chooser.show() == 0)
        for (int i = 0; i < chooser.count(); ++i) names.push_back(chooser.filename(i));
    pattern = chooser.selectedFilter(filter);
    std::sort(names.begin(), names.end());
    windowController.restoreFocus();
    return names;
}

std::string Gui::chooseFolder(const std::string& title, const std::string& startFolder)
{
    if (isScriptMode() || !getMainWindow() || !getMainWindow()->window->shown()) return std::string();
    const char* chosen = fl_dir_chooser(title.c_str(), startFolder.empty() ? nullptr : startFolder.c_str());
    windowController.restoreFocus();
    if (!chosen || !*chosen) return std::string();
    std::string folder = chosen;
    if (folder.back() != '/') folder += '/';
    return folder;
}

// ------------------------------------------------------------ revert

void DocumentController::revertCB(bool threaded)
{
    Model* model = gui.currentModel;
    if (!model || !model->getFltFile() || model->isNewDocument() || getFileOperation() || isWriting()) return;
    const std::string name = model->getFileName();
    const bool fromClipboard = edit.clipboardFrom(model);
    const std::string prefix = fromClipboard ? "Clipboard contents from " + name + " will be removed.\n" : "";
    if (gui.question(prefix + "Revert file " + name + "?") != 0) return;
    if (!fileExists(name))
    {
        gui.warning("Can't revert " + name + " since the file doesn't exist anymore.", false, 0);
        model->setModified(true);
        return;
    }
    if (fromClipboard) edit.clearClipboard();
    std::string label = model->label() ? model->label() : "";
    const size_t star = label.find('*');
    if (star != std::string::npos) label.erase(star);
    revertLabel = label.empty() ? Gui::baseName(name) : label;
    // The reloaded document keeps the panes of this one: its viewports (with their
    // cameras) and the height of its hierarchy pane.
    if (window.getUi() && !gui.isQuiet())
    {
        model->getPanes().restoreCollapsedPanes();
        revertViewports = model->getPanes().getViewports();
        for (Viewport* viewport : revertViewports)
        {
            viewport->setTool(nullptr);
            model->getPanes().removeViewport(viewport, false);
        }
        revertTreeHeight = model->getHierarchyArea() ? model->getHierarchyArea()->h() : -1;
        window.getUi()->modelTabs->remove(model);
    }
    closingModel = true;
    delete model;
    closingModel = false;
    gui.currentModel = nullptr;
    if (window.getUi()) window.getUi()->window->redraw();
    startFileOperation(false, name, threaded);
}

void DocumentController::adoptRevertPanes(Model* model)
{
    if (revertViewports.empty()) return;
    Fl_Widget* tree = model->getHierarchyArea();
    if (tree && revertTreeHeight >= 0)
    {
        const int height = std::min(revertTreeHeight, model->h());
        tree->resize(tree->x(), model->y() + model->h() - height, tree->w(), height);
    }
    for (Viewport* viewport : revertViewports) model->add(viewport);
    model->getPanes().setViewportLayout(static_cast<int>(revertViewports.size()));
    model->init_sizes();
    model->getPanes().setActivePane(revertViewports.front());
    model->getPanes().updateViewports();
    revertViewports.clear();
    revertTreeHeight = -1;
}

// ------------------------------------------------------------ save

void DocumentController::chooseSaveRevision()
{
    if (!gui.isScriptMode())
        saveRevision = Preferences::instance()->saveToLatestVersion || !gui.currentModel->getFltFile()
                           ? 1620
                           : static_cast<int>(gui.currentModel->getFltFile()->getFormatRevision());
    saveRevision = std::min(std::max(saveRevision, 1570), 1620);
}

void DocumentController::saveModel(bool threaded)
{
    if (!gui.currentModel || !gui.currentModel->getFltFile()) return;
    if (gui.currentModel->getFileName() == "untitled.flt" && !gui.isScriptMode())
    {
        saveModelAs();
        return;
    }
    if (gui.currentModel->getFileName() != "untitled.flt") chooseSaveRevision();
    saveAsRequested = false;
    save(gui.currentModel->getFileName(), threaded);
}

void DocumentController::saveModelAs()
{
    if (!gui.currentModel || !gui.currentModel->getFltFile()) return;
    chooseSaveRevision();
    std::string pattern;
    std::string name =
        gui.chooseFile("Save File", "OpenFlight (*.flt)", true, gui.currentModel->getFileName(), pattern, true);
    if (name.empty()) return;
    if (!Util::isFltFile(name)) name += ".flt";
    if (fileExists(name) && gui.question("Overwrite file " + name + "?") != 0) return;
    saveAsRequested = true;
    save(name, true);
}

void DocumentController::save(const std::string& fileName, bool threaded)
{
    if (!gui.currentModel || !gui.currentModel->getFltFile()) return;
    if (fileName.empty())
    {
        gui.warning("Empty filename.", false, 0);
        return;
    }
    startWrite(false, fileName, threaded);
}

void DocumentController::startWrite(bool exporting, const std::string& fileName, bool threaded,
                                    std::unique_ptr<ExportTarget> exportTarget)
{
    if (writeOperation) return; // one save or export at a time
    fltapi::FltFile* file = gui.currentModel->getFltFile();
    writeInProgress = true;
    writeSucceeded = false;
    std::unique_ptr<WriteOperation> operation(new WriteOperation);
    operation->exporting = exporting;
    operation->fileName = fileName;
    operation->writtenName = fileName;
    operation->revision = 1620;
    operation->model = gui.currentModel;
    operation->exportTarget = std::move(exportTarget);
    if (!exporting)
    {
        const int revision = supportedRevision(saveRevision);
        operation->revision = static_cast<uint32_t>(revision);
        if (revision != 1620 || revision != saveRevision)
        {
            zelk::ostringstream text;
            text << Util::getFileName(fileName) << " will be saved with OpenFlight version " << revision / 100.0 << ".";
            gui.info(text.str(), true, 7);
        }
    }
    else
    {
        // The model is written as OpenFlight first, then read back and written by the
        // target format's plug-in.
        const char* tmp = std::getenv("TMPDIR");
        std::string temp = tmp && *tmp ? tmp : "/tmp";
        temp += "/zelkon-exportXXXXXX.flt";
        std::vector<char> buffer(temp.begin(), temp.end());
        buffer.push_back('\0');
        const int fd = ::mkstemps(buffer.data(), 4);
        if (fd < 0)
        {
            gui.warning("Failed exporting " + fileName, false, 0);
            writeInProgress = false;
            return;
        }
        ::close(fd);
        operation->writtenName = buffer.data();
    }
    // The copy is the only thing the worker touches; the database gets the copy's
    // new header fields only when the write has succeeded.
    operation->copy = new fltapi::FltFile(*file);
    file->setCopying(false);
    if (fltapi::HeaderRecord* header = operation->copy->getHeader())
    {
        if (!exporting)
        {
            header->setDatabaseVersion(file->getFileName() == fileName ? header->getDatabaseVersion() + 1 : 1);
            header->setRevisionDateToNow();
        }
    }
    writeOperation = std::move(operation);
    window.beginBusy();
    if (window.getUi())
        window.showProgress(std::string(exporting ? "Exporting file: " : "Saving file: ") + fileName + "...");
    WriteOperation* running = writeOperation.get();
    auto worker = [](WriteOperation* op) {
        const bool written = op->copy->getHeader() && op->copy->write(op->writtenName, op->revision);
        op->state.store(written ? FileOperation::SUCCEEDED : FileOperation::FAILED, std::memory_order_release);
    };
    if (!threaded)
    {
        worker(running);
        finishWrite();
        return;
    }
    Fl::add_timeout(kWritePollSeconds, writePoll, this);
    try
    {
        running->thread = std::thread(worker, running);
    }
    catch (const std::system_error& e)
    {
        std::fprintf(stderr, "%s (pthread_create): %s\n", exporting ? "exportCB" : "save", e.what());
        running->state = FileOperation::FAILED;
        finishWrite();
    }
}

void DocumentController::writePoll(void* data)
{
    DocumentController* documents = static_cast<DocumentController*>(data);
    WriteOperation* operation = documents->writeOperation.get();
    if (!operation) return;
    if (operation->state.load(std::memory_order_acquire) == FileOperation::RUNNING)
    {
        documents->window.updateProgressBar();
        Fl::repeat_timeout(kWritePollSeconds, writePoll, data);
        return;
    }
    documents->finishWrite();
}

void DocumentController::discardWrite()
{
    // A write under way ends before the copy it writes goes.
    Fl::remove_timeout(writePoll, this);
    if (writeOperation && writeOperation->thread.joinable()) writeOperation->thread.join();
    writeOperation.reset();
}

void DocumentController::waitForWrite()
{
    while (writeOperation) Fl::wait(0.05);
}

void DocumentController::finishWrite()
{
    if (!writeOperation) return;
    Fl::remove_timeout(writePoll, this);
    if (writeOperation->thread.joinable()) writeOperation->thread.join();
    std::unique_ptr<WriteOperation> operation(std::move(writeOperation));
    const bool written = operation->state == FileOperation::SUCCEEDED;
    if (operation->exporting)
    {
        if (!written) gui.warning("Failed exporting " + operation->fileName, true, 0);
        operation->copy = nullptr;
        finishExport(written, *operation);
        return;
    }
    const std::vector<Model*>& models = gui.models;
    Model* model = std::find(models.begin(), models.end(), operation->model) != models.end() ? operation->model : nullptr;
    if (written && model && model->getFltFile())
    {
        // The document takes what the written copy carries.
        fltapi::FltFile* file = model->getFltFile();
        fltapi::HeaderRecord* header = file->getHeader();
        const fltapi::HeaderRecord* copied = operation->copy->getHeader();
        if (header && copied)
        {
            header->setDatabaseVersion(copied->getDatabaseVersion());
            header->setRevisionDate(copied->getRevisionDate());
        }
        file->setFileName(operation->fileName);
        file->setFormatRevision(operation->revision);
    }
    operation->copy = nullptr;
    finishSave(written, operation->fileName, model);
}

void DocumentController::finishSave(bool succeeded, const std::string& fileName, Model* model)
{
    window.endBusy();
    if (!succeeded)
    {
        writeSucceeded = false;
        // Read in one box with what the writer raised.
        gui.queueWarning("Couldn't save file " + fileName);
        gui.showQueuedMessages();
        window.hideProgress();
        if (window.getUi()) window.getUi()->window->redraw();
        writeInProgress = false;
        // A close that waited for this save does not go on.
        if (closingModel || closingAllModels || exiting || exitingFromWindow) clearCloseFlags();
        return;
    }
    writeSucceeded = true;
    if (model)
    {
        if (!gui.isQuiet())
        {
            model->setLabelText(labelFor(model));
            if (window.getUi() && model == gui.currentModel) window.setTitle("Zelkon - " + model->getFileName());
        }
        model->setModified(false);
        if (!gui.isQuiet()) window.addRecentFile(model->getFileName());
        if (Tool* tool = model->getTool())
        {
            tool->selectionChanged();
            tool->redrawViewports();
        }
        // A script's own save is its line already.
        if (!closingModel && !gui.isScriptMode()) recordSave(saveAsRequested, fileName);
    }
    gui.showQueuedMessages();
    window.hideProgress();
    if (window.getUi()) window.getUi()->window->redraw();
    writeInProgress = false;
    if (closingModel || closingAllModels)
    {
        // The close goes on with the document it saved.
        if (model && window.getUi() && model != gui.currentModel)
        {
            window.getUi()->modelTabs->value(model);
            gui.updateCurrentModel();
        }
        continueCloseAfterSave();
    }
}

void DocumentController::recordSave(bool saveAs, const std::string& fileName)
{
    if (!gui.currentModel) return;
    std::unique_ptr<ScriptCommand> command(new ScriptCommand(saveAs ? "Save As" : "Save"));
    command->descriptionText = saveAs ? kSaveAsHelp : kSaveHelp;
    zelk::ostringstream line;
    if (saveAs) line << "zelk.saveModelAs(" << Util::quoteLuaString(fileName) << ", " << saveRevision << ")";
    else line << "zelk.saveModel(" << saveRevision << ")";
    command->scriptText = line.str();
    gui.currentModel->getCommandHistory().add(std::move(command));
}

// ------------------------------------------------------------ new, close and exit

std::string DocumentController::labelFor(Model* model) const
{
    std::vector<std::pair<std::string, std::string>> others;
    for (Model* other : gui.tabModels())
        if (other != model && !other->getFileName().empty())
        {
            std::string label = other->label() ? other->label() : "";
            others.emplace_back(Gui::baseName(other->getFileName()), label);
        }
    return Gui::documentLabel(Gui::baseName(model->getFileName()), others);
}

void DocumentController::newModel()
{
    if (getFileOperation()) return; // the pending document slot is taken
    Model* model = createModelPane();
    model->newDocument();
    presentModel(model, PRESENT_NEW);
    // A new document starts at the home view.
    for (Viewport* viewport : model->getPanes().getViewports()) viewport->resetView();
    window.applyModeToModels();
    script.appendScriptComment(kNewHelp);
    script.appendScriptLine("zelk.newModel(\"untitled.flt\")");
}

void DocumentController::recordOpen(Model* model, bool reverted)
{
    if (reverted)
    {
        script.appendScriptComment(kRevertHelp);
        script.appendScriptLine("zelk.revertModel()");
    }
    else
    {
        script.appendScriptComment(kOpenHelp);
        script.appendScriptLine("zelk.openModel(" + Util::quoteLuaString(model->getFileName()) + ")");
    }
}

void DocumentController::clearCloseFlags()
{
    closingModel = false;
    closingAllModels = false;
    exiting = false;
    exitingFromWindow = false;
}

void DocumentController::deleteCurrentModel()
{
    Model* model = gui.currentModel;
    if (window.getUi()) model = dynamic_cast<Model*>(window.getUi()->modelTabs->value());
    if (!model) return;
    const int index = window.getUi() ? window.getUi()->modelTabs->find(model) : 0;
    if (window.getUi()) window.getUi()->modelTabs->remove(model);
    delete model;
    gui.currentModel = nullptr;
    if (window.getUi())
    {
        // The tab that took the closed one's place is shown next.
        Fl_Tabs* tabs = window.getUi()->modelTabs;
        if (tabs->children() > 0) tabs->value(tabs->child(std::min(index, tabs->children() - 1)));
        window.getUi()->window->redraw();
    }
    else
        for (Model* next : gui.models)
            if (next->getFltFile())
            {
                gui.setCurrentModel(next);
                break;
            }
}

bool DocumentController::closeModel()
{
    while (true)
    {
        if (gui.currentModel && gui.currentModel->getFltFile())
        {
            closingModel = true;
            if (edit.clipboardFrom(gui.currentModel))
            {
                if (!gui.isScriptMode() && gui.question("Clipboard contents from " + gui.currentModel->getFileName() +
                                            " will be removed.\nDo you still want to close the file?") != 0)
                {
                    clearCloseFlags();
                    return false;
                }
                edit.clearClipboard();
            }
            if (gui.currentModel->isModified())
            {
                const int answer = gui.question("Save file " + gui.currentModel->getFileName() + "?");
                if (answer == 0)
                {
                    saveModel(true);
                    // No save started (the Save As dialog was cancelled): nothing waits for one.
                    if (!isWriting())
                    {
                        clearCloseFlags();
                        return false;
                    }
                    recordSave(false, gui.currentModel->getFileName());
                    script.appendScriptComment(kCloseHelp);
                    script.appendScriptLine("zelk.closeModel()");
                    return false;
                }
                if (answer != 1)
                {
                    clearCloseFlags();
                    return false;
                }
            }
            deleteCurrentModel();
            closingModel = false;
            script.appendScriptComment(kCloseHelp);
            script.appendScriptLine("zelk.closeModel()");
        }
        gui.updateCurrentModel();
        // A document still loading has nothing to close yet: the chain stops there.
        if (gui.currentModel && !gui.currentModel->getFltFile())
        {
            clearCloseFlags();
            return false;
        }
        if (exiting || exitingFromWindow)
        {
            if (gui.currentModel) continue;
            quit();
            exiting = exitingFromWindow = false;
            closingModel = false;
            return true;
        }
        if (closingAllModels)
        {
            if (gui.currentModel) continue;
            closingAllModels = false;
            closingModel = false;
            return true;
        }
        return true;
    }
}

void DocumentController::continueCloseAfterSave()
{
    deleteCurrentModel();
    gui.updateCurrentModel();
    if (exiting || exitingFromWindow)
    {
        if (!gui.currentModel)
        {
            quit();
            exiting = exitingFromWindow = false;
            closingModel = false;
        }
        else
            closeModel();
    }
    else if (closingAllModels)
    {
        if (!gui.currentModel) closingAllModels = closingModel = false;
        else closeModel();
    }
    else
        closingModel = false;
}

void DocumentController::closeAllModels()
{
    if (!gui.currentModel) return;
    closingAllModels = true;
    closeModel();
}

bool DocumentController::mayExit()
{
    const ScriptEditorWindow* scriptEditor = script.getScriptEditor();
    if (scriptEditor && scriptEditor->window && scriptEditor->window->shown())
    {
        gui.warning("Please close the script window before exiting.", false, 0);
        return false;
    }
    // A palette window of the document waits for its answer first.
    if (gui.currentModel && ((gui.currentModel->getColorPalette() && gui.currentModel->getColorPalette()->isShown()) ||
                         (gui.currentModel->getTexturePalette() && gui.currentModel->getTexturePalette()->isShown())))
        return false;
    return true;
}

void DocumentController::exit()
{
    if (!mayExit()) return;
    if (!gui.currentModel)
    {
        quit();
        return;
    }
    exiting = true;
    closeModel();
}

bool DocumentController::requestExit()
{
    if (!mayExit()) return false;
    if (!gui.currentModel)
    {
        quit();
        return true;
    }
    exitingFromWindow = true;
    return closeModel();
}

void DocumentController::quit()
{
    // Hiding every window ends the event loop; the program saves its settings then.
    std::vector<Fl_Window*> windows;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) windows.push_back(w);
    for (Fl_Window* w : windows) w->hide();
    if (window.getUi()) window.getUi()->window->hide();
}
