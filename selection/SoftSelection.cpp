#include <selection/SoftSelection.h>
#include <selection/SoftSelectionUi.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/VertexSelection.h>

#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/base/ostringstream.h>

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Value_Input.H>

#include <osg/Depth>
#include <osg/Geode>
#include <osg/Point>
#include <osg/PrimitiveSet>
#include <osg/Program>
#include <osgSim/ColorRange>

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

SoftSelection::SoftSelection()
    : _weightFunction(createWeightFunction(0)), _panel(new SoftSelectionUi), _displayGroup(new osg::Group)
{
    _panel->build();
    _panel->setSoftSelection(this);
    _panel->weightModeChoice->value(_weightMode);
    _panel->radiusInput->value(_radius);
    _panel->activeButton->value(_active);
    _panel->showVisualizationButton->value(_showVisualization);
}

SoftSelection::SoftSelection(const SoftSelection& other)
    : PivotListener(other), SelectionListener(other), _entries(other._entries), _selectionSet(other._selectionSet),
      _weightFunction(other._weightFunction ? other._weightFunction->clone() : nullptr), _centre(other._centre),
      _weightMode(other._weightMode), _radius(other._radius), _active(other._active), _pending(other._pending),
      _model(other._model), _showVisualization(other._showVisualization), _highlightHidden(other._highlightHidden)
{
}

SoftSelection::~SoftSelection()
{
    if (_selectionSet && _listening)
    {
        _selectionSet->removePivotListener(this);
        _selectionSet->removeSelectionListener(this);
    }
    if (_displayGroup.valid() && _displayGroup->getNumParents() > 0)
        _displayGroup->getParent(0)->removeChild(_displayGroup.get());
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

bool SoftSelection::isPanelShown() const { return _panel && _panel->window && _panel->window->shown(); }

bool SoftSelection::isComputing() const { return _active && (isPanelShown() || zelk::appHooks().isScriptMode()); }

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
    auto addVertex = [this](const auto* vertex) {
        if (!vertex) return;
        if (fltapi::Record* record = vertex->getVertexRecord()) addRecordWeight(record, vertex->getRecord());
    };
    if (auto* vertices = dynamic_cast<VertexSelection*>(selection))
    {
        for (const SelectedVertex& v : vertices->getVertices()) addVertex(&v);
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
    if (changed)
    {
        _entries.clear();
        if (isComputing())
        {
            if (_selectionSet)
            {
                _centre = _selectionSet->getPivot();
                for (Selection* selection : _selectionSet->getSelections()) addSelectionWeights(selection);
            }
            _pending = false;
        }
        else
            _pending = true;
    }
    updateVisualization();
}

void SoftSelection::updateWeights()
{
    if (!isComputing())
        _pending = true;
    else
    {
        if (_selectionSet) _centre = _selectionSet->getPivot();
        if (_weightFunction)
            for (auto& entry : _entries) entry.second.weight = computeWeight(entry.first, entry.second.owner);
    }
    updateVisualization();
}

void SoftSelection::pivotChanged(const osg::Vec3d& pivot, int mode)
{
    // Mode 2: the pivot travels with the geometry being moved; the weights stay.
    if (mode != 2 && pivot != _centre)
    {
        _centre = pivot;
        updateWeights();
    }
    updateVisualization();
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
    if (zelk::appHooks().isScriptMode() || !_panel) return;
    _panel->window->show();
    if (_pending) selectionChanged(true);
    updateVisualization();
}

void SoftSelection::hidePanel()
{
    if (!zelk::appHooks().isScriptMode() && _panel) _panel->window->hide();
    updateVisualization();
}

osg::StateSet* SoftSelection::createVisualizationStateSet()
{
    auto* state = new osg::StateSet;
    const auto protectedOn = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;
    const auto protectedOff = osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED;
    const auto overrideOn = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
    state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 0.0, true), protectedOn);
    state->setRenderBinDetails(61, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    for (unsigned unit = 0; unit < 8; ++unit) state->setTextureMode(unit, GL_TEXTURE_2D, protectedOff);
    // Fixed-function drawing whatever shaders the model uses.
    state->setAttribute(new osg::Program, osg::StateAttribute::OVERRIDE);
    for (GLenum mode : {GLenum(GL_LIGHTING), GLenum(GL_CULL_FACE), GLenum(GL_DEPTH_TEST), GLenum(GL_BLEND),
                        GLenum(GL_ALPHA_TEST)})
        state->setMode(mode, protectedOff);
    auto* point = new osg::Point(6.0f);
    point->setDistanceAttenuation(osg::Vec3(1, 0, 0));
    state->setAttributeAndModes(point, overrideOn);
    state->setMode(GL_POINT_SMOOTH, overrideOn);
    return state;
}

void SoftSelection::updateVisualization()
{
    if (_active && _showVisualization && isPanelShown() && _displayGroup.valid())
    {
        if (!_pointGeometry.valid())
        {
            _pointGeometry = new osg::Geometry;
            _pointVertices = new osg::Vec3Array;
            _pointColours = new osg::Vec4Array;
            _pointGeometry->setVertexArray(_pointVertices.get());
            _pointGeometry->setColorArray(_pointColours.get(), osg::Array::BIND_PER_VERTEX);
            osg::ref_ptr<osg::Geode> geode = new osg::Geode;
            geode->setStateSet(createVisualizationStateSet());
            _displayGroup->addChild(geode.get());
            geode->addDrawable(_pointGeometry.get());
        }
        _pointGeometry->removePrimitiveSet(0, _pointGeometry->getNumPrimitiveSets());
        _pointVertices->clear();
        _pointColours->clear();
        const std::vector<osg::Vec4> ramp = {{0, 0, 1, 1}, {0, 1, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {1, 0, 0, 1}};
        osg::ref_ptr<osgSim::ColorRange> colours = new osgSim::ColorRange(0.0f, 1.0f, ramp);
        for (const auto& entry : _entries)
        {
            _pointVertices->push_back(osg::Vec3f(worldPosition(entry.first, entry.second.owner)));
            _pointColours->push_back(colours->getColor(static_cast<float>(entry.second.weight)));
        }
        _pointVertices->dirty();
        _pointColours->dirty();
        _pointGeometry->addPrimitiveSet(
            new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(_pointVertices->size())));
        _pointGeometry->dirtyDisplayList();
        _pointGeometry->dirtyBound();
        if (_selectionSet)
        {
            _selectionSet->setHighlightHidden(true);
            _highlightHidden = true;
        }
    }
    else
    {
        if (_displayGroup.valid()) _displayGroup->removeChildren(0, _displayGroup->getNumChildren());
        _pointGeometry = nullptr;
        _pointVertices = nullptr;
        _pointColours = nullptr;
        if (_highlightHidden && _selectionSet)
        {
            _selectionSet->setHighlightHidden(false);
            _highlightHidden = false;
        }
    }
    if (_model) _model->redrawViewports();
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
