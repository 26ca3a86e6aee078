// -*- c++ -*-
#ifndef ZELK_APP_MODEL
#define ZELK_APP_MODEL 1

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>

#include <selection/SelectionSet.h>

#include <FL/Fl_Tile.H>

#include <osg/Group>
#include <osg/ref_ptr>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ColorPalette;
struct ImportResults;
class MaterialPalette;
class Palette;
class ShaderPalette;
class TextureMappingPalette;
class TexturePalette;
class TreeView;
class VPBase;
class Viewport;

/// One open document: a tile of panes that owns the database, its display
/// synchroniser and palettes, the command history, the current tool and the
/// current palette entries. Registers itself with the `Gui` for its whole life.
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
    /// False, with the database released, when it cannot be read.
    bool open(const std::string& path);
    /// Reads a scene through OpenSceneGraph's readers and converts it to records;
    /// `results` (may be null) receives what the document only names.
    bool import(const std::string& path, ImportResults* results = nullptr);
    /// Starts what may only run on the GUI thread (the shader palette's poll, the
    /// colour palette with its window) once the document is presented.
    void startGuiServices();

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
    /// The database's file name; empty without a database.
    std::string getFileName() const;
    bool isNewDocument() const { return newDocumentFlag; }

    /// Places the hierarchy pane below (0.3 of the height) and shows the database in
    /// it; the viewport layout fills the space above it.
    void createPanes();
    Fl_Widget* getHierarchyArea() const;
    /// The hierarchy pane; null before the panes are made.
    TreeView* getTreeView() const { return treeView; }

    // Viewport panes
    /// Registers new viewport children and hands every viewport the document's scene,
    /// display, selection, tool and display settings; each gets the mask bit of its
    /// child index. A held viewport is left for its release.
    void updateViewports();
    /// While on, viewports registered before they are on screen are held: neither set
    /// up nor shown until `releaseHeldViewport` lets them go, so that a large document
    /// comes on screen a pane at a time. Turning it off lets every held viewport go.
    void setHoldViewports(bool on);
    bool isHoldingViewports() const { return holdingViewports; }
    /// Takes the first held viewport one step on: sets it up or, once it is, shows it
    /// (its first frame is drawn when the toolkit next draws). False when none is held.
    bool releaseHeldViewport();
    /// Makes `pane` (a pane of this document) the active one and the focus widget.
    void setActivePane(VPBase* pane);
    VPBase* getActivePane() const { return activePane; }
    Viewport* getCurrentViewport() const { return currentViewport; }
    /// Makes the active pane active again (gets the keyboard focus back).
    void refocus();
    void removeViewport(Viewport* viewport, bool destroy);
    void removeAllViewports();
    const std::vector<Viewport*>& getViewports() const { return viewports; }
    /// The number of viewports of the layout last built (0 before the first).
    int getViewportLayout() const { return viewportLayout; }
    void setViewportLayout(int n) { viewportLayout = n; }
    void fitViewportsToModel();
    /// Every viewport rebuilds its normals (of the selection's display nodes when its
    /// preferences show them for the selection only).
    void updateNormals();
    /// Every viewport builds its large vertices again over the whole model, so that
    /// display nodes made since get theirs.
    void updateLargeVertices();
    /// Refills the main window's selection list from the selection set.
    void updateSelectionList();
    void setSelectionMode(int mode) { selectionMode = mode; }
    int getSelectionMode() const { return selectionMode; }

    // Display switches of the Misc menu, handed to the viewports by `updateViewports`
    void setSnapToGrid(bool on) { snapToGrid = on; }
    bool isSnapToGrid() const { return snapToGrid; }
    /// Shows every polygon shrunk toward its centre (or back at full size).
    void setShrinkPolygons(bool on);
    bool isShrinkPolygons() const { return shrinkPolygons; }
    void setShowNormals(bool on) { showNormals = on; }
    bool isShowNormals() const { return showNormals; }
    /// Vertex-number labels: the display is translated again.
    void setShowVertexNumbers(bool on);
    bool isShowVertexNumbers() const { return showVertexNumbers; }
    void setShowVerticesLarge(bool on) { showVerticesLarge = on; }
    bool isShowVerticesLarge() const { return showVerticesLarge; }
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
    TexturePalette* getTexturePalette() const { return texturePalette.get(); }
    TextureMappingPalette* getTextureMappingPalette() const { return textureMappingPalette.get(); }
    MaterialPalette* getMaterialPalette() const { return materialPalette.get(); }
    ShaderPalette* getShaderPalette() const { return shaderPalette.get(); }
    /// Null until the document is presented.
    ColorPalette* getColorPalette() const { return colorPalette.get(); }
    /// The palette that keeps the current entry of `kind`; null when there is none.
    Palette* paletteOfKind(int kind) const;

    // Current palette entries; `record` makes a change an undoable command.
    int getColorIndex() const { return currentColorIndex; }
    int getColorIntensity() const { return currentColorIntensity; }
    int getCurrentColorIndex() const override { return currentColorIndex; }
    int getCurrentColorIntensity() const override { return currentColorIntensity; }
    unsigned int getCurrentPackedColor() const override { return currentRgbColor; }
    uint32_t getRgbColor() const { return currentRgbColor; }
    void setCurrentColorIndex(int index, bool record) override;
    void setCurrentColorIntensity(int intensity, bool record) override;
    void setCurrentRgbColor(uint32_t color, bool record);
    int getCurrentTexture() const override { return currentTexture; }
    void setCurrentTexture(int index, bool record) override;
    int getCurrentMaterial() const override { return currentMaterial; }
    void setCurrentMaterial(int index, bool record) override;
    int getCurrentTextureMapping() const override { return currentTextureMapping; }
    void setCurrentTextureMapping(int index, bool record) override;
    int getCurrentShader() const override { return currentShader; }
    void setCurrentShader(int index) override { currentShader = index; }
    void setCurrentShaderIndex(int index);
    int getCurrentLightPointAppearanceIndex() const { return currentLightPointAppearance; }
    int getCurrentLightPointAnimationIndex() const { return currentLightPointAnimation; }
    void setCurrentLightPointAppearanceIndex(int index);
    void setCurrentLightPointAnimationIndex(int index);
    /// The current entry of `kind`; the setter of `kind` without a command.
    int getCurrentIndexOfKind(int kind) const;
    void setCurrentIndexOfKind(int kind, int index);
    /// The start entries of a freshly loaded document: the first texture, material
    /// and light point appearance, colour 0 at full intensity, no mapping.
    void setFirstPaletteEntries();
    /// True when the header's flags ask for packed colours.
    bool usesPackedColors() const;
    /// The colour the colour swatch shows, as 0xRRGGBB00.
    uint32_t currentSwatchColor() const;

    void updateCurrentColorSwatch() override;
    void updateCurrentTextureSwatch() override;
    void updateCurrentMaterialSwatch() override;
    void updateCurrentTextureMappingSwatch() override;

    void clearShaderPrograms() override;
    void updateRecord(fltapi::Record* record) override;
    void materialPaletteChanged() override;
    void textureMappingPaletteChanged(const std::vector<int>& droppedIndexes, bool dropAll) override;
    bool isClosing() const override { return closing; }
    /// Stores the flag and puts or takes the "*" of the tab label.
    void setModified(bool on) override;
    bool isModified() const override { return modified; }
    /// Sets the tab label (the widget keeps its own copy).
    void setLabelText(const std::string& text);

    // Current parent (where new and pasted nodes go)
    fltapi::PrimNodeRecord* getCurrentParent() const override { return currentParent.get(); }
    void setCurrentParent(fltapi::PrimNodeRecord* parent, bool record) override;
    /// Takes the single selected node as the current parent, or warns why not.
    void setParent();
    /// After nodes left the tree: a current parent no longer in it gives way to the header.
    void checkCurrentParent();
    void reloadPalettes() override;

private:
    /// Blanks the main menu's "&Viewport" mirror when it shows a pane of this document.
    void clearViewportMenu();
    /// Scene root, model node, synchroniser roots and the palettes of a loaded database.
    void setUpDocument(bool buildDisplay);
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
    Fl_Widget* hierarchyArea = nullptr;
    /// Hands the pane the database, display and selection (or takes them back).
    void attachTreeView(bool attach);

    /// Hands one viewport what `updateViewports` describes; `index` is its child index.
    void setUpViewport(Viewport* viewport, int index);

    TreeView* treeView = nullptr;
    std::vector<Viewport*> viewports;
    /// Registered viewports waiting for their release, in layout order.
    std::vector<Viewport*> heldViewports;
    bool holdingViewports = false;
    /// The first held viewport has been set up and waits only to be shown.
    bool heldViewportSetUp = false;
    VPBase* activePane = nullptr;
    Viewport* currentViewport = nullptr;
    int viewportLayout = 0;
    int selectionMode = 0;
    bool snapToGrid = true;
    bool shrinkPolygons = false;
    bool showNormals = false;
    bool showVertexNumbers = false;
    bool showVerticesLarge = false;

    int currentColorIndex = 0;
    int currentColorIntensity = 127;
    uint32_t currentRgbColor = 0xFFFFFFFFu;
    int currentTexture = -1;
    int currentTextureMapping = -1;
    int currentMaterial = 0;
    int currentShader = -1;
    int currentLightPointAppearance = 0;
    int currentLightPointAnimation = -1;

    // Held: a parent removed by a command must stay valid for the undo that brings it back.
    osg::ref_ptr<fltapi::PrimNodeRecord> currentParent;

    std::string labelText;
    bool closing = false;
    bool modified = false;
    bool newDocumentFlag = false;
};

#endif
