// -*- c++ -*-
#ifndef FLTAPI_EXTERNALFILES
#define FLTAPI_EXTERNALFILES 1

#include <fltapi/ExternalReferences.h>

#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fltapi {

class FltFile;
class Record;

/// A database's bookkeeping of external files: whether the database is itself one,
/// the files its External Reference records show (the table shared by references of
/// equal path and flags), each path's load flag, use count and last problem, and the
/// time each loaded file had on disk when it was read. The database holds one and
/// is its owner for as long as it lives.
///
/// Paths of the status map are keyed in one spelling ('/' made '\'), whichever way
/// a record stores them. The status and time maps are guarded: the reload check
/// reads them on the GUI thread.
class ExternalFiles
{
public:
    struct PathStatus
    {
        bool load = true;
        int32_t useCount = 0;
        /// Why the file could not be read the last time it was tried; empty when it was.
        std::string problem;
        /// The file was not found at all.
        bool missing = false;
    };

    /// The loaded file of External Reference records of equal path and flags, shared
    /// by them: the references that show it and its top-level records.
    struct Entry
    {
        std::set<ExternalRecord*> references;
        std::vector<osg::ref_ptr<PrimNodeRecord>> records;
        osg::ref_ptr<FltFile> file;
    };
    using Table = std::map<ExternalKey, Entry, ExternalRecordDataLess>;

    explicit ExternalFiles(FltFile& owner);
    /// For a copy of `source`'s database: external when that one is; the tables start
    /// empty and fill as the references are copied.
    ExternalFiles(FltFile& owner, const ExternalFiles& source);
    ~ExternalFiles();
    ExternalFiles(const ExternalFiles&) = delete;
    ExternalFiles& operator=(const ExternalFiles&) = delete;

    // The database as an external file
    bool isLoadedAsExternal() const { return _loadedAsExternal; }
    void setLoadedAsExternal(bool external) { _loadedAsExternal = external; }
    /// The path, as the External Reference record stores it, under which the database
    /// was loaded as an external file; empty for other databases.
    const std::string& getLoadedPath() const { return _loadedPath; }
    void setLoadedPath(const std::string& path) { _loadedPath = path; }

    // Reading the referenced files
    /// Whether the database's last read made an External Reference record: without
    /// one, `readAll` right after it has nothing to do.
    bool hasReadReferences() const { return _readReferences; }
    void setReadReferences(bool read) { _readReferences = read; }
    /// Loads (or shares) the files of the database's External Reference records; a
    /// reference that cannot be read, or that leads back to a file being read, stays
    /// empty with a message.
    void readAll();
    /// The same for the references at and below `record`.
    void readBelow(Record* record);
    /// As `readAll`, but the loaded file of a reference stays when its file on disk is
    /// unchanged since it was read, and nothing read from it could differ now; the
    /// files that changed, went or were never read are read again.
    void readChanged();
    /// `readChanged` for a kept external file, starting from empty tables as a fresh
    /// read of it would.
    void readChangedAfresh();
    /// Set while changed external files are read again (their old uses are gone already).
    bool isReloading() const { return _reloading; }

    // Status by path
    /// The use count of the path; 0 when unknown.
    int32_t getUseCount(const std::string& path) const;
    void addUse(const std::string& path);
    void releaseUse(const std::string& path);
    /// One more use of the path (a new path starts with the "Load External References"
    /// preference as its load flag); whether its file is to be loaded.
    bool takeUse(const std::string& path);
    void setLoad(const std::string& path, bool load);
    /// The load flag of the path; the "Load External References" preference when unknown.
    bool getLoad(const std::string& path) const;
    void setStatus(const std::string& path, bool load, uint32_t useCount);
    /// A copy of the status of every external file the database names, by path as the
    /// status map spells it.
    std::map<std::string, PathStatus> getStatuses() const;
    /// Notes why the file of `path` could not be read (empty: it was read).
    void setProblem(const std::string& path, const std::string& problem, bool missing);
    /// Forgets every path's load flag and use count.
    void clearStatuses();

    // Loaded files
    int64_t getFileTime(FltFile* file) const;
    void setFileTime(FltFile* file, int64_t time);
    /// The loaded file of references with the key's path and flags, or null.
    FltFile* getFile(const ExternalKey& key) const;
    const Table& getTable() const { return _table; }
    /// The key's entry, or null.
    Entry* findEntry(const ExternalKey& key);
    /// The key's entry, made empty when there is none.
    Entry& entry(const ExternalKey& key);
    void clearTable();
    /// Enters a reference that shows a loaded file (a copied one) into the table.
    void addReference(ExternalRecord* record);
    /// Takes the reference out of the table; its entry, and the display of the file, go
    /// with the last reference.
    void removeReference(ExternalRecord* record);
    void removeFile(FltFile* file);
    /// Forgets the reference's entry and removes the display of its file.
    void unload(ExternalRecord* record);
    /// Empties the table and both maps.
    void forgetAll();
    /// Asks to reload the loaded external files that changed on disk since they were read.
    void checkChanged();

private:
    /// The modification time of the file an external database was read from; -1 when it is gone.
    int64_t currentFileTime(const FltFile& file) const;
    /// Raises every external file's recorded time that its file on disk has passed.
    void raiseFileTimes();

    FltFile& _owner;
    std::map<std::string, PathStatus> _statuses;
    std::map<FltFile*, int64_t> _fileTimes;
    /// Guards the status and time maps.
    mutable std::mutex _mutex;
    Table _table;
    std::string _loadedPath;
    bool _loadedAsExternal = false;
    bool _readReferences = false;
    bool _reloading = false;
};

} // namespace fltapi

#endif
