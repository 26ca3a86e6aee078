// -*- c++ -*-
#ifndef ZELK_BASE_ATOMICFILE
#define ZELK_BASE_ATOMICFILE 1

#include <string>
#include <sys/types.h>

namespace zelk {

/// Writes a file through a temporary file in the target's folder that is
/// renamed over the target only when everything was written, so a failed
/// write leaves the old file as it was and no half-written file behind.
/// The temporary name keeps the target's extension, so writers that choose
/// by extension (OpenSceneGraph's image writers) accept it.
///
/// A target that is a symbolic link is written where the link leads (resolved
/// now, not when the document was opened), so the link stays a link.
/// Temporaries are named after their target (".name.zelkon-XXXXXX.ext") and locked
/// while they are written: those a killed save left behind are removed by the next
/// save into their folder (see `removeStaleTemporaries`). A target that is there and
/// is no regular file (a FIFO, a device, a folder) is refused.
class AtomicFile
{
public:
    explicit AtomicFile(const std::string& target);
    /// Removes the temporary file unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// False when no temporary file could be created; `error()` says why.
    bool valid() const { return !_temp.empty(); }
    const std::string& tempPath() const { return _temp; }
    const std::string& target() const { return _target; }
    /// Where the file is written: the target with its links resolved.
    const std::string& destination() const { return _destination; }
    const std::string& error() const { return _error; }

    /// The permission bits the file gets (by default those of the file it
    /// replaces, or of a new file under the process umask).
    bool setMode(mode_t mode);

    /// Renames the written temporary file over the target once its data has
    /// reached the disk: a crash just after a save must not leave an empty
    /// or partial file in the target's place.
    bool commit();

private:
    std::string _target;
    std::string _destination;
    std::string _temp;
    /// Holds the temporary's lock until the file is renamed or removed.
    int _lock = -1;
    std::string _error;
    bool _committed = false;
};

/// Replaces `target` with `bytes` through an `AtomicFile`; false (and the old
/// file untouched) when anything fails.
bool writeFileAtomically(const std::string& target, const std::string& bytes, std::string* error = nullptr);

/// `path` with its symbolic links followed to the file they name (which need not
/// exist yet); `path` itself when it is no link. Empty when the links loop.
std::string followLinks(const std::string& path);

/// Removes the temporaries of this program in `folder` that no running save holds
/// (their save was killed): files and staging folders named as `AtomicFile` and
/// `StagingFolder` name them, whose lock is free. A running save's temporary, in this
/// process or another, and every other file stay.
void removeStaleTemporaries(const std::string& folder);

/// Checks a file that another library's writer wrote at `path` (those writers do not
/// look at what their writes return): false, with `problem` set, when it is no regular
/// file, is empty (unless `mayBeEmpty`), reached the process's file-size limit, or its
/// file system has no room left; otherwise its data is flushed to the disk.
bool checkForeignWrite(const std::string& path, bool mayBeEmpty, std::string& problem);

/// A private folder beside `target`, for a writer that writes a target by name together
/// with files it names after it (OBJ's material library): they are written inside under
/// their own names, checked with `checkForeignWrite`, then moved beside the target, the
/// target itself last. Named and locked as the temporaries of `AtomicFile`.
class StagingFolder
{
public:
    explicit StagingFolder(const std::string& target);
    /// Removes the folder and whatever is still in it.
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool valid() const { return !_staging.empty(); }
    const std::string& error() const { return _error; }
    /// Where the writer writes the target: the target's own name inside the folder.
    const std::string& writtenPath() const { return _written; }
    bool commit();

private:
    std::string _target;
    std::string _destination;
    std::string _folder;
    std::string _staging;
    std::string _written;
    int _lock = -1;
    std::string _error;
    bool _committed = false;
};

} // namespace zelk

#endif
