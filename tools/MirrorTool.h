// -*- c++ -*-
#ifndef ZELK_TOOLS_MIRRORTOOL
#define ZELK_TOOLS_MIRRORTOOL 1

#include <tools/StoredVertices.h>
#include <tools/TransformSupport.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <osg/Matrixd>

#include <optional>
#include <set>
#include <string>
#include <vector>

class ModelBase;

/// What one mirror changed, so that undo can put it back exactly: the values of the
/// vertex records before, the vertex lists whose order was turned round, and the
/// records the display re-synchronises.
struct MirrorChanges
{
    transform::StoredVertices vertices;
    std::vector<osg::ref_ptr<fltapi::VertexListRecord>> reversed;
    /// The same lists, to find one fast: a list met again (an instance definition
    /// reached from two selected nodes) is turned once.
    std::set<const fltapi::VertexListRecord*> reversedLists;
    std::set<osg::ref_ptr<fltapi::Record>> updated;
};

/// Reflects the vertex lists below one selected record in the world and turns their
/// order round, so that the reflected faces keep facing outwards. Each list is
/// changed in its own world frame, so the transformation records above stay as they
/// are; it does not enter external references.
class MirrorVisitor : public fltapi::RecordVisitor
{
public:
    MirrorVisitor(const osg::Matrixd& reflection, MirrorChanges& changes);

    void apply(fltapi::VertexListRecord& list) override;
    using fltapi::RecordVisitor::apply;

    bool isChanged() const { return changed; }
    /// Vertices left as they were: their world frame cannot be inverted, or the
    /// reflection is not a finite number.
    bool skippedSingular() const { return singular; }

private:
    osg::Matrixd reflection;
    MirrorChanges& changes;
    transform::WorldFrames frames;
    bool changed = false;
    bool singular = false;
};

/// Reflects the selection of a document in a plane: what the tool's button, its
/// command's redo and `zelk.mirror` do.
struct MirrorOperation
{
    /// The reflection, for points as row vectors; unset, that in the plane of the
    /// construction grid of the document's current viewport.
    std::optional<osg::Matrixd> reflection;
    /// Shows no warnings (a redo).
    bool silent = false;

    /// Whether the document has a selection to mirror and a display to show it in.
    static bool canRun(ModelBase& model);
    /// Refuses externally referenced geometry; otherwise mirrors when it can run and,
    /// with `record`, adds its command to the document's history. `changes` receives
    /// what changed. True when anything was mirrored.
    bool run(ModelBase& model, bool record, MirrorChanges& changes) const;
};

/// The undoable record of one mirror. Undo writes the old coordinates and normals
/// back and turns the lists round again; redo mirrors the current selection of the
/// document again in the stored plane.
class MirrorCommand : public Command
{
public:
    MirrorCommand(ModelBase& model, const osg::Matrixd& reflection, MirrorChanges&& changes);

    const osg::Matrixd& getMatrix() const { return reflection; }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    ModelBase* model;
    osg::Matrixd reflection;
    MirrorChanges changes;
};

/// Reflects the selection in the plane of the construction grid of the document's
/// current viewport: one immediate step with no window or gizmo.
class MirrorTool : public Tool
{
public:
    MirrorTool();

    /// Refuses externally referenced geometry; otherwise mirrors when the tool can
    /// apply. True when anything was mirrored.
    bool execute();
    void apply() override;
    bool canApply() override;

    /// The reflection in the plane through `origin`, `pointOnAxis` and `thirdPoint`,
    /// for points as row vectors (p × M). A degenerate plane gives the identity.
    static osg::Matrixd reflectionInPlane(const osg::Vec3d& origin, const osg::Vec3d& pointOnAxis,
                                          const osg::Vec3d& thirdPoint);

    bool isMirrored() const { return mirrored; }

private:
    bool mirrored = false;
};

#endif
