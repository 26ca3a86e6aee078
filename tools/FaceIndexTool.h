// -*- c++ -*-
#ifndef ZELK_TOOLS_FACEINDEXTOOL
#define ZELK_TOOLS_FACEINDEXTOOL 1

#include <tools/SurfaceTool.h>

#include <fltapi/RecordVisitor.h>

#include <osg/Vec2f>

#include <cstdint>
#include <map>
#include <vector>

namespace fltapi {
class FaceRecord;
class Record;
class VertexListRecord;
}

/// Held faces by address, each with the value of one of its index fields.
using FaceIndices = std::map<osg::ref_ptr<fltapi::FaceRecord>, int32_t, HeldByAddress<fltapi::FaceRecord>>;

/// One 16-bit index field of a face (OpenFlight layout) that a surface tool sets or
/// clears, with the texts of the tool's command.
struct FaceIndexField
{
    const char* commandName;
    const char* scriptLine;
    /// The help text: lines that begin with "--", each with its line feed.
    const char* description;
    /// The field's offset in the face record.
    uint64_t offset;
    /// A texture mapping: the face's texture coordinates are computed again from its
    /// mappings after every write.
    bool mapsTexture;

    /// The field as stored, sign-extended.
    int32_t read(const fltapi::FaceRecord& face) const;
    /// Stores the low 16 bits; nothing else of the face changes.
    void write(fltapi::FaceRecord& face, int32_t value) const;
    /// The index the face uses: -1 for none, and for a texture mapping of a database
    /// older than the field.
    int32_t inUse(const fltapi::FaceRecord& face) const;
};

/// The texture coordinates of a face as they stand: the records of its vertex list,
/// the coordinates of those that carry them, and the coordinates of its layers 1 to
/// 7. Putting them back gives the face exactly the vertices and coordinates it had.
struct FaceUvs
{
    osg::ref_ptr<fltapi::VertexListRecord> list;
    std::vector<osg::ref_ptr<fltapi::Record>> vertices;
    /// The raw coordinate bytes of each vertex that carries them, 0 for the others.
    std::vector<uint64_t> uvs;
    std::map<int, std::vector<osg::Vec2f>> layers;

    static FaceUvs of(const fltapi::FaceRecord& face);
    void restore(fltapi::FaceRecord& face) const;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord);
};

using FaceUvMap = std::map<osg::ref_ptr<fltapi::FaceRecord>, FaceUvs, HeldByAddress<fltapi::FaceRecord>>;

/// Sets one index field of every face it reaches (subfaces too, external references
/// not entered), keeping each face's value from before. Setting writes every face;
/// clearing writes -1 into the faces that use an index and leaves the others alone.
class FaceIndexVisitor : public fltapi::RecordVisitor
{
public:
    enum Mode
    {
        SET,
        CLEAR
    };

    FaceIndexVisitor(const FaceIndexField& field, Mode mode, int32_t newIndex);

    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

    bool isApplied() const { return applied; }
    const FaceIndices& getOldIndices() const { return oldIndices; }
    /// For a texture mapping: each changed face's coordinates before its first write.
    const FaceUvMap& getOldUvs() const { return oldUvs; }

private:
    const FaceIndexField& field;
    Mode mode;
    int32_t newIndex;
    bool applied = false;
    FaceIndices oldIndices;
    FaceUvMap oldUvs;
};

/// One setting or clearing of a face index: undo gives every face its value (and, for
/// a texture mapping, its coordinates) from before, redo the value and coordinates
/// the apply left.
class FaceIndexCommand : public SurfaceCommand
{
public:
    FaceIndexCommand(ModelBase& document, const FaceIndexField& field);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    void setApplied(int32_t index, const FaceIndices& old, const FaceUvMap& uvsBefore, const FaceUvMap& uvsAfter);
    int32_t getNewIndex() const { return newIndex; }
    const FaceIndices& getOldIndices() const { return oldIndices; }

private:
    const FaceIndexField& field;
    int32_t newIndex = -1;
    FaceIndices oldIndices;
    FaceUvMap oldUvs, newUvs;
};

/// Sets or clears one index field of every polygon below the selected faces, objects,
/// groups, LODs, DOFs, switches and headers; vertices, edges, light points and
/// external references are not visited.
class FaceIndexOperation : public SurfaceOperation
{
public:
    FaceIndexOperation(const FaceIndexField& field, FaceIndexVisitor::Mode mode, int32_t index);

    const FaceIndexField& field;
    const FaceIndexVisitor::Mode mode;
    /// The index set; -1 when clearing.
    const int32_t index;

protected:
    void applyTo(ModelBase& model, SelectionSet& selection) override;
    std::unique_ptr<SurfaceCommand> makeCommand(ModelBase& model) const override;
    /// The command of the operation's field, with its own class name.
    virtual std::unique_ptr<FaceIndexCommand> newCommand(ModelBase& model) const = 0;

private:
    FaceIndices oldIndices;
    FaceUvMap oldUvs, newUvs;
};

#endif
