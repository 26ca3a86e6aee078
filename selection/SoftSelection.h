// -*- c++ -*-
#ifndef ZELK_SELECTION_SOFTSELECTION
#define ZELK_SELECTION_SOFTSELECTION 1

#include <selection/SelectionSet.h>

#include <osg/Array>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/StateSet>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <string>

class ModelBase;
struct SoftSelectionUi;
namespace fltapi {
class Record;
class PrimNodeRecord;
}

/// Weights between -1 and 1 that let the transform tools move the selected
/// geometry with a strength falling off with the distance from the pivot: one
/// entry per selected vertex (or, per primitive, per selected node). While its
/// panel is on screen the weights are drawn as coloured points over the model.
class SoftSelection : public PivotListener, public SelectionListener
{
public:
    /// A falloff over the distance d from the centre within a radius r; 0 from r on.
    class WeightFunction
    {
    public:
        virtual ~WeightFunction();
        /// d >= r gives 0; otherwise the function of t = (r - d) / r.
        double weight(const osg::Vec3d& point, const osg::Vec3d& centre, double radius) const;
        virtual WeightFunction* clone() const = 0;
        /// The kind number (the panel's choice index) and the script name.
        virtual int kind() const = 0;

    protected:
        virtual double ofT(double t) const = 0;
    };

    enum WeightMode
    {
        WEIGHT_PER_VERTEX = 0,
        WEIGHT_PER_PRIMITIVE = 1
    };

    /// The function of a kind (0 linear, 1 sine, 2 square root, 3 square, 4 cube
    /// root, 5 cube); null outside 0 to 5.
    static WeightFunction* createWeightFunction(int kind);
    /// The script name of a kind ("LINEAR", "SINE", ...); "UNKNOWN" outside 0 to 5.
    static std::string weightFunctionName(int kind);

    SoftSelection();
    /// Copies for commands: entries and parameters, no listening, no panel, no display.
    SoftSelection(const SoftSelection& other);
    ~SoftSelection() override;
    SoftSelection& operator=(const SoftSelection&) = delete;

    void setSelectionSet(SelectionSet* set);
    void setWeightFunction(int kind);
    /// Unknown names select the linear function.
    void setWeightFunction(const std::string& name);
    std::string getWeightFunctionName() const;
    /// Recomputes the weights of the entries (the entries stay).
    void updateWeights();
    /// 1 when inactive; otherwise the entry's weight, 0 for a record without one.
    double getWeight(const fltapi::Record* record) const;
    /// The entry of `oldRecord` moves to `newRecord`, without an owner.
    void remapVertex(fltapi::Record* oldRecord, fltapi::Record* newRecord);
    /// The panel is on screen: a due rebuild happens now.
    void showPanel();
    void hidePanel();
    /// Draws the weights as points (blue 0 to red 1) while active, wanted and the
    /// panel is shown, hiding the selection highlight for that time; otherwise
    /// removes them and gives the highlight back.
    void updateVisualization();
    /// The panel (null in copies); its window goes into the transform tools' panels.
    SoftSelectionUi* getPanel() const { return _panel.get(); }
    /// The parent of the weight points; the selection set puts it into the scene.
    osg::Group* getDisplayGroup() const { return _displayGroup.get(); }
    /// The drawn points (null while none are drawn).
    osg::Geometry* getPointGeometry() const { return _pointGeometry.get(); }
    static osg::StateSet* createVisualizationStateSet();

    void pivotChanged(const osg::Vec3d& pivot, int mode) override;
    void selectionChanged(bool changed) override;

    std::string getScriptParameterNames() const;
    std::string getScriptParameterValues() const;
    std::string getScriptParameterHelp() const;

    // Parameters written by the panel and the script functions, who then recompute.
    void setRadius(double radius) { _radius = radius; }
    double getRadius() const { return _radius; }
    void setWeightMode(WeightMode mode) { _weightMode = mode; }
    WeightMode getWeightMode() const { return _weightMode; }
    void setActive(bool active) { _active = active; }
    void setShowVisualization(bool show) { _showVisualization = show; }
    bool getShowVisualization() const { return _showVisualization; }
    void setModel(ModelBase* model) { _model = model; }
    bool isActive() const { return _active; }
    bool isPending() const { return _pending; }
    const osg::Vec3d& getCentre() const { return _centre; }
    size_t getNumEntries() const { return _entries.size(); }

private:
    struct Entry
    {
        double weight;
        fltapi::Record* owner;
    };
    class UpdateVertexWeightVisitor;

    /// Where a record lies in the world: a node's centre under its own world
    /// matrix, a vertex under its owner's; the origin for anything else.
    static osg::Vec3d worldPosition(fltapi::Record* record, fltapi::Record* owner);
    double computeWeight(fltapi::Record* record, fltapi::Record* owner) const;
    void addRecordWeight(fltapi::Record* record, fltapi::Record* owner);
    void setWeight(fltapi::Record* record, double weight, fltapi::Record* owner);
    void addSelectionWeights(Selection* selection);
    /// Weights are computed only while active and shown (always in script mode).
    bool isComputing() const;
    bool isPanelShown() const;

    std::map<fltapi::Record*, Entry> _entries;
    SelectionSet* _selectionSet = nullptr;
    std::unique_ptr<WeightFunction> _weightFunction;
    osg::Vec3d _centre;
    WeightMode _weightMode = WEIGHT_PER_VERTEX;
    double _radius = 10.0;
    bool _active = false;
    bool _pending = true;
    bool _listening = false;
    std::unique_ptr<SoftSelectionUi> _panel;
    osg::ref_ptr<osg::Group> _displayGroup;
    osg::ref_ptr<osg::Geometry> _pointGeometry;
    osg::ref_ptr<osg::Vec3Array> _pointVertices;
    osg::ref_ptr<osg::Vec4Array> _pointColours;
    ModelBase* _model = nullptr;
    bool _showVisualization = true;
    bool _highlightHidden = false;
};

#endif
