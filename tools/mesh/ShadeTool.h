// -*- c++ -*-
#ifndef ZELK_TOOLS_MESH_SHADETOOL
#define ZELK_TOOLS_MESH_SHADETOOL 1

#include <tools/ToolWindow.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Group;
class Fl_Round_Button;
class Fl_Value_Input;
class ModelBase;
class SelectionSet;
class ShadeTool;

/// The Shade panel: flat or smooth with a crease angle, and the light mode the
/// shaded polygons take; "Shade" runs the tool.
struct ShadeToolUi : ToolWindow
{
    explicit ShadeToolUi(ShadeTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onFlat();
    void onSmooth();
    void onUpdateLightMode();
    void onShade();

    ShadeTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Group* shadingGroup = nullptr;
    Fl_Round_Button* flatButton = nullptr;
    Fl_Round_Button* smoothButton = nullptr;
    Fl_Value_Input* creaseAngle = nullptr;
    Fl_Group* lightGroup = nullptr;
    Fl_Check_Button* updateButton = nullptr;
    Fl_Choice* lightMode = nullptr;
    Fl_Button* shadeButton = nullptr;
};

/// What shading keeps to undo one run, and what the shading itself is: the normals
/// of the selected polygons' vertices recomputed flat, or smooth within a crease
/// angle, and optionally their light mode set to one of the two lit modes.
namespace shading {

/// A face's light mode from before the run (after the first undo: from after it).
struct FaceLightModeEntry
{
    osg::ref_ptr<fltapi::FaceRecord> face;
    uint8_t lightMode = 0;
};

/// One visit of a vertex: the record found in the list, the record that holds the
/// normal now (the same, or its replacement with a normal), and the other normal.
struct VertexNormalEntry
{
    osg::ref_ptr<fltapi::Record> vertexBefore;
    osg::ref_ptr<fltapi::Record> vertexAfter;
    osg::ref_ptr<fltapi::VertexListRecord> list;
    osg::Vec3f normalBefore;
};

/// Positions compared exactly, x first. A NaN counts as greater than any number and
/// equal to another NaN, so that a damaged coordinate cannot break the map's order.
struct PositionLess
{
    static bool less(double a, double b) { return a < b || (b != b && a == a); }
    bool operator()(const osg::Vec3d& a, const osg::Vec3d& b) const
    {
        for (int k = 0; k < 3; ++k)
        {
            if (less(a[k], b[k])) return true;
            if (less(b[k], a[k])) return false;
        }
        return false;
    }
};

/// Per stored position, the normal of every selected face that has a vertex there
/// (once per occurrence).
using VertexNormalMap = std::map<osg::Vec3d, std::vector<osg::Vec3d>, PositionLess>;

/// Collects the face normals (of the fan from the first corner) at each vertex position.
class MakeVertexNormalMapVisitor : public fltapi::RecordVisitor
{
public:
    MakeVertexNormalMapVisitor() : fltapi::RecordVisitor(TRAVERSE_LOCAL) {}
    void apply(fltapi::FaceRecord& record) override;
    void apply(fltapi::VertexListRecord& record) override;
    using fltapi::RecordVisitor::apply;

    const VertexNormalMap& getVertexNormalMap() const { return map; }

private:
    VertexNormalMap map;
    osg::Vec3d faceNormal;
};

/// Writes the normals and light modes, keeping what it replaced.
class ShadeVisitor : public fltapi::RecordVisitor
{
public:
    ShadeVisitor(bool flat, int32_t lightMode, const VertexNormalMap* map, double creaseAngleRadians);
    void apply(fltapi::FaceRecord& record) override;
    void apply(fltapi::VertexListRecord& record) override;
    using fltapi::RecordVisitor::apply;

    /// Before each visited selected record.
    void reset();
    bool lightModeChanged() const { return changedLightMode; }
    std::vector<FaceLightModeEntry>& getFaceEntries() { return faceEntries; }
    std::vector<VertexNormalEntry>& getVertexEntries() { return vertexEntries; }

private:
    osg::Vec3d normalFor(const osg::Vec3d& position) const;

    bool flat;
    int32_t lightMode;
    const VertexNormalMap* map;
    osg::Vec3d faceNormal;
    bool changedLightMode = false;
    std::vector<FaceLightModeEntry> faceEntries;
    std::vector<VertexNormalEntry> vertexEntries;
    double cosCrease;
};

} // namespace shading

/// Shades the selected polygons of a document: what the panel's "Shade" and
/// `zelk.shade` do.
class ShadeOperation
{
public:
    bool flat = true;
    /// -1 leaves light modes alone; 0 sets "Polygon Color Lit", 1 "Vertex Color Lit".
    int32_t lightMode = -1;
    /// Degrees; smooth shading only.
    double creaseAngle = 180.0;

    /// Shades the polygons at and below the selected faces and nodes; with `record`
    /// the run goes into the document's history as one `ShadeCommand` (also when it
    /// visited nothing). True when a selected record was visited.
    bool run(ModelBase& model, bool record);

    std::vector<shading::FaceLightModeEntry> faceEntries;
    std::vector<shading::VertexNormalEntry> vertexEntries;
};

/// The Shade tool: its panel sets the options, "Shade" shades the selection.
class ShadeTool : public Tool
{
public:
    ShadeTool();
    ~ShadeTool() override;

    void apply() override;
    bool canApply() override;

    void setFlat(bool on) { operation.flat = on; }
    void setLightMode(int32_t mode) { operation.lightMode = mode; }
    void setCreaseAngle(double degrees) { operation.creaseAngle = degrees; }
    /// Runs the tool; true once any run visited a selected record.
    bool shade();

    bool isChanged() const { return changed; }
    const ShadeOperation& getOperation() const { return operation; }
    ShadeToolUi* getUi() const { return ui.get(); }

private:
    std::unique_ptr<ShadeToolUi> ui;
    ShadeOperation operation;
    bool changed = false;
};

/// The undoable record of one shading run: each undo and redo swaps the kept
/// normals, light modes and converted vertex records with those in the model.
class ShadeCommand : public Command
{
public:
    explicit ShadeCommand(ModelBase& model);
    ~ShadeCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    std::vector<shading::FaceLightModeEntry> faceEntries;
    std::vector<shading::VertexNormalEntry> vertexEntries;
    bool flat = true;
    int32_t lightMode = -1;
    double creaseAngle = 180.0;

private:
    void swap(bool undoing);

    ModelBase* model;
};

#endif
