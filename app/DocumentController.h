// -*- c++ -*-
#ifndef ZELK_APP_DOCUMENTCONTROLLER
#define ZELK_APP_DOCUMENTCONTROLLER 1

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class EditActions;
class ExportTarget;
class FileOperation;
class Gui;
class MainWindowController;
class Model;
class ScriptSession;
class Viewport;
struct ImportResults;
struct WriteOperation;

/// Opens, imports, saves and exports documents on worker threads. One open or import
/// runs at a time: a start while one runs queues its file after those already
/// waiting; the GUI thread polls for the worker's end and then puts the new document
/// on screen a step at a time. A save or an export writes a copy of the database on
/// a worker; one runs at a time.
/// The file-name rules of the file dialogs and of dropped files.
namespace documentfiles {
/// The files named in dropped text: "file://" taken off, percent escapes decoded,
/// sorted into OpenFlight files and other importable files; other names dropped.
void droppedFileNames(const std::string& text, std::deque<std::string>& fltFiles, std::deque<std::string>& otherFiles);
/// (pattern, description) of every import filter, in dialog order.
const std::vector<std::pair<std::string, std::string>>& importFilters();
/// (pattern, description) of every export filter, in dialog order.
const std::vector<std::pair<std::string, std::string>>& exportFilters();
/// The export target for a name chosen under the filter `pattern`: the filter's
/// extension appended when missing; "" when the catch-all filter gets no name
/// with a three-letter extension.
std::string completeExportName(const std::string& name, const std::string& pattern);
/// Makes ZELKON_IMPORT_EXPORT_OPTIONS, when set, the reader registry's options.
void applyImportExportOptions();
} // namespace documentfiles

class DocumentController
{
public:
    DocumentController(Gui& gui, MainWindowController& window, EditActions& edit, ScriptSession& script);
    ~DocumentController();

    /// Opens an OpenFlight file ("" asks for it); `threaded` false returns with the operation finished.
    void openCB(const std::string& fileName, bool threaded);
    /// Imports another model file ("" asks for it).
    void importCB(const std::string& fileName, bool threaded);
    void openFiles(const std::deque<std::string>& names);
    void importFiles(const std::deque<std::string>& names);
    bool isOpening() const { return opening; }
    bool isImporting() const { return importing; }
    /// Runs the toolkit's event loop until every queued open and import has ended.
    void waitForFileOperations();
    /// Opens or imports the files named in dropped text, one name a line.
    void openDroppedFiles(const std::string& text);

    /// The running open or import, or null.
    FileOperation* getFileOperation() const { return fileOperation.get(); }
    /// While a new, opened, imported or reverted document is put on its tab: the
    /// switch to it is recorded as the operation's own line (zelk.newModel,
    /// zelk.openModel ...), which comes after it and makes it current on replay.
    bool isPresentingModel() const { return presentingModel; }
    /// Starts reading `fileName` (queued behind a running operation).
    void startFileOperation(bool import, const std::string& fileName, bool threaded);
    /// A new document pane, sized for the model tabs, not yet on them.
    Model* createModelPane();
    /// Stops polling, waits for a running worker and deletes what it built (shutting down).
    void discardFileOperation();

    // New, close and exit
    void newModel();
    /// Closes the current document (and goes on while closing all or exiting): false
    /// while a document stays open (refused, cancelled, or waiting for its save).
    bool closeModel();
    void closeAllModels();
    void exit();
    /// The main window's close button: true when the window may go.
    bool requestExit();
    /// Saves nothing: shuts the main window down, which ends the event loop.
    void quit();
    bool isClosingModel() const { return closingModel; }

    enum Presentation
    {
        PRESENT_OPENED,
        PRESENT_IMPORTED,
        PRESENT_NEW,
        PRESENT_REVERTED
    };
    /// Puts a freshly loaded model on a tab and makes it current. With `holdViewports`
    /// its new viewports are made but left for `Model::releaseHeldViewport`.
    void presentModel(Model* model, Presentation how, bool holdViewports = false);
    /// Output folders (and shader base name) of the next import's embedded files, as a
    /// script gives them; empty ones are asked for interactively.
    void setImportOutputs(const std::string& textures, const std::string& shaders, const std::string& shaderBase,
                          const std::string& externals);

    // Revert: the document is closed and read again, keeping its label and panes.
    void revertCB(bool threaded);
    /// The label of the document being reverted ("" when none is).
    const std::string& getRevertLabel() const { return revertLabel; }
    void clearRevertLabel() { revertLabel.clear(); }
    /// Gives a reloaded document the panes of the document it replaces.
    void adoptRevertPanes(Model* model);

    // Save and export
    void saveModel(bool threaded);
    void saveModelAs();
    /// Writes the current document to `fileName` in the save revision.
    void save(const std::string& fileName, bool threaded);
    void exportAs();
    void exportModel(const std::string& fileName, bool threaded);
    int getSaveRevision() const { return saveRevision; }
    void setSaveRevision(int revision) { saveRevision = revision; }
    /// The outcome of the last save or export.
    bool hasWriteSucceeded() const { return writeSucceeded; }
    bool isWriting() const { return writeOperation != nullptr; }
    /// From the start of a save or export until its document has taken the outcome.
    bool isSaving() const { return writeInProgress; }
    /// Runs the toolkit's event loop until the running save or export has ended.
    void waitForWrite();
    /// Waits for a running save or export and drops it (shutting down).
    void discardWrite();
    /// Adds the save to the current document's command history, for recording.
    void recordSave(bool saveAs, const std::string& fileName);

private:
    /// Takes the document on the visible tab off the tabs and deletes it.
    void deleteCurrentModel();
    /// Goes on with a close, close-all or exit after the save it waited for.
    void continueCloseAfterSave();
    void clearCloseFlags();
    /// False (with the script window's warning) while the Script Editor or a palette
    /// window of the current document is shown: Exit waits for them.
    bool mayExit();
    /// Offers the embedded files of a finished import to be written and records it.
    void finishImport(Model* model, const std::string& source, ImportResults& results);
    void recordOpen(Model* model, bool reverted);
    /// The tab label of `model` told apart from the other documents of its name.
    std::string labelFor(Model* model) const;

    static void fileOperationWorker(FileOperation* operation);
    static void fileOperationPoll(void* data);
    /// The worker's end, told through its wake pipe.
    static void fileOperationWoken(int fd, void* data);
    /// Idle callback: takes the operation whose worker has ended one step on, so that
    /// the toolkit draws and answers events between the steps.
    static void fileOperationStep(void* data);
    /// Takes the operation whose worker has ended one step on: presents its document,
    /// then (with `stepped`) sets up and shows its viewports one step at a time, then
    /// ends it. True once it has ended (and the next queued one has started).
    bool advanceFileOperation(bool stepped);
    /// Ends the finished operation at once on the GUI thread and starts the next queued one.
    void finishFileOperation();
    void updateFileOperationFlags();
    void queueFiles(bool import, const std::deque<std::string>& names);
    /// Starts the first queued open (or else import) unless an operation runs.
    void startNextQueuedFile();

    void startWrite(bool exporting, const std::string& fileName, bool threaded,
                    std::unique_ptr<ExportTarget> exportTarget = nullptr);
    static void writePoll(void* data);
    void finishWrite();
    void finishSave(bool succeeded, const std::string& fileName, Model* model);
    void finishExport(bool written, WriteOperation& operation);
    void chooseSaveRevision();

    /// The owner (current document, messages, file dialogs) and the siblings it works with.
    Gui& gui;
    MainWindowController& window;
    EditActions& edit;
    ScriptSession& script;
    std::atomic<bool> closingModel{false};
    bool closingAllModels = false;
    bool exiting = false;
    bool exitingFromWindow = false;
    /// Where a script asked the next import's embedded files to go.
    struct ImportOutputs
    {
        std::string textures, shaders, shaderBase, externals;
    } importOutputs;
    std::unique_ptr<FileOperation> fileOperation;
    std::deque<std::string> openQueue;
    std::deque<std::string> importQueue;
    bool opening = false;
    bool importing = false;
    bool presentingModel = false;
    /// The import dialog's last filter.
    std::string importFilterChoice;
    std::string revertLabel;
    std::vector<Viewport*> revertViewports;
    int revertTreeHeight = -1;

    std::unique_ptr<WriteOperation> writeOperation;
    int saveRevision = 1620;
    bool saveAsRequested = false;
    bool writeSucceeded = false;
    std::atomic<bool> writeInProgress{false};
    std::string exportFilter = "*.osg";
};

#endif
