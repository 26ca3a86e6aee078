// The attributes of DOF records: name, the three points of the local frame, the three
// display options of the coordinate-system gadget, and the minimum, current, maximum,
// increment and limit of the nine degrees of freedom.
#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/DofAttributeGui.h>

#include <selection/NodeSelections.h>

#include <display/DofGadgets.h>
#include <display/DisplaySync.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <FL/Fl_Check_Button.H>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using fltapi::DofRecord;

/// The labels of the frame points' coordinates, in point order.
const char* const pointLabels[DofAttributeGui::POINT_COUNT][3] = {
    {"Origin X", "Origin Y", "Origin Z"},
    {"Point On X Axis X", "Point On X Axis Y", "Point On X Axis Z"},
    {"Point In XY Plane X", "Point In XY Plane Y", "Point In XY Plane Z"}};

/// The labels of the display options, in the order `DofAttributeGui::displayOptionsOf` gives them.
const char* const optionLabels[3] = {"Show Coordinate System", "Use Current Translation", "Use Current Rotation"};

/// Per page the labels of the blocks (minimum, current, maximum, increment) and then
/// of the limit flags, X, Y and Z each.
const char* const pageLabels[DofAttributeGui::PAGE_COUNT][DofAttributeGui::BLOCK_COUNT + 1][3] = {
    {{"Minimum X", "Minimum Y", "Minimum Z"},
     {"Current X", "Current Y", "Current Z"},
     {"Maximum X", "Maximum Y", "Maximum Z"},
     {"Increment X", "Increment Y", "Increment Z"},
     {"Limit X", "Limit Y", "Limit Z"}},
    {{"Minimum X Rotation", "Minimum Y Rotation", "Minimum Z Rotation"},
     {"Current X Rotation", "Current Y Rotation", "Current Z Rotation"},
     {"Maximum X Rotation", "Maximum Y Rotation", "Maximum Z Rotation"},
     {"Increment X Rotation", "Increment Y Rotation", "Increment Z Rotation"},
     {"Limit X Rotation", "Limit Y Rotation", "Limit Z Rotation"}},
    {{"Minimum X Scale", "Minimum Y Scale", "Minimum Z Scale"},
     {"Current X Scale", "Current Y Scale", "Current Z Scale"},
     {"Maximum X Scale", "Maximum Y Scale", "Maximum Z Scale"},
     {"Increment X Scale", "Increment Y Scale", "Increment Z Scale"},
     {"Limit X Scale", "Limit Y Scale", "Limit Z Scale"}}};

/// The record offset of the minimum of X, Y and Z of each page; the maximum follows
/// at +8, the current value at +16, the increment at +24 (the file keeps Z first).
constexpr int minimumOffsets[DofAttributeGui::PAGE_COUNT][3] = {{152, 120, 88}, {184, 216, 248}, {344, 312, 280}};
/// Where each block of a page lies after the minimum.
constexpr int blockOffsets[DofAttributeGui::BLOCK_COUNT] = {0, 16, 8, 24};
template <int Page, int Block, int Axis>
constexpr int valueOffset = minimumOffsets[Page][Axis] + blockOffsets[Block];

/// The limit flag of an axis of a page: 0x80000000 for X translation down to
/// 0x00800000 for Z scale.
template <int Page, int Axis>
constexpr uint32_t limitMask = 0x80000000u >> (Page * 3 + Axis);

osg::Vec3d pointOf(const DofRecord& dof, int point)
{
    switch (point)
    {
    case DofAttributeGui::ORIGIN: return dof.getOrigin();
    case DofAttributeGui::X_AXIS_POINT: return dof.getPointOnXAxis();
    default: return dof.getPointInXYPlane();
    }
}

void setPoint(DofRecord& dof, int point, const osg::Vec3d& value)
{
    switch (point)
    {
    case DofAttributeGui::ORIGIN: dof.setOrigin(value); break;
    case DofAttributeGui::X_AXIS_POINT: dof.setPointOnXAxis(value); break;
    default: dof.setPointInXYPlane(value); break;
    }
}

/// Whether the frame `dof` gets from the point coordinates of `changes` (its own
/// coordinates where none is given) is defined.
bool changedFrameDefined(const DofRecord& dof, const std::vector<FieldChange>& changes)
{
    osg::Vec3d points[DofAttributeGui::POINT_COUNT];
    for (int point = 0; point < DofAttributeGui::POINT_COUNT; ++point) points[point] = pointOf(dof, point);
    for (const FieldChange& change : changes)
        for (int point = 0; point < DofAttributeGui::POINT_COUNT; ++point)
            for (int axis = 0; axis < 3; ++axis)
                if (std::strcmp(change.field->label, pointLabels[point][axis]) == 0)
                    points[point][axis] = change.value.number;
    return DofAttributeGui::definesFrame(points[0], points[1], points[2]);
}

/// One coordinate of a frame point; the point is written whole, its other two
/// coordinates as the record has them.
template <int Point, int Axis>
AttributeField pointField()
{
    AttributeField field;
    field.label = pointLabels[Point][Axis];
    field.type = AttributeField::NUMBER;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(pointOf(static_cast<const DofRecord&>(record), Point)[Axis]);
    };
    field.write = [](AttributeWrite& write, fltapi::Record& record, const ScriptValue& value, int) {
        auto& dof = static_cast<DofRecord&>(record);
        // A frame that three points on one line leave undefined is not stored (other
        // readers would make it of divisions by zero). An undo puts back exactly what
        // the record held, whatever that was; a redo refuses what its apply refused.
        if (write.changes && !changedFrameDefined(dof, *write.changes))
        {
            write.refuse(DofAttributeGui::NO_FRAME_MESSAGE);
            return false;
        }
        osg::Vec3d point = pointOf(dof, Point);
        point[Axis] = value.number;
        setPoint(dof, Point, point);
        return true;
    };
    return field;
}

/// A display option. An apply takes it out before its command and writes all three
/// at once (`actOnDisplayOptions`); the row's own write sets its option alone.
template <int Option>
AttributeField optionField()
{
    AttributeField field;
    field.label = optionLabels[Option];
    field.type = AttributeField::FLAG;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofFlag(DofAttributeGui::displayOptionsOf(static_cast<const DofRecord&>(record))[Option]);
    };
    field.write = [](AttributeWrite& write, fltapi::Record& record, const ScriptValue& value, int) {
        auto& dof = static_cast<DofRecord&>(record);
        std::array<bool, 3> options = DofAttributeGui::displayOptionsOf(dof);
        options[Option] = value.flag;
        DofAttributeGui::setDisplayOptions(dof, options, write.sync);
        return true;
    };
    return field;
}

/// The minimum, current, maximum or increment of one degree of freedom.
template <int Page, int Block, int Axis>
AttributeField valueField()
{
    AttributeField field;
    field.label = pageLabels[Page][Block][Axis];
    field.type = AttributeField::NUMBER;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(static_cast<const DofRecord&>(record).getField<double>(valueOffset<Page, Block, Axis>));
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        static_cast<DofRecord&>(record).setField<double>(valueOffset<Page, Block, Axis>, value.number);
        return true;
    };
    return field;
}

/// The limit flag of one degree of freedom.
template <int Page, int Axis>
AttributeField limitField()
{
    AttributeField field;
    field.label = pageLabels[Page][DofAttributeGui::BLOCK_COUNT][Axis];
    field.type = AttributeField::FLAG;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofFlag((static_cast<const DofRecord&>(record).getFlags() & limitMask<Page, Axis>) != 0);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        auto& dof = static_cast<DofRecord&>(record);
        dof.setFlags(value.flag ? dof.getFlags() | limitMask<Page, Axis> : dof.getFlags() & ~limitMask<Page, Axis>);
        return true;
    };
    return field;
}

template <int Point, int... Axis>
void addPoint(std::vector<AttributeField>& fields, std::integer_sequence<int, Axis...>)
{
    (fields.push_back(pointField<Point, Axis>()), ...);
}

template <int Page, int Block, int... Axis>
void addBlock(std::vector<AttributeField>& fields, std::integer_sequence<int, Axis...>)
{
    (fields.push_back(valueField<Page, Block, Axis>()), ...);
}

/// A page's rows in the order of the panel: the four blocks, X, Y and Z each, then the limits.
template <int Page, int... Block>
void addPage(std::vector<AttributeField>& fields, std::integer_sequence<int, Block...>)
{
    const std::make_integer_sequence<int, 3> axes;
    (addBlock<Page, Block>(fields, axes), ...);
    fields.push_back(limitField<Page, 0>());
    fields.push_back(limitField<Page, 1>());
    fields.push_back(limitField<Page, 2>());
}

/// The display options act at once for the display only, as the panel's check
/// buttons do: every DOF takes all three, those not given as the first DOF has them
/// (what the panel shows), externally referenced ones too.
void actOnDisplayOptions(AttributeWrite& write, const std::vector<fltapi::Record*>& records,
                         std::vector<FieldChange>& changes)
{
    if (records.empty()) return;
    std::array<bool, 3> options = DofAttributeGui::displayOptionsOf(static_cast<const DofRecord&>(*records.front()));
    bool given = false;
    std::vector<FieldChange> rest;
    for (FieldChange& change : changes)
    {
        int option = 0;
        while (option < 3 && std::strcmp(change.field->label, optionLabels[option]) != 0) ++option;
        if (option == 3)
        {
            rest.push_back(std::move(change));
            continue;
        }
        options[static_cast<size_t>(option)] = change.value.flag;
        given = true;
    }
    changes.swap(rest);
    if (!given) return;
    for (fltapi::Record* record : records)
    {
        auto* dof = static_cast<DofRecord*>(record);
        DofAttributeGui::setDisplayOptions(*dof, options, write.sync);
        // Its gadget where its own record places it, as when a tool lets go of it.
        if (write.sync) DofPreview::updateDofTransform(&write.sync->getDofGadgets(), dof);
    }
}

/// The DOFs' matrices and gadgets are built again.
void redisplayDofs(AttributeWrite& write, const std::vector<fltapi::Record*>& records)
{
    if (!write.sync || records.empty()) return;
    Sync::RecordSet changed(records.begin(), records.end());
    write.sync->updateRecords(changed, true, true, true);
}

/// After a fill: the two options that act on the gadget are offered only while it shows.
void afterDofFill(AttributeTool&, AttributeGui& panel, const std::vector<fltapi::Record*>& records)
{
    auto* gui = dynamic_cast<DofAttributeGui*>(&panel);
    if (!gui || records.empty()) return;
    gui->offerGadgetOptions(static_cast<const DofRecord*>(records.front())->isShowCoordinateSystem());
}

} // namespace

const AttributeFieldTable& dofAttributeFields()
{
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.records = &attributes::recordsOf<DofSelection>;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.actAtOnce = &actOnDisplayOptions;
        made.redisplay = &redisplayDofs;
        made.afterFill = &afterDofFill;
        // In the order of the panel, which is the order an apply writes and a script
        // line names them.
        made.fields.push_back(attributes::nameField());
        const std::make_integer_sequence<int, 3> axes;
        addPoint<DofAttributeGui::ORIGIN>(made.fields, axes);
        addPoint<DofAttributeGui::X_AXIS_POINT>(made.fields, axes);
        addPoint<DofAttributeGui::XY_PLANE_POINT>(made.fields, axes);
        made.fields.push_back(optionField<0>());
        made.fields.push_back(optionField<1>());
        made.fields.push_back(optionField<2>());
        const std::make_integer_sequence<int, DofAttributeGui::BLOCK_COUNT> blocks;
        addPage<DofAttributeGui::TRANSLATE>(made.fields, blocks);
        addPage<DofAttributeGui::ROTATE>(made.fields, blocks);
        addPage<DofAttributeGui::SCALE>(made.fields, blocks);
        return made;
    }();
    return table;
}
