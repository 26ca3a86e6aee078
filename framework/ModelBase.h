// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_MODELBASE
#define ZELK_FRAMEWORK_MODELBASE 1

#include <vector>

class CommandHistory;
class CurrentEntriesBase;
class LightPointPalette;
class Tool;
class Sync;
class SelectionSet;
class TexturePalette;
namespace fltapi {
class FltFile;
class PrimNodeRecord;
class Record;
}

/// What the framework and the tools need of one open document. `Model`
/// (the application layer) implements it; the layers below reach their
/// document only through it.
class ModelBase
{
public:
    ModelBase();
    virtual ~ModelBase();
    ModelBase(const ModelBase&) = delete;
    ModelBase& operator=(const ModelBase&) = delete;

    /// A number no other document of this process has had or will have: a closed
    /// document's address may be reused by the next, its serial never is.
    unsigned long long getSerial() const { return _serial; }

    virtual CommandHistory& getCommandHistory() = 0;
    /// The current tool, or null.
    virtual Tool* getTool() const = 0;
    virtual Sync* getSync() const { return nullptr; }
    virtual SelectionSet* getSelectionSet() const { return nullptr; }
    virtual void redrawViewports() {}
    /// Re-applies the current LOD state; undone and redone records get new display nodes.
    virtual void applyCurrentLodState() {}
    /// The document's database; null before it has one.
    virtual fltapi::FltFile* getFltFile() const { return nullptr; }
    /// Marks the document modified (or not).
    virtual void setModified(bool modified) {}
    /// True while the document is marked modified.
    virtual bool isModified() const { return false; }

    /// The document's current palette entries (those of new faces and light points).
    virtual CurrentEntriesBase& getCurrentEntries() = 0;
    /// The document's light point palette; null before the document is shown.
    virtual LightPointPalette* getLightPointPalette() const { return nullptr; }
    /// The document's texture palette (the light point window's texture preview); null
    /// before the document is loaded.
    virtual TexturePalette* getTexturePalette() const { return nullptr; }

    // What palette changes ask of the display
    /// The material palette changed what faces show: re-synchronise the whole model.
    virtual void materialPaletteChanged() {}
    /// The texture mapping palette changed: the display forgets its state of the
    /// mappings `droppedIndexes` (of every mapping when `dropAll`) and
    /// re-synchronises the whole model.
    virtual void textureMappingPaletteChanged(const std::vector<int>& droppedIndexes, bool dropAll) {}
    /// Drops the display's cached shader programs, so that the next synchronisation
    /// asks the shader palette for them again.
    virtual void clearShaderPrograms() {}
    /// Re-synchronises the display of `record` and its subtree (the header: the whole model).
    virtual void updateRecord(fltapi::Record* record) {}
    /// True once the document has begun to close: timers leave it alone.
    virtual bool isClosing() const { return false; }

    // Current parent: where new and pasted nodes go
    /// The node under which new and pasted nodes are placed; null before loading.
    virtual fltapi::PrimNodeRecord* getCurrentParent() const { return nullptr; }
    /// Makes `parent` the current parent (an undoable "Set Parent" command when `record`).
    virtual void setCurrentParent(fltapi::PrimNodeRecord* parent, bool record) {}
    /// The palettes read their entries from the database again (records were added
    /// to its palettes behind their back, as a paste from another document does).
    virtual void reloadPalettes() {}

private:
    const unsigned long long _serial;
};

#endif
