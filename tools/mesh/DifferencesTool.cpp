// The differences tool: the first difference between the selected node and the
// clipboard or a file, in one sentence.
#include <tools/mesh/DifferencesTool.h>
#include <tools/mesh/MeshSupport.h>

#include <tree/Clipboard.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>

// Named: the unity build joins this file with the other tools' files.
namespace differences {

const char* const SOMETHING_WRONG = "Something went wrong finding differences.";
const char* const NO_SELECTION = "No selected geometry to compare with.";
const char* const NOT_ONE = "There must be exactly one node selected.";
const char* const EMPTY_CLIPBOARD = "No geometry in clipboard to compare with.";
const char* const SEVERAL_ROOTS = "Clipboard must contain exactly one root node.";
const char* const INVALID_COMPARE = "Compare node invalid";
const char* const EDGES = "Edges can't be compared.";
const char* const INVALID_SELECTED = "Selected node invalid.";
const char* const EQUAL = "There are no differences, geometries are equal.";

/// The record of a selection of kind `S` that holds exactly one; null otherwise.
template <class S>
const fltapi::Record* single(SelectionSet& set)
{
    const auto* kind = dynamic_cast<const S*>(set.getSelection(typeid(S)));
    if (!kind || kind->getRecords().size() != 1) return nullptr;
    return *kind->getRecords().begin();
}

const fltapi::Record* singleLightPoint(SelectionSet& set)
{
    const auto* kind = dynamic_cast<const LightPointSelection*>(set.getSelection(typeid(LightPointSelection)));
    if (!kind || kind->getNumPrimitives() != 1) return nullptr;
    if (!kind->getLightPoints().empty()) return *kind->getLightPoints().begin();
    return *kind->getIndexedLightPoints().begin();
}

const fltapi::Record* childAt(const fltapi::Record* record, unsigned i)
{
    const fltapi::PrimNodeRecord* node = record->asPrimNode();
    return node ? node->getChild(static_cast<int>(i)) : nullptr;
}

unsigned childCount(const fltapi::Record* record)
{
    const fltapi::PrimNodeRecord* node = record->asPrimNode();
    return node ? node->getNumChildren() : 0;
}

} // namespace differences

// ------------------------------------------------------------ panel

Fl_Double_Window* DifferencesToolUi::build()
{
    beginWindow(210, 630, "Differences");
    window->labelsize(10);
    outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    outer->labelsize(10);
    auto* frame = new Fl_Group(0, 0, 210, 195);
    frame->box(FL_THIN_UP_BOX);
    {
        auto* title = new Fl_Group(0, 0, 210, 15, "Differences");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_HELVETICA_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        title->end();
        auto* sourceGroup = new Fl_Group(57, 30, 95, 65, "Source");
        sourceGroup->box(FL_PLASTIC_DOWN_FRAME);
        sourceGroup->labelfont(FL_HELVETICA_BOLD);
        sourceGroup->labelsize(11);
        sourceGroup->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        {
            clipboard = new Fl_Round_Button(62, 50, 75, 15, "Clipboard");
            clipboard->type(FL_RADIO_BUTTON);
            clipboard->down_box(FL_ROUND_DOWN_BOX);
            clipboard->labelsize(11);
            clipboard->value(1);
            file = new Fl_Round_Button(62, 70, 75, 15, "File");
            file->type(FL_RADIO_BUTTON);
            file->down_box(FL_ROUND_DOWN_BOX);
            file->labelsize(11);
        }
        sourceGroup->end();
        ignoreRevisionDate = new Fl_Check_Button(45, 110, 120, 15, "Ignore Revision Date");
        ignoreRevisionDate->down_box(FL_DOWN_BOX);
        ignoreRevisionDate->labelsize(11);
        ignoreRevisionDate->value(1);
        ignoreDatabaseVersion = new Fl_Check_Button(45, 130, 140, 15, "Ignore Database Version");
        ignoreDatabaseVersion->down_box(FL_DOWN_BOX);
        ignoreDatabaseVersion->labelsize(11);
        ignoreDatabaseVersion->value(1);
        compare = new Fl_Button(67, 157, 75, 23, "Compare");
        compare->labelsize(11);
        compare->callback(forward<DifferencesToolUi, &DifferencesToolUi::onCompare>);
    }
    frame->end();
    endWindowFilledBy(outer);
    return window;
}

void DifferencesToolUi::onCompare() { tool->execute(); }

// ------------------------------------------------------------ tool

DifferencesTool::DifferencesTool()
{
    modifiesGeometry = false;
    ui = ToolWindow::open<DifferencesToolUi>(this);
}

DifferencesTool::~DifferencesTool() { ui.reset(); }

bool DifferencesTool::canApply() { return selection && ui; }

void DifferencesTool::selectionChanged()
{
    updateGizmo();
    if (!ui || !selection) return;
    if (selection->getNumSelections() == 1 && selection->getNumPrimitives() == 1)
        ui->compare->activate();
    else
        ui->compare->deactivate();
}

void DifferencesTool::execute()
{
    if (!ui) return;
    ignoreRevisionDate = ui->ignoreRevisionDate->value() != 0;
    ignoreDatabaseVersion = ui->ignoreDatabaseVersion->value() != 0;
    source = ui->clipboard->value() ? CLIPBOARD : FILE;
    fileName.clear();
    if (canApply()) run();
}

void DifferencesTool::refuse(const std::string& text)
{
    message = text;
    Messenger::instance()->warning(text, false, 0);
}

void DifferencesTool::apply()
{
    using namespace differences;
    message.clear();
    if (!ui || !model || !selection)
    {
        message = SOMETHING_WRONG;
        return;
    }
    if (!selection->hasSelection()) return refuse(NO_SELECTION);
    if (selection->getNumPrimitives() != 1) return refuse(NOT_ONE);

    meshtools::BusyCursor busy;
    const fltapi::Record* compareRecord = nullptr;
    osg::ref_ptr<fltapi::FltFile> read;
    if (source == CLIPBOARD)
    {
        const Clipboard::RecordSet& roots = Clipboard::instance()->getRecords();
        if (roots.empty()) return refuse(EMPTY_CLIPBOARD);
        if (roots.size() > 1) return refuse(SEVERAL_ROOTS);
        compareRecord = roots.begin()->get();
    }
    else if (source == FILE)
    {
        // A script cannot answer a dialog: it names the file or gets the refusal.
        if (fileName.empty() && !zelk::appHooks().isScriptMode())
        {
            std::string pattern;
            fileName = zelk::frameworkHooks().chooseFile("Open External File", "OpenFlight (*.flt)", false,
                                                         std::string(), pattern);
        }
        if (fileName.empty()) return refuse("No file was named to compare with.");
        read = new fltapi::FltFile;
        if (!read->read(fileName) || !read->getHeader())
            return refuse("Couldn't open " + fileName + ".");
        read->setLoading(false);
        compareRecord = read->getHeader();
    }
    if (!compareRecord) return refuse(INVALID_COMPARE);

    const fltapi::Record* selected = nullptr;
    const auto* vertices = dynamic_cast<const VertexSelection*>(selection->getSelection(typeid(VertexSelection)));
    if (vertices && vertices->getVertices().size() == 1) selected = vertices->getVertices().begin()->getVertexRecord();
    if (!selected && selection->getSelection(typeid(EdgeSelection))) return refuse(EDGES);
    if (!selected) selected = single<FaceSelection>(*selection);
    if (!selected) selected = single<ObjectSelection>(*selection);
    if (!selected) selected = single<GroupSelection>(*selection);
    if (!selected) selected = single<DofSelection>(*selection);
    if (!selected) selected = single<LodSelection>(*selection);
    if (!selected) selected = single<SwitchSelection>(*selection);
    if (!selected) selected = single<ExternalSelection>(*selection);
    if (!selected) selected = singleLightPoint(*selection);
    if (!selected) selected = single<LightPointSystemSelection>(*selection);
    if (!selected) selected = single<HeaderSelection>(*selection);
    if (!selected) return refuse(INVALID_SELECTED);

    if (compare(selected, compareRecord, std::string(), 0))
        Messenger::instance()->info(EQUAL, false, 0);
    else
        Messenger::instance()->info(message, false, 0);
}

std::string DifferencesTool::label(const fltapi::Record* record, bool capitalize, const std::string& name)
{
    const std::string shown = name.empty() || name == "?" ? "<noname>" : name;
    return Util::recordTypeToString(record->getOpcode(), capitalize) + " (" + shown + ")";
}

bool DifferencesTool::compare(const fltapi::Record* a, const fltapi::Record* b, const std::string& prefix, int index)
{
    using namespace differences;
    std::string nameA = a->getName(), nameB = b->getName();
    if (!prefix.empty() && index >= 0) nameA = nameB = prefix + "/V" + std::to_string(index);
    const std::string labelA = label(a, true, nameA), labelB = label(b, false, nameB);
    if (a->getOpcode() != b->getOpcode())
    {
        message = labelA + " and " + labelB + " are of different types.";
        return false;
    }
    if (nameA != nameB)
    {
        message = labelA + " and " + labelB + " have different names.";
        return false;
    }
    const int op = a->getOpcode();
    bool equal = true;
    if (op == fltapi::HeaderRecord::OPCODE)
        equal = static_cast<const fltapi::HeaderRecord*>(a)->equals(*static_cast<const fltapi::HeaderRecord*>(b),
                                                                     ignoreRevisionDate, ignoreDatabaseVersion);
    else if (op != fltapi::VertexListRecord::OPCODE && op != 67)
        equal = a->isEqual(*b);
    if (!equal)
    {
        message = labelA + " and " + labelB + " have different attributes.";
        return false;
    }
    if (!a->asPrimNode()) return true;

    const unsigned countA = childCount(a), countB = childCount(b);
    if (countA == countB)
    {
        for (unsigned i = 0; i < countA; ++i)
        {
            const fltapi::Record* childA = childAt(a, i);
            const fltapi::Record* childB = childAt(b, i);
            if (!childA || !childB) continue;
            if (!compare(childA, childB, std::string(), 0)) return false;
        }
        if (op == fltapi::VertexListRecord::OPCODE)
        {
            const auto* listA = static_cast<const fltapi::VertexListRecord*>(a);
            const auto* listB = static_cast<const fltapi::VertexListRecord*>(b);
            const fltapi::Record* face = a->getParent();
            const std::string faceName = face ? face->getName() : std::string();
            if (listA->getNumVertices() != listB->getNumVertices())
            {
                const std::string faceLabel = face ? label(face, false, faceName) : label(a, false, nameA);
                message = faceLabel + " and " + faceLabel + " have different number of children.";
                return false;
            }
            for (int32_t i = 0; i < listA->getNumVertices(); ++i)
            {
                const fltapi::Record* vertexA = listA->getVertex(i);
                const fltapi::Record* vertexB = listB->getVertex(i);
                if (!vertexA || !vertexB)
                {
                    if (vertexA != vertexB)
                    {
                        const std::string faceLabel = face ? label(face, false, faceName) : label(a, false, nameA);
                        message = faceLabel + " and " + faceLabel + " have different number of children.";
                        return false;
                    }
                    continue;
                }
                if (!compare(vertexA, vertexB, faceName, i)) return false;
            }
        }
        return true;
    }

    message = labelA + " and " + labelB + " have different number of children.";
    const unsigned common = std::min(countA, countB);
    for (unsigned i = 0; i < common; ++i)
    {
        const fltapi::Record* childA = childAt(a, i);
        const fltapi::Record* childB = childAt(b, i);
        if (!childA || !childB) continue;
        if (childA->getName() != childB->getName() || childA->getOpcode() != childB->getOpcode())
        {
            message += "\nFirst differing children are " + label(childA, false, childA->getName()) + " and " +
                       label(childB, false, childB->getName()) + ".";
            return false;
        }
    }
    const fltapi::Record* missing = countA > countB ? childAt(a, common) : childAt(b, common);
    if (missing) message += "\nFirst missing child is " + label(missing, false, missing->getName()) + ".";
    return false;
}
