// -*- c++ -*-
#ifndef FLTAPI_HOOKS
#define FLTAPI_HOOKS 1

#include <set>
#include <vector>

namespace fltapi {

class FltFile;
class PrimNodeRecord;
class Record;
class UserData;

/// What the record library needs of the layers above it beyond the messages and
/// progress of `zelk::AppHooks`: the display layer's per-node user data, the state
/// of the application's file operations and documents, and its timer. The
/// application installs its own at start-up. Every answer is the program's, so each
/// default fails loudly, but stopping the timer: the record library's open-file set
/// may end after the application (at the program's end), when no timer runs. The
/// record library's own tools (fuzzers, benchmarks) install the tests' answers.
class LibraryHooks
{
public:
    virtual ~LibraryHooks();

    /// The user data that subtree reading attaches to faces, light points and nodes
    /// whose children are all faces or light points, with its contracted
    /// flag set: the display layer's `ModUserData`, so that the hierarchy view
    /// starts with those rows contracted.
    virtual UserData* createContractedUserData(PrimNodeRecord& record);

    /// True while the library reloads changed external files (see `setRevertingExternals`).
    virtual bool isRevertingExternals() const;
    /// The byte count of the external files that a revert of external references
    /// reads again, which the progress of their reading is measured against; 0 moves
    /// no progress.
    virtual unsigned int getTotalExternalSize() const;

    /// The frame number of the current document's viewport that was active last,
    /// which keys the world-matrix cache; 0xFFFFFFFF when there is none. Called on any thread: off
    /// the GUI thread the application answers 0xFFFFFFFF. Without a frame number
    /// every matrix is computed afresh.
    virtual unsigned int getCurrentFrameNumber() const;
    /// The instance reference records that the current document's display
    /// synchroniser registered for `definition` (`Sync::getInstanceNodes`), ordered by
    /// address. Called on any thread.
    virtual std::set<PrimNodeRecord*> getInstanceNodes(PrimNodeRecord& definition) const;

    // External references.
    /// `Gui::isClosingModel` and `Gui::isSaving`: while either holds, a destroyed
    /// External Reference record leaves its database's tables alone.
    virtual bool isClosingModel() const;
    virtual bool isSaving() const;
    /// The library begins (true) or ends (false) reloading changed external files;
    /// the application mirrors the state in its reverting-externals flag.
    virtual void setRevertingExternals(bool reverting);
    /// Starts the application's repeating timer (an FLTK timeout on the GUI thread)
    /// that calls `tick` every `seconds`, re-armed whatever the tick does; and stops
    /// it (the default: no timer runs without the application).
    virtual void startExternalCheckTimer(double seconds, void (*tick)());
    virtual void stopExternalCheckTimer();
    /// The display of the model holding `reference` drops the nodes of `records` and
    /// its display entry for the reference (`Sync::remove`, `Sync::removeTextureEntry`).
    virtual void removeExternalDisplay(PrimNodeRecord& reference, const std::vector<Record*>& records);
    /// Before a changed external file is read again: the display of the model holding
    /// `reference` detaches its nodes below it (`UnassociateExternalsVisitor`).
    virtual void unassociateExternals(PrimNodeRecord& reference);
    /// After `reference` read its file again: the display of the model holding it is
    /// rebuilt (`Sync::updateRecord` on the header, the current LOD state applied).
    virtual void externalReloaded(PrimNodeRecord& reference);
    /// The command history of the model that owns `file` is cleared (reloaded external
    /// files invalidate the commands that refer to their records).
    virtual void clearCommandHistory(FltFile& file);
};

/// The installed hooks; never null.
LibraryHooks& libraryHooks();
/// Installs `hooks` (not owned; must outlive their use), or the defaults when null.
void installLibraryHooks(LibraryHooks* hooks);

} // namespace fltapi

#endif
