// -*- c++ -*-
#ifndef ZELK_DISPLAY_DOFGADGETS
#define ZELK_DISPLAY_DOFGADGETS 1

#include <osg/Geode>
#include <osg/Group>
#include <osg/Matrixd>
#include <osg/MatrixTransform>
#include <osg/ref_ptr>

#include <map>
#include <vector>

class DofSelection;
class Fl_Widget;
class ModelBase;
namespace fltapi {
class DofRecord;
}

/// The coordinate-system gadgets of a document's DOFs: three arrowed axes at each
/// DOF's local frame, kept at a constant size on screen.
class DofGadgets
{
public:
    DofGadgets();
    std::map<osg::ref_ptr<fltapi::DofRecord>, osg::ref_ptr<osg::MatrixTransform>> transforms;
    /// The axes, built once and shared by every gadget.
    osg::ref_ptr<osg::Geode> geometry;
};

namespace DofPreview {

/// What the DOF preview needs of the selection and the Preview DOF window. The
/// application installs its own (the selection layer's); every answer is the
/// program's, so each default fails loudly.
class Hooks
{
public:
    virtual ~Hooks();
    /// The DOF records of a DOF selection, ordered by record id.
    virtual std::vector<fltapi::DofRecord*> selectedDofs(const DofSelection* selection) const;
    /// The document's DOF selection, or null.
    virtual const DofSelection* dofSelection(ModelBase* model) const;
    /// Ends the document's preview: its selection highlight shows again and its
    /// selection set leaves preview.
    virtual void endPreview(ModelBase* model);
};

/// The installed hooks; never null.
Hooks& hooks();
/// Installs `hooks` (not owned), or the defaults when null.
void installHooks(Hooks* hooks);

/// What the Preview DOF window hands its restore callback.
struct RestoreData
{
    ModelBase* model = nullptr;
    /// The display matrix of the previewed DOF before the preview.
    osg::Matrixd matrix;
    /// The window's own; not read here.
    void* window = nullptr;
};

/// Adds the DOF's gadget below `parent` (beside the DOF's own transform) and places it.
void addGadget(DofGadgets* gadgets, osg::Group* parent, fltapi::DofRecord* dof);
void removeGadget(DofGadgets* gadgets, fltapi::DofRecord* dof);
/// Places the DOF's gadget again from the record's frame, current values and flags.
void updateDofTransform(DofGadgets* gadgets, fltapi::DofRecord* dof);
void updateDofTransforms(DofGadgets* gadgets);
/// Places the gadgets of the selected DOFs in the frame of three picked points
/// (their node masks unchanged), and redraws the current document.
void getDofLocalPoints(DofGadgets* gadgets, const DofSelection* selection, const osg::Vec3d& origin,
                       const osg::Vec3d& xAxisPoint, const osg::Vec3d& xyPlanePoint);
/// Ends a preview: the selection highlight shows again and a single selected DOF
/// gets its display matrix back. `data` is a `RestoreData`.
void restoreCallback(Fl_Widget* widget, void* data);
/// The local frame that three points define (origin, a point on x, a point in xy).
osg::Matrixd frameFromPoints(const osg::Vec3d& origin, const osg::Vec3d& xAxisPoint, const osg::Vec3d& xyPlanePoint);
/// The gadget's matrix for a DOF in the frame `frame`.
osg::Matrixd gadgetMatrix(const fltapi::DofRecord& dof, const osg::Matrixd& frame);

} // namespace DofPreview

#endif
