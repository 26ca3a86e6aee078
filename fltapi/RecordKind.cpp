#include <fltapi/RecordKind>
#include <fltapi/FltFile>
#include <fltapi/Input>

#include <framework/base/Messenger>

namespace fltapi {

void warnRecordKeptAsRead(const Record& record, Input& stream, const std::string& problem)
{
    std::string source = stream.getSourceName();
    if (source.empty() && record.getFltFile()) source = record.getFltFile()->getFileName();
    std::string where = std::string(record.className());
    if (!source.empty()) where += " in " + source;
    where += " at byte offset " + std::to_string(stream.getRecordOffset());
    // Each bad record of a file is reported.
    Messenger::instance()->warning(where + ": " + problem + " The record is kept as read.", true, 0);
}

} // namespace fltapi
