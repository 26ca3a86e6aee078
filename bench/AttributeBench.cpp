// Applying one changed field of the polygon panel to every face of a large database,
// and the undo of that apply, each against selecting all the faces in the same run;
// then zelk.applyAttributes of one field and zelk.getAttributes of the selection, each
// the way its binding does it (through the kind's rows, or a temporary tool's panel).
//
//   attribute_bench [faces] [folder]     faces 262144 unless given
#include "BenchModel.h"
#include "BenchHooks.h"
#include "QuadDatabase.h"

#include <attributes/AttributeFields.h>
#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>
#include <attributes/FaceAttributeGui.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <support/TestDocument.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <FL/Fl_Check_Button.H>

#include <osg/Group>
#include <osgDB/WriteFile>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace bench;

namespace {

/// Faces whose hidden flag is set.
class CountHidden : public fltapi::RecordVisitor
{
public:
    CountHidden() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::FaceRecord& face) override
    {
        hidden += face.isHidden();
        ++faces;
        traverse(face);
    }
    using fltapi::RecordVisitor::apply;
    long hidden = 0;
    long faces = 0;
};

/// CPU time of this thread: the wall time of a step swings with the load of a shared host.
double threadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long hiddenFaces(fltapi::FltFile& db)
{
    CountHidden count;
    db.getHeader()->accept(count);
    return count.hidden;
}

/// zelk.applyAttributes as its binding does it, outside a script run.
bool scriptApply(ModelBase& model, const std::map<std::string, ScriptValue>& values)
{
    const AttributePanelKind* kind = AttributeTool::findPanelKind(model.getSelectionSet(), attributePanelKinds());
    return kind && kind->fields && attributes::applyAttributeFieldsByLabel(&model, *kind, values);
}

/// zelk.getAttributes as its binding does it, outside a script run.
std::vector<ScriptValue> scriptGet(ModelBase& model, const std::vector<std::string>& labels)
{
    const AttributePanelKind* kind = AttributeTool::findPanelKind(model.getSelectionSet(), attributePanelKinds());
    if (kind && kind->fields) return attributes::getAttributeFields(&model, *kind, labels);
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc, argv, faces, dir)) return 2;
    installBenchSelectionHooks();
    // No tool panel area: the panel is built and filled, never shown.
    static zelktest::TestToolHost toolHost;
    zelk::installToolHost(&toolHost);
    const std::string path = dir + "/attribute-bench.flt";
    if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
    const std::string texture = dir + "/bench.rgb";
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return 1;
    BenchModel model(db.get());
    osg::ref_ptr<osg::Group> root = new osg::Group;
    model.sync.setRootNode(root.get());
    model.sync.setRootRecord(db->getHeader());
    model.sync.updateRecord(db->getHeader(), true, true);
    db->setLoading(false);
    model.selection.attachHighlightGroup(root.get());

    // As the menu's select-all does: every face, one recorded command, the highlight shown.
    double cpu = threadCpu();
    Clock::time_point t = Clock::now();
    model.selection.selectAll(POLYGON_MODE, true, true);
    const double select = seconds(t);
    const double selectCpu = threadCpu() - cpu;
    const unsigned selected = model.selection.getNumPrimitives();

    // The panel shows all the faces (as the Attributes button does), Hidden is ticked
    // and applied; then the apply is undone.
    AttributeTool tool(false);
    tool.setModel(&model);
    // The fill's CPU time too: its wall time is a few hundredths and swings with the host.
    timespec cpuBefore{}, cpuAfter{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
    t = Clock::now();
    tool.run();
    const double fill = seconds(t);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
    const double fillCpu =
        static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec) + (cpuAfter.tv_nsec - cpuBefore.tv_nsec) * 1e-9;
    auto* panel = dynamic_cast<FaceAttributeGui*>(tool.getPanel());
    if (!panel) return 1;
    panel->hidden->value(1);
    tool.markChanged(panel->hidden);
    t = Clock::now();
    tool.applyChanges();
    const double apply = seconds(t);
    const long hiddenAfterApply = hiddenFaces(*db);
    t = Clock::now();
    model.history.undo();
    const double undo = seconds(t);
    const long hiddenAfterUndo = hiddenFaces(*db);
    t = Clock::now();
    model.history.redo();
    const double redo = seconds(t);
    const long hiddenAfterRedo = hiddenFaces(*db);

    // A script shows every face again, then reads what the polygon panel shows of them.
    cpu = threadCpu();
    t = Clock::now();
    const bool scriptApplied = scriptApply(model, {{"Hidden", ScriptValue::ofFlag(false)}});
    const double scriptApplyTime = seconds(t);
    const double scriptApplyCpu = threadCpu() - cpu;
    const long hiddenAfterScript = hiddenFaces(*db);
    const std::vector<std::string> labels = {"Name",          "Hidden",           "Transparency",
                                             "Draw Mode",     "Light Mode",       "Primary Color Index",
                                             "Texture Index", "Texture Index (layer 1)", "Material Index"};
    cpu = threadCpu();
    t = Clock::now();
    const std::vector<ScriptValue> read = scriptGet(model, labels);
    const double scriptGetTime = seconds(t);
    const double scriptGetCpu = threadCpu() - cpu;
    const bool readRight = read.size() == labels.size() && read[1].type == ScriptValue::BOOLEAN && !read[1].flag;

    std::printf("faces: %ld, selected %u\n", faces, selected);
    std::printf("select all faces:      %7.2f s\n", select);
    std::printf("fill the panel:        %7.2f s  (%.2f x select)\n", fill, fill / select);
    std::printf("fill's CPU time:       %7.3f s\n", fillCpu);
    std::printf("apply Hidden:          %7.2f s  (%.2f x select; %ld hidden)\n", apply, apply / select,
                hiddenAfterApply);
    std::printf("undo:                  %7.2f s  (%.2f x select; %ld hidden)\n", undo, undo / select, hiddenAfterUndo);
    std::printf("redo:                  %7.2f s  (%.2f x select; %ld hidden)\n", redo, redo / select, hiddenAfterRedo);
    std::printf("zelk.applyAttributes:  %7.2f s  (%.2f x select; %ld hidden)\n", scriptApplyTime,
                scriptApplyTime / select, hiddenAfterScript);
    std::printf("zelk.getAttributes:    %7.2f s  (%.2f x select)\n", scriptGetTime, scriptGetTime / select);
    std::printf("CPU time:              select all %.3f s, zelk.applyAttributes %.3f s (%.2f x), "
                "zelk.getAttributes %.3f s (%.2f x)\n",
                selectCpu, scriptApplyCpu, scriptApplyCpu / selectCpu, scriptGetCpu, scriptGetCpu / selectCpu);
    tool.removePanel();
    std::remove(path.c_str());
    std::remove(texture.c_str());
    const bool right = selected == static_cast<unsigned>(faces) && hiddenAfterApply == faces && hiddenAfterUndo == 0 &&
                       hiddenAfterRedo == faces && scriptApplied && hiddenAfterScript == 0 && readRight;
    const bool fast = apply < select && undo < select;
    // The goal for the script calls: half of select all each; shown, not failed on.
    const bool scriptsFast = scriptApplyTime <= select / 2 && scriptGetTime <= select / 2;
    std::printf("%s\n", !right ? "WRONG result" : fast ? "apply and undo both below select all" : "SLOWER than select all");
    std::printf("script calls %s half of select all\n", scriptsFast ? "within" : "ABOVE");
    return right && fast ? 0 : 1;
}
