// -*- c++ -*-
#ifndef ZELK_VIEWPORT_VIEWPORT
#define ZELK_VIEWPORT_VIEWPORT 1

#include <viewport/EventAdapters.h>
#include <viewport/Grid.h>
#include <viewport/ModManipulator.h>
#include <viewport/PickParameters.h>
#include <viewport/ViewportBackground.h>
#include <viewport/ViewportDisplayOptions.h>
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

class FrameSlicer;
class ModelBase;
class Selection;
class SelectionSet;
class Sync;
class Tool;
namespace fltapi {
class Record;
}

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
class Viewport : public Fl_Gl_Window, public VPBase
{
public:
    /// Entries of the context menu, the terminator included.
    static const int MENU_SIZE = 56;
    static Fl_Menu_Item menuItems[MENU_SIZE];

    Viewport(int x, int y, int w, int h, const char* label = nullptr);
    ~Viewport() override;

    /// Draws the whole frame in one go (screen captures and direct callers).
    void draw() override;
    /// Draws and shows a frame: a large display in slices, one a turn of the event
    /// loop into the back buffer, shown once the last is drawn; others whole.
    void flush() override;
    int handle(int event) override;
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
    void setProjectionMode(int mode);
    int getProjectionMode() const { return projectionMode; }
    bool isOrthographic() const { return orthographic; }
    /// The nearest point of the model on the segment that is not selected; the
    /// largest double when nothing was hit.
    double pickPointOnGeometry(const osg::Vec3f& start, const osg::Vec3f& end, osg::Vec3d& point);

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
    void setGridSnap(bool on) { gridSnap = on; }
    osg::FrameStamp* getFrameStamp() const { return frameStamp.get(); }
    osgUtil::SceneView* getSceneView() const { return sceneView.get(); }
    Grid& getGrid() { return grid; }
    osg::Group* getSolidGroup() const { return solidGroup.get(); }
    osg::Group* getWireframeGroup() const { return wireframeGroup.get(); }
    /// Seconds since the viewport was made.
    double getElapsedTime() const;
    /// Frames drawn whole and shown (swapped) by `flush`.
    unsigned getFramesShown() const { return framesShown; }
    /// Whether a frame is being drawn in slices: culled, not yet shown.
    bool isDrawingSlices() const { return sliceCount > 0; }
    /// The slices of the frame being drawn or of the last one (1: drawn whole).
    size_t getSliceCount() const { return lastSliceCount; }
    /// The slices of the frame under way drawn so far.
    size_t getSlicesDrawn() const { return sliceCount > 0 ? nextSlice : 0; }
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
    void processActionRequests();

    // Input
    int handleButton(int button, int event, int x, int y, bool doubleClick);
    int handleDrag(int state, int x, int y);
    int handleMove(int x, int y);
    void handleMiddleButton(int event, int x, int y);
    int handleKey(int key);
    void handleWheel(int dy);
    /// A new selection of the current mode from a window point or rectangle (y
    /// upward), owned by the caller; null when nothing was picked.
    Selection* pick(int x1, int y1, int x2, int y2, bool firstOnly, bool restrictToPoints,
                    const std::set<osg::Vec3f>& points);
    /// The line pick at a window point (y upward): the element of the selection mode
    /// nearest the eye and where the line met it. False when nothing was hit.
    bool pickLine(int x, int y, PickHits& hits);
    void pickToolPoint(const osg::Vec3d* point, const osg::Vec2f* window);
    void dragToolPoint(const osg::Vec3d* point, const osg::Vec2f* window);
    void setPivotToPicked(Selection* picked);
    void translateGridOrigin(const osg::Vec3f& p);
    void alignGridStep(const osg::Vec3f& p);
    /// Near and far points of a window point (y upward); false when the view cannot project.
    bool projectWindowPoint(double x, double y, osg::Vec3d& nearPoint, osg::Vec3d& farPoint) const;
    int getGridAlignStep() const { return gridAlignStep; }
    bool isGridTranslatePending() const { return gridTranslatePending; }
    const float* getRubberStart() const { return rubberStart; }
    const float* getRubberEnd() const { return rubberEnd; }

    // Context menu and shortcuts
    static Viewport* fromWidget(Fl_Widget* widget);
    int handleShortcut(int key);
    void updateMenuMirror();
    void clearMenuMirror();
    Fl_Menu_Item* getMenu() { return menu; }
    /// Pops the context menu up at a window position and runs the picked item.
    void popupMenu(int x, int y);
    void storeView();
    void recallView();
    void captureScreen();
    void setAppearance(int value);
    int getAppearance() const { return appearance; }
    void setLightingOn(bool on);
    void setTextureOn(bool on);
    void setShaderOn(bool on);
    void setDrawWireframeBackface(bool on);
    bool isLightingOn() const { return lightingOn; }
    bool isTextureOn() const { return textureOn; }
    bool isShaderOn() const { return shaderOn; }
    void setGridShown(bool on);
    /// The grid items of the menu: 1..3 align to XY, XZ, YZ; 4 three picked points;
    /// 5 the selected polygon; 6 a picked new origin (4 and 6 cancel when pending).
    void alignGridFromMenu(int which);
    /// Sets the radio item of that label on alone in this viewport's menu copy.
    void setRadio(const char* label);
    bool getDrawWireframeBackface() const { return drawWireframeBackface; }
    /// The capture path with the extension of the chosen filter pattern added when
    /// it does not end in one of the filter's own.
    static std::string completeCaptureExtension(const std::string& path, const std::string& pattern);
    void increaseGridSize();
    void decreaseGridSize();
    void doubleGridSize();
    void halfGridSize();
    /// Hiding in this viewport only: the selected records, everything but them,
    /// or showing them again (with their ancestors, so that they can be seen).
    void hideSelected() { changeHiding(HIDE_SELECTED); }
    void isolateSelected() { changeHiding(ISOLATE_SELECTED); }
    void unhideSelected() { changeHiding(UNHIDE_SELECTED); }
    /// Shows again every record hidden in this viewport.
    void unhideAll();
    /// Makes `record` and every record above it visible in `viewport`.
    static void showWithAncestors(fltapi::Record* record, Viewport* viewport, Sync* sync);
    /// Lays the grid into the plane of the one selected polygon (world coordinates);
    /// false, with a warning and the grid untouched, when that is not possible.
    bool alignGridToPolygon();
    /// The pending capture: the next frame writes it.
    bool isCaptureRequested() const { return background.capture.isRequested(); }
    const std::string& getCaptureFileName() const { return background.capture.getFileName(); }

    ViewportPreferences preferences;
    ViewportBackground background;
    ViewportDisplayOptions options;
    // The view volume the camera uses, from the preferences.
    double nearPlane = 0.1;
    double farPlane = 100000.0;
    double fieldOfView = 60.0;

private:
    enum HidingAction
    {
        HIDE_SELECTED,
        ISOLATE_SELECTED,
        UNHIDE_SELECTED
    };
    void changeHiding(HidingAction action);
    void recordAlignGridToPolygon();
    void registerContextMask();
    /// Hands the background the pane's current state before a frame: the camera
    /// draws the gradient before the scene and the capture and overlays after it.
    void updateBackground();
    /// Everything of a frame before drawing: camera, update, cull, background. False
    /// when there is nothing to draw.
    bool prepareFrame();
    /// Draws the next slice of the frame under way and shows the frame after its last.
    void flushSlice();
    /// Draws and shows the frame in one go; `drawing`: a frame of the scene is drawn
    /// (and counted as shown).
    void flushWhole(bool drawing);
    static void continueSlices(void* viewport);
    void createWireframeGroup();
    void createLargeVertexGroups();
    void discardRubberBand();
    void redrawAll();
    void rightButton(int event, int x, int y);
    int chooseCameraMode() const;
    void feedCamera();
    /// The tool point of a middle press, release or drag without Shift; false when there is none.
    bool toolPointOnLine(const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint, osg::Vec3d& point, bool& hit);
    void releaseLeft(int x, int y, bool doubleClick);
    /// Starts picking points for the grid (three to align it, or one new origin), or
    /// cancels that picking when it is pending.
    void startGridPick(bool align);
    /// Ctrl with a tool point: the pivot goes to the point, or with Shift to the
    /// element under the window point; mode 1 records the change.
    void movePivot(const osg::Vec3d* point, const osg::Vec2f* window, int mode);
    void setMenuValue(const char* label, bool on);
    Fl_Menu_Item* findMenuItem(const char* label);
    void runPicked(const Fl_Menu_Item* item);
    void setPointOrTextures(unsigned mode, bool on);

    FLTKActionAdapter actionAdapter;
    osg::ref_ptr<FLTKEventAdapter> eventAdapter;
    float* rubberStart = nullptr;
    float* rubberEnd = nullptr;
    Sync* sync = nullptr;
    SelectionSet* selectionSet = nullptr;
    osg::ref_ptr<osgUtil::SceneView> sceneView;
    osg::ref_ptr<ModManipulator> manipulator;
    osg::ref_ptr<osg::Group> root;
    osg::ref_ptr<osg::Node> modelNode;
    osg::ref_ptr<osg::Group> decorationGroup;
    uint32_t nodeMask = 0xffffffffu;
    osg::ref_ptr<osg::Group> solidGroup;
    osg::ref_ptr<osg::StateSet> solidState;
    osg::ref_ptr<osg::Group> wireframeGroup;
    osg::ref_ptr<osg::StateSet> wireframeState;
    osg::ref_ptr<osg::FrameStamp> frameStamp;
    bool lightingOn = true;
    bool textureOn = true;
    bool shaderOn = true;
    int32_t appearance = 1;
    bool drawWireframeBackface = true;
    int32_t cameraDragMode = 3;
    bool orthographic = false;
    Grid grid;
    int32_t selectionMode = 1;
    int32_t projectionMode = 1;
    osg::Timer timer;
    osg::Timer_t startTick;
    Tool* tool = nullptr;
    bool gridSnap = false;
    double snapRadius = 0.0;
    osg::Vec3d snapCentre;
    bool snapValid = false;
    osg::Vec3f lastPickPoint;
    osg::Vec2f lastWindowPoint;
    bool edgeVectorMode = false;
    bool active = false;
    int16_t gridAlignStep = 0;
    bool gridTranslatePending = false;
    Fl_Menu_Item* menu = nullptr;
    bool toolPickStarted = false;
    int32_t lastEventNumber = -1;
    /// The name offered by the next "Capture Screen...".
    std::string captureFileName;
    osg::observer_ptr<osg::Referenced> activeGadget;
    osg::observer_ptr<osg::Referenced> hoveredGadget;
    /// FLTK's number of the event being handled, for the tool point's repeat test.
    int currentEvent = 0;
    /// Modifier state of the event being handled (FLTK's FL_SHIFT, FL_CTRL, FL_ALT bits).
    int currentState = 0;
    bool extensionsReady = false;
    /// Draws large frames in slices (made with the scene view).
    std::unique_ptr<FrameSlicer> slicer;
    /// The frame `flush` has culled for `draw` to draw.
    bool frameCulled = false;
    /// The slices of the frame under way (0: none) and the next one to draw.
    size_t sliceCount = 0;
    size_t nextSlice = 0;
    size_t lastSliceCount = 0;
    /// Whether frames were given up for new ones before their last slice since a
    /// frame was last shown, and when the first of them was.
    bool interrupted = false;
    double interruptedSince = 0.0;
    /// The view the frame under way was culled with.
    osg::Matrixd sliceView;
    osg::Matrixd sliceProjection;
    unsigned framesShown = 0;
};

#endif
