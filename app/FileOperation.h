// -*- c++ -*-
#ifndef ZELK_APP_FILEOPERATION
#define ZELK_APP_FILEOPERATION 1

#include <app/ImportWriters.h>

#include <fltapi/FltFile.h>

#include <osg/ref_ptr>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class Model;

namespace zelk {
class AtomicFile;
class StagingFolder;
} // namespace zelk

/// Where an export's writer writes, beside the target so that what it writes relative
/// to its output lands where it would: a temporary file of the target's extension, a
/// staging folder for a writer that names further files after its output, or for the
/// program's own writer (which writes through a temporary itself) the target. The
/// target is replaced only by `commit`, once what the writer wrote has been checked; a
/// target that is no regular file, or a folder that cannot take a new file, is refused
/// at once.
class ExportTarget
{
public:
    explicit ExportTarget(const std::string& target);
    ~ExportTarget();
    ExportTarget(const ExportTarget&) = delete;
    ExportTarget& operator=(const ExportTarget&) = delete;

    bool valid() const { return !_written.empty(); }
    /// Why the target is refused, or why `commit` failed.
    const std::string& error() const { return _error; }
    /// The name the writer is given.
    const std::string& writtenPath() const { return _written; }
    bool commit();

private:
    std::unique_ptr<zelk::AtomicFile> _file;
    std::unique_ptr<zelk::StagingFolder> _folder;
    std::string _written;
    std::string _error;
};

/// One open or import: its file, the model it builds and the worker's outcome.
class FileOperation
{
public:
    enum State
    {
        RUNNING,
        SUCCEEDED,
        FAILED
    };
    bool import = false;
    /// Reads the file of a document just closed for it (its label and panes are kept).
    bool revert = false;
    std::string fileName;
    /// The opened document will be drawn in the main window: the worker prepares
    /// what its first frame would otherwise work out on the GUI thread.
    bool prepareFirstFrame = false;
    /// How much of the GUI thread's heap it makes ready for that frame while the
    /// worker reads (see `Viewport::readyFrameMemory`); 0 for none.
    size_t frameMemory = 0;
    /// Owned by the operation until it is presented; deleted when the load fails.
    Model* model = nullptr;
    /// The loaded model while it comes on screen, a step per turn of the event loop
    /// (owned by its tab by then; null once closed).
    Model* presented = nullptr;
    /// Written by the worker as its last act.
    std::atomic<int> state{RUNNING};
    std::thread thread;
    /// A pipe the worker writes one byte into as it ends, so that the event loop
    /// wakes at once rather than at its next poll; -1 when none was made (the poll
    /// alone notices then).
    int wakeRead = -1;
    int wakeWrite = -1;
    /// What an import found that the document only refers to by name.
    ImportResults importResults;
};

/// One save or export: a copy of the document's database, made on the GUI thread,
/// that the worker writes; the document itself is not touched until the write ended.
struct WriteOperation
{
    bool exporting = false;
    /// The file asked for; an export writes `writtenName` (a temporary file) first.
    std::string fileName;
    std::string writtenName;
    uint32_t revision = 1620;
    /// The document written; it may close before the write ends (then it is null).
    Model* model = nullptr;
    osg::ref_ptr<fltapi::FltFile> copy;
    /// An export's target, made when the export starts.
    std::unique_ptr<ExportTarget> exportTarget;
    /// Written by the worker as its last act: FileOperation::State.
    std::atomic<int> state{0};
    std::thread thread;
};

#endif
