// The answers that only the program gives have no do-nothing default: a layer whose
// hooks nobody installed stops at the first call, naming the method.
#include <selection/SelectionHooks.h>

#include <display/DisplayHooks.h>

#include <viewport/ViewportHooks.h>

#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

TEST(UnansweredHooks, TheProgramsAnswersFailLoudlyNamingTheMethod)
{
    DisplayHooks display;
    ViewportHooks viewport;
    SelectionHooks selection;
    ViewportSelectionHooks viewportSelection;
    fltapi::LibraryHooks library;
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"DisplayHooks::currentSync", [&] { display.currentSync(); }},
        {"DisplayHooks::rebuildHierarchyView", [&] { display.rebuildHierarchyView(nullptr); }},
        {"DisplayHooks::updateSelectionList", [&] { display.updateSelectionList(nullptr); }},
        {"ViewportHooks::setActivePane", [&] { viewport.setActivePane(nullptr, nullptr); }},
        {"ViewportHooks::lastActiveViewport", [&] { viewport.lastActiveViewport(nullptr); }},
        {"ViewportHooks::statusText", [&] { viewport.statusText(); }},
        {"ViewportHooks::menuBarShortcut", [&] { viewport.menuBarShortcut(); }},
        {"ViewportHooks::setZoomOutCursor", [&] { viewport.setZoomOutCursor(); }},
        {"SelectionHooks::clearSelectionList", [&] { selection.clearSelectionList(); }},
        {"SelectionHooks::setEditItemsActive", [&] { selection.setEditItemsActive(true); }},
        {"ViewportSelectionHooks::isEmpty", [&] { viewportSelection.isEmpty(nullptr); }},
        {"ViewportSelectionHooks::update", [&] { viewportSelection.update(nullptr); }},
        {"LibraryHooks::clearCommandHistory", [&] { library.clearCommandHistory(*file); }},
    };
    for (const auto& call : calls) EXPECT_DEATH(call.second(), call.first + " has no answer") << call.first;
}
