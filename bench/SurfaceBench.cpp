// Applying a texture and a planar texture mapping to every face of a large database,
// and the undo of each, against selecting all the faces in the same run; each run the
// way zelk.applyTexture and zelk.applyTextureMapping run it (the operation, recorded).
//
//   surface_bench [faces] [folder]     faces 262144 unless given
#include "BenchModel.h"
#include "BenchHooks.h"
#include "QuadDatabase.h"

#include <tools/ApplyIndexTools.h>

#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <support/TestDocument.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/TextureRecords.h>

#include <osg/Group>
#include <osgDB/WriteFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

using namespace bench;

namespace {

/// Faces with the given texture and layer-0 mapping, and the u of a first vertex seen.
class CountFaces : public fltapi::RecordVisitor
{
public:
    CountFaces(int t, int m) : RecordVisitor(TRAVERSE_ALL), texture(t), mapping(m) {}
    void apply(fltapi::FaceRecord& face) override
    {
        textured += face.getTextureIndex(0) == texture;
        mapped += face.getTextureMappingIndex(0) == mapping;
        traverse(face);
    }
    using fltapi::RecordVisitor::apply;
    int texture, mapping;
    long textured = 0;
    long mapped = 0;
};

CountFaces count(fltapi::FltFile& db, int texture, int mapping)
{
    CountFaces counted(texture, mapping);
    db.getHeader()->accept(counted);
    return counted;
}

/// zelk.applyTexture / zelk.applyTextureMapping as their binding runs them in a recording run.
/// CPU time of the calling thread: on a loaded host its wall time is mostly waiting.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

template <class Operation>
bool scriptApply(ModelBase& model, int32_t index)
{
    Operation operation(index);
    operation.record = true;
    return operation.run(model);
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc, argv, faces, dir)) return 2;
    installBenchSelectionHooks();
    const std::string path = dir + "/surface-bench.flt";
    if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
    const std::string texture = dir + "/bench.rgb";
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return 1;
    // A planar (three-point put) mapping of the palette: one texture per 4 by 4 units.
    fltapi::HeaderRecord* header = db->getHeader();
    osg::ref_ptr<fltapi::TextureMappingPaletteRecord> planar =
        static_cast<fltapi::TextureMappingPaletteRecord*>(db->createRecord(fltapi::TextureMappingPaletteRecord::OPCODE));
    planar->setType(1);
    planar->setIndex(0);
    planar->setMatrix(osg::Matrixd::scale(0.25, 0.25, 0.25));
    header->addChild(planar.get(), true);
    db->resetTextureMappingPalettes();

    BenchModel model(db.get());
    osg::ref_ptr<osg::Group> root = new osg::Group;
    model.sync.setRootNode(root.get());
    model.sync.setRootRecord(db->getHeader());
    model.sync.updateRecord(db->getHeader(), true, true);
    db->setLoading(false);
    model.selection.attachHighlightGroup(root.get());

    // As the menu's select-all does: every face, one recorded command, the highlight shown.
    Clock::time_point t = Clock::now();
    double cpu = threadSeconds();
    model.selection.selectAll(POLYGON_MODE, true, true);
    const double select = seconds(t);
    const double selectCpu = threadSeconds() - cpu;
    const unsigned selected = model.selection.getNumPrimitives();

    t = Clock::now();
    cpu = threadSeconds();
    const bool textured = scriptApply<TexturizeOperation>(model, 1);
    const double applyTexture = seconds(t);
    const double applyTextureCpu = threadSeconds() - cpu;
    const long texturedAfter = count(*db, 1, 0).textured;
    t = Clock::now();
    cpu = threadSeconds();
    model.history.undo();
    const double undoTexture = seconds(t);
    const double undoTextureCpu = threadSeconds() - cpu;
    const long texturedAfterUndo = count(*db, 1, 0).textured;

    t = Clock::now();
    cpu = threadSeconds();
    const bool mapped = scriptApply<ApplyTextureMappingOperation>(model, 0);
    const double applyMapping = seconds(t);
    const double applyMappingCpu = threadSeconds() - cpu;
    const long mappedAfter = count(*db, 1, 0).mapped;
    t = Clock::now();
    cpu = threadSeconds();
    model.history.undo();
    const double undoMapping = seconds(t);
    const double undoMappingCpu = threadSeconds() - cpu;
    const long mappedAfterUndo = count(*db, 1, 0).mapped;

    // What of each step is the selection's update (each step ends with one, which
    // finds the faces' polygons and builds the highlight again): the least of three
    // on their own.
    double highlight = 0;
    for (int round = 0; round < 3; ++round)
    {
        t = Clock::now();
        model.selection.update(false);
        const double once = seconds(t);
        highlight = round == 0 ? once : std::min(highlight, once);
    }

    // What of that is the display's: the whole database's display built again, as the
    // apply's roll-up of every face to the header asks.
    SurfaceOperation::Records all;
    all.insert(header);
    t = Clock::now();
    model.sync.updateRecords(all, false, false, true);
    const double display = seconds(t);

    std::printf("faces: %ld, selected %u\n", faces, selected);
    std::printf("select all faces:        %7.2f s\n", select);
    std::printf("apply texture:           %7.2f s  (%.2f x select; %ld textured)\n", applyTexture,
                applyTexture / select, texturedAfter);
    std::printf("undo:                    %7.2f s  (%.2f x select; %ld textured)\n", undoTexture, undoTexture / select,
                texturedAfterUndo);
    std::printf("apply planar mapping:    %7.2f s  (%.2f x select; %ld mapped)\n", applyMapping,
                applyMapping / select, mappedAfter);
    std::printf("undo:                    %7.2f s  (%.2f x select; %ld mapped)\n", undoMapping, undoMapping / select,
                mappedAfterUndo);
    std::printf("display of all of it:    %7.2f s  (%.2f x select)\n", display, display / select);
    std::printf("selection update:        %7.2f s  (%.2f x select); without it each step is", highlight,
                highlight / select);
    for (const double step : {applyTexture, undoTexture, applyMapping, undoMapping})
        std::printf(" %.2f", (step - highlight) / select);
    std::printf(" x select\n");
    std::printf("CPU time of the thread:  select %.2f s; texture, undo, mapping, undo", selectCpu);
    for (const double step : {applyTextureCpu, undoTextureCpu, applyMappingCpu, undoMappingCpu})
        std::printf(" %.2f", step / selectCpu);
    std::printf(" x select\n");
    std::remove(path.c_str());
    std::remove(texture.c_str());
    const bool right = selected == static_cast<unsigned>(faces) && textured && texturedAfter == faces &&
                       texturedAfterUndo == 0 && mapped && mappedAfter == faces && mappedAfterUndo == 0;
    const bool fast = applyTexture < select && undoTexture < select && applyMapping < select && undoMapping < select;
    std::printf("%s\n", !right ? "WRONG result" : fast ? "each apply and undo below select all" : "SLOWER than select all");
    return right && fast ? 0 : 1;
}
