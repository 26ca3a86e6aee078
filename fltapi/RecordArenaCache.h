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

/// While one is alive on a thread, the blocks that thread releases go back to the
/// arena a few dozen of one size at a time, each batch under one lock of its size,
/// instead of one lock per block: for threads that let many records go side by side,
/// which would otherwise wait on one another for every block. A held block is freed
/// memory as any other (poisoned in sanitizer builds); the held blocks go back, and the
/// arena's count of live blocks falls for them, at the latest when it ends. Scopes
/// nest (the outer one serves).
class RecordArenaReleases
{
public:
    RecordArenaReleases();
    ~RecordArenaReleases();
    RecordArenaReleases(const RecordArenaReleases&) = delete;
    RecordArenaReleases& operator=(const RecordArenaReleases&) = delete;

private:
    bool _owner;
};

} // namespace fltapi

#endif
