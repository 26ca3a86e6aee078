// -*- c++ -*-
#ifndef ZELK_TOOLS_MODIFYUVVIEWPORT
#define ZELK_TOOLS_MODIFYUVVIEWPORT 1

#include <tools/ModifyUvTool.h>

#include <FL/Fl_Gl_Window.H>

#include <osg/Geometry>
#include <osg/Node>
#include <osg/Vec2f>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <optional>

class ModelBase;
class ModifyUvCommand;
class Fl_RGB_Image;
namespace osgUtil {
class SceneView;
}

/// The 2D view of the UV editor. World coordinates are texture coordinates shifted
/// by one half, so that the unit texture square is centred on the origin; the view
/// shows it exactly at its base size and zoom 1. A left drag selects (click, band,
/// Shift adds, Alt takes away), moves the selection, or scales or rotates it by the
/// handles of its frame; a right drag with Ctrl pans and with Shift zooms. Every
/// finished drag that changed coordinates is committed by the tool as one command.
class ModifyUvViewport : public Fl_Gl_Window
{
public:
    ModifyUvViewport(int w, int h);
    ~ModifyUvViewport() override;

    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;

    void setTool(ModifyUvTool* t) { tool = t; }
    void setModel(ModelBase* m) { model = m; }
    void setSceneView(osgUtil::SceneView* view);
    void setTextureGeometry(osg::Geometry* geometry) { textureGeometry = geometry; }
    void setPointGroup(osg::Node* group) { pointGroup = group; }
    void setLayer(int l) { layer = l; }
    void setFreezeU(bool on) { freezeU = on; }
    void setFreezeV(bool on) { freezeV = on; }
    void setSnap(bool on) { snap = on; }
    void setScaleMode()
    {
        scaleMode = true;
        rotateMode = false;
    }
    void setRotateMode()
    {
        rotateMode = true;
        scaleMode = false;
    }
    bool isScaleMode() const { return scaleMode; }
    bool isSnap() const { return snap; }
    bool getFreezeU() const { return freezeU; }
    bool getFreezeV() const { return freezeV; }

    UvSelection& getSelection() { return selection; }
    const UvSelection& getSelection() const { return selection; }
    void getSelectionBounds(osg::Vec3f& min, osg::Vec3f& max) const
    {
        min = boundsMin;
        max = boundsMax;
    }
    void setSelectionBounds(const osg::Vec3f& min, const osg::Vec3f& max)
    {
        boundsMin = min;
        boundsMax = max;
    }
    void getBoundsBefore(osg::Vec3f& min, osg::Vec3f& max) const
    {
        min = beforeMin;
        max = beforeMax;
    }

    void updateSelectionBounds();
    void fitView(const osg::Vec2f& min, const osg::Vec2f& max);
    void fitTexture();
    void mirror(bool vertical);
    void applyTransform(const osg::Vec2f& delta, const osg::Vec2f& scale, float angle);
    /// The vertices whose coordinates lie within the pick widening of the window
    /// rectangle (FLTK pixels, y down); the selection bounds become theirs.
    UvSelection pickVertices(int x1, int y1, int x2, int y2);
    UvSelection pickVertices(int x, int y) { return pickVertices(x, y, x, y); }
    /// Ends a left drag under way as its release would (committing what it changed);
    /// nothing when none is under way.
    void finishDrag();
    /// The undo (or redo) of the newest "Modify UV" command in the view, with the
    /// selection it edited; nothing when the newest command is another.
    bool undoInView(bool redo);

    // The view's numbers, for the window and the tests.
    double getZoom() const { return zoom; }
    double getCentreU() const { return centreU; }
    double getCentreV() const { return centreV; }
    /// The texture coordinate under an FLTK window position.
    osg::Vec2f toTexture(int x, int y) const;
    /// The FLTK window position of a texture coordinate.
    osg::Vec2f toWindow(const osg::Vec2f& uv) const;
    bool hasRubberBand() const { return rubberStart.has_value(); }
    bool isDragging() const { return moving || scaleLeft || scaleRight || scaleBottom || scaleTop || rotateLeft ||
                                      rotateRight || rotateBottom || rotateTop; }

    bool shrink = false;

private:
    struct Handles
    {
        bool bottom = false, top = false, left = false, right = false;
        bool any() const { return bottom || top || left || right; }
    };

    void updateTextureQuad();
    void updateProjection();
    void drawBackground();
    void drawOverlay();
    void halfSize(double& hu, double& hv) const;
    double pickWidening() const;
    double tolerance() const;
    bool handleUnderMouse(int x, int y, Handles& handles);
    bool isOverSelectionFrame(int x, int y) const;
    osg::Vec2f dragPosition(const osg::Vec2f& point, const osg::Vec2f& delta, const osg::Vec2f& scale, float angle);
    void updateCursor(bool fromMove);
    void setCursor(int cursorId);
    void leftPress();
    void leftDrag();
    void leftRelease();
    void rightDrag();
    void restoreFromCommand(const ModifyUvCommand& command, bool redo);
    osg::Vec2f pixelsToTexture(int dx, int dy) const;

    ModifyUvTool* tool = nullptr;
    ModelBase* model = nullptr;
    osg::ref_ptr<osgUtil::SceneView> sceneView;
    osg::ref_ptr<osg::Geometry> textureGeometry;
    int baseWidth, baseHeight;
    int layer = 0;
    bool freezeU = false, freezeV = false, snap = true;
    bool scaleMode = true, rotateMode = false;
    double minZoom;
    double zoom = 1.0;
    double centreU = 0.0, centreV = 0.0;
    int lastX = 0, lastY = 0;
    bool moving = false, scaleLeft = false, scaleRight = false, scaleBottom = false, scaleTop = false;
    bool rotateLeft = false, rotateRight = false, rotateBottom = false, rotateTop = false, changed = false;
    std::optional<osg::Vec2f> rubberStart, rubberEnd, pivotMarker;
    osg::ref_ptr<osg::Node> pointGroup;
    UvSelection selection;
    UvSelection savedSelection;
    bool addMode = false, subtractMode = false;
    osg::Vec3f boundsMin, boundsMax;
    osg::Vec3f beforeMin, beforeMax;
    int cursor = 0;
    std::optional<osg::Vec2f> pivot, anchor;
    bool extensionsReady = false;
    Fl_RGB_Image* rotateCursorImage = nullptr;
    /// A drag step's warning is told once per drag, not once per event.
    bool warnedThisDrag = false;
};

#endif
