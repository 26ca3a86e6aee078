// -*- c++ -*-
#ifndef ZELK_DISPLAY_DISPLAYHOOKS
#define ZELK_DISPLAY_DISPLAYHOOKS 1

#include <vector>

class ModelBase;
class Sync;
class Viewport;

/// What the display needs of the layers above it: the viewports and their bits,
/// the current document's synchroniser and the hierarchy view. The application
/// installs its own at start-up; every answer is the program's, so none has a
/// default: each fails loudly when nobody answered it.
class DisplayHooks
{
public:
    virtual ~DisplayHooks();
    /// The synchroniser of the current document, or null.
    virtual Sync* currentSync() const;
    /// The viewports of the current document.
    virtual std::vector<Viewport*> currentViewports() const;
    /// The node-mask bit of a viewport (1 << its pane number).
    virtual unsigned viewportBit(const Viewport* viewport) const;
    /// The viewports of `model`, in pane order.
    virtual std::vector<Viewport*> viewportsOf(const ModelBase* model) const;
    /// Has the document's hierarchy view rebuild itself at its next draw and redraws it.
    virtual void rebuildHierarchyView(ModelBase* model);
    /// Refreshes the selected state and colours of the hierarchy view's rows.
    virtual void refreshHierarchyViewStates(ModelBase* model);
    /// Applies the View menu's multitexture layer switches to every document again.
    virtual void updateTextureLayers();
    /// After the whole display was built again: the document's selections find their
    /// new display objects (the pivot stays where it is).
    virtual void displayRebuilt(ModelBase* model);
    /// The document's selection list shows the selections again (records may be gone).
    virtual void updateSelectionList(ModelBase* model);
};

/// The installed hooks; never null.
DisplayHooks& displayHooks();
/// Installs `hooks` (not owned), or the defaults when null.
void installDisplayHooks(DisplayHooks* hooks);

#endif
