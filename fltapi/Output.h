// -*- c++ -*-
#ifndef FLTAPI_OUTPUT
#define FLTAPI_OUTPUT 1

#include <osg/ref_ptr>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fltapi {

class FltFile;
class Record;

/// Takes records and writes them.
class Output
{
public:
    Output() : _owner(nullptr) {}
    explicit Output(FltFile* owner) : _owner(owner) {}

    virtual bool writeRecord(Record& record) = 0;
    virtual ~Output();
    virtual bool writeHeader(Record& record) = 0;
    virtual bool writeBody(Record& record) = 0;
    /// Writes a vertex record given as its bytes in host order (opcode 68 to 71, its
    /// length field set), as `writeRecord` writes the record made of them (which is
    /// what this does unless an output knows a shorter way).
    virtual bool writeVertexBytes(const unsigned char* bytes);

    FltFile* getOwner() const { return _owner; }

    /// The Push or Pop record of `opcode` (10, 11, 19 or 20) for a node to write
    /// around its children: they carry nothing but their opcode, so one of each kind,
    /// made when first asked for, serves a whole write.
    Record& controlRecord(int opcode);

protected:
    FltFile* _owner;

private:
    osg::ref_ptr<Record> _controls[4];
};

/// `Output` to a file in a target format revision; records longer than 65535 bytes
/// are split into Continuation records. Every write is checked.
class FileOutput : public Output
{
public:
    FileOutput();
    FileOutput(FltFile* owner, uint32_t targetRevision);
    ~FileOutput() override;

    bool open(const std::string& path);
    /// Closes the file; false when the close (the final flush) failed or nothing was open.
    bool close();

    bool writeRecord(Record& record) override;
    bool writeHeader(Record& record) override;
    bool writeBody(Record& record) override;
    bool writeVertexBytes(const unsigned char* bytes) override;

    uint32_t getTargetRevision() const { return _targetRevision; }
    void setTargetRevision(uint32_t revision) { _targetRevision = revision; }
    bool isOpen() const { return _stream != nullptr; }
    /// The system's account of the first failed open, write or close; empty when none failed.
    const std::string& getError() const { return _error; }

private:
    bool writeBytes(const void* bytes, size_t n);
    /// Hands the collected bytes to the stream; false once any hand-over failed.
    bool flush();
    /// Marks the stream failed after a write that failed, keeping the system's reason.
    void noteFailure(bool failed);

    FILE* _stream;
    // Records go out in pieces of a few bytes: they are collected here and handed to
    // the stream in large blocks.
    std::vector<unsigned char> _pending;
    size_t _pendingSize = 0;
    bool _failed = false;
    std::string _error;
    uint32_t _totalBytes;
    uint32_t _writtenBytes;
    uint32_t _targetRevision;
};

} // namespace fltapi

#endif
