// Opening and importing documents on worker threads, and putting the new document
// on screen. The GUI thread starts an operation and polls for its end; the worker
// only loads the model it was handed (created on the GUI thread, not yet shown)
// and sets the operation's outcome last.
#include <app/DocumentController.h>
#include <app/FileOperation.h>
#include <app/ImportWriters.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <display/FaceDisplayClasses.h>
#include <display/DisplaySync.h>

#include <viewport/Viewport.h>

#include <framework/Dialogs.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tabs.H>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
const double kOpenPollSeconds = 0.0333;

/// Closes the wake pipe of `operation`, whose worker has ended.
void closeWakePipe(FileOperation& operation)
{
    if (operation.wakeRead >= 0)
    {
        Fl::remove_fd(operation.wakeRead);
        close(operation.wakeRead);
    }
    if (operation.wakeWrite >= 0) close(operation.wakeWrite);
    operation.wakeRead = operation.wakeWrite = -1;
}

/// The heap the first frame of the document in `fileName` takes, as far as it is
/// worth making ready while the file is read: about half the file's size (its
/// display's arrays, copied by the renderer) for files of 64 MB and more.
size_t firstFrameMemory(const std::string& fileName)
{
    struct stat info;
    if (stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    const uint64_t bytes = static_cast<uint64_t>(info.st_size);
    if (bytes < (uint64_t(64) << 20)) return 0;
    return static_cast<size_t>(std::min<uint64_t>(bytes / 2, uint64_t(1) << 30));
}

/// A thread's heap other than the main one is made writable a page at a time as it
/// grows (one mprotect each, which also holds up the other threads' page faults):
/// the loading and building threads of a large file took tens of thousands of them.
/// While such a file is read, heaps made anew are writable whole from the start
/// (only their address space: pages still come when touched); glibc's own pad after.
const int LOADING_HEAP_PAD = 64 << 20;
const int USUAL_HEAP_PAD = 128 << 10;
bool s_heapsPadded = false;

void padHeaps(bool pad)
{
#ifdef __GLIBC__
    if (pad == s_heapsPadded) return;
    s_heapsPadded = pad;
    mallopt(M_TOP_PAD, pad ? LOADING_HEAP_PAD : USUAL_HEAP_PAD);
#else
    (void)pad;
#endif
}
} // namespace

namespace {
/// Folders of the last files picked in the open and import dialogs.
std::string s_lastOpenDirectory;
std::string s_lastImportDirectory;

/// The one file picked in a dialog; several picked files are queued instead, and
/// then, as after a cancel, the result is empty. `folder` becomes the picked file's.
std::string pickedFile(DocumentController& documents, Gui& gui, bool import, const std::string& title,
                       const std::string& filter, std::string& folder, std::string& pattern)
{
    const std::vector<std::string> names = gui.chooseFiles(title, filter, folder, pattern);
    if (names.size() > 1)
    {
        const std::deque<std::string> list(names.begin(), names.end());
        if (import) documents.importFiles(list);
        else documents.openFiles(list);
    }
    if (names.size() != 1) return std::string();
    folder = Util::getDirectory(names.front());
    return names.front();
}
} // namespace

void DocumentController::openCB(const std::string& fileName, bool threaded)
{
    std::string name = fileName;
    if (name.empty())
    {
        std::string pattern;
        name = pickedFile(*this, gui, false, "Open File", "OpenFlight (*.flt)", s_lastOpenDirectory, pattern);
        if (name.empty()) return;
    }
    if (fileOperation)
    {
        startFileOperation(false, name, threaded);
        return;
    }
    if (name.size() < 5 || !Util::isFltFile(name))
        gui.warning("Invalid OpenFlight file: " + name, false, 0);
    // A document already open is shown, not read again.
    else if (gui.isQuiet() || !gui.setCurrentModelByName(name))
    {
        startFileOperation(false, name, threaded);
        return;
    }
    startNextQueuedFile();
}

void DocumentController::importCB(const std::string& fileName, bool threaded)
{
    std::string name = fileName;
    if (name.empty())
    {
        std::string filter;
        for (const auto& entry : documentfiles::importFilters()) filter += entry.second + " (" + entry.first + ")\t";
        if (importFilterChoice.empty()) importFilterChoice = documentfiles::importFilters().back().first;
        name = pickedFile(*this, gui, true, "Import File", filter, s_lastImportDirectory, importFilterChoice);
        if (name.empty()) return;
    }
    if (fileOperation)
    {
        startFileOperation(true, name, threaded);
        return;
    }
    // Names that are URLs or scripts are never handed to the readers.
    if (name.find('.') == std::string::npos || !Util::isImportableFile(name) || !isReadableName(name))
    {
        gui.warning("Invalid import file " + name, false, 0);
        startNextQueuedFile();
        return;
    }
    startFileOperation(true, name, threaded);
}

const std::vector<std::pair<std::string, std::string>>& documentfiles::importFilters()
{
    static const std::vector<std::pair<std::string, std::string>> filters = {
        {"*.3dc", "3DC Point Cloud"},
        {"*.3ds", "3D Studio MAX"},
        {"*.ac", "AC3D"},
        {"*.dae", "COLLADA"},
        {"*.dxf", "Autodesk DXF"},
        {"*.fbx", "Autodesk FBX"},
        {"*.{lwo,lws}", "LightWave"},
        {"*.md2", "Quake Character Models"},
        {"*.obj", "Alias Wavefront OBJ"},
        {"*.{osg,ive,osga,osgb,osgt,osgx}", "OpenSceneGraph"},
        {"*.p3d", "P3D"},
        {"*.ply", "Stanford Triangle Format"},
        {"*.{shp}", "ESRI Shape"},
        {"*.{stl,sta}", "StereoLithography"},
        {"*.x", "Direct X"},
        {"*.{3dc,3ds,ac,dae,dw,dxf,fbx,geo,lwo,lws,md2,obj,osg,ive,osga,osgb,osgt,osgx,p3d,ply,shp,stl,sta,x}",
         "All supported import formats"}};
    return filters;
}

Model* DocumentController::createModelPane()
{
    // The model is made on the GUI thread: widgets are never made by a worker.
    Fl_Group* savedGroup = Fl_Group::current();
    Fl_Group::current(nullptr);
    Model* model;
    if (window.getUi() && !gui.isQuiet())
    {
        Fl_Tabs* tabs = window.getUi()->modelTabs;
        model = new Model(std::max(tabs->x(), 0), std::max(tabs->y() + 15, 0), std::max(tabs->w(), 1),
                          std::max(tabs->h() - 15, 1));
    }
    else
        model = new Model(0, 0, 0, 0);
    Fl_Group::current(savedGroup);
    return model;
}

void DocumentController::openFiles(const std::deque<std::string>& names) { queueFiles(false, names); }

void DocumentController::importFiles(const std::deque<std::string>& names) { queueFiles(true, names); }

void DocumentController::queueFiles(bool import, const std::deque<std::string>& names)
{
    // Names wait behind those already queued: a running list is never cut short.
    std::deque<std::string>& queue = import ? importQueue : openQueue;
    queue.insert(queue.end(), names.begin(), names.end());
    startNextQueuedFile();
}

void DocumentController::startNextQueuedFile()
{
    if (!fileOperation && !openQueue.empty())
    {
        const std::string next = openQueue.front();
        openQueue.pop_front();
        openCB(next, true);
    }
    else if (!fileOperation && !importQueue.empty())
    {
        const std::string next = importQueue.front();
        importQueue.pop_front();
        importCB(next, true);
    }
    updateFileOperationFlags();
}

void DocumentController::updateFileOperationFlags()
{
    opening = (fileOperation && !fileOperation->import) || !openQueue.empty();
    importing = (fileOperation && fileOperation->import) || !importQueue.empty();
}

void DocumentController::waitForFileOperations()
{
    while (isOpening() || isImporting()) Fl::wait(0.1);
}

void DocumentController::startFileOperation(bool import, const std::string& fileName, bool threaded)
{
    if (fileName.empty()) return;
    if (fileOperation)
    {
        (import ? importQueue : openQueue).push_back(fileName);
        updateFileOperationFlags();
        if (!threaded) waitForFileOperations();
        return;
    }
    if (gui.currentModel) gui.currentModel->setTool(nullptr);
    // What a save killed in this folder left goes, as the next save here would take it.
    const std::string followed = zelk::followLinks(fileName);
    zelk::removeStaleTemporaries(Util::getDirectory(followed.empty() ? fileName : followed));
    Fl_Double_Window* shown = window.getUi() ? window.getUi()->window : nullptr;
    // The window keeps its size while the new tab is being made for it.
    if (shown) shown->size_range(shown->w(), shown->h(), shown->w(), shown->h());

    std::unique_ptr<FileOperation> operation(new FileOperation);
    operation->import = import;
    operation->revert = !revertLabel.empty();
    operation->fileName = fileName;
    operation->model = createModelPane();
    operation->prepareFirstFrame = !import && window.getUi() && !gui.isQuiet();
    if (operation->prepareFirstFrame && threaded) operation->frameMemory = firstFrameMemory(fileName);
    fileOperation = std::move(operation);
    updateFileOperationFlags();

    if (shown)
        window.showProgress(std::string(import                  ? "Importing file: "
                                        : fileOperation->revert ? "Reverting file: "
                                                                : "Opening file: ") +
                            fileName + "...");
    gui.progress = 0.0f;
    if (import) documentfiles::applyImportExportOptions();
    window.beginBusy();

    FileOperation* running = fileOperation.get();
    if (!threaded)
    {
        fileOperationWorker(running);
        finishFileOperation();
        return;
    }
    Fl::add_timeout(kOpenPollSeconds, fileOperationPoll, this);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        running->wakeRead = wake[0];
        running->wakeWrite = wake[1];
        Fl::add_fd(wake[0], FL_READ, fileOperationWoken, this);
    }
    // Before the worker's first allocation: its heap is made then.
    if (running->frameMemory > 0) padHeaps(true);
    try
    {
        running->thread = std::thread(fileOperationWorker, running);
    }
    catch (const std::system_error& e)
    {
        // Nothing ran: the operation is wound up as a failure to load.
        std::fprintf(stderr, "%s (thread start): %s\n", import ? "importCB" : "openCB", e.what());
        running->state = FileOperation::FAILED;
        Messenger::instance()->warning(std::string(import ? "Couldn't import file " : "Couldn't open file ") + fileName);
        finishFileOperation();
    }
}

void DocumentController::fileOperationWorker(FileOperation* operation)
{
    Model* model = operation->model;
    const bool loaded = operation->import ? model->import(operation->fileName, &operation->importResults)
                                          : model->open(operation->fileName, operation->prepareFirstFrame);
    // A new pane draws its faces outlined (scribed): their outlines are worked out
    // here, on a few threads, rather than in the first frame.
    if (loaded && operation->prepareFirstFrame && model->getModelNode())
        ZelkGeometryDrawCallback::prepareOutlines(*model->getModelNode());
    if (!loaded)
    {
        const std::string& reason = operation->importResults.failure;
        Messenger::instance()->warning(std::string(operation->import ? "Couldn't import file " : "Couldn't open file ") +
                                       operation->fileName + (reason.empty() ? std::string() : "\n" + reason));
    }
    operation->state.store(loaded ? FileOperation::SUCCEEDED : FileOperation::FAILED, std::memory_order_release);
    if (operation->wakeWrite >= 0)
    {
        const char ended = 1;
        // A write that fails leaves it to the poll.
        const ssize_t wrote = write(operation->wakeWrite, &ended, 1);
        (void)wrote;
    }
}

void DocumentController::fileOperationWoken(int fd, void* data)
{
    char ended[16];
    while (read(fd, ended, sizeof ended) > 0)
    {
    }
    // Only the worker's end writes; the poll's check decides what comes next.
    Fl::remove_fd(fd);
    fileOperationPoll(data);
}

void DocumentController::fileOperationPoll(void* data)
{
    DocumentController* documents = static_cast<DocumentController*>(data);
    FileOperation* operation = documents->fileOperation.get();
    if (!operation) return;
    if (operation->state.load(std::memory_order_acquire) == FileOperation::RUNNING)
    {
        if (operation->frameMemory > 0) Viewport::readyFrameMemory(operation->frameMemory);
        documents->window.updateProgressBar();
        Fl::repeat_timeout(kOpenPollSeconds, fileOperationPoll, data);
        return;
    }
    // Presenting a large document holds the GUI thread: it is done in steps, one per
    // turn of the event loop (an idle callback runs once a turn, before the toolkit
    // draws), so the window draws and answers events between them.
    if (!Fl::has_idle(fileOperationStep, data)) Fl::add_idle(fileOperationStep, data);
}

void DocumentController::fileOperationStep(void* data)
{
    // Off while the step runs: a dialog it shows runs the event loop, which would not
    // wait for events while an idle callback is set.
    Fl::remove_idle(fileOperationStep, data);
    DocumentController* documents = static_cast<DocumentController*>(data);
    FileOperation* operation = documents->fileOperation.get();
    // An operation whose worker still runs is taken on by its poll.
    if (!operation || operation->state.load(std::memory_order_acquire) == FileOperation::RUNNING) return;
    if (!documents->advanceFileOperation(true)) Fl::add_idle(fileOperationStep, data);
}

bool DocumentController::advanceFileOperation(bool stepped)
{
    Fl::remove_timeout(fileOperationPoll, this);
    Viewport::releaseFrameMemory();
    FileOperation* running = fileOperation.get();
    // The worker has set its outcome, or (shutting down) is waited for here.
    if (running->thread.joinable()) running->thread.join();
    padHeaps(false);
    closeWakePipe(*running);
    if (running->state == FileOperation::SUCCEEDED)
    {
        if (Model* model = running->model)
        {
            window.endBusy();
            running->model = nullptr;
            running->presented = model;
            // Its viewports take the display switches when they are set up.
            window.applyModeToModel(model);
            presentModel(model,
                             running->import   ? PRESENT_IMPORTED
                             : running->revert ? PRESENT_REVERTED
                                               : PRESENT_OPENED,
                             stepped);
            if (stepped) return false;
        }
        if (Model* model = running->presented)
        {
            if (stepped && model->getPanes().releaseHeldViewport()) return false;
            model->getPanes().setHoldViewports(false);
        }
    }

    std::unique_ptr<FileOperation> operation(std::move(fileOperation));
    if (operation->state == FileOperation::SUCCEEDED)
    {
        // Messages a successful load raised (a missing external file, a texture) are
        // notices about the document, not a failure of the operation.
        gui.showQueuedMessages();
        if (Model* model = operation->presented)
        {
            if (operation->import) finishImport(model, operation->fileName, operation->importResults);
            else recordOpen(model, operation->revert);
        }
    }
    else
    {
        window.endBusy();
        gui.showQueuedMessages();
        window.hideProgress();
        delete operation->model;
        operation->model = nullptr;
        // A failed revert leaves nothing waiting for the document it would have made.
        revertLabel.clear();
        for (Viewport* viewport : revertViewports) delete viewport;
        revertViewports.clear();
        revertTreeHeight = -1;
        if (window.getUi()) window.getUi()->window->redraw();
        gui.updateCurrentModel();
        window.applyModeToModels();
    }
    if (window.getUi()) window.getUi()->window->size_range(400, 300, 0, 0);
    startNextQueuedFile();
    return true;
}

void DocumentController::finishFileOperation()
{
    if (fileOperation) advanceFileOperation(false);
}

DocumentController::DocumentController(Gui& gui, MainWindowController& window, EditActions& edit,
                                       ScriptSession& script)
    : gui(gui), window(window), edit(edit), script(script)
{
}

DocumentController::~DocumentController()
{
    discardFileOperation();
    discardWrite();
}

void DocumentController::discardFileOperation()
{
    Fl::remove_timeout(fileOperationPoll, this);
    Fl::remove_idle(fileOperationStep, this);
    if (!fileOperation) return;
    std::unique_ptr<FileOperation> operation(std::move(fileOperation));
    if (operation->thread.joinable()) operation->thread.join();
    closeWakePipe(*operation);
    delete operation->model;
    openQueue.clear();
    importQueue.clear();
    updateFileOperationFlags();
}

// ------------------------------------------------------------ progress window

void Gui::setProgress(float percentage)
{
    progress = percentage < 0.0f ? 0.0f : (percentage > 100.0f ? 100.0f : percentage);
}

// ------------------------------------------------------------ dropped files

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// Decodes "%XX" escapes; false for an escape that makes a NUL (no file name holds one).
bool percentDecode(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0)
        {
            out += text[i];
            continue;
        }
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0') return false;
        out += c;
        i += 2;
    }
    return true;
}
} // namespace

void documentfiles::droppedFileNames(const std::string& text, std::deque<std::string>& fltFiles,
                           std::deque<std::string>& otherFiles)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const bool uri = line.size() >= 8 && line.compare(0, 7, "file://") == 0;
        if (uri) line.erase(0, 7);
        // Dropped URIs carry their special characters as percent escapes.
        std::string name;
        if (uri ? !percentDecode(line, name) : (name = line, false)) continue;
        if (Util::isFltFile(name)) fltFiles.push_back(name);
        else if (Util::isImportableFile(name)) otherFiles.push_back(name);
    }
}

void DocumentController::openDroppedFiles(const std::string& text)
{
    std::deque<std::string> fltFiles, otherFiles;
    documentfiles::droppedFileNames(text, fltFiles, otherFiles);
    openFiles(fltFiles);
    while (isOpening()) Fl::wait(0.1);
    importFiles(otherFiles);
    while (isImporting()) Fl::wait(0.1);
}

// ------------------------------------------------------------ presenting a document

void DocumentController::presentModel(Model* model, Presentation how, bool holdViewports)
{
    model->startGuiServices();
    // A large database's vertex records are made meanwhile on a thread of their own,
    // so that the first gesture on its vertices finds them made; a document shown in
    // a window starts that once its first frame is on screen.
    const bool prepare = how == PRESENT_OPENED || how == PRESENT_REVERTED;
    if (window.getUi() && !gui.isQuiet())
    {
        model->getPanes().setHoldViewports(holdViewports);
        Fl_Tabs* tabs = window.getUi()->modelTabs;
        const std::string label = how == PRESENT_REVERTED ? getRevertLabel() : labelFor(model);
        tabs->add(model);
        tabs->resizable(model);
        if (!model->getFileName().empty()) model->setLabelText(label);
        model->createPanes();
        if (how == PRESENT_REVERTED) adoptRevertPanes(model);
        if (how == PRESENT_IMPORTED || how == PRESENT_NEW) model->setModified(true);
        model->show();
        if (prepare) model->prepareForEditingAfterFirstFrame();
        tabs->value(model);
        presentingModel = true;
        gui.updateCurrentModel();
        presentingModel = false;
    }
    else
    {
        if (prepare) model->prepareForEditing();
        if (how == PRESENT_IMPORTED || how == PRESENT_NEW) model->setModified(true);
        gui.setCurrentModel(model);
    }
    clearRevertLabel();
    model->getCurrentEntries().setFirstPaletteEntries();
    if (model->isModified()) model->setModified(true);
    window.hideProgress();
    if (window.getUi()) window.getUi()->window->redraw();
    // The least detail shows first: large databases come up quickly.
    if (Sync* sync = model->getSync())
        if (sync->getLodStateCount() > 0)
        {
            sync->setLodStateIndex(sync->getLodStateCount() - 1);
            sync->applyCurrentLodState();
            model->redrawViewports();
        }
    if (!gui.isQuiet() && how == PRESENT_OPENED) window.addRecentFile(model->getFileName());
}
