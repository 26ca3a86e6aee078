#ifndef FLTAPI_READFOLLOWER_H
#define FLTAPI_READFOLLOWER_H

namespace fltapi {

class FltFile;
class Record;

/// Follows the read of a database as it goes, on the reading thread: told of each
/// child of the header once it has been read whole, from the header's first node on,
/// so that work on the records read (such as building their display) can run while
/// the rest of the file is read. Installed for one read, on the thread that reads
/// (`Scope`); the read of the records ends with `end`, before external references,
/// conversions and the vertex palette's resolution change anything.
class ReadFollower
{
public:
    virtual ~ReadFollower() = default;

    /// The database followed: reads of other files (external ones) are not.
    virtual const FltFile* file() const = 0;
    /// The first node child of the header is about to be read; the header's children
    /// so far are the palettes. Returns whether to follow: false, and nothing more is
    /// told.
    virtual bool begin() = 0;
    /// `child`, a child of the header, is read whole: the rest of the read leaves it
    /// and everything below it as it is, unless `halt` comes first.
    virtual void childRead(Record* child) = 0;
    /// Whether faces that name a material may be handed out: false when the header has
    /// no material palette to find it in (a face naming one then halts the follower).
    virtual bool followsMaterials() const = 0;
    /// What the read does next would change what was handed out, or what it depends on
    /// (palettes, the vertex store, instance definitions, external references): the
    /// follower stops using the records before this returns, and is told nothing more
    /// but `end`.
    virtual void halt() = 0;
    /// The records are read (`read`), or the read failed and they are about to be
    /// thrown away: the follower stops using them before this returns.
    virtual void end(bool read) = 0;

    /// The follower of the read on this thread; null when none.
    static ReadFollower* current();
    /// Whether `begin` was told and agreed, and no `halt` came since.
    static bool following();
    /// Tells the current follower, if it follows, to halt; one that has not begun
    /// never will.
    static void haltCurrent();
    /// Tells the current follower `begin` once.
    static void beginCurrent();
    /// Tells the current follower the read ended (`read`: the records are all there),
    /// and forgets it.
    static void endCurrent(bool read);

    /// Installs a follower for the reads on this thread while it lasts.
    class Scope
    {
    public:
        explicit Scope(ReadFollower* follower);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};

} // namespace fltapi

#endif
