// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_MODELBASE
#define ZELK_FRAMEWORK_MODELBASE 1

#include <vector>

class CommandHistory;
class Tool;
class Sync;
class SelectionSet;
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
    /// The document's current texture pattern index, -1 for none.
    virtual int getCurrentTexture() const { return -1; }
    /// Makes `index` the current texture (a "Set Current Texture" command when `record`).
    virtual void setCurrentTexture(int index, bool record) {}
    /// Marks the document modified (or not).
    virtual void setModified(bool modified) {}
    /// True while the document is marked modified.
    virtual bool isModified() const { return false; }
    /// Shows the current texture on the main window's texture swatch.
    virtual void updateCurrentTextureSwatch() {}

    // Colour palette: the current colour of new faces and light points
    /// The document's current colour palette entry, -1 for none.
    virtual int getCurrentColorIndex() const { return -1; }
    /// Makes `index` the current colour palette entry (a command when `record`).
    virtual void setCurrentColorIndex(int index, bool record) {}
    /// The intensity (0 to 127) the current colour is used with.
    virtual int getCurrentColorIntensity() const { return 127; }
    virtual void setCurrentColorIntensity(int intensity, bool record) {}
    /// The current colour of a database in packed colour mode, read as one word:
    /// red in bits 24-31, green 16-23, blue 8-15, alpha 0-7.
    virtual unsigned int getCurrentPackedColor() const { return 0xFFFFFFFFu; }
    /// Shows the current colour on the main window's colour swatch.
    virtual void updateCurrentColorSwatch() {}

    // Material and texture mapping palettes
    /// The document's current material index, -1 for none.
    virtual int getCurrentMaterial() const { return -1; }
    /// Makes `index` the current material and refreshes its swatch.
    virtual void setCurrentMaterial(int index, bool record) {}
    /// Shows the current material on the main window's material swatch.
    virtual void updateCurrentMaterialSwatch() {}
    /// The material palette changed what faces show: re-synchronise the whole model.
    virtual void materialPaletteChanged() {}
    /// The document's current texture mapping index, -1 for none.
    virtual int getCurrentTextureMapping() const { return -1; }
    /// Makes `index` the current texture mapping and refreshes its swatch.
    virtual void setCurrentTextureMapping(int index, bool record) {}
    /// Shows the current texture mapping on the main window's mapping swatch.
    virtual void updateCurrentTextureMappingSwatch() {}
    /// The texture mapping palette changed: the display forgets its state of the
    /// mappings `droppedIndexes` (of every mapping when `dropAll`) and
    /// re-synchronises the whole model.
    virtual void textureMappingPaletteChanged(const std::vector<int>& droppedIndexes, bool dropAll) {}

    // Shader palette: the current shader and the display's shader programs
    /// The document's current shader palette index, -1 for none.
    virtual int getCurrentShader() const { return -1; }
    /// Makes `index` the document's current shader (no command).
    virtual void setCurrentShader(int index) {}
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
