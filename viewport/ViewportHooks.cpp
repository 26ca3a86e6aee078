#include <viewport/ViewportHooks.h>

#include <framework/GraphicsContextIds.h>
#include <framework/base/UnansweredHook.h>

namespace {
ViewportHooks defaultHooks;
ViewportHooks* installedHooks = &defaultHooks;
ViewportSelectionHooks defaultSelectionHooks;
ViewportSelectionHooks* installedSelectionHooks = &defaultSelectionHooks;
std::string storedView;
} // namespace

ViewportHooks::~ViewportHooks() = default;

unsigned ViewportHooks::nextContextId() { return zelk::nextGraphicsContextId(); }

std::string ViewportHooks::getStoredView() const { return storedView; }

void ViewportHooks::setStoredView(const std::string& text) { storedView = text; }

void ViewportHooks::setRotateCursor() { zelk::unansweredHook("ViewportHooks::setRotateCursor"); }
void ViewportHooks::setPanCursor() { zelk::unansweredHook("ViewportHooks::setPanCursor"); }
void ViewportHooks::setZoomInCursor() { zelk::unansweredHook("ViewportHooks::setZoomInCursor"); }
void ViewportHooks::setZoomOutCursor() { zelk::unansweredHook("ViewportHooks::setZoomOutCursor"); }
bool ViewportHooks::isZoomOutCursor() const { zelk::unansweredHook("ViewportHooks::isZoomOutCursor"); }
void ViewportHooks::setActivePane(ModelBase*, VPBase*) { zelk::unansweredHook("ViewportHooks::setActivePane"); }
Viewport* ViewportHooks::activeViewport() const { zelk::unansweredHook("ViewportHooks::activeViewport"); }
Viewport* ViewportHooks::lastActiveViewport(ModelBase*) const
{
    zelk::unansweredHook("ViewportHooks::lastActiveViewport");
}
void ViewportHooks::setStatusText(const std::string&) { zelk::unansweredHook("ViewportHooks::setStatusText"); }
std::string ViewportHooks::statusText() const { zelk::unansweredHook("ViewportHooks::statusText"); }
int ViewportHooks::menuBarShortcut() { zelk::unansweredHook("ViewportHooks::menuBarShortcut"); }
void ViewportHooks::mirrorMenu(const Fl_Menu_Item*, int) { zelk::unansweredHook("ViewportHooks::mirrorMenu"); }
void ViewportHooks::clearMenuMirror() { zelk::unansweredHook("ViewportHooks::clearMenuMirror"); }

void ViewportHooks::showGridSpacingDialog(Viewport*) { zelk::unansweredHook("ViewportHooks::showGridSpacingDialog"); }
void ViewportHooks::showGridOffsetDialog(Viewport*) { zelk::unansweredHook("ViewportHooks::showGridOffsetDialog"); }
void ViewportHooks::startAttributeTool(ModelBase*) { zelk::unansweredHook("ViewportHooks::startAttributeTool"); }

ViewportSelectionHooks::~ViewportSelectionHooks() = default;

namespace {
[[noreturn]] void unanswered(const char* method)
{
    zelk::unansweredHook((std::string("ViewportSelectionHooks::") + method).c_str());
}
} // namespace

Selection* ViewportSelectionHooks::pickByBox(const PickParameters&) { unanswered("pickByBox"); }
Selection* ViewportSelectionHooks::pickByRay(const PickParameters&) { unanswered("pickByRay"); }
Selection* ViewportSelectionHooks::makeSelection(const PickHits&, Sync*) { unanswered("makeSelection"); }
void ViewportSelectionHooks::merge(Selection*, Selection*) { unanswered("merge"); }
void ViewportSelectionHooks::destroy(Selection*) { unanswered("destroy"); }
size_t ViewportSelectionHooks::size(const Selection*) const { unanswered("size"); }
bool ViewportSelectionHooks::boundingSphere(const Selection*, double&, osg::Vec3d&) const
{
    unanswered("boundingSphere");
}
bool ViewportSelectionHooks::firstEdge(const Selection*, osg::Vec3f&, osg::Vec3f&) const { unanswered("firstEdge"); }
std::set<std::string> ViewportSelectionHooks::names(const Selection*) const { unanswered("names"); }
bool ViewportSelectionHooks::isEmpty(const SelectionSet*) const { unanswered("isEmpty"); }
bool ViewportSelectionHooks::isSelected(const SelectionSet*, const fltapi::Record*) const
{
    unanswered("isSelected");
}
std::set<std::string> ViewportSelectionHooks::names(const SelectionSet*) const { unanswered("names"); }
void ViewportSelectionHooks::setSelection(SelectionSet*, Selection*, const std::string&, const std::string&)
{
    unanswered("setSelection");
}
void ViewportSelectionHooks::select(SelectionSet*, Selection*, const std::string&, const std::string&)
{
    unanswered("select");
}
void ViewportSelectionHooks::deselect(SelectionSet*, Selection*, const std::string&, const std::string&)
{
    unanswered("deselect");
}
void ViewportSelectionHooks::setPivot(SelectionSet*, const osg::Vec3d&, int) { unanswered("setPivot"); }
bool ViewportSelectionHooks::shownPivot(const SelectionSet*, osg::Vec3d&) const { unanswered("shownPivot"); }
bool ViewportSelectionHooks::boundingBox(const SelectionSet*, osg::Vec3d&, osg::Vec3d&) const
{
    unanswered("boundingBox");
}
std::set<osg::Vec3f> ViewportSelectionHooks::selectedVertexPositions(const SelectionSet*) const
{
    unanswered("selectedVertexPositions");
}
std::vector<fltapi::FaceRecord*> ViewportSelectionHooks::selectedFaces(const SelectionSet*) const
{
    unanswered("selectedFaces");
}
void ViewportSelectionHooks::update(SelectionSet*) { unanswered("update"); }
std::vector<fltapi::Record*> ViewportSelectionHooks::hideableRecords(const SelectionSet*) const
{
    unanswered("hideableRecords");
}

ViewportHooks& viewportHooks() { return *installedHooks; }

void installViewportHooks(ViewportHooks* hooks) { installedHooks = hooks ? hooks : &defaultHooks; }

ViewportSelectionHooks& viewportSelectionHooks() { return *installedSelectionHooks; }

void installViewportSelectionHooks(ViewportSelectionHooks* hooks)
{
    installedSelectionHooks = hooks ? hooks : &defaultSelectionHooks;
}
