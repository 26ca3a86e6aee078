// -*- c++ -*-
#ifndef ZELK_TOOLS_MAPTEXTURETOOL
#define ZELK_TOOLS_MAPTEXTURETOOL 1

#include <tools/MapTexture.h>
#include <tools/ToolWindow.h>

#include <palettes/TextureMappingSurface.h>

#include <framework/Tool.h>

#include <osg/Array>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/ref_ptr>

#include <array>
#include <memory>

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Group;
class Fl_Round_Button;
class Fl_Scroll;
class Fl_Value_Input;
class Fl_Window;
class MapTextureCommand;
class MapTextureTool;

/// The "Map Texture" window: its widgets and the callbacks that forward to the tool.
/// The tool keeps the parameters; the window shows and edits them.
struct MapTextureWindow : ToolWindow, TextureMappingSurfaceOwner
{
    explicit MapTextureWindow(MapTextureTool* tool_) : tool(tool_) {}
    ~MapTextureWindow() override;

    Fl_Double_Window* build();
    void surfacePointsMoving(const std::array<osg::Vec2d, 4>& points) override;
    void surfacePointsDragged(const std::array<osg::Vec2d, 4>& points, int dragged) override;

    void onLayer();
    void onNewLayer();
    void onAddToPalette();
    void onType();
    void onUv();
    void onRepetitions();
    void onFullView();

    MapTextureTool* tool;
    Fl_Choice* layerChoice = nullptr;
    Fl_Button* newLayerButton = nullptr;
    Fl_Check_Button* addToPaletteButton = nullptr;
    Fl_Group* typeGroup = nullptr;
    /// "3-point", "4-point", "Cylindrical", "Spherical".
    std::array<Fl_Round_Button*, 4> typeButtons{};
    Fl_Group* pointGroup = nullptr;
    /// "First" to "Fourth".
    std::array<Fl_Round_Button*, 4> pointButtons{};
    /// u1, v1, ..., u4, v4.
    std::array<Fl_Value_Input*, 8> uvInputs{};
    Fl_Check_Button* freezeButton = nullptr;
    TextureMappingSurface* surface = nullptr;
    Fl_Button* fullViewButton = nullptr;
    Fl_Value_Input* horizontalInput = nullptr;
    Fl_Value_Input* verticalInput = nullptr;
    Fl_Value_Input* repetitionsInput = nullptr;
};

/// Maps the document's current texture onto the selection by three or four picked
/// points or by a cylindrical or spherical projection. Points are picked with the
/// middle mouse button one after another; once a type has its points, every accepted
/// pick and every change in the window maps again and updates the same command, until
/// a reset (selection change, undo or redo, a new texture, "Texture New Layer") starts
/// a new mapping sequence. `zelk.mapTexture` drives a tool of its own the same way.
class MapTextureTool : public Tool
{
public:
    MapTextureTool();
    ~MapTextureTool() override;

    void pickPoint(const osg::Vec3d& point) override;
    /// A middle-button release that found no point (a zero step with
    /// `recordOnNextApply` set) accepts none and says why.
    void dragPoint(const osg::Vec3d& delta) override;
    void selectionChanged() override;
    void apply() override;
    void setModel(ModelBase* model) override;
    /// A mapping shown but not yet in the history goes there first, so that the undo
    /// takes it back and it is never left without a command.
    void beforeUndoRedo() override;
    /// Undo and redo start a new sequence: the tool never changes an undone command.
    void afterUndoRedo() override;
    /// Commits a mapping that an apply without recording left on the model; true when
    /// there was one.
    bool finish() override;
    bool canApply() override;

    /// A new mapping sequence; `resetCoordinates` gives T1-T4 their defaults.
    void reset(bool resetCoordinates);
    void currentTextureChanged();
    void showPrompt();
    void updateTexturePreview();
    void updateSurfacePoints();
    void resetPointWidgets();
    void openPickWindow();
    void closePickWindow();

    // What the window's widgets do.
    void layerChanged();
    void addToPaletteChanged();
    void mappingTypeChanged();
    void uvsChanged();
    void repetitionsChanged();

    /// Whether the points the type needs are all picked.
    bool hasRequiredPoints() const;
    /// Whether point k (1-4) belongs to the type in the current mode.
    bool needsPoint(int k) const;

    const MapTextureParameters& getParameters() const { return mapping.parameters; }
    const MapTextureMapping& getMapping() const { return mapping; }
    bool isApplied() const { return applied; }
    bool isPicked(int k) const { return k >= 1 && k <= 4 && picked[static_cast<size_t>(k - 1)]; }
    MapTextureWindow* getWindow() const { return window.get(); }
    Fl_Window* getPickWindow() const { return pickWindow; }
    TextureMappingSurface* getPickSurface() const { return pickSurface; }
    MapTextureCommand* getLastCommand() const { return lastCommand; }
    /// Whether a mapping made without recording waits for its command to be committed.
    bool hasPreview() const { return preview != nullptr; }
    osg::Group* getMarkers() const { return markerRoot.get(); }
    const osg::Vec3Array* getMarkerVertices() const { return markerVertices.get(); }

private:
    void createMarkers();
    void destroyMarkers();
    void closeWindow();
    /// Re-runs the mapping after a change in the window, when it can.
    void rerun();
    /// Step 11 of an apply: the sequence's command made or brought up to date. An apply
    /// without recording (`commit` false) that starts a sequence keeps its command as
    /// the preview's, out of the history until `commitPreview`.
    void recordCommand(const MapTextureMapping::Result& result, bool commit);
    /// Puts the preview's command into the history (and its line into the Script Editor).
    bool commitPreview();
    void updateCommandParameters(MapTextureCommand& command) const;
    void setStatus(const std::string& text) const;
    /// Which point the next pick sets (1-4).
    int currentPoint() const;
    void selectPoint(int k);
    void activatePoint(int k);

    MapTextureMapping mapping;
    std::array<bool, 4> picked{};
    bool applied = false;
    std::unique_ptr<MapTextureWindow> window;
    Fl_Window* pickWindow = nullptr;
    TextureMappingSurface* pickSurface = nullptr;
    Fl_Image* pickImage = nullptr;
    MapTextureCommand* lastCommand = nullptr;
    /// The command of a mapping applied without recording, owned until it is committed.
    std::unique_ptr<MapTextureCommand> preview;
    /// Whether the sequence's command was recorded into the Script Editor.
    bool lastCommandRecorded = false;
    osg::ref_ptr<osg::Group> markerRoot;
    osg::ref_ptr<osg::Geometry> markerGeometry;
    osg::ref_ptr<osg::Vec3Array> markerVertices;
    osg::ref_ptr<osg::Vec4Array> markerColors;
};

#endif
