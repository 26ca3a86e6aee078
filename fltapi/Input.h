// -*- c++ -*-
#ifndef FLTAPI_INPUT
#define FLTAPI_INPUT 1

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fltapi {

class FltFile;
class VertexStore;
class Record;

/// Hands out the raw bytes of one record after another.
///
/// An input tells a clean end of the data from an error: a record
/// that is cut off, shorter than its header or longer than the bytes that are
/// there, or nesting beyond `maxNestingDepth`, sets `getError` (naming the file and
/// the byte offset) and readers stop with failure instead of taking it for the end.
class Input
{
public:
    /// Deepest nesting of Push Level records that subtree reading accepts.
    static const int maxNestingDepth = 256;

    Input() : _owner(nullptr) {}
    explicit Input(FltFile* owner) : _owner(owner) {}

    virtual unsigned char* readRecord() = 0;
    /// While a store is set, an input that can puts the vertex records (opcodes 68 to
    /// 71) that `readRecord` meets straight into it, their fields swapped for
    /// `revision`, and answers `keptVertex()` for them (a vertex past what a palette
    /// can name is read and left out).
    void keepVerticesIn(VertexStore* store, int revision)
    {
        _vertexStore = store;
        _vertexRevision = revision;
    }
    /// What `readRecord` answers for a vertex record it kept in the store: no buffer.
    static unsigned char* keptVertex();
    /// While set, an input that can answers the records made in millions whose bytes
    /// the caller copies at once (a Push or Pop of 4 bytes, a face, a vertex list) in a
    /// buffer it lends: valid until the next read, never freed by the caller
    /// (`isLent`). The bytes are the ones a buffer of the caller's own would hold.
    void lendBuffers(bool lend) { _lendsBuffers = lend; }
    bool isLent(const unsigned char* buffer) const { return buffer && buffer == _lent; }
    virtual bool isEof() = 0;
    virtual bool rewindRecord() = 0;
    virtual uint32_t getRecordOffset() = 0;
    virtual ~Input();
    virtual bool readHeader(unsigned char* header) = 0;
    virtual bool readBody(unsigned char* buffer, uint32_t length) = 0;
    /// The opcode of the next record, which stays to be read; -1 at the end of the
    /// data or on an error (which is then set).
    virtual int peekOpcode();

    /// Next record made by `file`'s factory, brought to host order; null at the end,
    /// on an error, or without a file.
    static Record* readNextRecord(Input& input, FltFile* file);

    FltFile* getOwner() const { return _owner; }

    bool hasError() const { return !_error.empty(); }
    const std::string& getError() const { return _error; }
    /// Records the first error (later ones are ignored) and marks the input ended.
    virtual void setError(const std::string& message);
    /// The name of the data for messages.
    virtual std::string getSourceName() const { return std::string(); }
    /// The size of what is read, in bytes; 0 when unknown.
    virtual uint64_t getSourceSize() const { return 0; }

    /// Subtree reading counts its Push Level nesting here; false (with the error set)
    /// when a further level would exceed `maxNestingDepth`.
    bool enterLevel();
    void leaveLevel() { if (_depth > 0) --_depth; }
    /// Push Level records entered and not left.
    int getDepth() const { return _depth; }

protected:
    FltFile* _owner;
    std::string _error;
    int _depth = 0;
    VertexStore* _vertexStore = nullptr;
    int _vertexRevision = 0;
    bool _lendsBuffers = false;
    unsigned char* _lent = nullptr;
};

/// `Input` over a file.
class FileInput : public Input
{
public:
    FileInput();
    explicit FileInput(FltFile* owner);
    ~FileInput() override;

    bool open(const std::string& path);
    void close();

    unsigned char* readRecord() override;
    bool isEof() override { return _eof; }
    int peekOpcode() override;
    bool rewindRecord() override;
    uint32_t getRecordOffset() override { return static_cast<uint32_t>(_recordStart); }
    bool readHeader(unsigned char* header) override;
    bool readBody(unsigned char* buffer, uint32_t length) override;

    void setError(const std::string& message) override;
    std::string getSourceName() const override { return _path; }
    uint64_t getSourceSize() const override { return _fileSize; }
    uint64_t getFileSize() const { return _fileSize; }
    /// Vertex list entries of a file below revision 15.8 that name no vertex record of
    /// its palette (kept as they are), and the first of them. Entries of 0xFFFFFFFF
    /// (no vertex) do not count.
    uint64_t getUnmappedVertexOffsets() const { return _unmappedOffsets; }
    uint32_t getFirstUnmappedVertexOffset() const { return _firstUnmappedOffset; }

    /// Short records are padded to their kind's current size (up to 11780 bytes for a
    /// 4-byte record), so a file of tiny records could make the reader allocate
    /// thousands of times its size. The padding of all records together may reach this
    /// multiple of the file's size plus `paddingAllowance`; beyond, the file is refused.
    static constexpr uint64_t maxPaddingFactor = 16;
    static constexpr uint64_t paddingAllowance = 1 << 20;

private:
    bool readBytes(unsigned char* buffer, uint32_t n);
    /// Reports reading up to `n` bytes past the start of the current record: the
    /// database's own share of 0 to 15 percent, or, for an external file read while
    /// external references are reverted, its part of the total being read again.
    void reportProgress(uint32_t n)
    {
        // Most records end inside the step told last: held back here, twice a record.
        const uint64_t at = _recordStart + n;
        if (_ownProgress && at < _nextProgressAt)
        {
            _heldProgressAt = at;
            _progressHeld = true;
            return;
        }
        reportProgressStep(n);
    }
    void reportProgressStep(uint32_t n);
    /// Tells the database's share for the position `at`.
    void setReadProgress(uint64_t at) const;
    /// Tells the last position that `reportProgress` held back, if any.
    void flushProgress();
    /// Copies up to `n` bytes from the read-ahead buffer (refilling it) to `out`; the count copied.
    size_t take(unsigned char* out, size_t n);
    /// Makes at least `n` bytes (or what is left of the file) available in the buffer; the count available.
    size_t fill(size_t n);
    bool peekContinuation();
    bool ownerNeedsVertexAddressing();
    /// Reads the body of a vertex record whose header was read into the vertex store.
    unsigned char* keepVertex(uint16_t opcode, uint16_t length, uint32_t size);
    std::string where(uint64_t offset) const;
    /// The buffer `lendBuffers` lends for a record of `opcode` and `size` bytes (its
    /// header read, `length` in the file); null when the record needs one of its own.
    unsigned char* lendingBuffer(uint16_t opcode, uint16_t length, uint32_t size, bool oldVertexAddressing);

    FILE* _stream;
    bool _eof;
    uint64_t _recordStart;
    uint64_t _fileSize;
    uint64_t _paletteStart;
    uint32_t _offsetShift;
    std::map<int32_t, int32_t> _offsetMap;
    uint64_t _paddedBytes = 0;
    // Progress is told once a step of the file (a 4096th) and at the close, rather
    // than twice a record: a large file has millions of them.
    uint64_t _progressStep = 0;
    uint64_t _nextProgressAt = 0;
    uint64_t _heldProgressAt = 0;
    bool _progressHeld = false;
    /// Whether the database's own share is told (set at `open`), in steps.
    bool _ownProgress = false;
    /// Whether the header's revision, read once, asks for the old vertex addressing.
    bool _addressingKnown = false;
    bool _oldAddressing = false;
    uint64_t _unmappedOffsets = 0;
    uint32_t _firstUnmappedOffset = 0;
    // Records are read through a buffer of its own rather than the stream's, so that
    // looking ahead for Continuation records and the record offsets cost no seek, and
    // going back to the start of the current record (subtree reading does it after
    // most nodes) is a move inside the buffer. `_bufferBase` is the file offset of the
    // buffer's first byte.
    std::vector<unsigned char> _buffer;
    std::unique_ptr<unsigned char[]> _lending;
    size_t _bufferAt = 0;
    size_t _bufferEnd = 0;
    uint64_t _bufferBase = 0;
    uint64_t _position = 0;
    std::string _path;
};

} // namespace fltapi

#endif
