// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_MODELBASE
#define ZELK_FRAMEWORK_MODELBASE 1

#include <vector>

class CommandHistory;
class CurrentEntriesBase;
class ColorPalette;
class LightPointPalette;
class MaterialPalette;
class ShaderPalette;
class Tool;
class Sync;
class SelectionSet;
class TexturePalette;
class TextureMappingPalette;
namespace fltapi {
class FltFile;
class PrimNodeRecord;
class Record;
}

/// What the framework and the tools need of one open document. `Model`
/// (the application layer) implements it; the layers below reach their
/// document only through it. Every answer is the document's, so none has a
/// default (the tests' documents answer them in tests/support).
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
    virtual Sync* getSync() const = 0;
    virtual SelectionSet* getSelectionSet() const = 0;
    virtual void redrawViewports() = 0;
    /// Re-applies the current LOD state; undone and redone records get new display nodes.
    virtual void applyCurrentLodState() = 0;
    /// The document's database; null before it has one.
    virtual fltapi::FltFile* getFltFile() const = 0;
    /// Marks the document modified (or not).
    virtual void setModified(bool modified) = 0;
    /// True while the document is marked modified.
    virtual bool isModified() const = 0;

    /// The document's current palette entries (those of new faces and light points).
    virtual CurrentEntriesBase& getCurrentEntries() = 0;
    /// The document's light point palette; null before the document is shown.
    virtual LightPointPalette* getLightPointPalette() const = 0;
    /// The document's texture palette (the light point window's texture preview); null
    /// before the document is loaded.
    virtual TexturePalette* getTexturePalette() const = 0;
    /// The document's material palette (the polygon panel's material chooser and
    /// preview, the material script functions); null before the document is loaded.
    virtual MaterialPalette* getMaterialPalette() const = 0;
    /// The document's texture mapping palette (the polygon panel's mapping chooser and
    /// preview, the texture mapping script functions); null before the document is loaded.
    virtual TextureMappingPalette* getTextureMappingPalette() const = 0;
    /// The document's colour palette (the colour script functions); null before the
    /// document is presented.
    virtual ColorPalette* getColorPalette() const = 0;
    /// The document's shader palette (the shader script functions); null before the
    /// document is loaded.
    virtual ShaderPalette* getShaderPalette() const = 0;

    // What palette changes ask of the display
    /// The material palette changed what faces show: re-synchronise the whole model.
    virtual void materialPaletteChanged() = 0;
    /// The texture mapping palette changed: the display forgets its state of the
    /// mappings `droppedIndexes` (of every mapping when `dropAll`) and
    /// re-synchronises the whole model.
    virtual void textureMappingPaletteChanged(const std::vector<int>& droppedIndexes, bool dropAll) = 0;
    /// The texture palette changed: the display forgets its textures of
    /// `droppedIndexes` (all of them when `dropAll`) and re-synchronises the whole model.
    virtual void texturePaletteChanged(const std::vector<int>& droppedIndexes, bool dropAll) = 0;
    /// Drops the display's cached shader programs, so that the next synchronisation
    /// asks the shader palette for them again.
    virtual void clearShaderPrograms() = 0;
    /// Re-synchronises the display of `record` and its subtree (the header: the whole model).
    virtual void updateRecord(fltapi::Record* record) = 0;
    /// True once the document has begun to close: timers leave it alone.
    virtual bool isClosing() const = 0;

    // Current parent: where new and pasted nodes go
    /// The node under which new and pasted nodes are placed; null before loading. The
    /// header while the node set as parent is out of the tree.
    virtual fltapi::PrimNodeRecord* getCurrentParent() const = 0;
    /// Makes `parent` the current parent (an undoable "Set Parent" command when `record`).
    virtual void setCurrentParent(fltapi::PrimNodeRecord* parent, bool record) = 0;
    /// The palettes read their entries from the database again (records were added
    /// to its palettes behind their back, as a paste from another document does).
    virtual void reloadPalettes() = 0;

private:
    const unsigned long long _serial;
};

#endif
