#include <selection/ViewportSelection.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionKinds.h>
#include <selection/Picking.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <viewport/PickParameters.h>

Selection* ViewportSelection::pickByBox(const PickParameters& parameters) { return pickSelectionByBox(parameters); }

Selection* ViewportSelection::pickByRay(const PickParameters& parameters) { return pickSelectionByRay(parameters); }

Selection* ViewportSelection::makeSelection(const PickHits& hits, Sync* sync)
{
    if (!hits.hit) return nullptr;
    if (hits.mode == POLYGON_MODE)
    {
        std::set<osg::ref_ptr<ZelkPolygon>> polygons(hits.polygons.begin(), hits.polygons.end());
        return polygons.empty() ? nullptr : new FaceSelection(sync, polygons);
    }
    return makeNodeSelection(sync, hits.mode, std::set<osg::ref_ptr<osg::Node>>(hits.nodes.begin(), hits.nodes.end()));
}

void ViewportSelection::merge(Selection* into, Selection* from)
{
    if (into && from) into->add(*from);
}

void ViewportSelection::destroy(Selection* selection) { delete selection; }

size_t ViewportSelection::size(const Selection* selection) const
{
    return selection ? static_cast<size_t>(selection->getNumPrimitives()) : 0;
}

bool ViewportSelection::boundingSphere(const Selection* selection, double& radius, osg::Vec3d& centre) const
{
    if (!selection || selection->getNumPrimitives() == 0) return false;
    const std::pair<double, osg::Vec3d> sphere = selection->getBoundingSphere();
    radius = sphere.first;
    centre = sphere.second;
    return true;
}

bool ViewportSelection::firstEdge(const Selection* selection, osg::Vec3f& first, osg::Vec3f& second) const
{
    const auto* edges = dynamic_cast<const EdgeSelection*>(selection);
    if (!edges || edges->getDisplayEdges().empty()) return false;
    const OsgEdge* edge = edges->getDisplayEdges().begin()->get();
    if (!edge->getFirst() || !edge->getSecond()) return false;
    first = osg::Vec3f(edge->getFirst()->getPosition());
    second = osg::Vec3f(edge->getSecond()->getPosition());
    return true;
}

std::set<std::string> ViewportSelection::names(const Selection* selection) const
{
    return selection ? selection->getNames() : std::set<std::string>();
}

bool ViewportSelection::isEmpty(const SelectionSet* set) const { return !set || !set->hasSelection(); }

bool ViewportSelection::isSelected(const SelectionSet* set, const fltapi::Record* record) const
{
    return set && record && set->isRecordSelected(record);
}

std::set<std::string> ViewportSelection::names(const SelectionSet* set) const
{
    return set ? set->getNames() : std::set<std::string>();
}

void ViewportSelection::setSelection(SelectionSet* set, Selection* picked, const std::string& script,
                                     const std::string& help)
{
    if (set) set->setSelection(picked, true, script, help);
}

void ViewportSelection::select(SelectionSet* set, Selection* picked, const std::string& script,
                               const std::string& help)
{
    if (set && picked) set->select(picked, true, true, true, script, help);
}

void ViewportSelection::deselect(SelectionSet* set, Selection* picked, const std::string& script,
                                 const std::string& help)
{
    if (set && picked) set->deselect(picked, true, true, true, script, help);
}

void ViewportSelection::setPivot(SelectionSet* set, const osg::Vec3d& point, int mode)
{
    if (set) set->setPivot(point, static_cast<short>(mode), true);
}

bool ViewportSelection::boundingBox(const SelectionSet* set, osg::Vec3d& min, osg::Vec3d& max) const
{
    if (!set || !set->hasSelection()) return false;
    for (Selection* selection : set->getSelections()) selection->getBoundingBox(min, max);
    return true;
}

std::set<osg::Vec3f> ViewportSelection::selectedVertexPositions(const SelectionSet* set) const
{
    std::set<osg::Vec3f> points;
    const auto* vertices = set ? dynamic_cast<const VertexSelection*>(set->getSelectionForMode(VERTEX_MODE)) : nullptr;
    if (!vertices) return points;
    for (const DisplayVertex& vertex : vertices->getDisplayVertices()) points.insert(osg::Vec3f(vertex.getPosition()));
    return points;
}

std::vector<fltapi::Record*> ViewportSelection::hideableRecords(const SelectionSet* set) const
{
    std::vector<fltapi::Record*> records;
    if (!set) return records;
    for (const Selection* selection : set->getSelections())
    {
        // The header and the records without a mode of their own are never hidden.
        const SelectionKind* kind = findSelectionKind(selection->getMode());
        if (!kind || !kind->records || kind->mode == HEADER_MODE || kind->mode == UNSUPPORTED_MODE) continue;
        const std::vector<fltapi::Record*> held = kind->records(*selection);
        records.insert(records.end(), held.begin(), held.end());
    }
    return records;
}

std::vector<fltapi::FaceRecord*> ViewportSelection::selectedFaces(const SelectionSet* set) const
{
    const auto* faces = set ? dynamic_cast<const FaceSelection*>(set->getSelection(typeid(FaceSelection))) : nullptr;
    if (!faces) return {};
    return std::vector<fltapi::FaceRecord*>(faces->getRecords().begin(), faces->getRecords().end());
}

void ViewportSelection::update(SelectionSet* set)
{
    if (set) set->update(false);
}

bool ViewportSelection::shownPivot(const SelectionSet* set, osg::Vec3d& pivot) const
{
    if (!set || !set->hasPivot()) return false;
    pivot = set->getPivot();
    return true;
}

void installViewportSelection()
{
    static ViewportSelection hooks;
    installViewportSelectionHooks(&hooks);
}
