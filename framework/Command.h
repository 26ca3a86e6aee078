// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_COMMAND
#define ZELK_FRAMEWORK_COMMAND 1

#include <cstdint>
#include <string>

namespace fltapi {
class Record;
}

/// Base of every undoable change. A command is created after its change was
/// applied; the history only calls undo and redo.
class Command
{
public:
    Command();
    virtual ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    virtual void undo() = 0;
    virtual void redo() = 0;
    /// Makes every record reference that equals `oldRecord` point at `newRecord`
    /// (a redo of a creation or deletion may re-create records as new objects).
    virtual void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) = 0;
    /// The `zelk.` line(s) that repeat the change.
    virtual std::string getScriptText() const;
    /// "--" comment lines that describe the script call.
    virtual std::string getDescriptionText() const;
    /// True for a command that only carries a script line: deleted at once when nothing records.
    virtual bool isDiscardedWhenNotRecording() const;

    const std::string& getName() const { return name; }
    /// Script text line count before this command's lines were appended; -1 when not recorded.
    int32_t getRecordedLineIndex() const { return recordedLineIndex; }
    void setRecordedLineIndex(int32_t index) { recordedLineIndex = index; }

protected:
    std::string name;
    int32_t recordedLineIndex = 0;
};

#endif
