// -*- c++ -*-
#ifndef ZELK_TOOLS_APPLYMATRIXTOOL
#define ZELK_TOOLS_APPLYMATRIXTOOL 1

#include <framework/Tool.h>

#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <array>
#include <memory>
#include <vector>

class ModelBase;
struct ApplyMatrixUi;

namespace fltapi {
class FltFile;
class PrimNodeRecord;
class Record;
}

/// Writes a list of transformation records onto a node, with the node's Matrix record
/// rebuilt as their product: what the tool's Apply button, the apply-matrix command's
/// undo and redo and the `zelk.*TransformationMatrix` edits do.
struct ApplyMatrixOperation
{
    using RecordList = std::vector<osg::ref_ptr<fltapi::Record>>;

    fltapi::PrimNodeRecord* node = nullptr;
    /// The records to place, in list order: placed themselves, not copies.
    RecordList matrices;
    /// The selection's pivot follows the node (not while a move, rotate or scale writes it).
    bool updatePivot = true;

    /// The transformation records of `node`, copied for editing (one that cannot be copied is left out).
    static RecordList copiesOf(fltapi::PrimNodeRecord& node);
    /// Refuses a node of externally referenced geometry, with a warning; false also
    /// for a node of no file.
    bool canWrite() const;
    /// Refuses a list whose product a Matrix record cannot hold (with a warning);
    /// otherwise writes it and, with `record`, adds its command to the document's
    /// history. True when the node changed.
    bool run(ModelBase& model, bool record) const;
    /// Copies of `matrices` for further edits, made in the node's file (one that cannot
    /// be copied stays as it is).
    RecordList copies() const;
    /// Gives `node` the Matrix record `matrix` (a record it had before a write) in
    /// place of its first one, or where a write places one when it has none; null
    /// takes its first one away.
    static void putMatrixRecord(fltapi::PrimNodeRecord& node, fltapi::Record* matrix);
};

/// The editor of one node's list of transformation records (translate, scale,
/// rotations, put, general matrix). It edits clones of the node's records and
/// writes them back on `applyMatrices` through the apply-matrix operation. The values
/// pass through the fields of its window, which the first list refresh builds
/// (hidden in script mode).
class ApplyMatrixTool : public Tool
{
public:
    using RecordList = std::vector<osg::ref_ptr<fltapi::Record>>;

    /// The kinds of transformation records, by opcode, that the list holds.
    static const std::vector<int>& transformationOpcodes();
    /// The kind's text in the window's list; null for other opcodes.
    static const char* listText(int opcode);
    /// The node that a selection designates: the one record of the first of the
    /// group, object, LOD, external reference, switch, light point (inline, else
    /// indexed), light point system and polygon selections that holds exactly one.
    static fltapi::PrimNodeRecord* findSelectedNode(const SelectionSet& set);
    /// The node whose list the tool edits: that of a selection of one kind holding
    /// one record; null otherwise.
    static fltapi::PrimNodeRecord* editedNode(const SelectionSet& set);

    /// What `getMatrixParameters` reports: the selected entry's kind (its opcode, 0
    /// for none) and the values of that kind; everything else stays 0.
    struct MatrixParameters
    {
        int kind = 0;
        osg::Vec3d from, delta;
        /// Of Scale, Rotate About Point and Rotate And/Or Scale To Point.
        osg::Vec3d center;
        osg::Vec3f scale;
        osg::Vec3d point1, point2;
        osg::Vec3f axis;
        /// Of the three rotating kinds.
        float angle = 0.0f;
        osg::Vec3d reference, toPoint;
        float overallScale = 0.0f, axisScale = 0.0f;
        /// From origin, from align, from track, to origin, to align, to track.
        osg::Vec3d put[6];
        /// Row by row.
        float matrix[16] = {};
    };

    ApplyMatrixTool();
    ~ApplyMatrixTool() override;

    fltapi::PrimNodeRecord* getNode() const { return node; }
    RecordList getMatrices() const { return matrices; }
    void setMatrices(const RecordList& list);
    bool isModified() const { return modified; }
    /// The window's widgets; null until the first list refresh.
    ApplyMatrixUi* getWindow() const { return ui.get(); }

    void selectionChanged() override;
    /// After every undo and redo: the list is reloaded from the node.
    void afterUndoRedo() override;
    bool canApply() override;
    /// Loads the node's list.
    void apply() override;

    /// Selects entry `index` (-1: the last; another index outside the list: none) and
    /// shows it. False without a window or with an empty list.
    bool selectMatrix(const int& index);
    /// Inserts a new record of `kind` (an opcode; 0: the kind chosen in the window)
    /// after or before the selected entry, or appends it when none is selected.
    void insertMatrix(const bool& after, const int& kind);
    void addMatrixBefore(const int& kind);
    void addMatrixAfter(const int& kind);
    void removeSelectedMatrix();
    void moveSelectedMatrixUp();
    void moveSelectedMatrixDown();

    // The values of the selected entry's kind; nothing before the window exists.
    void setTranslate(const double& fromX, const double& fromY, const double& fromZ, const double& deltaX,
                      const double& deltaY, const double& deltaZ);
    void setScale(const double& centerX, const double& centerY, const double& centerZ, const float& scaleX,
                  const float& scaleY, const float& scaleZ);
    void setRotateAboutEdge(const double& point1X, const double& point1Y, const double& point1Z,
                            const double& point2X, const double& point2Y, const double& point2Z, const float& angle);
    void setRotateAboutPoint(const double& centerX, const double& centerY, const double& centerZ,
                             const float& axisI, const float& axisJ, const float& axisK, const float& angle);
    /// Value k becomes element k of the record's row-major layout.
    void setGeneralMatrix(const std::array<float, 16>& values);

    /// Copies the window's fields of the selected entry's kind into its record.
    void updateSelectedMatrix();
    /// Shows the field group of the record's kind filled from it (none for null).
    void showMatrixParameters(fltapi::Record* record);
    void getMatrixParameters(MatrixParameters& parameters) const;
    /// The values of `record` as `getMatrixParameters` reports them once it is shown
    /// (kind 0 for null).
    static void parametersOf(const fltapi::Record* record, MatrixParameters& parameters);
    /// Writes the values of `parameters` for the kind of `record` into it, as the
    /// window's fields are written: 1 when written, 0 (with a warning, the record as it
    /// was) when one is not a finite number, -1 for a kind the editor does not edit.
    static int writeMatrixValues(fltapi::Record& record, const MatrixParameters& parameters);
    /// A new record of the kind of `parameters` (translate, scale, rotate about an edge
    /// or a point, general matrix) holding its values; null for another kind.
    static osg::ref_ptr<fltapi::Record> createMatrix(fltapi::FltFile& file, const MatrixParameters& parameters);
    /// The opcode of the selected entry, 0 when none.
    int getSelectedMatrixType() const;
    /// Writes the list onto the node; true when the node changed.
    bool applyMatrices();
    /// Takes the window out of the tool panel and deletes it.
    void closeWindow();

private:
    bool loadMatrices();
    void refreshMatrixList(int line);
    void markModified();
    fltapi::Record* createMatrixRecord(int kind) const;
    /// The selected line (1-based), 0 for none or without a window.
    int selectedLine() const;
    fltapi::Record* selectedRecord() const;
    /// Selects the line holding `record` and shows it.
    void selectRecordLine(const fltapi::Record* record);

    std::unique_ptr<ApplyMatrixUi> ui;
    fltapi::PrimNodeRecord* node = nullptr;
    RecordList matrices;
    bool modified = false;
};

#endif
