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

#include <set>
#include <string>
#include <vector>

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

/// The undoable record of one mirror. Undo writes the old coordinates and normals
/// back and turns the lists round again; redo mirrors the current selection of the
/// current document again in the stored plane.
class MirrorCommand : public Command
{
public:
    MirrorCommand();

    void setMatrix(const osg::Matrixd& matrix) { reflection = matrix; }
    const osg::Matrixd& getMatrix() const { return reflection; }
    void setChanges(MirrorChanges&& made) { changes = std::move(made); }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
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

    /// The next apply uses `matrix` instead of the grid's plane.
    void setStoredMatrix(const osg::Matrixd& matrix);
    const osg::Matrixd& getReflection() const { return reflection; }
    bool isMirrored() const { return mirrored; }
    /// A tool run by undo or redo shows no warnings.
    void setSilent(bool on) { silent = on; }
    /// What the last apply changed (redo takes it over).
    MirrorChanges& getChanges() { return changes; }

private:
    void reflectVertices(transform::WorldFrames& frames);
    void reflectEdges(transform::WorldFrames& frames);
    void reflectNode(fltapi::Record* record);

    osg::Matrixd reflection;
    bool useStoredMatrix = false;
    bool mirrored = false;
    bool silent = false;
    bool singularWarning = false;
    MirrorChanges changes;
};

#endif
