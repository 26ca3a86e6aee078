// -*- c++ -*-
#ifndef ZELK_TOOLS_COLORIZETOOL
#define ZELK_TOOLS_COLORIZETOOL 1

#include <tools/SurfaceTool.h>

#include <fltapi/RecordVisitor.h>

#include <cstdint>
#include <map>

namespace fltapi {
class FaceRecord;
class Record;
}

/// What a face or vertex record holds of its colour, as stored: its flags and its
/// packed colour and colour index fields. Putting it back gives the record exactly
/// the colour it had (a record without colour stays without).
struct ColorState
{
    uint32_t flags = 0;
    uint32_t packedColor = 0;
    uint32_t colorIndex = 0;

    static ColorState ofFace(const fltapi::FaceRecord& face);
    void restoreFace(fltapi::FaceRecord& face) const;
    /// Of a vertex record (opcodes 68 to 71); other records keep nothing.
    static ColorState ofVertex(const fltapi::Record& vertex);
    void restoreVertex(fltapi::Record& vertex) const;
};

/// Held records by address, each with its colour before the apply.
using FaceColors = std::map<osg::ref_ptr<fltapi::FaceRecord>, ColorState, HeldByAddress<fltapi::FaceRecord>>;
using VertexColors = std::map<osg::ref_ptr<fltapi::Record>, ColorState, HeldByAddress<fltapi::Record>>;

/// The colour in the mode of an apply: a combined colour index (palette index × 128
/// + intensity) or a packed colour.
struct AppliedColor
{
    bool packed = false;
    uint32_t colorIndex = 0;
    /// Red in bits 24-31, green 16-23, blue 8-15, alpha 0-7.
    uint32_t packedColor = 0xFFFFFFFFu;

    void applyToFace(fltapi::FaceRecord& face) const;
    void applyToVertex(fltapi::Record& vertex) const;
};

/// Gives every face it reaches (subfaces too, external references not entered) one
/// colour, keeping each face's colour from before.
class ColorizeVisitor : public fltapi::RecordVisitor
{
public:
    explicit ColorizeVisitor(const AppliedColor& color);

    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

    const FaceColors& getOldColors() const { return oldColors; }
    bool isApplied() const { return applied; }

private:
    AppliedColor color;
    FaceColors oldColors;
    bool applied = false;
};

/// One application of a colour: undo gives every face and vertex its colour from
/// before, redo gives them the applied colour again.
class ColorizeCommand : public SurfaceCommand
{
public:
    explicit ColorizeCommand(ModelBase& document);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    void setColor(const AppliedColor& applied) { color = applied; }
    const AppliedColor& getColor() const { return color; }
    void setOldColors(const FaceColors& faces, const VertexColors& vertices);
    const FaceColors& getOldFaceColors() const { return oldFaceColors; }
    const VertexColors& getOldVertexColors() const { return oldVertexColors; }

private:
    AppliedColor color;
    FaceColors oldFaceColors;
    VertexColors oldVertexColors;
};

/// Gives every polygon below the selected nodes, and every selected vertex and the
/// vertices of the selected edges, one colour. The tool and `zelk.applyColor` give the
/// document's current colour (`currentColor`).
class ColorizeOperation : public SurfaceOperation
{
public:
    explicit ColorizeOperation(const AppliedColor& applied) : color(applied) {}

    /// The document's current colour in the mode its database asks for: its colour
    /// index and intensity, or its packed colour when the database uses packed colours.
    static AppliedColor currentColor(ModelBase& model);

    AppliedColor color;

protected:
    void applyTo(ModelBase& model, SelectionSet& selection) override;
    std::unique_ptr<SurfaceCommand> makeCommand(ModelBase& model) const override;

private:
    /// Colours the faces below `node`; false when there were none. A face already
    /// met keeps the colour it had before the run.
    bool applyToRecord(fltapi::Record* node);
    void applyToVertex(fltapi::Record* vertex, fltapi::Record* polygon);

    FaceColors oldFaceColors;
    VertexColors oldVertexColors;
};

/// The Apply Color button: the colour operation with the document's current colour.
class ColorizeTool : public SurfaceTool
{
public:
    void apply() override;
};

#endif
