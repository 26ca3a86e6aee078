// -*- c++ -*-
#ifndef ZELK_TESTS_FLTTESTUTIL
#define ZELK_TESTS_FLTTESTUTIL 1

#include <fltapi/FltFile.h>
#include <fltapi/Input.h>
#include <fltapi/Output.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <framework/base/AppHooks.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace flttest {

using Bytes = std::vector<unsigned char>;

/// A big-endian raw record: opcode, length, body.
inline Bytes rawRecord(uint16_t opcode, const Bytes& body = {})
{
    const size_t length = body.size() + 4;
    Bytes out = {static_cast<unsigned char>(opcode >> 8), static_cast<unsigned char>(opcode),
                 static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes textBody(const std::string& text, size_t size)
{
    Bytes body(size, 0);
    for (size_t i = 0; i < text.size() && i < size; ++i) body[i] = static_cast<unsigned char>(text[i]);
    return body;
}

/// A new record of `opcode` made by `file`, as `T`; null when it is not one.
template <class T>
osg::ref_ptr<T> makeRecord(fltapi::FltFile* file, int opcode)
{
    return dynamic_cast<T*>(file->createRecord(opcode));
}

/// Writes `value` big-endian at raw record offset `offset` of a record in file order.
template <typename T>
void putBE(Bytes& record, size_t offset, T value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) record[offset + i] = bytes[sizeof(T) - 1 - i];
}

/// The big-endian u16 at `at`.
inline uint16_t be16(const Bytes& b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

/// A packed colour from its components.
inline fltapi::PackedColor rgba(int r, int g, int b, int a = 255)
{
    fltapi::PackedColor c;
    c.r = static_cast<unsigned char>(r);
    c.g = static_cast<unsigned char>(g);
    c.b = static_cast<unsigned char>(b);
    c.a = static_cast<unsigned char>(a);
    return c;
}

/// A record's bytes as they are in memory.
inline Bytes recordBytes(const fltapi::Record& r) { return Bytes(r.getData(), r.getData() + r.getDataLength()); }

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

/// A record split into a first part of 65528 bytes and Continuation records.
inline Bytes splitRecord(uint16_t opcode, const Bytes& body)
{
    const size_t first = 65528 - 4;
    if (body.size() + 4 <= 65535) return rawRecord(opcode, body);
    Bytes out = rawRecord(opcode, Bytes(body.begin(), body.begin() + first));
    for (size_t at = first; at < body.size();)
    {
        const size_t p = std::min<size_t>(65528, body.size() - at);
        append(out, rawRecord(23, Bytes(body.begin() + at, body.begin() + at + p)));
        at += p;
    }
    return out;
}

/// A minimal primary record class of the tests, for trees of any opcode:
/// keeps any opcode, no field swaps, written at its own length.
class TestNodeRecord : public fltapi::PrimNodeRecord
{
public:
    explicit TestNodeRecord(unsigned char* buffer = nullptr, int opcode = 2)
    {
        _data = buffer ? buffer : fltapi::allocateRecordData(static_cast<uint16_t>(opcode), 44);
    }
    fltapi::Record* cloneType() const override { return new TestNodeRecord(nullptr, getOpcode()); }
    /// The factory has no class for the tests' records: copy directly.
    fltapi::Record* clone(fltapi::FltFile* file) const override
    {
        if (!getFltFile()) return nullptr;
        unsigned char* buffer = new unsigned char[getDataLength()]();
        fltapi::copyRecordData(buffer, getData(), 0);
        TestNodeRecord* copy = new TestNodeRecord(buffer);
        copy->setFltFile(file ? file : getFltFile());
        return copy;
    }
    const char* className() const override { return "TestNodeRecord"; }
    int classOpcode() const override { return getOpcode(); }
    uint64_t getSize(int) const override { return getDataLength(); }
    /// The 8-byte ID at offset 4 as a group has it; the long ID when there is one.
    std::string getName() const override
    {
        const std::string longId = getLongId();
        if (!longId.empty()) return longId;
        if (getDataLength() < 12) return "?";
        const char* id = reinterpret_cast<const char*>(getData() + 4);
        return std::string(id, strnlen(id, 8));
    }
    bool setName(const std::string& name, const bool& allowDuplicate) override
    {
        return setNameField(name, 4, allowDuplicate);
    }
};

/// The opcodes of a node's children in position order.
inline std::vector<int> childOpcodes(const fltapi::PrimNodeRecord& node)
{
    std::vector<int> ops;
    for (const auto& child : node.getChildren()) ops.push_back(child->getOpcode());
    return ops;
}

/// A database whose header (a new header record) has format revision `revision`.
inline osg::ref_ptr<fltapi::FltFile> databaseOfRevision(int32_t revision = 1620)
{
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    osg::ref_ptr<fltapi::HeaderRecord> header = static_cast<fltapi::HeaderRecord*>(file->createRecord(1));
    header->setFormatVersion(revision);
    file->setHeader(header.get());
    return file;
}

/// One record of a file as the reader sees it: opcode, content (header and joined
/// payload, in file order), and whether it came in several parts.
struct LogicalRecord
{
    uint16_t opcode;
    Bytes bytes;
    bool joined = false;
};

/// Splits file bytes into records, joining Continuation records to the kinds that take them.
std::vector<LogicalRecord> parseFile(const Bytes& bytes);

/// Reads every record of a file with a FileInput (continuations joined) and returns
/// them; `error` receives the stream's error. With `adoptHeader`, a header record read
/// first becomes `file`'s header before the other records are made, so that they
/// swap by the file's revision as in a database read.
std::vector<osg::ref_ptr<fltapi::Record>> readAllRecords(const std::string& path, fltapi::FltFile* file,
                                                        std::string* error = nullptr, bool adoptHeader = false);

/// Reads a whole database as the database reader does: the header becomes `file`'s
/// header and reads its subtree. Null when the first record is not a header.
osg::ref_ptr<fltapi::HeaderRecord> readDatabase(const std::string& path, fltapi::FltFile* file, bool& ok,
                                                std::string* error = nullptr);

/// Reads the first record of `path` as a TestNodeRecord root and its subtree with
///; null when the first record cannot be read. `ok` gets `read`'s result.
osg::ref_ptr<TestNodeRecord> readTree(const std::string& path, fltapi::FltFile* file, bool& ok,
                                      std::string* error = nullptr);

/// Writes `bytes` to `path`, then reads them as `readTree` does.
osg::ref_ptr<TestNodeRecord> readTreeFromBytes(const Bytes& bytes, const std::string& path, fltapi::FltFile* file,
                                               bool& ok, std::string* error = nullptr);

bool writeTree(fltapi::Record& root, const std::string& path);

/// Reads the records of `path` up to the first one of `opcode`, makes it with
/// `file`'s factory and reads its subtree; null when there is no such record. `ok`
/// gets `read`'s result; `offset` (when given) the record's byte offset.
osg::ref_ptr<fltapi::PrimNodeRecord> readNodeAt(const std::string& path, fltapi::FltFile* file, uint16_t opcode,
                                               bool& ok, std::string* error = nullptr, size_t* offset = nullptr);

/// `readNodeAt` for the first record of class T (by its opcode); null when it is not one.
template <class T>
osg::ref_ptr<T> readNodeAs(const std::string& path, fltapi::FltFile* file, bool& ok, size_t* offset = nullptr)
{
    osg::ref_ptr<fltapi::PrimNodeRecord> node = readNodeAt(path, file, T::OPCODE, ok, nullptr, offset);
    return dynamic_cast<T*>(node.get());
}

/// Takes the messages of the library while it lives (installed as the application hooks).
struct MessageCapture : zelk::AppHooks
{
    struct Message
    {
        std::string text;
        int id;
        bool operator==(const Message& o) const { return text == o.text && id == o.id; }
    };
    std::vector<Message> infos, warnings;
    MessageCapture() { zelk::installAppHooks(this); }
    ~MessageCapture() override { zelk::installAppHooks(nullptr); }
    void info(const std::string& text, bool, int id) override { infos.push_back({text, id}); }
    void warning(const std::string& text, bool, int id) override { warnings.push_back({text, id}); }
};

} // namespace flttest

#endif
