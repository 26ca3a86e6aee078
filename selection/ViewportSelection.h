// -*- c++ -*-
#ifndef ZELK_SELECTION_VIEWPORTSELECTION
#define ZELK_SELECTION_VIEWPORTSELECTION 1

#include <viewport/ViewportHooks.h>

/// The viewports' access to picking, to the picked selections and to each
/// document's selection set and pivot. Every change a click or rubber band makes is
/// an undoable selection command of the set's document.
class ViewportSelection : public ViewportSelectionHooks
{
public:
    Selection* pickByBox(const PickParameters& parameters) override;
    Selection* pickByRay(const PickParameters& parameters) override;
    Selection* makeSelection(const PickHits& hits, Sync* sync) override;
    void merge(Selection* into, Selection* from) override;
    void destroy(Selection* selection) override;
    size_t size(const Selection* selection) const override;
    bool boundingSphere(const Selection* selection, double& radius, osg::Vec3d& centre) const override;
    bool firstEdge(const Selection* selection, osg::Vec3f& first, osg::Vec3f& second) const override;
    std::set<std::string> names(const Selection* selection) const override;

    bool isEmpty(const SelectionSet* set) const override;
    bool isSelected(const SelectionSet* set, const fltapi::Record* record) const override;
    std::set<std::string> names(const SelectionSet* set) const override;
    void setSelection(SelectionSet* set, Selection* picked, const std::string& script,
                      const std::string& help) override;
    void select(SelectionSet* set, Selection* picked, const std::string& script, const std::string& help) override;
    void deselect(SelectionSet* set, Selection* picked, const std::string& script, const std::string& help) override;
    void setPivot(SelectionSet* set, const osg::Vec3d& point, int mode) override;
    bool shownPivot(const SelectionSet* set, osg::Vec3d& pivot) const override;
    bool boundingBox(const SelectionSet* set, osg::Vec3d& min, osg::Vec3d& max) const override;
    std::set<osg::Vec3f> selectedVertexPositions(const SelectionSet* set) const override;
    std::vector<fltapi::Record*> hideableRecords(const SelectionSet* set) const override;
    std::vector<fltapi::FaceRecord*> selectedFaces(const SelectionSet* set) const override;
    void update(SelectionSet* set) override;
};

/// Makes every viewport pick and select through the selection layer; once at start-up.
void installViewportSelection();

#endif
