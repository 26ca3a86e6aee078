// -*- c++ -*-
#ifndef FLTAPI_FLTFILE
#define FLTAPI_FLTFILE 1

#include <fltapi/ExternalFiles.h>
#include <fltapi/ExternalReferences.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexStore.h>

#include <osg/Referenced>
#include <osg/ref_ptr>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace fltapi {

class NameRegistry;

class Record;
class ColorPaletteRecord;
class MaterialPaletteRecord;
class TexturePaletteRecord;
class ShaderPaletteRecord;
class LightPointAppearancePaletteRecord;
class LightPointAnimationPaletteRecord;
class TextureMappingPaletteRecord;
class VertexPaletteRecord;

/// One OpenFlight database: the record tree under its header, the factory that
/// makes its records, and its bookkeeping (names, next numbers, instance
/// definitions, palette look-ups); the files its External Reference records show
/// are kept by its `ExternalFiles`. Reads any format revision into revision 16.2
/// and writes a copy in 16.2, 16.1, 16.0, 15.8 or 15.7.
///
/// Writing takes the tree apart (the vertices go back into the vertex palette), so
/// a database that is edited is never written itself: the copy constructor makes
/// the copy that `write` uses up.
class FltFile : public osg::Referenced
{
public:
    /// Loads the file of each External Reference record it meets, or shares the one
    /// that a reference of equal path and flags loaded; does not go below a reference
    /// (a loaded file reads its own references).
    class ReadExternalVisitor : public RecordVisitor
    {
    public:
        /// With `keepUnchanged`, a reference's loaded file whose file on disk is as it was
        /// read is kept (its own references are decided the same way) instead of read again.
        explicit ReadExternalVisitor(FltFile* file, bool keepUnchanged = false)
            : RecordVisitor(TRAVERSE_ALL), _file(file), _keepUnchanged(keepUnchanged)
        {
        }
        void apply(ExternalRecord& record) override;
        using RecordVisitor::apply;
        /// Files that references stopped showing during the walk.
        const std::vector<osg::ref_ptr<FltFile>>& getDroppedFiles() const { return _dropped; }

    protected:
        /// Reads the file `path` names into `file`; on failure `told` says whether the
        /// reason was already reported, and `why` names a reason `file` does not hold.
        bool load(FltFile& file, const std::string& path, int64_t& time, bool& told, std::string& why);
        void share(ExternalRecord& record, ExternalFiles::Entry& entry, const std::string& path);
        /// Whether `file`, loaded for `path` before, can stand for reading it again;
        /// when it can, its own references are brought up to date and `time` is set.
        bool keep(FltFile& file, const std::string& path, int64_t& time);
        FltFile* _file;
        bool _keepUnchanged = false;
        std::vector<osg::ref_ptr<FltFile>> _dropped;
    };

    /// Marks the records below a loaded file's top-level record as owned by that file;
    /// nested External Reference records are marked but keep their own files below.
    class MakeExternalVisitor : public RecordVisitor
    {
    public:
        explicit MakeExternalVisitor(FltFile* file) : RecordVisitor(TRAVERSE_ALL), _file(file) {}
        void apply(PrimNodeRecord& record) override;
        void apply(ExternalRecord& record) override;
        using RecordVisitor::apply;

    protected:
        osg::ref_ptr<FltFile> _file;
    };

    /// Every live database of the process, for the check of changed external files
    /// that the application's one-second timer runs. Safe to use from any thread;
    /// no check runs while a database is being read.
    class OpenFileSet
    {
    public:
        /// The set, made on first use (which starts the application's timer).
        static OpenFileSet* instance();
        /// Deletes the set (stopping the timer); databases that go afterwards are not counted.
        static void destroy();
        /// The timer's tick: with "Automatic External Reference Reload" on, every
        /// database checks its external files.
        static void tick();
        /// Takes a database out of the set, when the set exists.
        static void forget(FltFile* file);

        void add(FltFile* file);
        void remove(FltFile* file);
        bool contains(const FltFile* file) const;
        /// `ExternalFiles::checkChanged` of every database, unless one is being read or saved.
        void checkAll();
        /// Brackets a read: no check runs meanwhile.
        void beginRead();
        void endRead();

    private:
        OpenFileSet();
        ~OpenFileSet();
        mutable std::recursive_mutex _mutex;
        std::set<FltFile*> _files;
        int _reads = 0;
    };

    FltFile();
    /// A deep copy of the source's tree and instance definitions for writing. While
    /// it is made the source counts the copied bytes (progress 0 to 20); its copying
    /// state stays set until the caller clears it. Loaded external files are copied
    /// into the copy's own tables.
    FltFile(const FltFile& source);

    /// Sets up a new, empty database: header "db" with a colour palette, a light
    /// point appearance palette and a vertex palette, file name "untitled.flt".
    /// The colour palette holds the old layout's defaults: callers call its
    /// `setDefaultColors` afterwards.
    void createDefaultRecords();
    /// Reads the file into this (empty) database and brings it to revision 16.2; the
    /// vertex lists get vertex records of their own. False, with a warning unless
    /// the database is external, when the file cannot be opened, is no OpenFlight
    /// file, or is truncated or corrupt; the database then holds no tree. On success
    /// the database stays `loading` until the caller clears it.
    bool read(const std::string& path);
    /// Writes the database to `path` in `targetRevision` (1620, 1610, 1600, 1580 or
    /// 1570) through a temporary file that replaces the target only when every
    /// record, the close and the rename succeeded: on failure an existing file is
    /// left as it was and the result is false (with a warning). Uses the tree up.
    bool write(const std::string& path, uint32_t targetRevision);
    /// How many times `read` has been called in this process.
    static uint64_t getReadCount();
    /// What `stat` says of the file a database was read from, taken just before the
    /// read and checked just after it: equal again later, the file is unchanged.
    struct DiskIdentity
    {
        std::string path;
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0, changedNanoseconds = 0;
        bool operator==(const DiskIdentity& other) const;
    };

    // Factory: everything it knows of a kind is the kind's row in `recordKinds()`.
    /// A new record of the opcode's class with its default bytes (an unknown record
    /// for opcodes without a class); its file is this database. Never null.
    Record* createRecord(int opcode);
    /// A new record around `buffer` (ownership passes), still in file order from byte 4.
    Record* createRecordFromData(unsigned char* buffer);
    /// As `createRecordFromData`, from bytes that stay the caller's: copied.
    Record* createRecordFromCopy(const unsigned char* bytes);
    /// For the kinds that databases hold in large numbers (faces, vertices, vertex
    /// lists): a new record of the opcode's class holding a copy of the `length` raw
    /// bytes in its own allocation, without a database; null for other kinds and
    /// lengths of 65536 or more.
    static Record* createRecordCopy(int opcode, const unsigned char* bytes, uint64_t length);
    /// Size in bytes of a record of `opcode` (1 to 133) in the current revision 16.2.
    static uint32_t getDefaultSize(int opcode);
    /// Writes the default field values of `opcode` into `buffer`, behind its opcode and
    /// length; nothing is written past its registered length.
    static void fillDefaults(int opcode, unsigned char* buffer);
    /// Whether the factory makes a primary record for `opcode`.
    static bool createsPrimaryRecord(int opcode);

    // Plain access
    std::string getFileName() const { return _fileName; }
    void setFileName(const std::string& name) { _fileName = name; }
    /// The root of the tree.
    HeaderRecord* getHeader() const { return _header.get(); }
    /// Replaces the tree; the palette look-ups of the old one are forgotten.
    void setHeader(HeaderRecord* header);
    /// The header's format revision field (i32 at offset 12); 0 without header.
    uint32_t getHeaderFormatRevision() const;
    uint32_t getFormatRevision() const { return _formatRevision; }
    void setFormatRevision(uint32_t revision) { _formatRevision = revision; }

    /// The vertices read from the file's vertex palette, which its vertex lists (and
    /// those of its copies) may still name (see `VertexStore`); null when none.
    VertexStore* getVertexStore() const { return _vertexStore.get(); }
    /// Whether this database is a copy naming the vertex store of its source.
    bool copiesVertexStore() const { return _copiesStore; }
    void setVertexStore(VertexStore* store)
    {
        if (_copiesStore && _vertexStore) shareStoreWithCopy(-1);
        _copiesStore = false;
        _vertexStore = store;
    }

    /// The Push Level (10) or Pop Level (11) record that reading hands out for every
    /// plain one of the file: they steer the reading and are never kept.
    Record* getReadControlRecord(uint16_t opcode);

    bool isLoading() const { return _loading; }
    void setLoading(bool loading) { _loading = loading; }
    /// Why the last `read` failed (what it warned, or would have for an external
    /// file, which warns nothing); empty after one that succeeded.
    const std::string& getReadProblem() const { return _readProblem; }
    bool isDestroying() const { return _destroying; }
    /// Set when reading changed what the file holds (N/A values made zero, a
    /// transformation corrected). Reading runs on worker threads, which never touch a
    /// document: the owner of the database marks its document modified by it.
    void setModifiedByReading(bool modified) { _modifiedByReading = modified; }
    bool isModifiedByReading() const { return _modifiedByReading; }

    uint32_t getHeaderLength() const { return _totalByteCount; }
    void addBytes(uint32_t n) { _totalByteCount += n; }
    void removeBytes(uint32_t n) { _totalByteCount -= n; }

    void setCopying(bool copying) { _copying = copying; }
    bool isCopying() const { return _copying; }
    uint32_t getCopiedBytes() const { return _copiedByteCount; }
    void resetCopiedBytes() { _copiedByteCount = 0; }
    void addCopiedBytes(uint32_t n) { _copiedByteCount += n; }

    uint32_t getVertexListCount() const { return _vertexListCount; }
    void setVertexListCount(int32_t count) { if (count >= 0) _vertexListCount = static_cast<uint32_t>(count); }

    int32_t getNextLodNumber() const { return _nextNumbers[0]; }
    int32_t getNextDofNumber() const { return _nextNumbers[1]; }
    int32_t getNextSwitchNumber() const { return _nextNumbers[2]; }
    int32_t getNextObjectNumber() const { return _nextNumbers[4]; }
    int32_t getNextFaceNumber() const { return _nextNumbers[5]; }
    int32_t getNextLightPointNumber() const { return _nextNumbers[7]; }
    int32_t getNextMeshNumber() const { return _nextNumbers[8]; }
    void setNextFaceNumber(uint32_t n);
    /// The `nextNumbers` entry `index` (0 to 17), 0 out of range.
    int32_t getNextNumber(int index) const;
    /// Sets the entry `index` (0 to 17) alone; nothing out of range.
    /// Sets the counter `index` (0 to 17) alone; nothing out of range.
    void setNextNumber(int index, int32_t n);

    /// Instance definitions by number.
    InstanceDefinitionRecord* getInstanceDefinition(int32_t number) const;
    void setInstanceDefinition(int32_t number, InstanceDefinitionRecord* definition);
    const std::map<int32_t, osg::ref_ptr<InstanceDefinitionRecord>>& getInstanceDefinitions() const
    {
        return _instanceDefinitions;
    }
    /// The output number of an instance definition in the running write: its place
    /// in the order in which writing first meets a reference to it. `added` tells
    /// whether this is the first reference (the definition is to be written now).
    int addWrittenInstance(const uint32_t& number, bool& added);

    // Names
    void setNameRegistryOn(bool on) { _nameRegistryOn = on; }
    bool isNameRegistryOn() const { return _nameRegistryOn; }
    /// Registers a name, rejecting a registered one unless duplicates are allowed.
    bool checkName(const std::string& name, const int& opcode, const bool& allowDuplicate);
    /// Erases every registry entry of `name`.
    void eraseName(const std::string& name);
    /// Takes one registry entry of `name`, leaving those of other records that hold it.
    void releaseName(const std::string& name);
    size_t countName(const std::string& name) const;
    /// `checkName` and `countName` for a run of many names (`DefaultNameBatch`): each
    /// name's `NameRegistry::hashName` is taken and its slot fetched (`fetchName`) a
    /// few names ahead of its turn; the same registry, counter and answers as above.
    bool checkName(const std::string& name, const int& opcode, const bool& allowDuplicate, uint64_t hash);
    size_t countName(const std::string& name, uint64_t hash) const;
    void fetchName(uint64_t hash) const;
    /// Makes room in the registry for `count` more names, for an operation about to
    /// name that many new records.
    void reserveNames(size_t count);

    // Palette caches: the header's children of their opcodes, looked up when first asked
    // for while empty.
    /// The header's first vertex palette, or null.
    VertexPaletteRecord* getVertexPalette();
    /// The header's first colour palette, or null.
    ColorPaletteRecord* getColorPalette();
    std::vector<MaterialPaletteRecord*> getMaterialPalettes();
    std::vector<TexturePaletteRecord*> getTexturePalettes();
    std::vector<TextureMappingPaletteRecord*> getTextureMappingPalettes();
    /// The first texture mapping palette whose index is `index`, or null.
    TextureMappingPaletteRecord* findTextureMappingPalette(int32_t index);
    std::vector<LightPointAppearancePaletteRecord*> getLightPointAppearancePalettes();
    std::vector<LightPointAnimationPaletteRecord*> getLightPointAnimationPalettes();
    std::vector<ShaderPaletteRecord*> getShaderPalettes();
    /// Forgets the cached colour palette, so that a removed palette is never handed out.
    void resetColorPalette() { _colorPalette = nullptr; }
    void resetMaterialPalettes() { _materialPalettes.clear(); }
    void resetTexturePalettes() { _texturePalettes.clear(); }
    void resetTextureMappingPalettes() { _textureMappingPalettes.clear(); }
    void resetLightPointPalettes() { _lightPointAppearancePalettes.clear(); _lightPointAnimationPalettes.clear(); }
    void resetShaderPalettes() { _shaderPalettes.clear(); }

    /// The files the database's External Reference records show, and whether it is
    /// itself one.
    ExternalFiles& externals() { return _externals; }
    const ExternalFiles& externals() const { return _externals; }

protected:
    ~FltFile() override;

private:
    FltFile& operator=(const FltFile&) = delete;

    bool readRecords(const std::string& path);
    /// Notes why reading failed, and warns of it unless the file is an external reference.
    void refuseRead(const std::string& text);
    void resetPaletteCaches();
    /// Drops a tree that could not be read completely.
    void discardTree();

    static bool diskIdentity(const std::string& path, DiskIdentity& identity);
    /// Set when the read was clean (no message, the file steady throughout).
    std::unique_ptr<DiskIdentity> _readIdentity;
    /// The database's own primary records (not those of the files its references
    /// show), header first, in tree order.
    std::vector<PrimNodeRecord*> ownNodes() const;
    /// Which of `ownNodes` carried display state just after the read.
    std::vector<bool> _displayStateAfterRead;
    /// A hash of the bytes of the database's own records and of its vertex coordinates:
    /// anything changed in memory since the read changes it.
    uint64_t contentFingerprint() const;
    uint64_t _contentAfterRead = 0;
    /// Gives the records the display state they had just after the read; false, with
    /// nothing changed, when the records are no longer those that were read.
    bool restoreDisplayStateAsRead();

    /// Registered names with their number of registrations.
    std::unique_ptr<NameRegistry> _nameRegistry;
    std::string _fileName;
    ExternalFiles _externals;
    osg::ref_ptr<HeaderRecord> _header;
    osg::ref_ptr<VertexStore> _vertexStore;
    /// A copy naming the source's store: the store is not changed in place meanwhile.
    bool _copiesStore = false;
    void shareStoreWithCopy(int change);
    osg::ref_ptr<Record> _readPush, _readPop;
    VertexPaletteRecord* _vertexPalette = nullptr;
    ColorPaletteRecord* _colorPalette = nullptr;
    std::vector<MaterialPaletteRecord*> _materialPalettes;
    std::vector<TexturePaletteRecord*> _texturePalettes;
    std::vector<TextureMappingPaletteRecord*> _textureMappingPalettes;
    std::vector<LightPointAppearancePaletteRecord*> _lightPointAppearancePalettes;
    std::vector<LightPointAnimationPaletteRecord*> _lightPointAnimationPalettes;
    std::vector<ShaderPaletteRecord*> _shaderPalettes;
    uint32_t _totalByteCount = 0;
    uint32_t _copiedByteCount = 0;
    bool _copying = false;
    bool _loading = false;
    bool _destroying = false;
    std::atomic<bool> _modifiedByReading{false};
    uint32_t _vertexListCount = 0;
    std::string _readProblem;
    std::array<int32_t, 18> _nextNumbers;
    std::map<int32_t, osg::ref_ptr<InstanceDefinitionRecord>> _instanceDefinitions;
    std::vector<uint32_t> _writtenInstances;
    uint32_t _formatRevision = 1620;
    bool _nameRegistryOn = true;
};

/// Prints the opcode/size table of the records' default sizes to standard output.
void printDefaultSizes();

} // namespace fltapi

#endif
