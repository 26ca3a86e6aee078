// The read-colour tool, its visitor and its command.
#include <tools/ColorFromNodeTool.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <memory>

// Named: the unity build joins this file with the other tools' files.
namespace colorreading {

const char* const FAILURE = "Ambiguous or no color found.";

} // namespace colorreading

// ------------------------------------------------------------ visitor

// Into external references too: reading changes nothing there.
GetColorFromNodeVisitor::GetColorFromNodeVisitor(bool packedMode) : RecordVisitor(TRAVERSE_ALL), packed(packedMode) {}

void GetColorFromNodeVisitor::apply(fltapi::FaceRecord& face)
{
    // Subfaces are not read: only the face itself counts.
    if (face.hasPackedColor() != packed) return;
    if (packed)
    {
        const uint32_t c = face.getPrimaryPackedColor().toWord();
        if (!found) packedColor = c;
        else if (c != packedColor) ambiguous = true;
    }
    else
    {
        const int32_t i = face.getPrimaryColorIndex();
        if (!found) colorIndex = i;
        else if (i != colorIndex) ambiguous = true;
    }
    found = true;
}

// ------------------------------------------------------------ command

GetColorFromNodeCommand::GetColorFromNodeCommand(ModelBase& model, uint32_t packed, int32_t index)
    : document(&model), packedColor(packed), colorIndex(index)
{
    name = "Read Color From Node";
}

void GetColorFromNodeCommand::exchange()
{
    CurrentEntriesBase& entries = document->getCurrentEntries();
    if (ReadColorOperation::usesPackedColors(*document))
    {
        const uint32_t current = entries.getCurrentPackedColor();
        entries.setCurrentRgbColor(packedColor, false);
        packedColor = current;
        return;
    }
    const int32_t current = ReadColorOperation::currentIndex(*document);
    ReadColorOperation::makeIndexCurrent(*document, colorIndex);
    colorIndex = current;
}

void GetColorFromNodeCommand::undo() { exchange(); }

void GetColorFromNodeCommand::redo() { exchange(); }

std::string GetColorFromNodeCommand::getScriptText() const { return "zelk.readColor()"; }

std::string GetColorFromNodeCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.readColor()\n"
           "-- Reads the color from the currently selected node(s). The retrieved color will be the current "
           "color.\n"
           "-- returns: true if a color was retrieved.\n";
}

// ------------------------------------------------------------ operation

bool ReadColorOperation::usesPackedColors(ModelBase& model)
{
    fltapi::FltFile* file = model.getFltFile();
    return file && file->getHeader() && file->getHeader()->isPackedColorMode();
}

int32_t ReadColorOperation::currentIndex(ModelBase& model)
{
    const CurrentEntriesBase& entries = model.getCurrentEntries();
    const int64_t combined =
        static_cast<int64_t>(entries.getCurrentColorIndex()) * 128 + entries.getCurrentColorIntensity();
    return static_cast<int32_t>(combined);
}

void ReadColorOperation::makeIndexCurrent(ModelBase& model, int32_t colorIndex)
{
    CurrentEntriesBase& entries = model.getCurrentEntries();
    // Floor division, so that -1 (no colour) gives index -1 at intensity 127.
    const int64_t value = colorIndex;
    const int64_t index = value >= 0 ? value / 128 : -((-value + 127) / 128);
    entries.setCurrentColorIndex(static_cast<int>(index), false);
    entries.setCurrentColorIntensity(static_cast<int>(value - index * 128), false);
}

bool ReadColorOperation::contribute(uint32_t value)
{
    if (!haveColor)
    {
        running = value;
        haveColor = true;
    }
    else if (value != running)
        differs = true;
    return !differs;
}

void ReadColorOperation::readVertex(const fltapi::Record* vertex)
{
    // A vertex of the other colour mode, or none at the position, is passed over.
    if (!vertex || fltapi::isVertexPackedColor(vertex) != packed) return;
    contribute(packed ? fltapi::getVertexPackedColor(vertex).toWord()
                      : static_cast<uint32_t>(fltapi::getVertexColorIndex(vertex)));
}

bool ReadColorOperation::run(ModelBase& model)
{
    SelectionSet* selection = model.getSelectionSet();
    if (!selection || !model.getSync() || !selection->hasSelection()) return false;
    packed = usesPackedColors(model);
    haveColor = differs = false;

    static const int modes[] = {VERTEX_MODE, EDGE_MODE, POLYGON_MODE, OBJECT_MODE, GROUP_MODE,
                                LOD_MODE,    DOF_MODE,  SWITCH_MODE,  HEADER_MODE};
    for (const int mode : modes)
    {
        if (differs) break;
        Selection* picked = selection->getSelectionForMode(mode);
        if (!picked) continue;
        if (const auto* vertices = dynamic_cast<const VertexSelection*>(picked))
        {
            for (const SelectedVertex& vertex : vertices->getVertices())
                if (!differs) readVertex(vertex.getVertexRecord());
            continue;
        }
        if (const auto* edges = dynamic_cast<const EdgeSelection*>(picked))
        {
            for (const osg::ref_ptr<FltEdge>& edge : edges->getEdges())
                for (const FltVertex* end : {edge->getFirst(), edge->getSecond()})
                    if (end && !differs) readVertex(end->getVertexRecord());
            continue;
        }
        const SelectionKind* kind = findSelectionKind(mode);
        if (!kind || !kind->records) continue;
        for (fltapi::Record* node : kind->records(*picked))
        {
            if (!node) continue;
            GetColorFromNodeVisitor visitor(packed);
            node->accept(visitor);
            // A node below which the faces disagree, or hold no colour of the mode, ends the read.
            if (!visitor.isFound() || visitor.isAmbiguous())
            {
                differs = true;
                break;
            }
            if (!contribute(packed ? visitor.getPackedColor() : static_cast<uint32_t>(visitor.getColorIndex())))
                break;
        }
    }
    if (differs || !haveColor)
    {
        Messenger::instance()->warning(colorreading::FAILURE);
        return false;
    }

    // Recorded whoever runs the read: undo is how the user gets the previous colour back.
    model.getCommandHistory().add(std::make_unique<GetColorFromNodeCommand>(
        model, model.getCurrentEntries().getCurrentPackedColor(), currentIndex(model)));
    if (packed) model.getCurrentEntries().setCurrentRgbColor(running, false);
    else makeIndexCurrent(model, static_cast<int32_t>(running));
    return true;
}

// ------------------------------------------------------------ tool

ColorFromNodeTool::ColorFromNodeTool() { modifiesGeometry = false; }

void ColorFromNodeTool::apply()
{
    if (!model) return;
    applied = ReadColorOperation().run(*model);
}
