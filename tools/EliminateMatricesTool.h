// -*- c++ -*-
#ifndef ZELK_TOOLS_ELIMINATEMATRICESTOOL
#define ZELK_TOOLS_ELIMINATEMATRICESTOOL 1

#include <tools/StoredVertices.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/RecordVisitor.h>

#include <osg/Matrixd>

#include <map>
#include <set>
#include <string>
#include <vector>

class ModelBase;

namespace fltapi {
class PrimNodeRecord;
}

/// The transformation records taken from one node, each with the child that followed
/// it, so that undo puts every record back where it was.
struct RemovedTransformations
{
    osg::ref_ptr<fltapi::PrimNodeRecord> node;
    std::vector<osg::ref_ptr<fltapi::Record>> records;
    /// Per record, the child after it at the removal (null: it was the last).
    std::vector<osg::ref_ptr<fltapi::Record>> followers;
};

/// What one elimination changed.
struct EliminatedMatrices
{
    transform::StoredVertices vertices;
    std::vector<RemovedTransformations> removed;
};

/// Bakes the Matrix records of the nodes below one selected record into the
/// coordinates and normals of their vertices and lists the nodes' transformation
/// records for removal. A transformation that coordinates cannot take over stays as
/// it is: that of a node with an external reference, a mesh, a DOF, an instance
/// reference, a replicating group or another kind with placed content of its own
/// below it (or being one), and a Matrix record that is not finite and affine.
class EliminateMatricesVisitor : public fltapi::RecordVisitor
{
public:
    /// `vertices`: the vertex records changed by the whole elimination so far (shared
    /// by the visitors of one apply), so that a shared record is transformed once.
    explicit EliminateMatricesVisitor(transform::StoredVertices& vertices);

    void apply(fltapi::VertexListRecord& list) override;
    void apply(fltapi::InstanceReferenceRecord& record) override;
    void apply(fltapi::PrimNodeRecord& node) override;
    using fltapi::RecordVisitor::apply;

    /// The transformation records to remove, by node.
    const std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::vector<osg::ref_ptr<fltapi::Record>>>& getMatrices() const
    {
        return matrices;
    }
    bool isChanged() const { return changed; }
    /// A node kept its transformation records.
    bool keptAny() const { return kept; }
    /// A vertex whose transformed value was not a finite number stayed as it was.
    bool skippedAny() const { return skipped; }

    /// The opcodes of the transformation records a node can carry.
    static const std::vector<int>& transformationOpcodes();

private:
    /// Whether the node's own Matrix records place it (not those of faces, light
    /// points and replicating groups).
    static bool placesByMatrix(fltapi::PrimNodeRecord& node);
    /// Whether the node and everything below it can take the matrices above into coordinates.
    bool canBake(fltapi::PrimNodeRecord& node);
    /// The product of the node's Matrix records; false when it is not finite and affine.
    static bool localMatrix(fltapi::PrimNodeRecord& node, osg::Matrixd& matrix);
    void visitNode(fltapi::PrimNodeRecord& node, bool enter);

    transform::StoredVertices& vertices;
    std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::vector<osg::ref_ptr<fltapi::Record>>> matrices;
    std::map<fltapi::PrimNodeRecord*, bool> bakeable;
    osg::Matrixd matrix;
    bool changed = false;
    bool kept = false;
    bool skipped = false;
};

/// Bakes the transformation matrices of the selected sub-trees of a document into
/// their coordinates: what the tool's button, its command's redo and
/// `zelk.eliminateTransformationMatrices` do.
struct EliminateMatricesOperation
{
    /// Shows no warnings (a redo).
    bool silent = false;

    /// Whether the document has a selection to work on and a display to show it in.
    static bool canRun(ModelBase& model);
    /// Refuses externally referenced geometry; otherwise eliminates when it can run and,
    /// with `record`, adds its command to the document's history. `changes` receives
    /// what changed. True when any matrix was eliminated.
    bool run(ModelBase& model, bool record, EliminatedMatrices& changes) const;
};

/// The undoable record of one elimination: undo writes the coordinates and normals
/// back and puts every removed record back at its place; redo eliminates the matrices
/// of the document's current selection again.
class EliminateMatricesCommand : public Command
{
public:
    EliminateMatricesCommand(ModelBase& model, EliminatedMatrices&& changes);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    ModelBase* model;
    EliminatedMatrices changes;
};

/// Tools > XFORM > Eliminate Transformation Matrices: one immediate step.
class EliminateMatricesTool : public Tool
{
public:
    EliminateMatricesTool();

    /// Refuses externally referenced geometry; otherwise eliminates when the tool can apply.
    void execute();
    void apply() override;
    bool canApply() override;

    bool isEliminated() const { return eliminated; }

private:
    bool eliminated = false;
};

#endif
