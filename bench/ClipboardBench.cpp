// Copying faces of a large document and pasting them into another document with
// other palettes: the time of copy, paste and the paste's undo and redo for several counts of faces, all
// taken from one database, so that the cost shows against what is pasted.
//
//   clipboard_bench [faces] [folder]     the database's faces, 262144 unless given
#include "BenchPaneModel.h"
#include "QuadDatabase.h"

#include <app/Gui.h>
#include <app/Model.h>

#include <tree/Clipboard.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <osgDB/WriteFile>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace bench;

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc, argv, faces, dir)) return 2;
    unsetenv("DISPLAY");
    const std::string source = dir + "/clipboard-bench.flt";
    const std::string target = dir + "/clipboard-target.flt";
    // The files are written before the application installs its hooks: the child
    // writing them answers the record library itself.
    if (!inChild([&] {
            installQuietHooks();
            osg::ref_ptr<fltapi::FltFile> empty = new fltapi::FltFile;
            empty->createDefaultRecords();
            empty->getColorPalette()->setDefaultColors();
            return writeQuadDatabase(source, faces) && empty->write(target, 1620);
        }))
        return 1;
    if (!osgDB::writeImageFile(*quadTexture(), dir + "/bench.rgb")) return 1;

    Gui* gui = Gui::instance();
    gui->getScriptSession().setConsoleScript(true);
    gui->getDocuments().openCB(source, false);
    Model* from = gui->getCurrentModel();
    if (!from) return 1;
    CollectFaces collect;
    from->getFltFile()->getHeader()->accept(collect);
    std::printf("database: %ld faces\n", static_cast<long>(collect.list.size()));
    std::printf("%10s %10s %10s %14s %10s %10s\n", "pasted", "copy s", "paste s", "paste us/face", "undo s", "redo s");
    for (long count : {2500L, 5000L, 10000L, 20000L, 40000L})
    {
        if (count > static_cast<long>(collect.list.size())) break;
        gui->getDocuments().openCB(target, false);
        Model* to = gui->getCurrentModel();
        if (!to) return 1;

        gui->setCurrentModel(from);
        FaceSelection::Records records(collect.list.begin(), collect.list.begin() + count);
        FaceSelection selection(from->getSync(), records);
        from->getSelectionSet()->setSelection(&selection, false);
        Clock::time_point start = Clock::now();
        gui->getEditActions().copy();
        const double copied = seconds(start);

        gui->setCurrentModel(to);
        start = Clock::now();
        gui->getEditActions().paste();
        const double pasted = seconds(start);
        start = Clock::now();
        to->getCommandHistory().undo();
        const double undone = seconds(start);
        start = Clock::now();
        to->getCommandHistory().redo();
        const double redone = seconds(start);
        std::printf("%10ld %10.3f %10.3f %14.1f %10.3f %10.3f\n", count, copied, pasted, pasted * 1e6 / count, undone,
                    redone);
        delete to;
    }
    Clipboard::destroy();
    for (Model* model : std::vector<Model*>(gui->getModels())) delete model;
    Gui::destroy();
    return 0;
}
