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
/// progress of `zelk::AppHooks`: the display layer's per-node user data and the
/// state of the application's file operations. The display and application layers
/// install their own implementation at start-up. The defaults that stay are the
/// answers of a run without a display, documents or event loop (the record
/// library's own tools: the reader, the fuzzers and the benchmarks read and free
/// databases through them); the others fail loudly.
class LibraryHooks
{
public:
    virtual ~LibraryHooks();

    /// The user data that subtree reading attaches to faces, light points and nodes
    /// whose children are all faces or light points, with its contracted
    /// flag set. The display layer makes a `ModUserData`; the default attaches nothing
    /// (returns null), since nothing below the display reads it.
    virtual UserData* createContractedUserData(PrimNodeRecord& record);

    /// `Gui::isRevertingExternals`; default false (nothing reverts without the application).
    virtual bool isRevertingExternals() const;
    /// The total external size announced by Revert External References; it only moves the
    /// progress bar, so the default 0 (no progress by size) is right in the program too.
    virtual unsigned int getTotalExternalSize() const;

    /// The frame number of the current document's active viewport, which keys the
    /// world-matrix cache; 0xFFFFFFFF when there is none (the default). Called on any
    /// thread: off the GUI thread the application answers 0xFFFFFFFF. Without a frame
    /// number every matrix is computed afresh, which is right, only slower.
    virtual unsigned int getCurrentFrameNumber() const;
    /// The instance reference records that the current document's display
    /// synchroniser registered for `definition` (`Sync::getInstanceNodes`), ordered by
    /// address. Called on any thread; the program answers it (its default fails loudly).
    virtual std::set<PrimNodeRecord*> getInstanceNodes(PrimNodeRecord& definition) const;

    // External references. The defaults suit runs without documents or display.
    /// `Gui::isClosingModel` and `Gui::isSaving`: while either holds, a destroyed
    /// External Reference record leaves its database's tables alone. Default false.
    virtual bool isClosingModel() const;
    virtual bool isSaving() const;
    /// The library reloads changed external files; the application mirrors the state
    /// in its reverting-externals flag. Default: nothing.
    virtual void setRevertingExternals(bool reverting);
    /// Starts the application's repeating timer (an FLTK timeout on the GUI thread)
    /// that calls `tick` every `seconds`, re-armed whatever the tick does; and stops
    /// it. Defaults: no timer (tests call the tick themselves).
    virtual void startExternalCheckTimer(double seconds, void (*tick)());
    virtual void stopExternalCheckTimer();
    // The program answers the four below; their defaults fail loudly.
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
