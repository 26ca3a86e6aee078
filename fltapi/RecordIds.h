// -*- c++ -*-
#ifndef FLTAPI_RECORDIDS
#define FLTAPI_RECORDIDS 1

#include <cstdint>

namespace fltapi {

/// Running ids handed to the records made on one thread from a range taken ahead, so
/// that records made on several threads at once get the ids that making them one
/// after another on one thread would give: each thread is given the first id of its
/// share, and the records it makes take that one and those after it, in order.
///
/// While one is alive on a thread, every record made there takes its id from it and
/// not from the common counter. Ranges nest: the inner one holds until it ends.
class RecordIdRange
{
public:
    /// Takes `count` ids from the common counter at once; the first of them.
    static uint32_t reserve(uint32_t count);

    explicit RecordIdRange(uint32_t first);
    ~RecordIdRange();
    RecordIdRange(const RecordIdRange&) = delete;
    RecordIdRange& operator=(const RecordIdRange&) = delete;

    /// The id the next record made on this thread takes.
    uint32_t next() const { return _next; }
    /// Passes over `count` ids, as if that many records had been made.
    void skip(uint32_t count) { _next += count; }

private:
    friend class Record;
    uint32_t _next;
    RecordIdRange* _outer;
};

} // namespace fltapi

#endif
