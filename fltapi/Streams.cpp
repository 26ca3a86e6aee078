#include <fltapi/Input.h>
#include <fltapi/ReadFollower.h>
#include <fltapi/Output.h>
#include <fltapi/ControlRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>
#include <fltapi/Record.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/AppHooks.h>
#include <framework/base/RegularFile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace fltapi {

namespace {

uint16_t readBE16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t readBE32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void writeBE16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
void writeBE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
void setHostHeader(unsigned char* p, uint16_t opcode, uint16_t length)
{
    std::memcpy(p, &opcode, 2);
    std::memcpy(p + 2, &length, 2);
}

bool joinsContinuations(uint16_t opcode)
{
    switch (opcode)
    {
    case 31: case 72: case 85: case 86: case 89: case 100: case 107: case 114: return true;
    // The light point animation and shader palettes grow past 65535 bytes with their
    // entries and are written split like the others.
    case 129: case 133: return true;
    case 96: return true; // a switch's masks grow with its children and are written split too
    case 33: return true; // a long ID written split elsewhere reads whole, leaving no stray part behind
    default: return false;
    }
}

// Kinds whose length follows what they hold (text, lists of entries): the size table
// gives the size of one with a first entry, and padding would add an entry to the
// data that is written back. They keep the length they have in the file.
bool keepsOwnLength(uint16_t opcode)
{
    switch (opcode)
    {
    case 31: case 33: // comment, long ID
    case 52: case 53: // multitexture, UV list
    case 72: case 89: // vertex list, morph vertex list
    case 107:         // bounding convex hull
        return true;
    default: return false;
    }
}

// Owns a raw buffer until it is handed out.
struct BufferGuard
{
    unsigned char* p;
    explicit BufferGuard(unsigned char* b) : p(b) {}
    ~BufferGuard() { freeRecordData(p); }
    unsigned char* release() { unsigned char* r = p; p = nullptr; return r; }
};

} // namespace

// ---------------------------------------------------------------------------
// Input

Input::~Input() = default;

void Input::setError(const std::string& message)
{
    if (_error.empty()) _error = message;
}

bool Input::enterLevel()
{
    if (_depth >= maxNestingDepth)
    {
        std::string name = getSourceName();
        setError("Can't read " + (name.empty() ? std::string("the data") : name) +
                 ": Push Level records nested deeper than " + std::to_string(maxNestingDepth) +
                 " levels at byte offset " + std::to_string(getRecordOffset()) + ".");
        return false;
    }
    ++_depth;
    return true;
}

int Input::peekOpcode()
{
    unsigned char* buffer = readRecord();
    if (!buffer) return -1;
    uint16_t opcode;
    std::memcpy(&opcode, buffer, 2);
    freeRecordData(buffer);
    if (rewindRecord()) return opcode;
    std::string name = getSourceName();
    setError("Can't read " + (name.empty() ? std::string("the data") : name) + ": rewinding to byte offset " +
             std::to_string(getRecordOffset()) + " failed.");
    return -1;
}

Record* Input::readNextRecord(Input& input, FltFile* file)
{
    if (!file) return nullptr;
    unsigned char* buffer = input.readRecord();
    if (!buffer) return nullptr;
    Record* record = file->createRecordFromData(buffer);
    record->setFileOrder(true);
    record->byteSwap();
    return record;
}

// ---------------------------------------------------------------------------
// FileInput

FileInput::FileInput()
    : Input(), _stream(nullptr), _eof(true), _recordStart(0), _fileSize(0), _paletteStart(0), _offsetShift(0)
{
}

FileInput::FileInput(FltFile* owner)
    : Input(owner), _stream(nullptr), _eof(true), _recordStart(0), _fileSize(0), _paletteStart(0),
      _offsetShift(0)
{
}

FileInput::~FileInput() { close(); }

bool FileInput::open(const std::string& path)
{
    close();
    _path = path;
    _fileSize = 0;
    std::string problem;
    _stream = zelk::openRegularStream(path, problem);
    if (!_stream)
    {
        _error = problem;
        return false;
    }
    struct stat st;
    if (::fstat(fileno(_stream), &st) == 0) _fileSize = static_cast<uint64_t>(st.st_size);
    _buffer.resize(1 << 16);
    _bufferAt = _bufferEnd = 0;
    _bufferBase = 0;
    _position = 0;
    _eof = false;
    _error.clear();
    _depth = 0;
    _paletteStart = 0;
    _offsetShift = 0;
    _offsetMap.clear();
    _paddedBytes = 0;
    _unmappedOffsets = 0;
    _firstUnmappedOffset = 0;
    _progressStep = _fileSize / 4096;
    _nextProgressAt = 0;
    _progressHeld = false;
    _ownProgress = _fileSize != 0 && _owner && !_owner->externals().isLoadedAsExternal() && _progressStep != 0;
    _addressingKnown = false;
    return true;
}

void FileInput::close()
{
    flushProgress();
    if (_stream) std::fclose(_stream);
    _stream = nullptr;
    _eof = true;
    _recordStart = 0;
    _bufferAt = _bufferEnd = 0;
    _bufferBase = 0;
    _position = 0;
}

size_t FileInput::fill(size_t n)
{
    if (_bufferEnd - _bufferAt >= n || !_stream) return _bufferEnd - _bufferAt;
    // Keep the current record's bytes when they fit, so that it can be read again.
    size_t drop = _bufferAt;
    if (_recordStart >= _bufferBase && _recordStart - _bufferBase <= _bufferAt)
    {
        const size_t recordAt = static_cast<size_t>(_recordStart - _bufferBase);
        if (_bufferAt - recordAt + n <= _buffer.size()) drop = recordAt;
    }
    if (drop != 0)
    {
        std::memmove(_buffer.data(), _buffer.data() + drop, _bufferEnd - drop);
        _bufferEnd -= drop;
        _bufferAt -= drop;
        _bufferBase += drop;
    }
    while (_bufferEnd - _bufferAt < n && _bufferEnd < _buffer.size())
    {
        const size_t got = std::fread(_buffer.data() + _bufferEnd, 1, _buffer.size() - _bufferEnd, _stream);
        if (got == 0) break;
        _bufferEnd += got;
    }
    return _bufferEnd - _bufferAt;
}

size_t FileInput::take(unsigned char* out, size_t n)
{
    size_t done = std::min(n, _bufferEnd - _bufferAt);
    std::memcpy(out, _buffer.data() + _bufferAt, done);
    _bufferAt += done;
    if (done < n && _stream)
    {
        if (n - done >= _buffer.size())
        {
            done += std::fread(out + done, 1, n - done, _stream);
            // The buffer no longer continues where the stream stands.
            _bufferAt = _bufferEnd = 0;
            _bufferBase = _position + done;
        }
        else
        {
            const size_t more = std::min(n - done, fill(n - done));
            std::memcpy(out + done, _buffer.data() + _bufferAt, more);
            _bufferAt += more;
            done += more;
        }
    }
    _position += done;
    return done;
}

void FileInput::setError(const std::string& message)
{
    Input::setError(message);
    _eof = true;
}

std::string FileInput::where(uint64_t offset) const
{
    return "Can't read " + (_path.empty() ? std::string("the file") : _path) + ": record at byte offset " +
           std::to_string(offset);
}

bool FileInput::readBytes(unsigned char* buffer, uint32_t n)
{
    if (_eof || !_stream) return false;
    const size_t got = take(buffer, n);
    const bool ok = got == n;
    if (!ok) _eof = true;
    reportProgress(n);
    return ok;
}

void FileInput::reportProgressStep(uint32_t n)
{
    if (_fileSize != 0 && _owner && !_owner->externals().isLoadedAsExternal())
    {
        const uint64_t at = _recordStart + n;
        if (_progressStep != 0 && at < _nextProgressAt)
        {
            _heldProgressAt = at;
            _progressHeld = true;
            return;
        }
        _nextProgressAt = at + _progressStep;
        _progressHeld = false;
        setReadProgress(at);
    }
    else if (libraryHooks().isRevertingExternals())
    {
        const unsigned int total = libraryHooks().getTotalExternalSize();
        if (total != 0)
        {
            float value = zelk::appHooks().getProgress() +
                          static_cast<float>(static_cast<double>(static_cast<float>(n)) * 15.0 / total);
            zelk::appHooks().setProgress(std::min(100.0f, std::max(0.0f, value)));
        }
    }
}

void FileInput::setReadProgress(uint64_t at) const
{
    zelk::appHooks().setProgress(static_cast<float>(static_cast<double>(static_cast<float>(at)) * 15.0 /
                                                    static_cast<double>(static_cast<float>(_fileSize))));
}

void FileInput::flushProgress()
{
    if (!_progressHeld) return;
    _progressHeld = false;
    setReadProgress(_heldProgressAt);
}

bool FileInput::readHeader(unsigned char* header)
{
    if (_eof || !_stream) return false;
    _recordStart = _position;
    if (_fileSize != 0 && _recordStart >= _fileSize)
    {
        _eof = true; // a clean end between records
        return false;
    }
    // Nearly every header is in the buffer already: copied without the general path.
    size_t got = 4;
    if (_bufferEnd - _bufferAt >= 4)
    {
        std::memcpy(header, _buffer.data() + _bufferAt, 4);
        _bufferAt += 4;
        _position += 4;
    }
    else
        got = take(header, 4);
    reportProgress(4);
    if (got != 4)
    {
        _eof = true;
        if (got != 0)
            setError(where(_recordStart) + " is cut off: the file ends inside its 4-byte header.");
        else if (std::ferror(_stream))
            setError(where(_recordStart) + " cannot be read.");
        return false;
    }
    const uint16_t opcode = readBE16(header);
    const uint16_t length = readBE16(header + 2);
    setHostHeader(header, opcode, length);
    if (length < 4)
    {
        setError(where(_recordStart) + " (opcode " + std::to_string(opcode) + ") has length " +
                 std::to_string(length) + ", less than 4.");
        return false;
    }
    if (_fileSize != 0 && _recordStart + length > _fileSize)
    {
        setError(where(_recordStart) + " (opcode " + std::to_string(opcode) + ", length " +
                 std::to_string(length) + ") runs past the end of the file (" + std::to_string(_fileSize) +
                 " bytes).");
        return false;
    }
    return true;
}

bool FileInput::readBody(unsigned char* buffer, uint32_t length)
{
    if (length < 5) return true;
    if (!readBytes(buffer + 4, length - 4))
    {
        setError(where(_recordStart) + " (length " + std::to_string(length) +
                 ") is cut off: the file ends inside its body.");
        return false;
    }
    return true;
}

bool FileInput::peekContinuation()
{
    if (_eof || !_stream) return false;
    return fill(4) >= 4 && readBE16(_buffer.data() + _bufferAt) == 23;
}

bool FileInput::rewindRecord()
{
    if (!_stream) return false;
    if (_recordStart >= _bufferBase && _recordStart - _bufferBase <= _bufferEnd &&
        _position == _bufferBase + _bufferAt)
    {
        _bufferAt = static_cast<size_t>(_recordStart - _bufferBase);
        _position = _recordStart;
        return true;
    }
    std::clearerr(_stream);
    _bufferAt = _bufferEnd = 0;
    _bufferBase = _recordStart;
    _position = _recordStart;
    return fseeko(_stream, static_cast<off_t>(_recordStart), SEEK_SET) == 0;
}

int FileInput::peekOpcode()
{
    // Only the four header bytes are looked at (and checked): nothing is allocated.
    unsigned char header[4];
    if (!readHeader(header)) return -1;
    uint16_t opcode;
    std::memcpy(&opcode, header, 2);
    if (rewindRecord()) return opcode;
    setError("Can't read " + _path + ": rewinding to byte offset " + std::to_string(_recordStart) + " failed.");
    return -1;
}

unsigned char* Input::keptVertex()
{
    static unsigned char marker;
    return &marker;
}

unsigned char* FileInput::lendingBuffer(uint16_t opcode, uint16_t length, uint32_t size, bool oldVertexAddressing)
{
    if (!_lendsBuffers) return nullptr;
    // Not those that are rewritten after their read: a list of the old vertex
    // addressing, a face of 84 bytes.
    const bool lends = (size == 4 && (opcode == 10 || opcode == 11)) || (opcode == 5 && size == 80 && length <= 80) ||
                       (opcode == 72 && !oldVertexAddressing && size < 65536);
    if (!lends) return nullptr;
    if (!_lending) _lending.reset(new unsigned char[65536]);
    return _lending.get();
}

unsigned char* FileInput::keepVertex(uint16_t opcode, uint16_t length, uint32_t size)
{
    // As a record buffer would be made: zeros, opcode and length, the kind's
    // defaults, then the file's bytes over them.
    std::vector<unsigned char> dropped;
    // The store may move as it grows: a follower of the read stops reading it first.
    if (ReadFollower::following()) ReadFollower::haltCurrent();
    unsigned char* at = _vertexStore->room(size);
    if (!at)
    {
        dropped.resize(size);
        at = dropped.data();
    }
    // A record of its kind's whole size is the file's bytes alone: the zeros and
    // defaults would only be written over.
    const bool padded = length < size;
    if (padded) std::memset(at, 0, size);
    std::memcpy(at, &opcode, 2);
    const uint16_t size16 = static_cast<uint16_t>(size);
    std::memcpy(at + 2, &size16, 2);
    if (padded) FltFile::fillDefaults(opcode, at);
    if (!readBody(at, length)) return nullptr;
    swapVertexFields(at, size, _vertexRevision);
    if (dropped.empty()) _vertexStore->commit(size);
    return keptVertex();
}

bool FileInput::ownerNeedsVertexAddressing()
{
    if (_addressingKnown) return _oldAddressing;
    if (!_owner) return false;
    if (!_owner->getHeader()) return true;
    // The header's revision stays as it was read until the read is over.
    _oldAddressing = _owner->getHeaderFormatRevision() < 1580;
    _addressingKnown = true;
    return _oldAddressing;
}

unsigned char* FileInput::readRecord()
{
    unsigned char header[4];
    if (!readHeader(header)) return nullptr;
    const uint64_t start = _recordStart;
    uint16_t opcode, length;
    std::memcpy(&opcode, header, 2);
    std::memcpy(&length, header + 2, 2);

    const uint32_t S =
        (opcode >= 1 && opcode <= 133 && !keepsOwnLength(opcode)) ? FltFile::getDefaultSize(opcode) : 4;
    const uint32_t B = std::max<uint32_t>(length, S);
    _paddedBytes += B - length;
    const uint64_t size = std::max<uint64_t>(_fileSize, start + length);
    if (_paddedBytes > size * maxPaddingFactor + paddingAllowance)
    {
        setError(where(start) + " (opcode " + std::to_string(opcode) + ", length " + std::to_string(length) +
                 "): the file's short records padded to their current sizes would take more than " +
                 std::to_string(maxPaddingFactor) + " times the file's " + std::to_string(size) +
                 " bytes; it is damaged or no OpenFlight file.");
        return nullptr;
    }
    const bool oldVertexAddressing = ownerNeedsVertexAddressing();
    if (oldVertexAddressing)
    {
        const int32_t key = static_cast<int32_t>(start - _paletteStart);
        if (opcode == 67) _paletteStart = start;
        else if (opcode == 68 || opcode == 71 || opcode == 69 || opcode == 70)
        {
            _offsetMap.emplace(key, key + static_cast<int32_t>(_offsetShift));
            if ((opcode == 69 || opcode == 70) && length != B) _offsetShift += 4;
        }
    }
    if (_vertexStore && isVertexOpcode(opcode)) return keepVertex(opcode, length, B);

    unsigned char* lent = lendingBuffer(opcode, length, B, oldVertexAddressing);
    _lent = lent;
    BufferGuard buffer(lent ? nullptr : allocateRecordData(opcode, B));
    unsigned char* bytes = lent ? lent : buffer.p;
    if (lent && length == B)
    {
        // A record of its kind's whole size is its header and the file's bytes alone:
        // the zeros and defaults would only be written over.
        std::memcpy(lent, &opcode, 2);
        setRecordLength(lent, B);
    }
    else
    {
        if (lent)
        {
            // As a buffer of its own starts: zeros, its opcode and length.
            std::memset(lent, 0, B);
            std::memcpy(lent, &opcode, 2);
            setRecordLength(lent, B);
        }
        FltFile::fillDefaults(opcode, bytes);
        std::memcpy(bytes, &opcode, 2);
        setRecordLength(bytes, B);
    }

    if (length == 4) return lent ? lent : buffer.release();
    if (!readBody(bytes, length)) return nullptr;
    if (lent)
    {
        if (!joinsContinuations(opcode) || !peekContinuation()) return lent;
        // Parts to join: the record goes on in a buffer of its own.
        _lent = nullptr;
        buffer.p = allocateRecordData(opcode, B);
        std::memcpy(buffer.p, lent, B);
    }

    if (joinsContinuations(opcode))
    {
        std::vector<std::unique_ptr<unsigned char[]>> parts;
        std::vector<uint32_t> partLengths;
        uint64_t payload = 0;
        while (peekContinuation())
        {
            unsigned char h[4];
            if (!readHeader(h))
            {
                _recordStart = start;
                return nullptr;
            }
            uint16_t cl;
            std::memcpy(&cl, h + 2, 2);
            std::unique_ptr<unsigned char[]> part(new unsigned char[cl]());
            std::memcpy(part.get(), h, 4);
            if (!readBody(part.get(), cl))
            {
                _recordStart = start;
                return nullptr;
            }
            payload += cl - 4u;
            parts.push_back(std::move(part));
            partLengths.push_back(cl);
        }
        _recordStart = start; // the record starts at its first part (rewindRecord)
        if (payload > 0)
        {
            const uint64_t joined = length + payload;
            // Never shorter than the current layout of its kind, so that accessors stay inside.
            const uint64_t size = std::max<uint64_t>(joined, S);
            unsigned char* whole = new unsigned char[size]();
            std::memcpy(whole, buffer.p, length);
            uint64_t at = length;
            for (size_t i = 0; i < parts.size(); ++i)
            {
                std::memcpy(whole + at, parts[i].get() + 4, partLengths[i] - 4u);
                at += partLengths[i] - 4u;
            }
            setRecordLength(whole, size);
            freeRecordData(buffer.release());
            buffer.p = whole;
        }
    }

    if (opcode == 72 && oldVertexAddressing)
    {
        const uint64_t total = getRecordLength(buffer.p);
        const uint64_t entries = (total - 4) / 4;
        for (uint64_t i = 0; i < entries; ++i)
        {
            unsigned char* entry = buffer.p + 4 + 4 * i;
            const int32_t offset = static_cast<int32_t>(readBE32(entry));
            auto it = _offsetMap.find(offset);
            if (it != _offsetMap.end()) writeBE32(entry, static_cast<uint32_t>(it->second));
            else if (offset != -1 && _unmappedOffsets++ == 0) _firstUnmappedOffset = static_cast<uint32_t>(offset);
        }
    }

    if (opcode == 5 && length == 84 && _owner && _owner->getHeader() && _owner->getHeaderFormatRevision() >= 1600)
    {
        unsigned char* face = new unsigned char[80]();
        std::memcpy(face, buffer.p, 80);
        std::memcpy(face + 78, buffer.p + 80, 2);
        setRecordLength(face, 80);
        freeRecordData(buffer.release());
        buffer.p = face;
    }
    return buffer.release();
}

// ---------------------------------------------------------------------------
// Output

Output::~Output() = default;

Record& Output::controlRecord(int opcode)
{
    const int slot = opcode == 10 ? 0 : opcode == 11 ? 1 : opcode == 19 ? 2 : 3;
    osg::ref_ptr<Record>& held = _controls[slot];
    if (!held.valid())
    {
        switch (slot)
        {
        case 0: held = new PushLevelRecord; break;
        case 1: held = new PopLevelRecord; break;
        case 2: held = new PushSubfaceRecord; break;
        default: held = new PopSubfaceRecord; break;
        }
        held->setFltFile(_owner);
    }
    return *held;
}

FileOutput::FileOutput() : Output(), _stream(nullptr), _totalBytes(0), _writtenBytes(0), _targetRevision(1620) {}

FileOutput::FileOutput(FltFile* owner, uint32_t targetRevision)
    : Output(owner), _stream(nullptr), _totalBytes(owner ? owner->getHeaderLength() : 0), _writtenBytes(0),
      _targetRevision(targetRevision)
{
}

FileOutput::~FileOutput()
{
    if (_stream)
    {
        flush();
        std::fclose(_stream);
    }
}

bool FileOutput::open(const std::string& path)
{
    if (_stream) close();
    _stream = std::fopen(path.c_str(), "wb");
    _pendingSize = 0;
    _failed = false;
    _error = _stream ? std::string() : std::strerror(errno);
    return _stream != nullptr;
}

bool FileOutput::close()
{
    if (!_stream) return false;
    const bool flushed = flush();
    const bool closed = std::fclose(_stream) == 0;
    if (!closed && _error.empty()) _error = std::strerror(errno);
    const bool ok = closed && flushed;
    _stream = nullptr;
    _pending = std::vector<unsigned char>();
    _totalBytes = 0;
    _writtenBytes = 0;
    return ok;
}

bool FileOutput::flush()
{
    if (_pendingSize != 0 && _stream && !_failed)
        noteFailure(std::fwrite(_pending.data(), 1, _pendingSize, _stream) != _pendingSize);
    _pendingSize = 0;
    return !_failed;
}

void FileOutput::noteFailure(bool failed)
{
    if (!failed) return;
    _failed = true;
    if (_error.empty()) _error = std::strerror(errno);
}

bool FileOutput::writeBytes(const void* bytes, size_t n)
{
    if (!_stream || _failed) return false;
    if (n == 0) return true;
    static const size_t block = 1 << 18;
    if (_pending.size() != block) _pending.resize(block);
    if (_pendingSize + n > block && !flush()) return false;
    if (n >= block)
    {
        noteFailure(std::fwrite(bytes, 1, n, _stream) != n);
        return !_failed;
    }
    std::memcpy(_pending.data() + _pendingSize, bytes, n);
    _pendingSize += n;
    return true;
}

bool FileOutput::writeHeader(Record& record)
{
    if (!record.getData()) return false;
    const uint64_t size = record.getSize(static_cast<int>(_targetRevision));
    unsigned char header[4];
    writeBE16(header, record.getOpcode());
    writeBE16(header + 2, static_cast<uint16_t>(size & 0xFFFF));
    return writeBytes(header, 2) && writeBytes(header + 2, 2);
}

bool Output::writeVertexBytes(const unsigned char* bytes)
{
    osg::ref_ptr<Record> vertex = VertexStore::makeVertexFrom(bytes, _owner);
    return vertex.valid() && writeRecord(*vertex);
}

bool FileOutput::writeVertexBytes(const unsigned char* bytes)
{
    uint16_t opcode;
    std::memcpy(&opcode, bytes, 2);
    const uint64_t length = getRecordLength(bytes);
    const uint64_t size = getVertexRecordSize(opcode);
    if (size == 0 || length < 4) return false;
    // As a record of these bytes: its fields swapped for the target revision, its
    // class's size written (zeros past its bytes, its bytes past the size left out).
    unsigned char record[256];
    const uint64_t have = std::min<uint64_t>(size, length);
    std::memcpy(record, bytes, static_cast<size_t>(have));
    swapVertexFields(record, have, static_cast<int>(_targetRevision));
    writeBE16(record, opcode);
    writeBE16(record + 2, static_cast<uint16_t>(size));
    if (size > have) std::memset(record + have, 0, static_cast<size_t>(size - have));
    return writeBytes(record, static_cast<size_t>(size));
}

bool FileOutput::writeBody(Record& record)
{
    unsigned char* data = record.getData();
    if (!data) return false;
    record.byteSwap();
    const uint64_t size = record.getSize(static_cast<int>(_targetRevision));
    const uint64_t length = record.getDataLength();
    bool ok = true;
    if (size > 4)
    {
        // Never read past the record's bytes: a size beyond them is written as zeros.
        const uint64_t have = length > 4 ? std::min(size, length) - 4 : 0;
        ok = writeBytes(data + 4, have);
        static const unsigned char zeros[256] = {};
        for (uint64_t rest = size - 4 - have; ok && rest > 0;)
        {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(rest, sizeof(zeros)));
            ok = writeBytes(zeros, n);
            rest -= n;
        }
    }
    record.byteSwap();
    return ok;
}

bool FileOutput::writeRecord(Record& record)
{
    const uint64_t size = record.getSize(static_cast<int>(_targetRevision));
    if (size == 0) return true;
    unsigned char* data = record.getData();
    if (size > 65535)
    {
        if (!data) return false;
        // The record is swapped once, whole: a swap of its first part alone would leave
        // the fields of elements that cross into the continuations in host order.
        static const uint64_t part = 65528;
        const uint64_t length = record.getDataLength();
        unsigned char first[4];
        writeBE16(first, record.getOpcode());
        writeBE16(first + 2, static_cast<uint16_t>(part));
        record.byteSwap();
        bool ok = writeBytes(first, 4);
        for (uint64_t at = 4; ok && at < size;)
        {
            const uint64_t end = at == 4 ? part : std::min<uint64_t>(size, at + part);
            if (at != 4)
            {
                unsigned char header[4];
                writeBE16(header, 23);
                writeBE16(header + 2, static_cast<uint16_t>(end - at + 4));
                ok = writeBytes(header, 4);
            }
            const uint64_t have = at < length ? std::min(end, length) - at : 0;
            if (ok) ok = writeBytes(data + at, have);
            static const unsigned char zeros[256] = {};
            for (uint64_t rest = end - at - have; ok && rest > 0;)
            {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(rest, sizeof(zeros)));
                ok = writeBytes(zeros, n);
                rest -= n;
            }
            at = end;
        }
        record.byteSwap();
        if (!ok) return false;
    }
    else
    {
        if (!writeHeader(record)) return false;
        if (!data) return false;
        // A bare header (Push, Pop) is left out of the progress: it carries no content.
        if (size == 4) return true;
        if (!writeBody(record)) return false;
    }

    if (!isVertexOpcode(record.getOpcode())) _writtenBytes += static_cast<uint32_t>(size);
    if (_totalBytes != 0 && _owner && !_owner->externals().isLoadedAsExternal())
        zelk::appHooks().setProgress(static_cast<float>(
            static_cast<double>(static_cast<float>(_writtenBytes)) * 10.0 / static_cast<float>(_totalBytes) +
            90.0));
    return true;
}

} // namespace fltapi
