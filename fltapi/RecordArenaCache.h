// -*- c++ -*-
#ifndef FLTAPI_RECORDARENACACHE
#define FLTAPI_RECORDARENACACHE 1

namespace fltapi {

/// While one is alive on a thread, the record arena hands that thread its blocks from
/// runs it takes a few dozen at a time, instead of taking the block size's lock for
/// each: for threads that make many records side by side, which would otherwise wait
/// on one another for every block. The blocks of a run not handed out go back when it
/// ends. Blocks are released as usual, on any thread. Scopes nest (the outer one serves).
class RecordArenaCache
{
public:
    RecordArenaCache();
    ~RecordArenaCache();
    RecordArenaCache(const RecordArenaCache&) = delete;
    RecordArenaCache& operator=(const RecordArenaCache&) = delete;

private:
    bool _owner;
};

} // namespace fltapi

#endif
