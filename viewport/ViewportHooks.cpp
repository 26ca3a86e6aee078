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

std::string ViewportHooks::chooseFile(const std::string&, const std::string&, const std::string&, std::string&)
{
    zelk::unansweredHook("ViewportHooks::chooseFile");
}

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
