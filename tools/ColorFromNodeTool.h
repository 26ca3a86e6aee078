// -*- c++ -*-
#ifndef ZELK_TOOLS_COLORFROMNODETOOL
#define ZELK_TOOLS_COLORFROMNODETOOL 1

#include <tools/SurfaceTool.h>

#include <fltapi/RecordVisitor.h>

#include <cstdint>

class ModelBase;
namespace fltapi {
class FaceRecord;
}

/// Reads the primary colour of every polygon it reaches that uses colours of one mode
/// (packed colours or colour indices), into external references too but not into
/// subfaces; faces of the other mode are passed over.
class GetColorFromNodeVisitor : public fltapi::RecordVisitor
{
public:
    explicit GetColorFromNodeVisitor(bool packed);

    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

    /// A polygon of the mode was read.
    bool isFound() const { return found; }
    /// A later polygon of the mode differed from the first.
    bool isAmbiguous() const { return ambiguous; }
    /// The combined colour index read (palette index × 128 + intensity), index mode.
    int32_t getColorIndex() const { return colorIndex; }
    /// The packed colour read, red in the high byte and alpha in the low one.
    uint32_t getPackedColor() const { return packedColor; }

private:
    bool packed;
    bool found = false;
    bool ambiguous = false;
    int32_t colorIndex = -1;
    uint32_t packedColor = 0;
};

/// Making a read colour current: undo and redo both exchange the document's current
/// colour with the one the command keeps, so the first undo brings back the colour
/// from before the read and the next redo the colour read. No record is touched.
class GetColorFromNodeCommand : public Command
{
public:
    /// `packedColor` and `colorIndex` (palette index × 128 + intensity) are the colour
    /// the first undo makes current again.
    GetColorFromNodeCommand(ModelBase& document, uint32_t packedColor, int32_t colorIndex);

    void undo() override;
    void redo() override;
    /// The command refers to no record.
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    uint32_t getPackedColor() const { return packedColor; }
    int32_t getColorIndex() const { return colorIndex; }

private:
    /// Only the colour of the database's present colour mode is exchanged.
    void exchange();

    ModelBase* document;
    uint32_t packedColor;
    int32_t colorIndex;
};

/// Reads the colour of the selected vertices, edges and nodes and, when they all agree,
/// makes it the document's current colour with a `GetColorFromNodeCommand` in its
/// history; otherwise warns and changes nothing. The tool and `zelk.readColor` run it.
class ReadColorOperation
{
public:
    /// Does nothing (and says nothing) without a display or a selection; whether a
    /// colour was made current.
    bool run(ModelBase& model);

    /// A combined colour index as the document keeps it: the palette index (the value
    /// shifted right by 7, keeping its sign) and the intensity (its low 7 bits).
    static void makeIndexCurrent(ModelBase& model, int32_t colorIndex);
    /// The document's current colour index × 128 + intensity.
    static int32_t currentIndex(ModelBase& model);
    /// Whether the document's database asks for packed colours.
    static bool usesPackedColors(ModelBase& model);

private:
    /// One value read: the first is kept, a later one must equal it.
    bool contribute(uint32_t value);
    void readVertex(const fltapi::Record* vertex);

    bool packed = false;
    bool haveColor = false;
    bool differs = false;
    uint32_t running = 0;
};

/// The Read Color From Node button: reads, never changes geometry, so it also works
/// on externally referenced geometry.
class ColorFromNodeTool : public SurfaceTool
{
public:
    ColorFromNodeTool();
    void apply() override;
};

#endif
