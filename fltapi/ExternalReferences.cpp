#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>
#include <fltapi/Input.h>
#include <fltapi/Output.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/PathResolver.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>


#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <time.h>

namespace fltapi {

// ---------------------------------------------------------------------------
// External Reference record

ExternalRecord::ExternalRecord(unsigned char* buffer)
{
    if (buffer) _data = buffer;
    else
    {
        _data = allocateRecordData(OPCODE, SIZE);
        setDefaults(_data);
    }
}

ExternalRecord::~ExternalRecord()
{
    LibraryHooks& hooks = libraryHooks();
    if (_file && !hooks.isClosingModel() && !hooks.isSaving() && !hooks.isRevertingExternals())
        _file->removeExternalReference(this);
    if (_externalFile.valid() && _file)
    {
        // A loaded file's top-level records name it as their owner while its header
        // holds them: once no reference of the database can show the file any more,
        // that loop is broken so that both go.
        bool held = false;
        for (const auto& entry : _file->getExternalTable())
            if (entry.second.file == _externalFile) held = true;
        if ((_file->lookupExternalFile(getFilename()) == 0 || !held) && _externalFile->getHeader())
            _externalFile->getHeader()->removeAllChildren();
    }
    _fileName.clear();
    _externalFile = nullptr;
}

void ExternalRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void ExternalRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    putRawField<uint32_t>(buffer, 208, 0xFF000000u);
}

bool ExternalRecord::byteSwap()
{
    if (_file && _file->getHeader() && _file->getHeader()->getFormatVersion() > 13) swapField(208, 4);
    return PrimNodeRecord::byteSwap();
}

Record* ExternalRecord::clone(FltFile* target) const
{
    if (!_file) return nullptr;
    osg::ref_ptr<Record> made = PrimNodeRecord::clone(target);
    osg::ref_ptr<ExternalRecord> copy = dynamic_cast<ExternalRecord*>(made.get());
    if (!copy) return nullptr;
    made = nullptr;
    if (_externalFile.valid())
    {
        if (!target || target == _file) copy->setExternalFile(_externalFile.get());
        else
        {
            osg::ref_ptr<FltFile> file = target->getExternalFile(makeExternalKey(*copy));
            if (!file)
            {
                file = new FltFile(*_externalFile);
                _externalFile->setCopying(false);
                file->setExternalPath(_externalFile->getExternalPath());
                const std::string path = copy->getFilename();
                if (target->lookupExternalFile(path) == 0)
                    target->setExternalStatus(path, Preferences::instance()->loadExternalReferences, 0);
                target->setExternalFileTime(file.get(), _file->getExternalFileTime(_externalFile.get()));
            }
            copy->setExternalFile(file.get());
            target->addExternalReference(copy.get());
        }
    }
    copy->updateName();
    return copy.release();
}

bool ExternalRecord::write(Output& stream)
{
    stream.writeRecord(*this);
    for (const auto& child : std::vector<osg::ref_ptr<Record>>(_children.begin(), _children.end()))
    {
        // The loaded file's records belong to that file.
        if (child->isPrimary()) continue;
        if (!child->write(stream)) return false;
    }
    return true;
}

bool ExternalRecord::read(Input& stream)
{
    if (!PrimNodeRecord::read(stream)) return false;
    updateName();
    return true;
}

std::string ExternalRecord::getFilename() const { return externalReferencePath(*this); }

void ExternalRecord::setFilename(const std::string& path)
{
    setTextField(4, PATH_WIDTH, path);
    updateName();
}

void ExternalRecord::updateName() { _fileName = Util::getFileName(getFilename()); }

void ExternalRecord::setExternalFile(FltFile* file) { _externalFile = file; }

bool ExternalRecord::getOverride(uint32_t flag, int fromRevision) const
{
    if (!_file || !_file->getHeader() || _file->getHeader()->getFormatVersion() < fromRevision) return false;
    return hasFlags(208, flag);
}

ExternalKey makeExternalKey(const Record& record)
{
    ExternalKey key(ExternalRecord::SIZE, 0);
    if (record.getData())
        std::memcpy(key.data(), record.getData(),
                    static_cast<size_t>(std::min<uint64_t>(record.getDataLength(), ExternalRecord::SIZE)));
    return key;
}

bool ExternalRecordDataLess::operator()(const unsigned char* a, const unsigned char* b) const
{
    const int order = std::strncmp(reinterpret_cast<const char*>(a + 4), reinterpret_cast<const char*>(b + 4),
                                   ExternalRecord::PATH_WIDTH);
    if (order != 0) return order < 0;
    uint32_t fa, fb;
    std::memcpy(&fa, a + 208, 4);
    std::memcpy(&fb, b + 208, 4);
    return fa < fb;
}

// ---------------------------------------------------------------------------
// Visitors

void FindExternalRecordFromFltFileVisitor::apply(ExternalRecord& record)
{
    if (record.getExternalFile() == _target) _records.insert(&record);
}

void GetTotalExternalSizeVisitor::apply(ExternalRecord& record)
{
    if (FltFile* file = record.getExternalFile()) _total += file->getHeaderLength();
}

void FltFile::MakeExternalVisitor::apply(PrimNodeRecord& record)
{
    record.setExternalOwner(_file.get());
    traverse(record);
}

void FltFile::MakeExternalVisitor::apply(ExternalRecord& record) { record.setExternalOwner(_file.get()); }

namespace {

std::string canonicalPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string result(real);
    std::free(real);
    return result;
}

// The files whose external references this thread is loading, outermost first: a
// reference to one of them would load it again without end.
thread_local std::vector<std::string> t_filesBeingRead;

struct ReadingFile
{
    bool pushed = false;
    explicit ReadingFile(const std::string& path)
    {
        if (path.empty()) return;
        const std::string canonical = canonicalPath(path);
        if (std::find(t_filesBeingRead.begin(), t_filesBeingRead.end(), canonical) != t_filesBeingRead.end())
            return;
        t_filesBeingRead.push_back(canonical);
        pushed = true;
    }
    ~ReadingFile()
    {
        if (pushed) t_filesBeingRead.pop_back();
    }
};

/// Whether the file's times lie far enough before `started` that a later write could
/// not leave them as they are: a write within the same tick of the file system's
/// clock keeps the times (as with size and inode), so a file that changed just before
/// its read counts as unknown and is read again the next time.
bool settledBefore(const FltFile::DiskIdentity& identity, const timespec& started)
{
    // Whole seconds without fractions suggest a file system that keeps no finer times.
    const bool coarse = identity.modifiedNanoseconds == 0 && identity.changedNanoseconds == 0;
    const int64_t margin = coarse ? 2000000000LL : 100000000LL;
    const int64_t now = static_cast<int64_t>(started.tv_sec) * 1000000000LL + started.tv_nsec;
    const int64_t modified = identity.modifiedSeconds * 1000000000LL + identity.modifiedNanoseconds;
    const int64_t changed = identity.changedSeconds * 1000000000LL + identity.changedNanoseconds;
    return modified + margin <= now && changed + margin <= now;
}

} // namespace

bool FltFile::ReadExternalVisitor::load(FltFile& file, const std::string& path, int64_t& time, bool& told,
                                        std::string& why)
{
    told = false;
    const std::string found = zelk::resolveFilePath(path, _file->getFileName());
    if (found.empty()) return false;
    const std::string canonical = canonicalPath(found);
    if (std::find(t_filesBeingRead.begin(), t_filesBeingRead.end(), canonical) != t_filesBeingRead.end())
    {
        why = "It leads back to a file that refers to it.";
        Messenger::instance()->info("External reference " + path + " in " + Util::getFileName(_file->getFileName()) +
                                        " leads back to a file that refers to it; it is not loaded.",
                                    true, 6);
        told = true;
        return false;
    }
    if (t_filesBeingRead.size() >= static_cast<size_t>(Input::maxNestingDepth))
    {
        why = "It is nested too deeply.";
        Messenger::instance()->info("External reference " + path + " is nested too deeply; it is not loaded.", true, 6);
        told = true;
        return false;
    }
    ReadingFile reading(found);
    Messenger::QuietWarnings quiet;
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);
    DiskIdentity before;
    const bool steady = diskIdentity(found, before) && settledBefore(before, started);
    const unsigned long infos = Messenger::infoCount();
    if (!file.read(found)) return false;
    time = zelk::modificationTime(found);
    // Only a read that said nothing, of a file that did not change meanwhile, can
    // later stand for reading the file again.
    DiskIdentity after;
    if (steady && Messenger::infoCount() == infos && diskIdentity(found, after) && after == before)
    {
        file._readIdentity = std::make_unique<DiskIdentity>(before);
        file._displayStateAfterRead.clear();
        for (const PrimNodeRecord* node : file.ownNodes()) file._displayStateAfterRead.push_back(node->getUserData());
        file._contentAfterRead = file.contentFingerprint();
    }
    return true;
}

bool FltFile::ReadExternalVisitor::keep(FltFile& file, const std::string& path, int64_t& time)
{
    if (!file._readIdentity || !file.getHeader() || file.getExternalPath() != path) return false;
    // Shader programs are built once per loaded file from files of their own: a
    // fresh read is what makes the display read those again.
    if (!file.getShaderPalettes().empty()) return false;
    const std::string found = zelk::resolveFilePath(path, _file->getFileName());
    DiskIdentity now;
    if (found.empty() || !diskIdentity(found, now) || !(now == *file._readIdentity)) return false;
    // What would stop a read (a loop, too deep a nesting) is reported by the read.
    const std::string canonical = canonicalPath(found);
    if (std::find(t_filesBeingRead.begin(), t_filesBeingRead.end(), canonical) != t_filesBeingRead.end() ||
        t_filesBeingRead.size() >= static_cast<size_t>(Input::maxNestingDepth))
        return false;
    // Records changed in memory since (a DOF moved by a preview, for instance) are
    // read again; what the hierarchy and the display noted on the records (rows
    // opened, nodes hidden) goes, as with records read afresh.
    if (file.contentFingerprint() != file._contentAfterRead || !file.restoreDisplayStateAsRead()) return false;
    ReadingFile reading(found);
    Messenger::QuietWarnings quiet;
    file.readChangedExternalsOfKeptFile();
    time = zelk::modificationTime(found);
    return true;
}

void FltFile::ReadExternalVisitor::share(ExternalRecord& record, ExternalEntry& entry, const std::string& path)
{
    record.removeAllPrimaryChildren();
    if (!entry.file) return;
    record.setExternalFile(entry.file.get());
    entry.references.insert(&record);
    for (const auto& child : entry.records)
    {
        if (auto* parent = dynamic_cast<ExternalRecord*>(child->getParent())) child->addReferencingRecord(parent);
        record.addChild(child.get(), false);
        child->addReferencingRecord(&record);
    }
    _file->addExternalUse(path);
}

void FltFile::ReadExternalVisitor::apply(ExternalRecord& record)
{
    FltFile* db = record.getFltFile();
    if (!db) return;
    _file = db;
    osg::ref_ptr<FltFile> old = record.getExternalFile();
    if (old.valid() && !libraryHooks().isRevertingExternals() && !db->_reloadingExternals)
        db->releaseExternalUse(old->getExternalPath());
    if (!record.getData()) return;
    const std::string path = record.getFilename();
    const ExternalKey key = makeExternalKey(record);

    auto existing = db->_externalTable.find(key);
    if (existing != db->_externalTable.end())
    {
        share(record, existing->second, path);
        if (old.valid() && old != existing->second.file) _dropped.push_back(old);
        return;
    }

    osg::ref_ptr<FltFile> loaded = new FltFile;
    loaded->setExternal(true);
    loaded->setExternalPath(path);
    bool wanted;
    {
        std::lock_guard<std::mutex> lock(db->_externalMutex);
        auto status = db->_externalStatus.find(Util::toBackslashes(path));
        if (status == db->_externalStatus.end())
        {
            ExternalStatus fresh;
            fresh.load = Preferences::instance()->loadExternalReferences;
            fresh.useCount = 1;
            status = db->_externalStatus.emplace(Util::toBackslashes(path), fresh).first;
        }
        else ++status->second.useCount;
        wanted = status->second.load;
    }

    bool read = false;
    bool kept = false;
    int64_t time = 0;
    if (wanted)
    {
        db->_externalTable[key];
        bool told = false;
        std::string why;
        kept = _keepUnchanged && old.valid() && keep(*old, path, time);
        if (kept) loaded = old;
        read = kept || load(*loaded, path, time, told, why);
        if (!read)
        {
            // Why, on a line of its own: the file's own account, or that there is none to read.
            const std::string& problem = loaded->getReadProblem();
            const bool missing = why.empty() && problem.empty();
            if (why.empty()) why = problem.empty() ? "No file of that name was found." : problem;
            if (!told) Messenger::instance()->info("Failed reading external reference " + path + ".\n" + why, true, 6);
            db->setExternalProblem(path, why, missing);
            record.removeAllPrimaryChildren();
            if (old.valid())
            {
                db->removeExternalFile(old.get());
                _dropped.push_back(old);
            }
            record.setExternalFile(nullptr);
            if (!db->getFileName().empty()) db->setExternalLoad(path, false);
            return;
        }
    }
    else loaded->setFileName(path);

    if (read) db->setExternalProblem(path, "", false);
    record.setExternalFile(loaded.get());
    db->setExternalFileTime(loaded.get(), time);
    db->setExternalLoad(path, read);
    record.removeAllPrimaryChildren();
    if (old.valid() && !kept)
    {
        db->removeExternalFile(old.get());
        _dropped.push_back(old);
    }
    HeaderRecord* header = loaded->getHeader();
    if (!read || !header) return;
    ExternalEntry& entry = db->_externalTable[key];
    entry.file = loaded;
    entry.references.insert(&record);
    std::vector<osg::ref_ptr<PrimNodeRecord>> tops;
    for (unsigned i = 0; i < header->getNumPrimaryChildren(); ++i) tops.push_back(header->getPrimaryChild(i));
    MakeExternalVisitor owner(loaded.get());
    for (const auto& top : tops)
    {
        entry.records.push_back(top);
        record.addChild(top.get(), true);
        top->accept(owner);
    }
}

// ---------------------------------------------------------------------------
// The database's external tables

namespace {
// A file that no reference shows any more is freed: its top-level records name it
// as their owner while its header holds them.
void releaseDroppedFiles(const FltFile& db, const std::vector<osg::ref_ptr<FltFile>>& dropped)
{
    for (const auto& file : dropped)
    {
        bool held = false;
        for (const auto& entry : db.getExternalTable())
            if (entry.second.file == file) held = true;
        if (!held && file->getHeader()) file->getHeader()->removeAllChildren();
    }
}
} // namespace

void FltFile::readExternals()
{
    if (_header.valid()) readExternalsBelow(_header.get());
}

void FltFile::readChangedExternals()
{
    if (!_header) return;
    ReadingFile reading(_fileName);
    ReadExternalVisitor visitor(this, true);
    _header->accept(visitor);
    releaseDroppedFiles(*this, visitor.getDroppedFiles());
}

void FltFile::readChangedExternalsOfKeptFile()
{
    // A fresh read starts with empty tables: so does the kept file.
    clearExternalFiles();
    {
        std::lock_guard<std::mutex> lock(_externalMutex);
        _externalStatus.clear();
        _externalFileTimes.clear();
    }
    readChangedExternals();
}

std::vector<PrimNodeRecord*> FltFile::ownNodes() const
{
    std::vector<PrimNodeRecord*> nodes;
    if (!_header) return nodes;
    std::vector<PrimNodeRecord*> pending{_header.get()};
    while (!pending.empty())
    {
        PrimNodeRecord* node = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        const PrimNodeRecord::ChildSet& children = node->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
        {
            PrimNodeRecord* child = (*it)->asPrimNode();
            if (child && child->getFltFile() == this) pending.push_back(child);
        }
    }
    return nodes;
}

uint64_t FltFile::contentFingerprint() const
{
    // FNV-1a over every own record (opcode, length, bytes) and vertex coordinate.
    uint64_t hash = 14695981039346656037ULL;
    const auto add = [&hash](const void* bytes, size_t length) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 1099511628211ULL;
    };
    const auto addRecord = [&add](const Record& record) {
        const uint64_t length = record.getDataLength();
        const int opcode = record.getOpcode();
        add(&opcode, sizeof opcode);
        add(&length, sizeof length);
        if (record.getData()) add(record.getData(), static_cast<size_t>(length));
        if (const auto* list = dynamic_cast<const VertexListRecord*>(&record))
        {
            const int32_t count = list->getNumVertices();
            add(&count, sizeof count);
            for (int32_t i = 0; i < count; ++i)
            {
                const osg::Vec3d c = list->getVertexCoordinates(i);
                const double xyz[3] = {c.x(), c.y(), c.z()};
                add(xyz, sizeof xyz);
            }
        }
    };
    for (const PrimNodeRecord* node : ownNodes())
    {
        addRecord(*node);
        for (const auto& child : node->getChildren())
            if (!child->asPrimNode() && child->getFltFile() == this) addRecord(*child);
    }
    return hash;
}

bool FltFile::restoreDisplayStateAsRead()
{
    const std::vector<PrimNodeRecord*> nodes = ownNodes();
    if (nodes.size() != _displayStateAfterRead.size()) return false;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        UserData* previous = nodes[i]->getUserData();
        nodes[i]->setUserData(nullptr);
        delete previous;
        if (_displayStateAfterRead[i]) nodes[i]->attachContractedUserData();
    }
    return true;
}

bool FltFile::DiskIdentity::operator==(const DiskIdentity& other) const
{
    return path == other.path && device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds &&
           changedSeconds == other.changedSeconds && changedNanoseconds == other.changedNanoseconds;
}

bool FltFile::diskIdentity(const std::string& path, DiskIdentity& identity)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    identity.path = path;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<int64_t>(st.st_size);
    identity.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    identity.changedSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
    identity.changedNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
    return true;
}

void FltFile::readExternalsBelow(Record* record)
{
    if (!record) return;
    ReadingFile reading(_fileName);
    ReadExternalVisitor visitor(this);
    // A reference changes its own children only, before anything walks them: the
    // nodes around it keep theirs, and a large tree is walked without held copies.
    visitor.setKeepsChildren(true);
    record->accept(visitor);
    releaseDroppedFiles(*this, visitor.getDroppedFiles());
}

bool FltFile::getExternalLoad(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_externalMutex);
    auto it = _externalStatus.find(Util::toBackslashes(path));
    return it == _externalStatus.end() ? Preferences::instance()->loadExternalReferences : it->second.load;
}

int64_t FltFile::getExternalFileTime(FltFile* file) const
{
    std::lock_guard<std::mutex> lock(_externalMutex);
    auto it = _externalFileTimes.find(file);
    return it == _externalFileTimes.end() ? 0 : it->second;
}

void FltFile::setExternalFileTime(FltFile* file, const int64_t& time)
{
    std::lock_guard<std::mutex> lock(_externalMutex);
    _externalFileTimes[file] = time;
}

FltFile* FltFile::getExternalFile(const ExternalKey& key) const
{
    if (key.size() < ExternalRecord::SIZE) return nullptr;
    auto it = _externalTable.find(key);
    return it == _externalTable.end() ? nullptr : it->second.file.get();
}

void FltFile::addExternalReference(ExternalRecord* record)
{
    if (!record) return;
    const ExternalKey key = makeExternalKey(*record);
    auto existing = _externalTable.find(key);
    // An entry left by a failed load stays without a file: references of its path and
    // flags show nothing until the table is emptied.
    if (existing != _externalTable.end())
    {
        existing->second.references.insert(record);
        return;
    }
    ExternalEntry& entry = _externalTable[key];
    entry.references.insert(record);
    for (unsigned i = 0; i < record->getNumPrimaryChildren(); ++i) entry.records.push_back(record->getPrimaryChild(i));
    entry.file = record->getExternalFile();
}

void FltFile::removeExternalReference(ExternalRecord* record)
{
    for (auto it = _externalTable.begin(); it != _externalTable.end(); ++it)
    {
        if (!it->second.references.erase(record)) continue;
        if (!it->second.references.empty()) return;
        std::vector<Record*> records;
        for (const auto& top : it->second.records) records.push_back(top.get());
        libraryHooks().removeExternalDisplay(*record, records);
        // The time of a file that no entry holds would name a freed database.
        if (it->second.file.valid())
        {
            std::lock_guard<std::mutex> lock(_externalMutex);
            _externalFileTimes.erase(it->second.file.get());
        }
        _externalTable.erase(it);
        return;
    }
}

void FltFile::removeExternalFile(FltFile* file)
{
    for (auto it = _externalTable.begin(); it != _externalTable.end(); ++it)
        if (it->second.file == file)
        {
            _externalTable.erase(it);
            break;
        }
    std::lock_guard<std::mutex> lock(_externalMutex);
    _externalFileTimes.erase(file);
}

void FltFile::unloadExternal(ExternalRecord* record)
{
    if (!record) return;
    auto it = _externalTable.find(makeExternalKey(*record));
    std::vector<Record*> records;
    if (it != _externalTable.end())
    {
        for (const auto& top : it->second.records) records.push_back(top.get());
        _externalTable.erase(it);
    }
    libraryHooks().removeExternalDisplay(*record, records);
}

int64_t FltFile::currentExternalFileTime(const FltFile& file) const
{
    return zelk::modificationTime(zelk::resolveFilePath(file.getFileName(), _fileName));
}

void FltFile::raiseExternalFileTimes()
{
    // Every file this database holds, through its table or its references (not
    // loaded ones included): a time entry alone may name a database that is gone.
    std::vector<osg::ref_ptr<FltFile>> files;
    auto hold = [&files](FltFile* file) {
        if (file && std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    };
    for (const auto& entry : _externalTable) hold(entry.second.file.get());
    if (_header)
        for (Record* reference : _header->findDescendants(ExternalRecord::OPCODE, false))
            if (reference->getFltFile() == this) hold(static_cast<ExternalRecord*>(reference)->getExternalFile());
    for (const auto& file : files)
    {
        const int64_t now = currentExternalFileTime(*file);
        std::lock_guard<std::mutex> lock(_externalMutex);
        auto time = _externalFileTimes.find(file.get());
        if (time != _externalFileTimes.end() && time->second < now) time->second = now;
    }
}

void FltFile::checkExternalFiles()
{
    if (!_header) return;
    // The files are taken from the table, which holds them: a time entry alone may
    // name a database that is gone.
    std::vector<std::pair<osg::ref_ptr<FltFile>, int64_t>> changed;
    for (const auto& entry : _externalTable)
    {
        FltFile* file = entry.second.file.get();
        if (!file) continue;
        bool seen = false;
        for (const auto& c : changed) seen = seen || c.first == file;
        if (seen) continue;
        const int64_t now = currentExternalFileTime(*file);
        if (getExternalFileTime(file) < now && lookupExternalFile(file->getExternalPath()) > 0)
            changed.emplace_back(file, now);
    }
    if (changed.empty()) return;
    const int answer = Messenger::instance()->question(
        "At least one external reference was changed on disk. Do you want to reload changed external references? "
        "Note that the command list will be erased.");
    if (answer != 0)
    {
        raiseExternalFileTimes();
        return;
    }
    libraryHooks().clearCommandHistory(*this);
    libraryHooks().setRevertingExternals(true);
    _reloadingExternals = true;
    for (const auto& c : changed)
    {
        FltFile* file = c.first.get();
        FindExternalRecordFromFltFileVisitor find(file);
        _header->accept(find);
        const std::set<ExternalRecord*> references = find.getExternalRecords();
        for (ExternalRecord* reference : references)
        {
            {
                std::lock_guard<std::mutex> lock(_externalMutex);
                _externalFileTimes.erase(file);
            }
            releaseExternalUse(file->getExternalPath());
            libraryHooks().unassociateExternals(*reference);
        }
        for (auto it = _externalTable.begin(); it != _externalTable.end(); ++it)
            if (it->second.file == file)
            {
                for (ExternalRecord* reference : it->second.references)
                    libraryHooks().removeExternalDisplay(*reference, {});
                _externalTable.erase(it);
                break;
            }
        for (ExternalRecord* reference : references)
        {
            readExternalsBelow(reference);
            libraryHooks().externalReloaded(*reference);
        }
    }
    _reloadingExternals = false;
    libraryHooks().setRevertingExternals(false);
}

// ---------------------------------------------------------------------------
// Open-file set

namespace {
std::mutex s_openFileSetMutex;
std::atomic<FltFile::OpenFileSet*> s_openFileSet{nullptr};
} // namespace

FltFile::OpenFileSet* FltFile::OpenFileSet::instance()
{
    OpenFileSet* set = s_openFileSet.load();
    if (set) return set;
    std::lock_guard<std::mutex> lock(s_openFileSetMutex);
    if (!s_openFileSet.load()) s_openFileSet.store(new OpenFileSet);
    return s_openFileSet.load();
}

void FltFile::OpenFileSet::destroy()
{
    std::lock_guard<std::mutex> lock(s_openFileSetMutex);
    delete s_openFileSet.exchange(nullptr);
}

void FltFile::OpenFileSet::forget(FltFile* file)
{
    // Not under the creation lock: a check holding the set may free databases itself.
    if (OpenFileSet* set = s_openFileSet.load()) set->remove(file);
}

void FltFile::OpenFileSet::tick()
{
    if (!Preferences::instance()->autoExternalReferenceReload) return;
    if (OpenFileSet* set = s_openFileSet.load()) set->checkAll();
}

FltFile::OpenFileSet::OpenFileSet()
{
    // A command-line run has no event loop to check in.
    if (!zelk::appHooks().isQuiet()) libraryHooks().startExternalCheckTimer(1.0, &OpenFileSet::tick);
}

FltFile::OpenFileSet::~OpenFileSet()
{
    if (!zelk::appHooks().isQuiet()) libraryHooks().stopExternalCheckTimer();
}

void FltFile::OpenFileSet::add(FltFile* file)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _files.insert(file);
}

void FltFile::OpenFileSet::remove(FltFile* file)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _files.erase(file);
}

bool FltFile::OpenFileSet::contains(const FltFile* file) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _files.count(const_cast<FltFile*>(file)) != 0;
}

void FltFile::OpenFileSet::beginRead()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    ++_reads;
}

void FltFile::OpenFileSet::endRead()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    --_reads;
}

void FltFile::OpenFileSet::checkAll()
{
    // Held throughout: no read begins and no database of another thread goes
    // while the databases are checked. A check may itself read and free databases
    // on this thread, so each is looked up again before its turn.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (_reads > 0 || libraryHooks().isSaving()) return;
    const std::vector<FltFile*> files(_files.begin(), _files.end());
    for (FltFile* file : files)
        if (_files.count(file)) file->checkExternalFiles();
}

} // namespace fltapi
