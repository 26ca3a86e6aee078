#include <viewport/ViewportHooks.h>

#include <framework/base/UnansweredHook.h>

namespace {
ViewportHooks defaultHooks;
ViewportHooks* installedHooks = &defaultHooks;
ViewportSelectionHooks defaultSelectionHooks;
ViewportSelectionHooks* installedSelectionHooks = &defaultSelectionHooks;
unsigned contextCounter = 0;
std::string storedView;
} // namespace

ViewportHooks::~ViewportHooks() = default;

unsigned ViewportHooks::nextContextId() { return contextCounter++; }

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

ViewportHooks& viewportHooks() { return *installedHooks; }

void installViewportHooks(ViewportHooks* hooks) { installedHooks = hooks ? hooks : &defaultHooks; }

ViewportSelectionHooks& viewportSelectionHooks() { return *installedSelectionHooks; }

void installViewportSelectionHooks(ViewportSelectionHooks* hooks)
{
    installedSelectionHooks = hooks ? hooks : &defaultSelectionHooks;
}
