// -*- c++ -*-
#ifndef ZELK_APP_DOCUMENTCONTROLLER
#define ZELK_APP_DOCUMENTCONTROLLER 1

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FileOperation;
class Gui;
class Model;

/// Opens and imports documents on worker threads, one at a time: a start while one
/// runs queues its file after those already waiting. The GUI thread polls for the
/// worker's end and then puts the new document on screen a step at a time.
class DocumentController
{
public:
    explicit DocumentController(Gui& gui);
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
    /// The files named in dropped text: "file://" taken off, percent escapes decoded,
    /// sorted into OpenFlight files and other importable files; other names dropped.
    static void droppedFileNames(const std::string& text, std::deque<std::string>& fltFiles,
                                 std::deque<std::string>& otherFiles);
    /// (pattern, description) of every import filter, in dialog order.
    static const std::vector<std::pair<std::string, std::string>>& importFilters();

    /// The running open or import, or null.
    FileOperation* getFileOperation() const { return fileOperation.get(); }
    /// Starts reading `fileName` (queued behind a running operation).
    void startFileOperation(bool import, const std::string& fileName, bool threaded);
    /// A new document pane, sized for the model tabs, not yet on them.
    Model* createModelPane();
    /// Stops polling, waits for a running worker and deletes what it built (shutting down).
    void discardFileOperation();

private:
    static void fileOperationWorker(FileOperation* operation);
    static void fileOperationPoll(void* data);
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

    Gui& gui;
    std::unique_ptr<FileOperation> fileOperation;
    std::deque<std::string> openQueue;
    std::deque<std::string> importQueue;
    bool opening = false;
    bool importing = false;
    /// The import dialog's last filter.
    std::string importFilterChoice;
};

#endif
