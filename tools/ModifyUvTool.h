// -*- c++ -*-
#ifndef ZELK_TOOLS_MODIFYUVTOOL
#define ZELK_TOOLS_MODIFYUVTOOL 1

#include <tools/TransformTexmapTool.h>
#include <tools/ToolWindow.h>

#include <framework/Tool.h>

#include <fltapi/FltVertex.h>
#include <fltapi/RecordVisitor.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osg/Vec2f>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Window;
class ModifyUvTool;
class ModifyUvViewport;
class Sync;
class ZelkButton;
namespace osgUtil {
class SceneView;
}

/// Orders texture-coordinate vertices as the UV editor lists them: by the id of
/// their vertex list record, then by index.
struct UvVertexLess
{
    bool operator()(const osg::ref_ptr<FltVertex>& a, const osg::ref_ptr<FltVertex>& b) const { return *a < *b; }
};
/// The vertices selected in the UV editor.
using UvSelection = std::set<osg::ref_ptr<FltVertex>, UvVertexLess>;
/// New texture coordinates by vertex, for `ModifyUvTool::modifyUv`.
using UvCoordinateMap = std::map<osg::ref_ptr<FltVertex>, osg::Vec2f, UvVertexLess>;

/// One hand edit of texture coordinates ("Modify UV"): a drag or mirror in the UV
/// editor, or a `zelk.modifyUV` call. It keeps the editor's selection frame before
/// and after, which the editor shows again when it undoes or redoes the edit.
class ModifyUvCommand : public TransformTexmapCommand
{
public:
    explicit ModifyUvCommand(ModelBase* model);

    /// zelk.modifyUV with the vertices' names where each name finds its vertex alone,
    /// else zelk.modifyUVByPath with where they sit.
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    osg::Vec3f boundsBeforeMin, boundsBeforeMax;
    osg::Vec3f boundsAfterMin, boundsAfterMax;

private:
    std::string scriptLine(bool& byPath) const;
};

/// The tool's panel in the main window: the texture layer and the button that opens
/// the editor.
struct ModifyUvToolGui : ToolWindow
{
    explicit ModifyUvToolGui(ModifyUvTool* tool_) : owner(tool_) {}
    Fl_Double_Window* build();
    void onLayer();
    void onModify();

    ModifyUvTool* owner;
    Fl_Choice* layerChoice = nullptr;
    Fl_Button* modifyButton = nullptr;
};

/// The "Modify UV" window's bars; the view between them is `ModifyUvViewport`.
struct ModifyUvWindowGui
{
    Fl_Window* window = nullptr;
    ZelkButton* scaleMode = nullptr;
    ZelkButton* rotateMode = nullptr;
    ZelkButton* mirrorHorizontally = nullptr;
    ZelkButton* mirrorVertically = nullptr;
    Fl_Check_Button* snap = nullptr;
    Fl_Check_Button* freezeU = nullptr;
    Fl_Check_Button* freezeV = nullptr;
    ZelkButton* shrink = nullptr;
    Fl_Button* fitSelected = nullptr;
    Fl_Button* fitTexture = nullptr;
    Fl_Button* fitViewport = nullptr;
    Fl_Box* textureName = nullptr;
    Fl_Button* close = nullptr;
};

/// The UV editor: a panel with a layer choice and a "Modify UV" button, which opens
/// a modal window showing the layer's texture with the selection's texture
/// coordinates over it. The coordinates are drawn from the selection's own highlight
/// geometry by shaders that place each vertex at its texture coordinate; the same
/// vertices are marked in the 3D viewports while the window is open. Each drag or
/// mirror in the view is written to the records at once and becomes one "Modify UV"
/// command when it ends. `zelk.modifyUV` uses the tool without a window.
class ModifyUvTool : public Tool
{
public:
    ModifyUvTool();
    /// Closes the window (a drag under way is committed first) and the panel.
    ~ModifyUvTool() override;

    void apply() override;
    bool canApply() override;

    /// Writes the given coordinates on `layer`; with `recordOnNextApply` one undoable
    /// command. Vertices of another file (external references) are left alone.
    void modifyUv(const UvCoordinateMap& coordinates);
    /// Records what changed since the last snapshot as one command.
    void commit();
    void takeSnapshot();

    void closeWindow();
    void fitSelected();
    void fitTexture();
    void fitViewport();
    void toggleShrinkPolygons();
    void updateDisplay();
    void rebuildGroups();
    void updateVertexAttributes();
    void updateSelectionFrame();
    void setGuideLine(const osg::Vec2f& from, const osg::Vec2f& to);
    void clearGuideLine();
    osg::Vec3d getAverageNormal() const;
    void deletePanel();

    // The window's toggles.
    void setSnap(bool on);
    void setFreezeU(bool on);
    void setFreezeV(bool on);
    void setScaleMode();
    void setRotateMode();
    void mirror(bool vertical);

    static void createVertexShaderSource(std::string& out, const bool& black, const bool& selection,
                                         const bool& shrink, const bool& flat2D);
    static void createStateSets();
    static void createTextureOutline(osg::Geode* geode);
    /// The shared state sets, in the order of the display groups (2D, then 3D points).
    static osg::StateSet* getStateSet(int index);

    /// The size of the view for a texture image of s x t pixels.
    static void viewSize(int s, int t, int& w, int& h);

    int layer = 0;
    int texture = -1;
    bool freezeU = false, freezeV = false, snap = true, shrink = false;

    ModifyUvToolGui* getPanel() const { return panel.get(); }
    Fl_Window* getWindow() const { return windowGui.window; }
    const ModifyUvWindowGui& getWindowGui() const { return windowGui; }
    ModifyUvViewport* getView() const { return view; }
    osgUtil::SceneView* getSceneView() const { return sceneView.get(); }
    osg::Group* getTopGroup() const { return topGroup.get(); }
    /// The display groups: blackline, whiteline, blackpoint, whitepoint, orangepoint,
    /// then the three 3D point groups.
    osg::Group* getGroup(int index) const { return groups[static_cast<size_t>(index)].get(); }
    /// The groups that show, greyed, the geometry of external references (lines,
    /// then points): their coordinates belong to another file and are not edited.
    osg::Group* getGreyGroup(int index) const { return greyGroups[static_cast<size_t>(index)].get(); }
    static osg::StateSet* getGreyStateSet(int index);
    osg::MatrixTransform* getFrame() const { return frame.get(); }
    osg::Geometry* getTextureQuad() const { return textureQuad.get(); }
    const TexCoordMap& getSnapshot() const { return snapshot; }
    /// The vertices the view shows selected (empty without a window).
    const UvSelection& getUvSelection() const;

private:
    void buildWindow(int w, int h, const std::string& textureName);
    void buildScene(osg::Texture* displayTexture, int w, int h);

    std::unique_ptr<ModifyUvToolGui> panel;
    ModifyUvWindowGui windowGui;
    ModifyUvViewport* view = nullptr;
    osg::ref_ptr<osgUtil::SceneView> sceneView;
    unsigned contextId = 0;
    osg::ref_ptr<osg::Group> topGroup;
    std::array<osg::ref_ptr<osg::Group>, 8> groups;
    std::array<osg::ref_ptr<osg::Group>, 2> greyGroups;
    osg::ref_ptr<osg::Geometry> textureQuad;
    TexCoordMap snapshot;
    osg::ref_ptr<osg::MatrixTransform> frame;
    osg::ref_ptr<osg::Geometry> guideLineOrange, guideLineBlack;
};

/// Gives every geometry of the edited geometry what the UV editor's shaders read:
/// the texture unit of the edited layer, each polygon's texture-coordinate centre
/// (shrink mode) and whether each vertex is selected. Inactive, it takes all of that
/// away again.
class VertexAttributeVisitor : public osg::NodeVisitor
{
public:
    VertexAttributeVisitor(const int& layer, const bool& shrink, Sync* sync, const bool& active,
                           const UvSelection* selected);
    void apply(osg::Geode& geode) override;

private:
    int layer;
    bool shrink;
    Sync* sync;
    bool active;
    const UvSelection* selected;
};

/// The extent of the edited layer's texture coordinates of the geometry it visits.
class CalculateMinMaxUvVisitor : public osg::NodeVisitor
{
public:
    CalculateMinMaxUvVisitor(const int& layer, Sync* sync);
    void apply(osg::Geode& geode) override;

    osg::Vec2f min, max;

private:
    int layer;
    Sync* sync;
};

/// The texture vertices whose coordinate on `layer` (shrunk toward its polygon's
/// centre in shrink mode) lies in a rectangle of texture space, edges included.
/// External references are not entered: their coordinates are not this document's
/// to edit.
class FindVerticesVisitor : public fltapi::RecordVisitor
{
public:
    FindVerticesVisitor(const osg::Vec3f& rectMin, const osg::Vec3f& rectMax, const int& layer, const bool& shrink);
    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

    UvSelection found;
    osg::Vec3f min, max;

private:
    osg::Vec3f rectMin, rectMax;
    int layer;
    bool shrink;
};

/// The texture unit that carries `layer` for a face geometry or a highlight geometry
/// drawing from one; the layer number itself when none is registered.
unsigned uvLayerUnit(const osg::Geometry& geometry, int layer, Sync* sync);

#endif
