// -*- c++ -*-
#ifndef ZELK_SCRIPTING_HIERARCHYHOOKS
#define ZELK_SCRIPTING_HIERARCHYHOOKS 1

namespace zelk {

/// The Edit menu's clipboard and hierarchy operations on the current document, which
/// the scripts run through the application's own entry points (so a script's change
/// is the menu's command). The application installs its own; every answer is the
/// program's, so each default fails loudly.
class HierarchyHooks
{
public:
    virtual ~HierarchyHooks();

    virtual void cut();
    virtual void copy();
    virtual void paste();
    /// Edit > Delete.
    virtual void deleteSelection();
    /// Edit > Set Parent: the single selected node becomes the current parent.
    virtual void setParent();
    /// Edit > Change Parent: the selected nodes move under the current parent.
    virtual void changeParent();
    /// Moves the selected siblings by `delta` places (the far steps: to an end);
    /// true when they moved.
    virtual bool shift(int delta);
};

/// The installed hooks; never null.
HierarchyHooks& hierarchyHooks();
/// Installs `hooks` (not owned); null restores the defaults, which fail loudly.
void installHierarchyHooks(HierarchyHooks* hooks);

} // namespace zelk

#endif
