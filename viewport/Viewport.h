// -*- c++ -*-
#ifndef ZELK_VIEWPORT_VIEWPORT
#define ZELK_VIEWPORT_VIEWPORT 1

#include <viewport/EventAdapters.h>
#include <viewport/Grid.h>
#include <viewport/ModManipulator.h>
#include <viewport/PickParameters.h>
#include <viewport/ViewportBackground.h>
#include <viewport/ViewportCamera.h>
#include <viewport/ViewportDisplayOptions.h>
#include <viewport/ViewportFrames.h>
#include <viewport/ViewportInput.h>
#include <viewport/ViewportMenu.h>
#include <viewport/ViewportPreferences.h>

#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Menu_Item.H>

#include <osg/FrameStamp>
#include <osg/Group>
#include <osg/Matrixd>
#include <osg/Node>
#include <osg/StateSet>
#include <osg/Timer>
#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/observer_ptr>
#include <osg/ref_ptr>
#include <osgUtil/SceneView>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ModelBase;
class Selection;
class SelectionSet;
class Sync;
class Tool;
namespace fltapi {
class Record;
}

/// A viewport's own drawing switches, as its context menu shows them.
struct ViewportSwitches
{
    bool lighting = true;
    bool texture = true;
    bool shader = true;
    bool wireframeBackface = true;
    /// 1 scribed, 2 solid, 3 wireframe.
    int32_t appearance = 1;
};

/// Base of the panes of a model window (viewports and the hierarchy view).
class VPBase
{
public:
    virtual ~VPBase();
    virtual void setActive(bool on) = 0;
};

/// One OpenGL pane of a model: draws the model's display graph through its own
/// scene view and orbit camera, with the construction grid; turns mouse and keys
/// into camera moves, picks, tool points and gadget drags; carries the context menu.
/// The pane holds the scene and what it shows; its parts do the work: the camera's
/// feed (`ViewportCamera`), the mouse and keys (`ViewportInput`), the context menu
/// and its shortcuts (`ViewportMenu`) and the making of its frames (`ViewportFrames`).
class Viewport : public Fl_Gl_Window, public VPBase
{
    // Frames are drawn from the pane's scene view, camera and overlays.
    friend class ViewportFrames;
    // Mouse and keys drive the pane's camera, picks, tool and grid.
    friend class ViewportInput;
    // The menu's actions work on the pane's scene, selection and grid.
    friend class ViewportMenu;

public:
    /// Entries of the context menu, the terminator included.
    static const int MENU_SIZE = ViewportMenu::SIZE;

    Viewport(int x, int y, int w, int h, const char* label = nullptr);
    ~Viewport() override;

    /// Draws the whole frame in one go (screen captures and direct callers).
    void draw() override;
    /// Draws and shows a frame: a large display in slices, one a turn of the event
    /// loop into the back buffer, shown once the last is drawn; others whole.
    void flush() override;
    int handle(int event) override { return input.handle(event); }
    void resize(int x, int y, int w, int h) override;
    void setActive(bool on) override;
    bool isActive() const { return active; }

    /// The model this pane belongs to: its parent widget when that is a document.
    ModelBase* getModel() const;
    void setSceneData(osg::Group* root);
    osg::Group* getSceneData() const { return root.get(); }
    void setModelNode(osg::Node* node);
    osg::Node* getModelNode() const { return modelNode.get(); }
    void setManipulator(ModManipulator* manipulator);
    ModManipulator* getManipulator() const { return manipulator.get(); }
    void setNodeMask(uint32_t mask);
    uint32_t getNodeMask() const { return nodeMask; }
    /// Copies the viewport's preferences into the display, the grid and the camera:
    /// colours, clip distances, field of view, camera sensitivities.
    void applyPreferences();
    void setShowNormals(bool show);
    void updateNormals(const std::vector<osg::Node*>* selectionNodes = nullptr);
    void updateLargeVertices(bool show, osg::Node* subtree = nullptr);
    void setGridSpacing(double spacing);
    /// Moves the grid `offset` along its normal and shows it there.
    void addGridOffset(double offset);
    /// Opens the "Viewport Preferences" window of this pane.
    void showPreferences();
    void setProjectionMode(int mode) { camera.setProjectionMode(mode); }
    bool isOrthographic() const { return camera.isOrthographic(); }

    void setSync(Sync* s);
    Sync* getSync() const { return sync; }
    void setSelectionSet(SelectionSet* set);
    SelectionSet* getSelectionSet() const { return selectionSet; }
    void setSelectionMode(int mode);
    int getSelectionMode() const { return selectionMode; }
    void setTool(Tool* t);
    Tool* getTool() const { return tool; }
    void setDecorationGroup(osg::Group* group);
    void setEdgeVectorMode(bool on);
    bool getEdgeVectorMode() const { return edgeVectorMode; }
    void setGridSnap(bool on) { input.gridSnap = on; }
    osg::FrameStamp* getFrameStamp() const { return frames.getFrameStamp(); }
    osgUtil::SceneView* getSceneView() const { return sceneView.get(); }
    Grid& getGrid() { return grid; }
    osg::Group* getSolidGroup() const { return solidGroup.get(); }
    osg::Group* getWireframeGroup() const { return wireframeGroup.get(); }
    /// Frames drawn whole and shown (swapped) by `flush`.
    unsigned getFramesShown() const { return frames.getFramesShown(); }
    /// Whether a frame is being drawn in slices: culled, not yet shown.
    bool isDrawingSlices() const { return frames.isDrawingSlices(); }
    /// The slices of the frame being drawn or of the last one (1: drawn whole).
    size_t getSliceCount() const { return frames.getSliceCount(); }
    /// The slices of the frame under way drawn so far.
    size_t getSlicesDrawn() const { return frames.getSlicesDrawn(); }
    /// A frame of more than `wholeFrameLimit` vertices is drawn in slices of at most
    /// `sliceSize` vertices each (tests lower both; 0, 0 restores the defaults).
    static void setFrameSlicing(size_t wholeFrameLimit, size_t sliceSize);
    /// The first frame of a large display has the renderer copy every array into
    /// memory of its own, fresh pages of the GUI thread's heap. While a document is
    /// being loaded the GUI thread mostly waits: called there in steps, each grows
    /// its heap by one block (with its pages brought in) until `bytes` are ready, and
    /// gives the bytes added (0 when they are ready or no memory is to be had).
    static size_t readyFrameMemory(size_t bytes);
    /// Frees what `readyFrameMemory` made ready for the frames to come; the heap keeps
    /// it until the next frame has been shown.
    static void releaseFrameMemory();
    /// The number of the frame a viewport is updating and culling now; 0xFFFFFFFF
    /// outside that. Records change only between frames, so what is worked out from
    /// them (world matrices) may be kept for this frame, and for no longer: edits made
    /// between two frames (a script's steps, the steps of a drag) see each other.
    static unsigned int preparingFrameNumber();

    // Camera
    void fitInView();
    void fitToBox(const osg::Vec3d& min, const osg::Vec3d& max);
    void fitToSelection();
    void setViewDirection(osg::Vec3f& direction, const osg::Vec3f& up);
    void resetView();
    /// One poll of the six-axis input device for this viewport's camera.
    void pollInputDevice();

    // Input
    int handleButton(int button, int event, int x, int y, bool doubleClick)
    {
        return input.handleButton(button, event, x, y, doubleClick);
    }
    int handleDrag(int state, int x, int y) { return input.handleDrag(state, x, y); }
    int handleKey(int key) { return input.handleKey(key); }
    void handleWheel(int dy) { input.handleWheel(dy); }
    /// A new selection of the current mode from a window point or rectangle (y
    /// upward), owned by the caller; null when nothing was picked.
    Selection* pick(int x1, int y1, int x2, int y2, bool firstOnly, bool restrictToPoints,
                    const std::set<osg::Vec3f>& points);
    /// The line pick at a window point (y upward): the element of the selection mode
    /// nearest the eye and where the line met it. False when nothing was hit.
    bool pickLine(int x, int y, PickHits& hits);
    void translateGridOrigin(const osg::Vec3f& p) { input.translateGridOrigin(p); }
    void alignGridStep(const osg::Vec3f& p) { input.alignGridStep(p); }
    /// Near and far points of a window point (y upward); false when the view cannot project.
    bool projectWindowPoint(double x, double y, osg::Vec3d& nearPoint, osg::Vec3d& farPoint) const;
    int getGridAlignStep() const { return input.gridAlignStep; }
    bool isGridTranslatePending() const { return input.gridTranslatePending; }

    // Context menu and shortcuts
    int handleShortcut(int key) { return contextMenu.handleShortcut(key); }
    void clearMenuMirror();
    Fl_Menu_Item* getMenu() { return contextMenu.getItems(); }
    void storeView();
    void recallView();
    void captureScreen();
    void setAppearance(int value);
    int getAppearance() const { return switches.appearance; }
    void setLightingOn(bool on);
    void setTextureOn(bool on);
    void setShaderOn(bool on);
    void setDrawWireframeBackface(bool on);
    void setGridShown(bool on);
    /// The grid items of the menu: 1..3 align to XY, XZ, YZ; 4 three picked points;
    /// 5 the selected polygon; 6 a picked new origin (4 and 6 cancel when pending).
    void alignGridFromMenu(int which);
    /// The capture path with the extension of the chosen filter pattern added when
    /// it does not end in one of the filter's own.
    static std::string completeCaptureExtension(const std::string& path, const std::string& pattern);
    void increaseGridSize();
    void decreaseGridSize();
    void doubleGridSize();
    void halfGridSize();
    /// Hiding in this viewport only: the selected records, everything but them,
    /// or showing them again (with their ancestors, so that they can be seen).
    void hideSelected() { contextMenu.changeHiding(ViewportMenu::HIDE_SELECTED); }
    void isolateSelected() { contextMenu.changeHiding(ViewportMenu::ISOLATE_SELECTED); }
    void unhideSelected() { contextMenu.changeHiding(ViewportMenu::UNHIDE_SELECTED); }
    /// Shows again every record hidden in this viewport.
    void unhideAll();
    /// Lays the grid into the plane of the one selected polygon (world coordinates);
    /// false, with a warning and the grid untouched, when that is not possible.
    bool alignGridToPolygon();
    /// The pending capture: the next frame writes it.
    bool isCaptureRequested() const { return background.capture.isRequested(); }

    ViewportPreferences preferences;
    ViewportMenu contextMenu;
    ViewportCamera camera;
    ViewportSwitches switches;
    ViewportBackground background;
    ViewportDisplayOptions options;
    // The view volume the camera uses, from the preferences.
    double nearPlane = 0.1;
    double farPlane = 100000.0;
    double fieldOfView = 60.0;

private:
    Sync* sync = nullptr;
    SelectionSet* selectionSet = nullptr;
    osg::ref_ptr<osgUtil::SceneView> sceneView;
    osg::ref_ptr<ModManipulator> manipulator;
    osg::ref_ptr<osg::Group> root;
    osg::ref_ptr<osg::Node> modelNode;
    osg::ref_ptr<osg::Group> decorationGroup;
    uint32_t nodeMask = 0xffffffffu;
    osg::ref_ptr<osg::Group> solidGroup;
    osg::ref_ptr<osg::Group> wireframeGroup;
    Grid grid;
    int32_t selectionMode = 1;
    Tool* tool = nullptr;
    bool edgeVectorMode = false;
    bool active = false;
    ViewportInput input;
    ViewportFrames frames;
};

#endif
