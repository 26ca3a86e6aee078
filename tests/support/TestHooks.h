// -*- c++ -*-
// The answers a lower layer's tests give to the upward hooks that the program must
// answer (their defaults fail loudly): no document, no viewport, no window. Each
// suite links the test hooks of the layers it tests (support/Test*Hooks.cpp), which
// are installed before every test; a test that needs other answers derives from
// them and installs its own.
#ifndef ZELK_TESTS_TESTHOOKS
#define ZELK_TESTS_TESTHOOKS 1

#include <display/DisplayHooks.h>

#include <fltapi/Hooks.h>

#include <selection/SelectionHooks.h>

#include <viewport/ViewportHooks.h>

#include <support/TestSupport.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace zelktest {

/// Installs `hooks` (kept) before every test where nobody installed others, that is
/// where `installed()` is still the layer's own default of class `Base`; true, for a
/// static initialiser.
template <class Base, Base& (*installed)(), void (*install)(Base*)>
bool installBeforeEachTest(Base* hooks)
{
    static Base* kept = hooks;
    return beforeEachTest([] {
        if (typeid(installed()) == typeid(Base)) install(kept);
    });
}

class TestLibraryHooks : public fltapi::LibraryHooks
{
public:
    void removeExternalDisplay(fltapi::PrimNodeRecord&, const std::vector<fltapi::Record*>&) override {}
    void unassociateExternals(fltapi::PrimNodeRecord&) override {}
    void externalReloaded(fltapi::PrimNodeRecord&) override {}
    void clearCommandHistory(fltapi::FltFile&) override {}
};
/// The record library's test hooks, installed again.
void installTestLibraryHooks();


class TestDisplayHooks : public DisplayHooks
{
public:
    Sync* currentSync() const override { return nullptr; }
    std::vector<Viewport*> currentViewports() const override { return {}; }
    unsigned viewportBit(const Viewport*) const override { return 0; }
    std::vector<Viewport*> viewportsOf(const ModelBase*) const override { return currentViewports(); }
    void rebuildHierarchyView(ModelBase*) override {}
    void refreshHierarchyViewStates(ModelBase*) override {}
    void updateTextureLayers() override {}
    void displayRebuilt(ModelBase*) override {}
    void updateSelectionList(ModelBase*) override {}
};
void installTestDisplayHooks();

class TestViewportHooks : public ViewportHooks
{
public:
    std::string chooseFile(const std::string&, const std::string&, const std::string&, std::string& pattern) override
    {
        pattern.clear();
        return std::string();
    }
    void showGridSpacingDialog(Viewport*) override {}
    void showGridOffsetDialog(Viewport*) override {}
    void setRotateCursor() override {}
    void setPanCursor() override {}
    void setZoomInCursor() override {}
    void setZoomOutCursor() override {}
    bool isZoomOutCursor() const override { return false; }
    void setActivePane(ModelBase*, VPBase*) override {}
    Viewport* activeViewport() const override { return nullptr; }
    Viewport* lastActiveViewport(ModelBase*) const override { return nullptr; }
    void setStatusText(const std::string&) override {}
    std::string statusText() const override { return std::string(); }
    int menuBarShortcut() override { return -1; }
    void mirrorMenu(const Fl_Menu_Item*, int) override {}
    void clearMenuMirror() override {}
    void startAttributeTool(ModelBase*) override { ++attributeToolStarts; }
    int attributeToolStarts = 0;
};
void installTestViewportHooks();

class TestSelectionHooks : public SelectionHooks
{
public:
    void showSelectionList(ModelBase*, SelectionSet&) override {}
    void showSelectionCount(int) override {}
    void clearSelectionList() override {}
    void showPivotFields(const std::array<std::string, 10>&) override {}
    void setEditItemsActive(bool) override {}
    void updateDofPreview() override {}
    void updateNormals(ModelBase*) override {}
    void updateLargeVertices(ModelBase*) override {}
};
void installTestSelectionHooks();
} // namespace zelktest

#endif
