#include <selection/SoftSelection>

#include <selection/FaceSelection>
#include <selection/NodeSelections>
#include <selection/VertexSelection>

#include <framework/base/AppHooks>
#include <framework/base/ostringstream>

#include <fltapi/PrimNodeRecord>
#include <fltapi/RecordVisitor>
#include <fltapi/VertexRecords>

#include <algorithm>
#include <cmath>

namespace {

constexpr double PI = 3.141592653589793;

template <int Kind, class F>
class Function : public SoftSelection::WeightFunction
{
public:
    explicit Function(F f) : _f(f) {}
    WeightFunction* clone() const override { return new Function(_f); }
    int kind() const override { return Kind; }

protected:
    double ofT(double t) const override { return _f(t); }

private:
    F _f;
};

template <int Kind, class F>
SoftSelection::WeightFunction* make(F f)
{
    return new Function<Kind, F>(f);
}

const char* const FUNCTION_NAMES[] = {"LINEAR", "SINE", "SQUAREROOT", "SQUARE", "CUBEROOT", "CUBE"};

} // namespace

SoftSelection::WeightFunction::~WeightFunction() = default;

double SoftSelection::WeightFunction::weight(const osg::Vec3d& point, const osg::Vec3d& centre, double radius) const
{
    const double d = (point - centre).length();
    if (!(d < radius)) return 0.0;
    return ofT((radius - d) / radius);
}

SoftSelection::WeightFunction* SoftSelection::createWeightFunction(int kind)
{
    switch (kind)
    {
    case 0: return make<0>([](double t) { return t; });
    case 1: return make<1>([](double t) { return std::sin(2.0 * PI * t - PI); });
    case 2: return make<2>([](double t) { return std::sqrt(t); });
    case 3: return make<3>([](double t) { return t * t; });
    case 4: return make<4>([](double t) { return std::pow(t, 1.0 / 3.0); });
    case 5: return make<5>([](double t) { return std::pow(t, 3.0); });
    default: return nullptr;
    }
}

std::string SoftSelection::weightFunctionName(int kind)
{
    return kind >= 0 && kind <= 5 ? FUNCTION_NAMES[kind] : "UNKNOWN";
}

/// Weighs every vertex of the vertex lists below a record, each list its owner.
class SoftSelection::UpdateVertexWeightVisitor : public fltapi::RecordVisitor
{
public:
    explicit UpdateVertexWeightVisitor(SoftSelection* soft) : RecordVisitor(TRAVERSE_ALL), _soft(soft) {}
    void apply(fltapi::VertexListRecord& list) override
    {
        for (int32_t i = 0; i < list.getNumVertices(); ++i)
            if (fltapi::Record* vertex = list.getVertex(i)) _soft->addRecordWeight(vertex, &list);
    }
    using fltapi::RecordVisitor::apply;

private:
    SoftSelection* _soft;
};

SoftSelection::SoftSelection() : _weightFunction(createWeightFunction(0)) {}

SoftSelection::SoftSelection(const SoftSelection& other)
    : PivotListener(other), SelectionListener(other), _entries(other._entries), _selectionSet(other._selectionSet),
      _weightFunction(other._weightFunction ? other._weightFunction->clone() : nullptr), _centre(other._centre),
      _weightMode(other._weightMode), _radius(other._radius), _active(other._active), _pending(other._pending)
{
}

SoftSelection::~SoftSelection()
{
    if (_selectionSet && _listening)
    {
        _selectionSet->removePivotListener(this);
        _selectionSet->removeSelectionListener(this);
    }
}

void SoftSelection::setSelectionSet(SelectionSet* set)
{
    if (_selectionSet && _listening)
    {
        _selectionSet->removePivotListener(this);
        _selectionSet->removeSelectionListener(this);
    }
    _selectionSet = set;
    _listening = set != nullptr;
    if (!set) return;
    set->addPivotListener(this);
    set->addSelectionListener(this);
    _centre = set->getPivot();
}

void SoftSelection::setWeightFunction(int kind)
{
    if (kind < 0 || kind > 5) return;
    if (_weightFunction && _weightFunction->kind() == kind) return;
    _weightFunction.reset(createWeightFunction(kind));
    updateWeights();
}

void SoftSelection::setWeightFunction(const std::string& name)
{
    int kind = 0;
    for (int k = 0; k <= 5; ++k)
        if (name == FUNCTION_NAMES[k]) kind = k;
    setWeightFunction(kind);
}

std::string SoftSelection::getWeightFunctionName() const
{
    return weightFunctionName(_weightFunction ? _weightFunction->kind() : -1);
}

bool SoftSelection::isComputing() const { return _active && (_panelShown || zelk::appHooks().isScriptMode()); }

osg::Vec3d SoftSelection::worldPosition(fltapi::Record* record, fltapi::Record* owner)
{
    if (auto* node = dynamic_cast<fltapi::PrimNodeRecord*>(record))
        return node->calculateCenter() * node->getWorldMatrix(0xFFFFFFFFu);
    const int opcode = record->getOpcode();
    if (opcode < 68 || opcode > 71) return osg::Vec3d();
    const osg::Vec3d position = fltapi::getVertexCoordinates(record);
    // A vertex list lies in the coordinates of the face or light point holding it.
    fltapi::PrimNodeRecord* ownerNode = dynamic_cast<fltapi::PrimNodeRecord*>(owner);
    if (!ownerNode && owner) ownerNode = owner->getParent();
    return ownerNode ? position * ownerNode->getWorldMatrix(0xFFFFFFFFu) : position;
}

double SoftSelection::computeWeight(fltapi::Record* record, fltapi::Record* owner) const
{
    if (!_weightFunction) return 1.0;
    const double w = _weightFunction->weight(worldPosition(record, owner), _centre, _radius);
    return std::max(-1.0, std::min(1.0, w));
}

void SoftSelection::setWeight(fltapi::Record* record, double weight, fltapi::Record* owner)
{
    auto found = _entries.find(record);
    if (found == _entries.end())
        _entries[record] = Entry{weight, owner};
    else
        found->second.weight = weight;
}

void SoftSelection::addRecordWeight(fltapi::Record* record, fltapi::Record* owner)
{
    setWeight(record, computeWeight(record, owner), owner);
}

void SoftSelection::addSelectionWeights(Selection* selection)
{
    auto addVertex = [this](const FltVertex* vertex) {
        if (!vertex) return;
        if (fltapi::Record* record = vertex->getVertexRecord()) addRecordWeight(record, vertex->getRecord());
    };
    if (auto* vertices = dynamic_cast<VertexSelection*>(selection))
    {
        for (const auto& v : vertices->getVertices()) addVertex(v.get());
        return;
    }
    if (auto* edges = dynamic_cast<EdgeSelection*>(selection))
    {
        for (const auto& e : edges->getEdges())
        {
            addVertex(e->getFirst());
            addVertex(e->getSecond());
        }
        return;
    }
    auto addRecords = [this](const auto& records) {
        for (fltapi::Record* record : records)
        {
            if (_weightMode == WEIGHT_PER_PRIMITIVE)
                addRecordWeight(record, nullptr);
            else
            {
                UpdateVertexWeightVisitor visitor(this);
                record->accept(visitor);
            }
        }
    };
    if (auto* faces = dynamic_cast<FaceSelection*>(selection)) addRecords(faces->getRecords());
    else if (auto* lights = dynamic_cast<LightPointSelection*>(selection))
        addRecords(lights->getLightPoints());
#define ZELK_SOFT_NODES(Kind) \
    else if (auto* nodes = dynamic_cast<Kind*>(selection)) addRecords(nodes->getRecords());
    ZELK_SOFT_NODES(ObjectSelection)
    ZELK_SOFT_NODES(GroupSelection)
    ZELK_SOFT_NODES(HeaderSelection)
    ZELK_SOFT_NODES(LightPointSystemSelection)
    ZELK_SOFT_NODES(LodSelection)
    ZELK_SOFT_NODES(SwitchSelection)
    ZELK_SOFT_NODES(DofSelection)
#undef ZELK_SOFT_NODES
}

void SoftSelection::selectionChanged(bool changed)
{
    if (!changed) return;
    _entries.clear();
    if (!isComputing())
    {
        _pending = true;
        return;
    }
    if (_selectionSet)
    {
        _centre = _selectionSet->getPivot();
        for (Selection* selection : _selectionSet->getSelections()) addSelectionWeights(selection);
    }
    _pending = false;
}

void SoftSelection::updateWeights()
{
    if (!isComputing())
    {
        _pending = true;
        return;
    }
    if (_selectionSet) _centre = _selectionSet->getPivot();
    if (!_weightFunction) return;
    for (auto& entry : _entries) entry.second.weight = computeWeight(entry.first, entry.second.owner);
}

void SoftSelection::pivotChanged(const osg::Vec3d& pivot, int mode)
{
    // Mode 2: the pivot travels with the geometry being moved; the weights stay.
    if (mode == 2 || pivot == _centre) return;
    _centre = pivot;
    updateWeights();
}

double SoftSelection::getWeight(const fltapi::Record* record) const
{
    if (!_active || !_weightFunction) return 1.0;
    auto found = _entries.find(const_cast<fltapi::Record*>(record));
    return found == _entries.end() ? 0.0 : found->second.weight;
}

void SoftSelection::remapVertex(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto found = _entries.find(oldRecord);
    if (found == _entries.end()) return;
    const double weight = found->second.weight;
    _entries.erase(found);
    _entries.insert({newRecord, Entry{weight, nullptr}});
}

void SoftSelection::showPanel()
{
    if (zelk::appHooks().isScriptMode()) return;
    _panelShown = true;
    if (_pending) selectionChanged(true);
}

void SoftSelection::hidePanel()
{
    if (!zelk::appHooks().isScriptMode()) _panelShown = false;
}

std::string SoftSelection::getScriptParameterNames() const
{
    return "softSelectionActive, radius, weightFunction, weightMode";
}

std::string SoftSelection::getScriptParameterValues() const
{
    zelk::ostringstream out;
    out << (_active ? "true" : "false") << ", " << _radius << ", \"" << getWeightFunctionName() << "\", \""
        << (_weightMode == WEIGHT_PER_PRIMITIVE ? "WEIGHT_PER_PRIMITIVE" : "WEIGHT_PER_VERTEX") << "\"";
    return out.str();
}

std::string SoftSelection::getScriptParameterHelp() const
{
    const std::string indent = "--              ";
    return "-- softSelectionActive (optional, default false): true if soft selection should be active.\n"
           "-- radius (optional, default 10.0): The soft selection radius.\n"
           "-- weightFunction (optional, default \"LINEAR\"): The soft selection weight function as a string, one "
           "of the following:\n" +
           indent + "\"LINEAR\"\n" + indent + "\"SQUARE\"\n" + indent + "\"SQUAREROOT\"\n" + indent + "\"CUBE\"\n" +
           indent + "\"CUBEROOT\"\n" +
           "-- weightMode (optional, default \"WEIGHT_PER_VERTEX\"): The soft selection weight mode as a string, one "
           "of the following:\n" +
           indent + "\"WEIGHT_PER_VERTEX\"\n" + indent + "\"WEIGHT_PER_PRIMITIVE\"";
}
