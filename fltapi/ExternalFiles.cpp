#include <fltapi/ExternalFiles.h>

#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>

#include <framework/base/Messenger.h>
#include <framework/base/PathResolver.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <algorithm>

namespace fltapi {

ExternalFiles::ExternalFiles(FltFile& owner) : _owner(owner) {}

ExternalFiles::ExternalFiles(FltFile& owner, const ExternalFiles& source)
    : _owner(owner), _loadedAsExternal(source._loadedAsExternal)
{
}

ExternalFiles::~ExternalFiles() = default;

// ---------------------------------------------------------------------------
// Status by path

namespace {
// The status map's one spelling of a path.
std::string statusKey(const std::string& path) { return Util::toBackslashes(path); }
} // namespace

int32_t ExternalFiles::getUseCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _statuses.find(statusKey(path));
    return it == _statuses.end() ? 0 : it->second.useCount;
}

void ExternalFiles::addUse(const std::string& path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _statuses.find(statusKey(path));
    if (it != _statuses.end()) ++it->second.useCount;
}

void ExternalFiles::releaseUse(const std::string& path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _statuses.find(statusKey(path));
    if (it != _statuses.end() && it->second.useCount > 0) --it->second.useCount;
}

bool ExternalFiles::takeUse(const std::string& path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto status = _statuses.find(statusKey(path));
    if (status == _statuses.end())
    {
        PathStatus fresh;
        fresh.load = Preferences::instance()->loadExternalReferences;
        fresh.useCount = 1;
        status = _statuses.emplace(statusKey(path), fresh).first;
    }
    else ++status->second.useCount;
    return status->second.load;
}

void ExternalFiles::setLoad(const std::string& path, bool load)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _statuses.find(statusKey(path));
    if (it != _statuses.end()) it->second.load = load;
}

bool ExternalFiles::getLoad(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _statuses.find(statusKey(path));
    return it == _statuses.end() ? Preferences::instance()->loadExternalReferences : it->second.load;
}

void ExternalFiles::setStatus(const std::string& path, bool load, uint32_t useCount)
{
    std::lock_guard<std::mutex> lock(_mutex);
    PathStatus& status = _statuses[statusKey(path)];
    status.load = load;
    status.useCount = static_cast<int32_t>(useCount);
}

std::map<std::string, ExternalFiles::PathStatus> ExternalFiles::getStatuses() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _statuses;
}

void ExternalFiles::setProblem(const std::string& path, const std::string& problem, bool missing)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _statuses.find(statusKey(path));
    if (it == _statuses.end()) return;
    it->second.problem = problem;
    it->second.missing = missing;
}

void ExternalFiles::clearStatuses()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _statuses.clear();
}

// ---------------------------------------------------------------------------
// Loaded files

int64_t ExternalFiles::getFileTime(FltFile* file) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _fileTimes.find(file);
    return it == _fileTimes.end() ? 0 : it->second;
}

void ExternalFiles::setFileTime(FltFile* file, int64_t time)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _fileTimes[file] = time;
}

FltFile* ExternalFiles::getFile(const ExternalKey& key) const
{
    if (key.size() < ExternalRecord::SIZE) return nullptr;
    auto it = _table.find(key);
    return it == _table.end() ? nullptr : it->second.file.get();
}

ExternalFiles::Entry* ExternalFiles::findEntry(const ExternalKey& key)
{
    auto it = _table.find(key);
    return it == _table.end() ? nullptr : &it->second;
}

ExternalFiles::Entry& ExternalFiles::entry(const ExternalKey& key) { return _table[key]; }

void ExternalFiles::clearTable() { _table.clear(); }

void ExternalFiles::addReference(ExternalRecord* record)
{
    if (!record) return;
    const ExternalKey key = makeExternalKey(*record);
    auto existing = _table.find(key);
    // An entry left by a failed load stays without a file: references of its path and
    // flags show nothing until the table is emptied.
    if (existing != _table.end())
    {
        existing->second.references.insert(record);
        return;
    }
    Entry& entry = _table[key];
    entry.references.insert(record);
    for (unsigned i = 0; i < record->getNumPrimaryChildren(); ++i) entry.records.push_back(record->getPrimaryChild(i));
    entry.file = record->getExternalFile();
}

void ExternalFiles::removeReference(ExternalRecord* record)
{
    for (auto it = _table.begin(); it != _table.end(); ++it)
    {
        if (!it->second.references.erase(record)) continue;
        if (!it->second.references.empty()) return;
        std::vector<Record*> records;
        for (const auto& top : it->second.records) records.push_back(top.get());
        libraryHooks().removeExternalDisplay(*record, records);
        // The time of a file that no entry holds would name a freed database.
        if (it->second.file.valid())
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _fileTimes.erase(it->second.file.get());
        }
        _table.erase(it);
        return;
    }
}

void ExternalFiles::removeFile(FltFile* file)
{
    for (auto it = _table.begin(); it != _table.end(); ++it)
        if (it->second.file == file)
        {
            _table.erase(it);
            break;
        }
    std::lock_guard<std::mutex> lock(_mutex);
    _fileTimes.erase(file);
}

void ExternalFiles::unload(ExternalRecord* record)
{
    if (!record) return;
    auto it = _table.find(makeExternalKey(*record));
    std::vector<Record*> records;
    if (it != _table.end())
    {
        for (const auto& top : it->second.records) records.push_back(top.get());
        _table.erase(it);
    }
    libraryHooks().removeExternalDisplay(*record, records);
}

void ExternalFiles::forgetAll()
{
    _table.clear();
    std::lock_guard<std::mutex> lock(_mutex);
    _fileTimes.clear();
    _statuses.clear();
}

// ---------------------------------------------------------------------------
// Files changed on disk

int64_t ExternalFiles::currentFileTime(const FltFile& file) const
{
    return zelk::modificationTime(zelk::resolveFilePath(file.getFileName(), _owner.getFileName()));
}

void ExternalFiles::raiseFileTimes()
{
    // Every file this database holds, through its table or its references (not
    // loaded ones included): a time entry alone may name a database that is gone.
    std::vector<osg::ref_ptr<FltFile>> files;
    auto hold = [&files](FltFile* file) {
        if (file && std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    };
    for (const auto& entry : _table) hold(entry.second.file.get());
    if (HeaderRecord* header = _owner.getHeader())
        for (Record* reference : header->findDescendants(ExternalRecord::OPCODE, false))
            if (reference->getFltFile() == &_owner) hold(static_cast<ExternalRecord*>(reference)->getExternalFile());
    for (const auto& file : files)
    {
        const int64_t now = currentFileTime(*file);
        std::lock_guard<std::mutex> lock(_mutex);
        auto time = _fileTimes.find(file.get());
        if (time != _fileTimes.end() && time->second < now) time->second = now;
    }
}

void ExternalFiles::checkChanged()
{
    if (!_owner.getHeader()) return;
    // The files are taken from the table, which holds them: a time entry alone may
    // name a database that is gone.
    std::vector<std::pair<osg::ref_ptr<FltFile>, int64_t>> changed;
    for (const auto& entry : _table)
    {
        FltFile* file = entry.second.file.get();
        if (!file) continue;
        bool seen = false;
        for (const auto& c : changed) seen = seen || c.first == file;
        if (seen) continue;
        const int64_t now = currentFileTime(*file);
        if (getFileTime(file) < now && getUseCount(file->externals().getLoadedPath()) > 0)
            changed.emplace_back(file, now);
    }
    if (changed.empty()) return;
    const int answer = Messenger::instance()->question(
        "At least one external reference was changed on disk. Do you want to reload changed external references? "
        "Note that the command list will be erased.");
    if (answer != 0)
    {
        raiseFileTimes();
        return;
    }
    libraryHooks().clearCommandHistory(_owner);
    libraryHooks().setRevertingExternals(true);
    _reloading = true;
    for (const auto& c : changed)
    {
        FltFile* file = c.first.get();
        FindExternalRecordFromFltFileVisitor find(file);
        _owner.getHeader()->accept(find);
        const std::set<ExternalRecord*> references = find.getExternalRecords();
        for (ExternalRecord* reference : references)
        {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _fileTimes.erase(file);
            }
            releaseUse(file->externals().getLoadedPath());
            libraryHooks().unassociateExternals(*reference);
        }
        for (auto it = _table.begin(); it != _table.end(); ++it)
            if (it->second.file == file)
            {
                for (ExternalRecord* reference : it->second.references)
                    libraryHooks().removeExternalDisplay(*reference, {});
                _table.erase(it);
                break;
            }
        for (ExternalRecord* reference : references)
        {
            readBelow(reference);
            libraryHooks().externalReloaded(*reference);
        }
    }
    _reloading = false;
    libraryHooks().setRevertingExternals(false);
}

} // namespace fltapi
