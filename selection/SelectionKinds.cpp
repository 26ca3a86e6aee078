#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionKinds.h>
#include <selection/SelectionOperations.h>
#include <selection/VertexSelection.h>

#include <type_traits>

namespace {

template <class Set>
bool heldIn(const Set& records, const fltapi::Record* record)
{
    using R = std::remove_pointer_t<typename Set::key_type>;
    auto* typed = dynamic_cast<R*>(const_cast<fltapi::Record*>(record));
    if (!typed) return false;
    auto found = records.find(typed);
    return found != records.end() && *found == typed;
}

template <class Set>
Set& fillWith(Set& set, const std::vector<fltapi::Record*>& records)
{
    using R = std::remove_pointer_t<typename Set::key_type>;
    std::vector<R*> typed;
    typed.reserve(records.size());
    for (fltapi::Record* record : records)
        if (auto* one = dynamic_cast<R*>(record)) typed.push_back(one);
    set.insert(typed.begin(), typed.end());
    return set;
}

template <class Set>
void appendAll(std::vector<fltapi::Record*>& records, const Set& set)
{
    records.insert(records.end(), set.begin(), set.end());
}

// The columns of the kinds whose class keeps one set of records of one class.
template <class S>
Selection* fromRecordsOf(const std::vector<fltapi::Record*>& records, Sync* sync)
{
    typename S::Records set;
    return new S(sync, fillWith(set, records));
}

template <class S>
Selection* fromNodesOf(Sync* sync, const std::set<osg::ref_ptr<osg::Node>>& nodes)
{
    return new S(sync, nodes);
}

template <class S>
std::vector<fltapi::Record*> recordsOf(const Selection& selection)
{
    std::vector<fltapi::Record*> records;
    appendAll(records, static_cast<const S&>(selection).getRecords());
    return records;
}

template <class S>
bool holdsOf(const Selection& selection, const fltapi::Record* record)
{
    return heldIn(static_cast<const S&>(selection).getRecords(), record);
}

template <class S>
std::vector<fltapi::Record*> findBelowOf(const std::set<fltapi::Record*>& roots)
{
    using R = std::remove_pointer_t<typename S::Records::key_type>;
    SelectionConverter::FindRecordTypeVisitor<typename S::Records, R> found(S::MODE);
    for (fltapi::Record* root : roots) root->accept(found);
    std::vector<fltapi::Record*> records;
    appendAll(records, found.getResult());
    return records;
}

/// The row of selection class S, whose records are those of `opcodes`.
template <class S>
SelectionKind selectionKindOf(int mode, const char* name, std::vector<int> opcodes)
{
    SelectionKind kind;
    kind.mode = mode;
    kind.name = name;
    kind.opcodes = std::move(opcodes);
    kind.type = &typeid(S);
    kind.fromRecords = &fromRecordsOf<S>;
    if constexpr (std::is_same<typename S::NodeSet, std::set<osg::ref_ptr<osg::Node>>>::value)
        kind.fromNodes = &fromNodesOf<S>;
    kind.records = &recordsOf<S>;
    kind.holds = &holdsOf<S>;
    kind.findBelow = &findBelowOf<S>;
    return kind;
}

/// The row of a kind of vertex list positions.
template <class S>
SelectionKind positionsKindOf(int mode, const char* name)
{
    SelectionKind kind;
    kind.mode = mode;
    kind.name = name;
    kind.type = &typeid(S);
    return kind;
}

// Light points: inline and indexed ones in one selection.
Selection* lightPointsFromRecords(const std::vector<fltapi::Record*>& records, Sync* sync)
{
    LightPointSelection::LightPoints lights;
    LightPointSelection::IndexedLightPoints indexed;
    return new LightPointSelection(sync, fillWith(lights, records), fillWith(indexed, records));
}

std::vector<fltapi::Record*> lightPointRecords(const Selection& selection)
{
    const auto& lights = static_cast<const LightPointSelection&>(selection);
    std::vector<fltapi::Record*> records;
    appendAll(records, lights.getLightPoints());
    appendAll(records, lights.getIndexedLightPoints());
    return records;
}

bool holdsLightPoint(const Selection& selection, const fltapi::Record* record)
{
    const auto& lights = static_cast<const LightPointSelection&>(selection);
    if (record->getOpcode() == fltapi::LightPointRecord::OPCODE) return heldIn(lights.getLightPoints(), record);
    auto* indexed = dynamic_cast<fltapi::IndexedLightPointRecord*>(const_cast<fltapi::Record*>(record));
    return indexed && lights.getIndexedLightPoints().count(indexed) > 0;
}

std::vector<fltapi::Record*> lightPointsBelow(const std::set<fltapi::Record*>& roots)
{
    using namespace SelectionConverter;
    FindRecordTypeVisitor<LightPointSelection::LightPoints, fltapi::LightPointRecord> lights(LIGHTPOINT_MODE);
    FindRecordTypeVisitor<LightPointSelection::IndexedLightPoints, fltapi::IndexedLightPointRecord> indexed(
        LIGHTPOINT_MODE);
    for (fltapi::Record* root : roots)
    {
        root->accept(lights);
        root->accept(indexed);
    }
    std::vector<fltapi::Record*> records;
    appendAll(records, lights.getResult());
    appendAll(records, indexed.getResult());
    return records;
}

// Records of kinds without a mode of their own: held by address, without display.
Selection* unsupportedFromRecords(const std::vector<fltapi::Record*>& records, Sync*)
{
    UnsupportedSelection::Records set;
    return new UnsupportedSelection(fillWith(set, records));
}

std::vector<fltapi::Record*> unsupportedRecords(const Selection& selection)
{
    std::vector<fltapi::Record*> records;
    appendAll(records, static_cast<const UnsupportedSelection&>(selection).getRecords());
    return records;
}

bool holdsUnsupported(const Selection& selection, const fltapi::Record* record)
{
    return static_cast<const UnsupportedSelection&>(selection).getRecords().count(
               const_cast<fltapi::PrimNodeRecord*>(record->asPrimNode())) > 0;
}

} // namespace

const std::vector<SelectionKind>& selectionKinds()
{
    static const std::vector<SelectionKind> kinds = [] {
        SelectionKind unsupported;
        unsupported.mode = UNSUPPORTED_MODE;
        unsupported.type = &typeid(UnsupportedSelection);
        unsupported.fromRecords = &unsupportedFromRecords;
        unsupported.records = &unsupportedRecords;
        unsupported.holds = &holdsUnsupported;

        SelectionKind lightPoints;
        lightPoints.mode = LIGHTPOINT_MODE;
        lightPoints.name = "light point";
        lightPoints.opcodes = {fltapi::LightPointRecord::OPCODE, fltapi::IndexedLightPointRecord::OPCODE};
        lightPoints.type = &typeid(LightPointSelection);
        lightPoints.fromRecords = &lightPointsFromRecords;
        lightPoints.fromNodes = &fromNodesOf<LightPointSelection>;
        lightPoints.records = &lightPointRecords;
        lightPoints.holds = &holdsLightPoint;
        lightPoints.findBelow = &lightPointsBelow;

        return std::vector<SelectionKind>{
            unsupported,
            positionsKindOf<VertexSelection>(VERTEX_MODE, "vertex"),
            positionsKindOf<EdgeSelection>(EDGE_MODE, "edge"),
            selectionKindOf<FaceSelection>(POLYGON_MODE, "polygon", {fltapi::FaceRecord::OPCODE}),
            selectionKindOf<ObjectSelection>(OBJECT_MODE, "object", {fltapi::ObjectRecord::OPCODE}),
            selectionKindOf<GroupSelection>(GROUP_MODE, "group", {fltapi::GroupRecord::OPCODE}),
            selectionKindOf<LodSelection>(LOD_MODE, "LOD", {fltapi::LodRecord::OPCODE}),
            selectionKindOf<DofSelection>(DOF_MODE, "DOF", {fltapi::DofRecord::OPCODE}),
            selectionKindOf<ExternalSelection>(EXTERNAL_MODE, "external", {fltapi::ExternalRecord::OPCODE}),
            selectionKindOf<SwitchSelection>(SWITCH_MODE, "switch", {fltapi::SwitchRecord::OPCODE}),
            lightPoints,
            selectionKindOf<HeaderSelection>(HEADER_MODE, "header", {fltapi::HeaderRecord::OPCODE}),
            selectionKindOf<LightPointSystemSelection>(LIGHTPOINTSYSTEM_MODE, "light point system",
                                              {fltapi::LightPointSystemRecord::OPCODE}),
        };
    }();
    return kinds;
}

const SelectionKind* findSelectionKind(int mode)
{
    for (const SelectionKind& kind : selectionKinds())
        if (kind.mode == mode) return &kind;
    return nullptr;
}
