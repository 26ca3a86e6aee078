// -*- c++ -*-
#ifndef ZELK_TOOLS_CREATELIGHTPOINTTOOL
#define ZELK_TOOLS_CREATELIGHTPOINTTOOL 1

#include <tools/CreatePolygonTool.h>
#include <tools/CreationSupport.h>
#include <tools/PickedPoints.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/LightPointRecords.h>

#include <memory>
#include <string>
#include <vector>

class SelectionCommand;

/// The undoable record of one created light point node (inline or indexed): undo
/// takes it away and gives the selection before back; redo makes it again with the
/// same name, vertex colours and positions under the same parent.
class CreateLightPointCommand : public Command
{
public:
    explicit CreateLightPointCommand(ModelBase* model);
    ~CreateLightPointCommand() override;

    /// Takes the created node (opcode 111 or 130); the selection command begins with
    /// the selection before it.
    void setLightPoint(fltapi::PrimNodeRecord* node, SelectionCommand* selectionBefore);
    void setPoints(const std::vector<osg::Vec3d>& list) { points = list; }
    void setNameCounter(const creation::NameCounter& counter) { names = counter; }
    SelectionCommand* getSelectionCommand() const { return selectionCommand.get(); }
    fltapi::PrimNodeRecord* getNode() const { return node.get(); }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    osg::ref_ptr<fltapi::PrimNodeRecord> node;
    bool indexed = false;
    osg::ref_ptr<fltapi::PrimNodeRecord> parent;
    ModelBase* model;
    bool replacing = false;
    std::unique_ptr<SelectionCommand> selectionCommand;
    std::vector<osg::Vec3d> points;
    std::string nodeName;
    std::vector<uint32_t> colorIndices;
    std::vector<fltapi::PackedColor> packedColors;
    /// An indexed light point's appearance and animation as first made.
    int appearance = -1;
    int animation = -1;
    creation::NameCounter names;
};

/// Creates one light point node of one document (inline, or indexed referring to a
/// light point appearance and animation) with one vertex per given point, under a
/// parent, and selects it. The tool's "Done", `zelk.createLightPoint` and the
/// command's redo run it.
struct CreateLightPointOperation
{
    /// The light points in the world.
    std::vector<osg::Vec3d> points;
    bool indexed = false;
    /// Empty: a fresh default name.
    std::string name;
    /// The colours of vertex i, in place of the document's current colour (a redo
    /// gives the first run's).
    std::vector<uint32_t> colorIndices;
    std::vector<fltapi::PackedColor> packedColors;
    /// The appearance and animation an indexed light point refers to, in place of the
    /// current ones (a redo gives the first run's).
    bool indicesGiven = false;
    int appearance = -1;
    int animation = -1;
    /// Null: the document's current parent.
    fltapi::PrimNodeRecord* parent = nullptr;
    /// Whether a run that creates the node adds its command to the document's history.
    bool record = false;

    /// The node made (a light point or indexed light point), or null; a parent that
    /// takes no light point is refused with a warning.
    fltapi::PrimNodeRecord* run(ModelBase& model) const;

private:
    /// The vertices of the points, coloured, into `list`.
    void addVertices(ModelBase& model, fltapi::VertexListRecord& list) const;
};

/// Places the light points of a new light point node with the middle mouse button,
/// as the polygon tool places corners; "Done" makes an inline light point, or with
/// "Indexed" one that refers to the current appearance and animation, with one
/// vertex per picked point, and selects it.
class CreateLightPointTool : public Tool
{
public:
    explicit CreateLightPointTool(bool withPanel = true);
    ~CreateLightPointTool() override;

    void pickPoint(const osg::Vec3d& point) override;
    void dragPoint(const osg::Vec3d& delta) override;
    void apply() override;
    bool finish() override;
    bool canApply() override { return false; }

    void removeLast();
    /// An indexed light point (the panel's "Indexed").
    void setIndexed(bool on);
    bool isIndexed() const { return indexed; }
    void setPointsAndApply(const std::vector<osg::Vec3d>& list);

    fltapi::LightPointRecord* getCreatedLightPoint() const { return createdLightPoint; }
    fltapi::IndexedLightPointRecord* getCreatedIndexedLightPoint() const { return createdIndexed; }
    const PickedPoints& getPicked() const { return picked; }
    PointToolUi* getUi() const { return ui.get(); }

private:
    PickedPoints picked{false};
    std::unique_ptr<PointToolUi> ui;
    fltapi::LightPointRecord* createdLightPoint = nullptr;
    fltapi::IndexedLightPointRecord* createdIndexed = nullptr;
    bool indexed = false;
};

#endif
