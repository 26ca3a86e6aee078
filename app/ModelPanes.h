// -*- c++ -*-
#ifndef ZELK_APP_MODELPANES
#define ZELK_APP_MODELPANES 1

#include <vector>

class Model;
class VPBase;
class Viewport;

/// The viewport panes of one document. The document (a tile) holds them as its
/// children; this keeps which of them are registered, which wait to come on screen,
/// the active pane and the layout last built, and hands each viewport what it draws.
class ModelPanes
{
public:
    explicit ModelPanes(Model& model) : model(model) {}
    ModelPanes(const ModelPanes&) = delete;
    ModelPanes& operator=(const ModelPanes&) = delete;

    /// Registers new viewport children and hands every viewport the document's scene,
    /// display, selection, tool and display switches; each gets the mask bit of its
    /// child index. A held viewport is left for its release.
    void updateViewports();
    /// While on, viewports registered before they are on screen are held: neither set
    /// up nor shown until `releaseHeldViewport` lets them go, so that a large document
    /// comes on screen a pane at a time. Turning it off lets every held viewport go.
    void setHoldViewports(bool on);
    bool isHoldingViewports() const { return holdingViewports; }
    /// Takes the first held viewport one step on: sets it up or, once it is, shows it
    /// (its first frame is drawn when the toolkit next draws). False when none is held.
    bool releaseHeldViewport();
    /// Makes `pane` (a pane of this document) the active one and the focus widget.
    void setActivePane(VPBase* pane);
    VPBase* getActivePane() const { return activePane; }
    Viewport* getCurrentViewport() const { return currentViewport; }
    /// Makes the active pane active again (gets the keyboard focus back).
    void refocus();
    void removeViewport(Viewport* viewport, bool destroy);
    void removeAllViewports();
    const std::vector<Viewport*>& getViewports() const { return viewports; }
    /// The number of viewports of the layout last built (0 before the first).
    int getViewportLayout() const { return viewportLayout; }
    void setViewportLayout(int n) { viewportLayout = n; }
    void fitViewportsToModel();
    /// Replaces the panes by a layout of `n` (1 to 4) viewports above the hierarchy
    /// pane; nothing when the document already shows that layout.
    void buildLayout(int n);
    /// Gives every pane that was dragged to nothing one pixel back, taken from a neighbour.
    void restoreCollapsedPanes();
    /// Every viewport rebuilds its normals (of the selection's display nodes when its
    /// preferences show them for the selection only).
    void updateNormals();
    /// Every viewport builds its large vertices again over the whole model, so that
    /// display nodes made since get theirs.
    void updateLargeVertices();

private:
    /// Hands one viewport what `updateViewports` describes; `index` is its child index.
    void setUpViewport(Viewport* viewport, int index);
    /// Blanks the main menu's "&Viewport" mirror when it shows a pane of this document.
    void clearViewportMenu();

    Model& model;
    std::vector<Viewport*> viewports;
    /// Registered viewports waiting for their release, in layout order.
    std::vector<Viewport*> heldViewports;
    bool holdingViewports = false;
    /// The first held viewport has been set up and waits only to be shown.
    bool heldViewportSetUp = false;
    VPBase* activePane = nullptr;
    Viewport* currentViewport = nullptr;
    int viewportLayout = 0;
};

#endif
