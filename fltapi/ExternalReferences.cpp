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
        _file->externals().removeReference(this);
    if (_externalFile.valid() && _file)
    {
        // A loaded file's top-level records name it as their owner while its header
        // holds them: once no reference of the database can show the file any more,
        // that loop is broken so that both go.
        bool held = false;
        for (const auto& entry : _file->externals().getTable())
            if (entry.second.file == _externalFile) held = true;
        if ((_file->externals().getUseCount(getFilename()) == 0 || !held) && _externalFile->getHeader())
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
            ExternalFiles& externals = target->externals();
            osg::ref_ptr<FltFile> file = externals.getFile(makeExternalKey(*copy));
            if (!file)
            {
                file = new FltFile(*_externalFile);
                _externalFile->setCopying(false);
                file->externals().setLoadedPath(_externalFile->externals().getLoadedPath());
                const std::string path = copy->getFilename();
                if (externals.getUseCount(path) == 0)
                    externals.setStatus(path, Preferences::instance()->loadExternalReferences, 0);
                externals.setFileTime(file.get(), _file->externals().getFileTime(_externalFile.get()));
            }
            copy->setExternalFile(file.get());
            externals.addReference(copy.get());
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
    if (!file._readIdentity || !file.getHeader() || file.externals().getLoadedPath() != path) return false;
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
    file.externals().readChangedAfresh();
    time = zelk::modificationTime(found);
    return true;
}

void FltFile::ReadExternalVisitor::share(ExternalRecord& record, ExternalFiles::Entry& entry, const std::string& path)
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
    _file->externals().addUse(path);
}

void FltFile::ReadExternalVisitor::apply(ExternalRecord& record)
{
    FltFile* db = record.getFltFile();
    if (!db) return;
    _file = db;
    ExternalFiles& externals = db->externals();
    osg::ref_ptr<FltFile> old = record.getExternalFile();
    if (old.valid() && !libraryHooks().isRevertingExternals() && !externals.isReloading())
        externals.releaseUse(old->externals().getLoadedPath());
    if (!record.getData()) return;
    const std::string path = record.getFilename();
    const ExternalKey key = makeExternalKey(record);

    if (ExternalFiles::Entry* existing = externals.findEntry(key))
    {
        share(record, *existing, path);
        if (old.valid() && old != existing->file) _dropped.push_back(old);
        return;
    }

    osg::ref_ptr<FltFile> loaded = new FltFile;
    loaded->externals().setLoadedAsExternal(true);
    loaded->externals().setLoadedPath(path);
    const bool wanted = externals.takeUse(path);

    bool read = false;
    bool kept = false;
    int64_t time = 0;
    if (wanted)
    {
        externals.entry(key);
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
            externals.setProblem(path, why, missing);
            record.removeAllPrimaryChildren();
            if (old.valid())
            {
                externals.removeFile(old.get());
                _dropped.push_back(old);
            }
            record.setExternalFile(nullptr);
            if (!db->getFileName().empty()) externals.setLoad(path, false);
            return;
        }
    }
    else loaded->setFileName(path);

    if (read) externals.setProblem(path, "", false);
    record.setExternalFile(loaded.get());
    externals.setFileTime(loaded.get(), time);
    externals.setLoad(path, read);
    record.removeAllPrimaryChildren();
    if (old.valid() && !kept)
    {
        externals.removeFile(old.get());
        _dropped.push_back(old);
    }
    HeaderRecord* header = loaded->getHeader();
    if (!read || !header) return;
    ExternalFiles::Entry& entry = externals.entry(key);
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
// Reading a database's referenced files

namespace {
// A file that no reference shows any more is freed: its top-level records name it
// as their owner while its header holds them.
void releaseDroppedFiles(const FltFile& db, const std::vector<osg::ref_ptr<FltFile>>& dropped)
{
    for (const auto& file : dropped)
    {
        bool held = false;
        for (const auto& entry : db.externals().getTable())
            if (entry.second.file == file) held = true;
        if (!held && file->getHeader()) file->getHeader()->removeAllChildren();
    }
}
} // namespace

void ExternalFiles::readAll()
{
    if (HeaderRecord* header = _owner.getHeader()) readBelow(header);
}

void ExternalFiles::readChanged()
{
    HeaderRecord* header = _owner.getHeader();
    if (!header) return;
    ReadingFile reading(_owner.getFileName());
    FltFile::ReadExternalVisitor visitor(&_owner, true);
    header->accept(visitor);
    releaseDroppedFiles(_owner, visitor.getDroppedFiles());
}

void ExternalFiles::readChangedAfresh()
{
    // A fresh read starts with empty tables: so does the kept file.
    forgetAll();
    readChanged();
}

void ExternalFiles::readBelow(Record* record)
{
    if (!record) return;
    ReadingFile reading(_owner.getFileName());
    FltFile::ReadExternalVisitor visitor(&_owner);
    // A reference changes its own children only, before anything walks them: the
    // nodes around it keep theirs, and a large tree is walked without held copies.
    visitor.setKeepsChildren(true);
    record->accept(visitor);
    releaseDroppedFiles(_owner, visitor.getDroppedFiles());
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
        if (_files.count(file)) file->externals().checkChanged();
}

} // namespace fltapi
