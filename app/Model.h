// -*- c++ -*-
#ifndef ZELK_APP_MODEL
#define ZELK_APP_MODEL 1

#include <app/CurrentEntries.h>
#include <app/DisplaySwitches.h>
#include <app/ModelPanes.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>

#include <selection/SelectionSet.h>

#include <FL/Fl_Tile.H>

#include <osg/Group>
#include <osg/ref_ptr>

#include <memory>
#include <string>
#include <vector>

class ColorPalette;
class LightPointPalette;
struct ImportResults;
class MainWindowController;
class MaterialPalette;
class Palette;
class ShaderPalette;
class TextureMappingPalette;
class TexturePalette;
class TreeView;

/// One open document: a tile of panes that owns the database, its display
/// synchroniser and palettes, the command history, the current tool, the current
/// palette entries (`CurrentEntries`), the display switches and the bookkeeping of
/// its viewport panes (`ModelPanes`). Registers itself with the `Gui` for its whole life.
///
/// Constructed on the GUI thread; a file operation's worker may then load it
/// (`open`, `import`) before it is shown, and nothing else touches it meanwhile.
class Model : public Fl_Tile, public ModelBase
{
public:
    Model(int x, int y, int w, int h);
    ~Model() override;

    // Loading (the document is not shown yet)
    /// An empty, unsaved database "untitled.flt".
    void newDocument();
    /// Reads an OpenFlight file with its external references and builds its display.
    /// False, with the database released, when it cannot be read. `buildWhileReading`:
    /// the display of the header's children is built on a thread of its own as each
    /// is read (the same display: a file whose read would change what was built is
    /// built after it is read, as without).
    bool open(const std::string& path, bool buildWhileReading = false);
    /// The smallest file whose display `open` builds while reading it (16 MiB; tests
    /// lower it).
    static void setBuildWhileReadingFrom(uint64_t bytes);
    /// How many displays `open` has built while reading (every child of the header in
    /// step with the read, none built again after it), in this process.
    static uint64_t getBuildsWhileReading();
    /// Reads a scene through OpenSceneGraph's readers and converts it to records;
    /// `results` (may be null) receives what the document only names.
    bool import(const std::string& path, ImportResults* results = nullptr);
    /// Starts what may only run on the GUI thread (the shader palette's poll, the
    /// colour palette with its window) once the document is presented.
    void startGuiServices();
    /// Starts, once, what makes the first edit of a large database quick: its vertex
    /// records made on a thread of the vertex store's own and the first undo
    /// snapshot's memory brought in (for the snapshots of the calling thread). An edit
    /// that comes first makes what it needs itself.
    void prepareForEditing();
    /// The same once a viewport of the document has shown its first frame (or a tool
    /// is chosen before): until then the first frame has the processor and fresh
    /// memory to itself.
    void prepareForEditingAfterFirstFrame();

    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return tool.get(); }
    SelectionSet* getSelectionSet() const override { return selectionSet.get(); }
    Sync* getSync() const override { return sync.get(); }
    fltapi::FltFile* getFltFile() const override { return fltFile.get(); }
    void redrawViewports() override;
    void applyCurrentLodState() override;

    /// Takes ownership of `newTool` (may be null) and attaches it; the outgoing tool
    /// records its pending change and is deleted. True when a tool is now current.
    bool setTool(Tool* newTool);
    osg::Group* getDecorationGroup() const { return decorationGroup.get(); }
    osg::Group* getSceneRoot() const { return sceneRoot.get(); }
    osg::Group* getModelNode() const { return modelNode.get(); }
    /// The shared group drawn over the model, where the viewports put their overlays (normals).
    osg::Group* getOverlayGroup() const { return overlayGroup.get(); }
    /// The database's file name; empty without a database.
    std::string getFileName() const;
    bool isNewDocument() const { return newDocumentFlag; }

    /// Places the hierarchy pane below (0.3 of the height) and shows the database in
    /// it; the viewport layout fills the space above it.
    void createPanes();
    Fl_Widget* getHierarchyArea() const;
    /// The hierarchy pane; null before the panes are made.
    TreeView* getTreeView() const { return treeView; }

    /// The viewport panes: their bookkeeping, the active pane, the layout.
    ModelPanes& getPanes() { return panes; }
    const ModelPanes& getPanes() const { return panes; }
    /// Refills the main window's selection list from the selection set.
    void updateSelectionList();

    const DisplaySwitches& getDisplaySwitches() const { return switches; }
    /// Takes the switches of the Misc menu: shrinking polygons and vertex numbers
    /// change the display at once (and redraw), the others reach the viewports when
    /// they are next updated (`ModelPanes::updateViewports`).
    void setDisplaySwitches(const DisplaySwitches& next);
    /// Turns the texture units of multitexture layers 0..7 on and off, then redraws.
    void setTextureLayers(const bool layers[8]);

    // Stepping through the LOD states (index 0 has the most detail)
    void mostDetail();
    void moreDetail();
    void lessDetail();
    void leastDetail();
    /// Every LOD shown (the synchroniser's working state).
    void showAllLods();

    // Palettes (null before loading)
    TexturePalette* getTexturePalette() const override { return texturePalette.get(); }
    TextureMappingPalette* getTextureMappingPalette() const override { return textureMappingPalette.get(); }
    MaterialPalette* getMaterialPalette() const override { return materialPalette.get(); }
    ShaderPalette* getShaderPalette() const override { return shaderPalette.get(); }
    /// Null until the document is presented.
    ColorPalette* getColorPalette() const override { return colorPalette.get(); }
    LightPointPalette* getLightPointPalette() const override { return lightPointPalette.get(); }
    /// The palette that keeps the current entry of `kind`; null when there is none.
    Palette* paletteOfKind(int kind) const;
    /// Shows the material palette as a chooser titled `title` with `index` selected
    /// and waits until it closes; true, with the chosen index in `index`, when a
    /// material was taken. The faces show what was edited meanwhile.
    bool pickMaterial(const std::string& title, int& index);
    /// The same for the shader palette; the chosen index may be -1 (no shader).
    bool pickShader(const std::string& title, int& index);
    /// The same for the texture mapping palette.
    bool pickTextureMapping(const std::string& title, int& index);

    /// The current palette entries; a change made with `record` is an undoable command.
    CurrentEntries& getCurrentEntries() override { return entries; }

    void clearShaderPrograms() override;
    void updateRecord(fltapi::Record* record) override;
    void materialPaletteChanged() override;
    void textureMappingPaletteChanged(const std::vector<int>& droppedIndexes, bool dropAll) override;
    void texturePaletteChanged(const std::vector<int>& droppedIndexes, bool dropAll) override;
    bool isClosing() const override { return closing; }
    /// Stores the flag and puts or takes the "*" of the tab label.
    void setModified(bool on) override;
    bool isModified() const override { return modified; }
    /// Sets the tab label (the widget keeps its own copy).
    void setLabelText(const std::string& text);

    // Current parent (where new and pasted nodes go)
    fltapi::PrimNodeRecord* getCurrentParent() const override;
    void setCurrentParent(fltapi::PrimNodeRecord* parent, bool record) override;
    /// Takes the single selected node as the current parent, or warns why not.
    void setParent();
    /// After nodes left the tree: a current parent no longer in it gives way to the header.
    void checkCurrentParent();
    void reloadPalettes() override;

    /// The main window's controller (its panels and swatches show this document when
    /// current), handed over by the `Gui` as the document registers; it outlives every
    /// document.
    void setMainWindowController(MainWindowController* controller) { mainWindow = controller; }
    MainWindowController* getMainWindowController() const { return mainWindow; }

private:
    /// Shows `palette` as a chooser and waits until it closes; false when the document,
    /// and with it the palette (`owned` gives the document's palette of that kind now),
    /// closed or was reverted meanwhile.
    template <class P, class Owned>
    bool waitForPicker(P* palette, Owned owned, const std::string& title, int index);

    /// Scene root, model node, synchroniser roots and the palettes of a loaded database.
    void setUpDocument(bool buildDisplay);
    /// The first part of `setUpDocument`: the model node, the synchroniser's roots and
    /// the palettes.
    void setUpRootsAndPalettes();
    /// The last part of `setUpDocument`, after the display is built.
    void finishSetUp();
    /// Builds the display while the file is read (see `open`).
    class DisplayFollower;
    /// The shared scene root: the overlay group, the selection highlight and the
    /// tool decorations.
    void buildSceneRoot();

    CommandHistory history;
    std::unique_ptr<Tool> tool;
    osg::ref_ptr<osg::Group> decorationGroup;
    std::unique_ptr<SelectionSet> selectionSet;
    osg::ref_ptr<osg::Group> sceneRoot;
    osg::ref_ptr<osg::Group> overlayGroup;
    osg::ref_ptr<osg::Group> modelNode;
    osg::ref_ptr<fltapi::FltFile> fltFile;
    std::unique_ptr<Sync> sync;
    std::unique_ptr<TexturePalette> texturePalette;
    std::unique_ptr<TextureMappingPalette> textureMappingPalette;
    std::unique_ptr<MaterialPalette> materialPalette;
    std::unique_ptr<ShaderPalette> shaderPalette;
    std::unique_ptr<ColorPalette> colorPalette;
    std::unique_ptr<LightPointPalette> lightPointPalette;
    Fl_Widget* hierarchyArea = nullptr;
    /// Hands the pane the database, display and selection (or takes them back).
    void attachTreeView(bool attach);

    TreeView* treeView = nullptr;
    ModelPanes panes{*this};
    DisplaySwitches switches;
    CurrentEntries entries{*this};

    // Held: a parent removed by a command must stay valid for the undo that brings it back.
    osg::ref_ptr<fltapi::PrimNodeRecord> currentParent;

    MainWindowController* mainWindow = nullptr;
    std::string labelText;
    bool closing = false;
    bool modified = false;
    bool editingPrepared = false;
    bool waitingForFirstFrame = false;
    static void firstFramePoll(void* data);
    bool newDocumentFlag = false;
};

#endif
