// The DOF panel through zelk.getAttributes and zelk.applyAttributes without a window:
// values by label, what one applied field changes in the records, undo, redo and the
// replayed line, refusals; the frame picked from three points; the preview's DOF
// matrix against what OpenSceneGraph's reader makes of the saved limits.
#include "DocumentScriptTest.h"
#include "RecordDump.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/DofAttributeGui.h>
#include <attributes/DofPreviewWindow.h>

#include <framework/CommandHistory.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/RecordVisitor.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Value_Input.H>

#include <osg/NodeVisitor>
#include <osgSim/DOFTransform>

#include <cmath>
#include <map>

using scripttest::DocumentScriptTest;

namespace dofscripttest {

using scripttest::changedBytes;
using scripttest::Dump;
using scripttest::dump;
using scripttest::SHOW;

class DofAttributesScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: group "moved" (translated by 10, 0, 0) over DOF d1 (the default frame)
    /// over an object with a face; DOF d2 at the top (origin 1, 2, 3, x towards +x, xy
    /// plane towards +y; Limit X; X from -5 to 5 by 1, yaw from -90 to 90 by 15, scale
    /// Z from 0.5 to 2 by 0.25) over an object with a face.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* moved = b.node(b.header, 2);
        moved->setName("moved", true);
        b.translate(moved, {10, 0, 0});
        auto* d1 = b.add<fltapi::DofRecord>(moved, 14);
        d1->setName("d1", true);
        b.face(b.node(d1, 4), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        auto* d2 = b.add<fltapi::DofRecord>(b.header, 14);
        d2->setName("d2", true);
        d2->setOrigin({1, 2, 3});
        d2->setPointOnXAxis({2, 2, 3});
        d2->setPointInXYPlane({1, 3, 3});
        d2->setXTranslationLimited(true);
        d2->setMinX(-5);
        d2->setMaxX(5);
        d2->setXIncrement(1);
        d2->setMinYaw(-90);
        d2->setMaxYaw(90);
        d2->setYawIncrement(15);
        d2->setMinZScale(0.5);
        d2->setMaxZScale(2);
        d2->setZScaleIncrement(0.25);
        b.face(b.node(d2, 4), {{1, 2, 3}, {3, 2, 3}, {3, 4, 3}});
        writeTree(b);
    }

    fltapi::DofRecord* dof(Model* model, const std::string& name)
    {
        return dynamic_cast<fltapi::DofRecord*>(find(model, name));
    }
    std::string lastLine(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getScriptText();
    }
};

TEST_F(DofAttributesScriptTest, LabelsInAnyCaseReadTheDofAndMixedValuesAreNil)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string labels = "'name', 'ORIGIN X', 'Origin Y', 'Point On X Axis X', 'point in xy plane y', "
                               "'Limit X', 'Minimum X', 'Maximum X', 'Increment X', 'Minimum Z Rotation', "
                               "'Increment Z Rotation', 'Maximum Z Scale', 'Current X Scale', "
                               "'Show Coordinate System', 'Use Current Translation', 'Use Current Rotation'";
    std::string log = run(SHOW + "zelk.selectByName('d2')\nshow(zelk.getAttributes(" + labels + "))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "d2|1|2|2|3|true|-5|5|1|-90|15|2|1|false|true|false\n");

    log = run(SHOW + "zelk.selectByName({'d1', 'd2'})\nshow(zelk.getAttributes(" + labels + "))\n"
                     "show(zelk.getAttributes('Minimum X Rotation', 'Point On X Axis Y'))\n");
    ASSERT_TRUE(succeeded) << error;
    // d1 has the default frame (0, 0, 0), (1, 0, 0), (1, 1, 0) and no limits.
    EXPECT_EQ(log, "nil|nil|nil|nil|nil|nil|nil|nil|nil|nil|nil|nil|1|false|true|false\n0|nil\n");
}

TEST_F(DofAttributesScriptTest, OneFieldAppliedToTwoDofsChangesOnlyThatField)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'d1', 'd2'})\n");
    const Dump before = dump(model);
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run("print(zelk.applyAttributes('Origin X', 5))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    fltapi::DofRecord* d1 = dof(model, "d1");
    fltapi::DofRecord* d2 = dof(model, "d2");
    EXPECT_EQ(d1->getOrigin(), osg::Vec3d(5, 0, 0));
    EXPECT_EQ(d2->getOrigin(), osg::Vec3d(5, 2, 3));
    // Bytes 16 to 23 (the origin's x) of the two DOFs, nothing else.
    const auto changed = changedBytes(before, dump(model));
    ASSERT_EQ(changed.size(), 2u);
    for (const auto& entry : changed)
    {
        EXPECT_TRUE(entry.first == d1 || entry.first == d2);
        for (size_t offset : entry.second) EXPECT_TRUE(offset >= 16 && offset < 24) << offset;
    }
    const std::string line = "zelk.applyAttributes(\"Origin X\", 5)";
    EXPECT_EQ(lastLine(model), line);
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), line);
}

TEST_F(DofAttributesScriptTest, RotationScaleAndLimitLabelsWriteTheirOwnOffsets)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('d2')\n");
    const Dump before = dump(model);
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.applyAttributes('Minimum Y Rotation', -30, 'Increment Z Scale', 0.5, 'Limit X', false, "
        "'Limit Z Rotation', true, 'Current X', 7)\n");
    ASSERT_TRUE(succeeded) << error;
    fltapi::DofRecord* d2 = dof(model, "d2");
    EXPECT_EQ(d2->getMinRoll(), -30);
    EXPECT_EQ(d2->getField<double>(216), -30);
    EXPECT_EQ(d2->getZScaleIncrement(), 0.5);
    // Outside the minimum and maximum: stored as typed.
    EXPECT_EQ(d2->getCurrentX(), 7);
    EXPECT_EQ(d2->getFlags(), 0x04000000u);
    const auto changed = changedBytes(before, dump(model));
    ASSERT_EQ(changed.size(), 1u);
    for (size_t offset : changed.begin()->second)
        EXPECT_TRUE((offset >= 216 && offset < 224) || (offset >= 304 && offset < 312) ||
                    (offset >= 168 && offset < 176) || (offset >= 376 && offset < 380))
            << offset;
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), lastLine(model));
}

TEST_F(DofAttributesScriptTest, PointsThatDefineNoFrameAreRefusedAndNothingIsWritten)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('d2')\n");
    const std::vector<unsigned char> original = bytes(model);
    const std::string log =
        run("zelk.applyAttributes('Point In XY Plane X', 3, 'Point In XY Plane Y', 2)\n"   // on the x axis
            "zelk.applyAttributes('Point On X Axis X', 1)\n"                               // on the origin
            "zelk.applyAttributes('Origin X', 0/0)\n"
            "zelk.applyAttributes('Minimum X', 1/0)\n"
            "print('on')\n");
    ASSERT_TRUE(succeeded) << error;
    const std::string refusal = "WARNING: " + std::string(DofAttributeGui::NO_FRAME_MESSAGE) + "\n";
    EXPECT_EQ(log.substr(0, 2 * refusal.size()), refusal + refusal);
    EXPECT_NE(log.find("WARNING: Invalid value"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 3), "on\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(dof(model, "d2")->getPointInXYPlane(), osg::Vec3d(1, 3, 3));
}

TEST_F(DofAttributesScriptTest, TheDisplayOptionsActAtOnceWithoutACommand)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'d1', 'd2'})\n");
    const size_t steps = model->getCommandHistory().getUndoList().size();
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run("print(zelk.applyAttributes('Show Coordinate System', true, 'use current rotation', 1))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    for (const char* name : {"d1", "d2"})
    {
        fltapi::DofRecord* record = dof(model, name);
        EXPECT_TRUE(record->isShowCoordinateSystem()) << name;
        EXPECT_TRUE(record->isUseCurrentRotation()) << name;
        EXPECT_TRUE(record->isUseCurrentTranslation()) << name;
        auto gadget = model->getSync()->getDofGadgets().transforms.find(record);
        ASSERT_NE(gadget, model->getSync()->getDofGadgets().transforms.end());
        EXPECT_NE(gadget->second->getNodeMask(), 0u) << name;
    }
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), steps);
    EXPECT_EQ(bytes(model), original);
}

TEST_F(DofAttributesScriptTest, AFrameOneDofRefusesKeepsItsPointsWhileTheOtherTakesThemAndRedoAgrees)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'d1', 'd2'})\n");
    const std::vector<unsigned char> original = bytes(model);
    // (2, 0) in the xy plane lies on d1's x axis; d2's frame takes it.
    const std::string log =
        run("print(zelk.applyAttributes('Point In XY Plane X', 2, 'Point In XY Plane Y', 0, 'Maximum X', 9))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_NE(log.find("WARNING: " + std::string(DofAttributeGui::NO_FRAME_MESSAGE)), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 5), "true\n");
    fltapi::DofRecord* d1 = dof(model, "d1");
    fltapi::DofRecord* d2 = dof(model, "d2");
    EXPECT_EQ(d1->getPointInXYPlane(), osg::Vec3d(1, 1, 0));
    EXPECT_EQ(d2->getPointInXYPlane(), osg::Vec3d(2, 0, 3));
    EXPECT_EQ(d1->getMaxX(), 9);
    EXPECT_EQ(d2->getMaxX(), 9);
    // The redo leaves d1's frame as the apply did.
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), lastLine(model));
}

TEST_F(DofAttributesScriptTest, ADisplayOptionGivesEveryDofAllThreeAsTheFirstHasThem)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('d2')\nzelk.applyAttributes('Use Current Rotation', true)\n"
        "zelk.selectByName({'d1', 'd2'})\n");
    EXPECT_EQ(run(SHOW + "show(zelk.getAttributes('Use Current Rotation'))\n"), "nil\n");
    run("zelk.applyAttributes('Show Coordinate System', true)\n");
    ASSERT_TRUE(succeeded) << error;
    fltapi::DofRecord* d1 = dof(model, "d1");
    fltapi::DofRecord* d2 = dof(model, "d2");
    EXPECT_TRUE(d1->isShowCoordinateSystem());
    EXPECT_TRUE(d2->isShowCoordinateSystem());
    EXPECT_EQ(d1->isUseCurrentRotation(), d2->isUseCurrentRotation());
    EXPECT_NE(run(SHOW + "show(zelk.getAttributes('Use Current Rotation'))\n"), "nil\n");
}

/// A quiet attribute tool on the document's DOF selection, its panel filled.
struct PickingTool
{
    explicit PickingTool(Model* model) : tool(true)
    {
        tool.setModel(model);
        tool.run();
        panel = dynamic_cast<DofAttributeGui*>(tool.getPanel());
    }
    /// A click: the press and the release at one point.
    void click(const osg::Vec3d& point)
    {
        tool.pickPoint(point);
        tool.recordOnNextApply = true;
        tool.pickPoint(point);
    }
    osg::Vec3d shown(int point) const { return panel->pointValue(point); }
    AttributeTool tool;
    DofAttributeGui* panel = nullptr;
};

TEST_F(DofAttributesScriptTest, ThreeClicksUnderATranslatedParentDefineTheFrameInTheParentsSpace)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('d1')\n");
    const std::vector<unsigned char> original = bytes(model);
    PickingTool picking(model);
    ASSERT_NE(picking.panel, nullptr);
    DofAttributeGui& panel = *picking.panel;

    // Pressing the x-axis point's button releases the origin's.
    panel.picks[DofAttributeGui::ORIGIN]->value(1);
    panel.picks[DofAttributeGui::X_AXIS_POINT]->value(1);
    panel.picks[DofAttributeGui::X_AXIS_POINT]->do_callback();
    EXPECT_EQ(panel.pressedPick(), DofAttributeGui::X_AXIS_POINT);
    panel.pressPick(DofAttributeGui::ORIGIN);
    panel.picks[DofAttributeGui::ORIGIN]->do_callback();

    // The parent is translated by (10, 0, 0): the grid point (12, 3, 0) is (2, 3, 0).
    picking.click({12, 3, 0});
    EXPECT_EQ(picking.shown(DofAttributeGui::ORIGIN), osg::Vec3d(2, 3, 0));
    EXPECT_EQ(panel.pressedPick(), DofAttributeGui::X_AXIS_POINT);
    picking.click({12, 5, 0});
    EXPECT_EQ(panel.pressedPick(), DofAttributeGui::XY_PLANE_POINT);
    // On the line through the two points: refused, the point as it was, its button still pressed.
    picking.click({12, 9, 0});
    EXPECT_EQ(picking.shown(DofAttributeGui::XY_PLANE_POINT), osg::Vec3d(1, 1, 0));
    EXPECT_EQ(panel.pressedPick(), DofAttributeGui::XY_PLANE_POINT);
    picking.click({9, 3, 0});
    EXPECT_EQ(panel.pressedPick(), DofAttributeGui::POINT_COUNT) << "all three released";
    EXPECT_EQ(picking.shown(DofAttributeGui::X_AXIS_POINT), osg::Vec3d(2, 5, 0));
    EXPECT_EQ(picking.shown(DofAttributeGui::XY_PLANE_POINT), osg::Vec3d(-1, 3, 0));

    // A drag moves the point whose button is pressed, unconverted.
    panel.pressPick(DofAttributeGui::XY_PLANE_POINT);
    picking.tool.dragPoint({0, 0, 0.5});
    EXPECT_EQ(picking.shown(DofAttributeGui::XY_PLANE_POINT), osg::Vec3d(-1, 3, 0.5));
    panel.pressPick(DofAttributeGui::POINT_COUNT);

    picking.tool.applyChanges();
    fltapi::DofRecord* d1 = dof(model, "d1");
    EXPECT_EQ(d1->getOrigin(), osg::Vec3d(2, 3, 0));
    EXPECT_EQ(d1->getPointOnXAxis(), osg::Vec3d(2, 5, 0));
    EXPECT_EQ(d1->getPointInXYPlane(), osg::Vec3d(-1, 3, 0.5));
    // The frame: x towards +y, and no NaN anywhere in the DOF's matrix.
    const osg::Matrixd frame = d1->getLocalCoordinateSystem();
    EXPECT_NEAR(frame(0, 1), 1.0, 1e-6);
    const osg::Matrixd matrix = d1->getMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(matrix.ptr()[i]));
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(DofAttributesScriptTest, PickingAndThePivotWriteNothingForDofsUnderDifferentParents)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'d1', 'd2'})\n");
    PickingTool picking(model);
    ASSERT_NE(picking.panel, nullptr);
    picking.panel->pressPick(DofAttributeGui::ORIGIN);
    osg::Matrixd inverse;
    EXPECT_FALSE(picking.panel->inverseMatrix(inverse));
    picking.click({12, 3, 0});
    picking.panel->pointFromPivot(DofAttributeGui::ORIGIN);
    EXPECT_TRUE(picking.tool.changedWidgets.empty());
    EXPECT_EQ(picking.panel->pressedPick(), DofAttributeGui::ORIGIN);

    // One DOF: the pivot (the centre of d2's face) goes into the point as it is.
    run("zelk.selectByName('d2')\n");
    PickingTool single(model);
    ASSERT_NE(single.panel, nullptr);
    single.panel->pointFromPivot(DofAttributeGui::XY_PLANE_POINT);
    // d2's world matrix is its own DOF matrix, the identity but for rounding.
    const osg::Vec3d pivot = model->getSelectionSet()->getPivot();
    const osg::Vec3d shown = single.shown(DofAttributeGui::XY_PLANE_POINT);
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(shown[axis], pivot[axis], 1e-5) << axis;
    EXPECT_TRUE(single.tool.isChanged(single.panel->points[DofAttributeGui::XY_PLANE_POINT][2]));
}

/// The DOF transform OpenSceneGraph's reader made of the DOF `name`.
struct DofFinder : osg::NodeVisitor
{
    explicit DofFinder(const std::string& name) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), name(name) {}
    void apply(osg::Transform& transform) override
    {
        if (!found && transform.getName() == name) found = dynamic_cast<osgSim::DOFTransform*>(&transform);
        traverse(transform);
    }
    std::string name;
    osgSim::DOFTransform* found = nullptr;
};

/// What the reader's DOF transform puts on its children with the given current values.
osg::Matrixd readerMatrix(osgSim::DOFTransform& transform, const osg::Vec3& translate, const osg::Vec3& hpr,
                          const osg::Vec3& scale)
{
    transform.setCurrentTranslate(translate);
    transform.setCurrentHPR(hpr);
    transform.setCurrentScale(scale);
    osg::Matrixd matrix;
    transform.computeLocalToWorldMatrix(matrix, nullptr);
    return matrix;
}

void expectNear(const osg::Matrixd& a, const osg::Matrixd& b, const std::string& what)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.ptr()[i], b.ptr()[i], 1e-4) << what << " element " << i;
}

TEST_F(DofAttributesScriptTest, ThePreviewMovesTheDofAsOpenSceneGraphsReaderDoesAtTheSavedLimits)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('d2')\nzelk.applyAttributes('Point On X Axis X', 1, 'Point On X Axis Y', 3, "
        "'Point In XY Plane X', 0, 'Point In XY Plane Y', 2)\n");
    ASSERT_TRUE(succeeded) << error;
    fltapi::DofRecord* d2 = dof(model, "d2");
    ASSERT_EQ(d2->getPointOnXAxis(), osg::Vec3d(1, 3, 3));
    const std::string path = dir.file("dof.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    DofFinder finder("d2");
    read->accept(finder);
    ASSERT_NE(finder.found, nullptr);
    osgSim::DOFTransform& transform = *finder.found;
    EXPECT_FLOAT_EQ(transform.getMinTranslate().x(), -5);
    EXPECT_FLOAT_EQ(transform.getMaxTranslate().x(), 5);

    const float toRadians = static_cast<float>(osg::PI / 180.0);
    const osg::Vec3 one(1, 1, 1);
    // Translation X at its minimum and maximum.
    for (double x : {-5.0, 5.0})
        expectNear(DofPreviewWindow::previewMatrix(*d2, 0, x),
                   readerMatrix(transform, osg::Vec3(x, 0, 0), osg::Vec3(), one), "translation " + std::to_string(x));
    // Yaw (the reader's heading) at its limits.
    for (double yaw : {-90.0, 90.0})
        expectNear(DofPreviewWindow::previewMatrix(*d2, 5, yaw),
                   readerMatrix(transform, osg::Vec3(), osg::Vec3(yaw * toRadians, 0, 0), one), "yaw " + std::to_string(yaw));
    for (double scale : {0.5, 2.0})
        expectNear(DofPreviewWindow::previewMatrix(*d2, 8, scale),
                   readerMatrix(transform, osg::Vec3(), osg::Vec3(), osg::Vec3(1, 1, scale)),
                   "scale " + std::to_string(scale));
}

} // namespace dofscripttest
