// -*- c++ -*-
#ifndef ZELK_SELECTION_SELECTIONHOOKS
#define ZELK_SELECTION_SELECTIONHOOKS 1

#include <display/DofGadgets.h>

#include <array>
#include <string>

class ModelBase;
class SelectionSet;

/// What the selection set needs of the windows above it: the "Selections:" list,
/// the pivot fields, the DOF preview, the Edit menu and the viewports' overlays (the
/// hierarchy view's marks go through `DisplayHooks`, the recorder's option through
/// `zelk::FrameworkHooks`). The application installs its own; no answer has a
/// default: each fails loudly when nobody answered it.
class SelectionHooks
{
public:
    virtual ~SelectionHooks();
    /// Refills the "Selections:" list and its count field from the set.
    virtual void showSelectionList(ModelBase* model, SelectionSet& set);
    /// Shows a number of selected lines in the "#Selections:" field.
    virtual void showSelectionCount(int count);
    /// Empties the "Selections:" list; the count field shows "0".
    virtual void clearSelectionList();
    /// The ten pivot fields: previous, current and delta x, y, z, then the distance.
    virtual void showPivotFields(const std::array<std::string, 10>& texts);
    /// Refreshes the "Preview DOF" window when it is open.
    virtual void updateDofPreview();
    /// Activates or deactivates the Edit menu items and toolbar buttons that need a selection.
    virtual void setEditItemsActive(bool active);
    /// The normals display of every viewport of the document follows the selection.
    virtual void updateNormals(ModelBase* model);
    /// Rebuilds the large-vertex display of every viewport of the document.
    virtual void updateLargeVertices(ModelBase* model);
};

/// What the DOF preview of the display reads of the selection: the document's DOF
/// selection and its records. The application installs it at start-up.
class DofPreviewSelectionHooks : public DofPreview::Hooks
{
public:
    std::vector<fltapi::DofRecord*> selectedDofs(const DofSelection* selection) const override;
    const DofSelection* dofSelection(ModelBase* model) const override;
    /// The document's highlight shows again.
    void endPreview(ModelBase* model) override;
};

/// The installed hooks; never null.
SelectionHooks& selectionHooks();
/// Installs `hooks` (not owned), or the defaults when null.
void installSelectionHooks(SelectionHooks* hooks);

#endif
