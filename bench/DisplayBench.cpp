// Opening a large database for display: generates textured, coloured quads under groups
// and objects with the project's writer, then times reading the file (with its external
// references) and building its display graph, against OpenSceneGraph's OpenFlight reader
// loading the same file into its scene graph, and measures the memory each one keeps.
// Then, in the same run, times re-synchronising the display after single-face edits
// against the build of the whole graph.
//
//   display_bench [faces] [folder]     faces 262144 unless given
#include "BenchHooks.h"
#include "QuadDatabase.h"

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <support/TestDocument.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Group>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace bench;

namespace {

/// The document a display graph belongs to: its database and command history.
class BenchModel : public zelktest::TestDocument
{
public:
    explicit BenchModel(fltapi::FltFile* db) : file(db) { history.setOwner(this); }
    ~BenchModel() override { history.clear(); }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    fltapi::FltFile* getFltFile() const override { return file.get(); }

    osg::ref_ptr<fltapi::FltFile> file;
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
};

/// What a step measured in its child process: its time (and that of reading the
/// database where the step has one), the resident memory it keeps (the database's and
/// the scene's apart) and its peak, in MB.
struct Figures
{
    double seconds = 0, reading = 0, database = 0, scene = 0, peak = 0;
    /// Mean time of re-synchronising the display after one single-face edit of each kind.
    double edits[4] = {0, 0, 0, 0};
};

const char* const editNames[4] = {"move a vertex (in place)", "re-colour (replaced)", "delete the face",
                                  "undo the deletion"};
const int editRounds = 200;

/// Faces spread over the database, one per round.
std::vector<fltapi::FaceRecord*> sampleFaces(fltapi::HeaderRecord& header, int count)
{
    std::vector<fltapi::FaceRecord*> all;
    for (unsigned g = 0; g < header.getNumChildren(); ++g)
        if (fltapi::PrimNodeRecord* group = header.getChild(static_cast<int>(g))->asPrimNode())
            for (unsigned o = 0; o < group->getNumChildren(); ++o)
                if (fltapi::PrimNodeRecord* object = group->getChild(static_cast<int>(o))->asPrimNode())
                    for (unsigned f = 0; f < object->getNumChildren(); ++f)
                        if (auto* face = dynamic_cast<fltapi::FaceRecord*>(object->getChild(static_cast<int>(f))))
                            all.push_back(face);
    std::vector<fltapi::FaceRecord*> picked;
    for (int i = 0; i < count && !all.empty(); ++i)
        picked.push_back(all[(static_cast<size_t>(i) * 7919u * 31u) % all.size()]);
    return picked;
}

/// Times each kind of single-face edit, re-synchronised the way the commands do,
/// over `editRounds` faces.
void timeEdits(Sync& sync, fltapi::HeaderRecord& header, Figures& out)
{
    const std::vector<fltapi::FaceRecord*> faces = sampleFaces(header, editRounds);
    if (faces.empty()) return;
    std::vector<Clock::duration> spent(4, Clock::duration::zero());
    for (fltapi::FaceRecord* face : faces)
    {
        Clock::time_point t = Clock::now();
        fltapi::Record* vertex = face->getVertexList()->getVertex(0);
        fltapi::setVertexCoordinates(vertex, fltapi::getVertexCoordinates(vertex) + osg::Vec3d(0, 0, 0.25));
        sync.updateRecord(face, false, false);
        spent[0] += Clock::now() - t;

        t = Clock::now();
        face->setPrimaryColorIndex(5 * 128 + 127);
        sync.updateRecord(face, true, false);
        spent[1] += Clock::now() - t;

        osg::ref_ptr<fltapi::FaceRecord> held = face;
        fltapi::PrimNodeRecord* parent = face->getParent();
        const int position = face->getPosition();
        t = Clock::now();
        parent->removeChild(face);
        sync.removeRecords(parent, {held.get()}, true, false);
        spent[2] += Clock::now() - t;

        t = Clock::now();
        if (position < static_cast<int>(parent->getNumChildren()))
            parent->insertChildBefore(face, parent->getChild(position));
        else
            parent->addChild(face, true);
        sync.addRecords(parent, face, true, false);
        spent[3] += Clock::now() - t;
    }
    for (int k = 0; k < 4; ++k)
        out.edits[k] = std::chrono::duration<double>(spent[static_cast<size_t>(k)]).count() / faces.size();
}

/// Resident memory, after the allocator has given back what it holds free.
double liveMb()
{
    ::malloc_trim(0);
    return residentMb();
}

/// Runs `step` in a child process (so that neither step's memory or caches count for
/// the other) and hands back what it measured.
template <class F>
bool measure(F step, Figures& out)
{
    return measureInChild(
        [&](Figures& figures) {
            // Plug-ins and their libraries are loaded before the baseline: they are code, not the scene.
            osgDB::Registry* registry = osgDB::Registry::instance();
            registry->loadLibrary(registry->createLibraryNameForExtension("flt"));
            registry->loadLibrary(registry->createLibraryNameForExtension("rgb"));
            return step(figures);
        },
        out);
}

bool ours(const std::string& path, Figures& out)
{
    const double base = liveMb();
    resetPeak();
    const Clock::time_point t = Clock::now();
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return false;
    db->externals().readAll();
    const double afterRead = seconds(t);
    BenchModel model(db.get());
    Sync sync;
    sync.setModel(&model);
    osg::ref_ptr<osg::Group> root = new osg::Group;
    const double databaseMb = liveMb() - base;
    const Clock::time_point built = Clock::now();
    sync.setRootNode(root.get());
    sync.setRootRecord(db->getHeader());
    sync.updateRecord(db->getHeader(), true, true);
    db->setLoading(false);
    out.reading = afterRead;
    out.seconds = afterRead + seconds(built);
    out.peak = peakMb() - base;
    out.database = databaseMb;
    out.scene = liveMb() - base - databaseMb;
    timeEdits(sync, *db->getHeader(), out);
    return root->getNumChildren() > 0;
}

bool theirs(const std::string& path, Figures& out)
{
    const double base = liveMb();
    resetPeak();
    const Clock::time_point t = Clock::now();
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path);
    out.seconds = seconds(t);
    out.peak = peakMb() - base;
    out.scene = liveMb() - base;
    return node.valid();
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc, argv, faces, dir)) return 2;
    installQuietHooks();
    installBenchDisplayHooks();
    const std::string path = dir + "/display-bench.flt";
    std::printf("faces: %ld (%d per object, %d objects per group)\n", faces, facesPerObject, objectsPerGroup);
    // ZELKON_BENCH_REUSE=1 keeps the file of an earlier run (for profiling).
    const char* reuse = std::getenv("ZELKON_BENCH_REUSE");
    if (!(reuse && *reuse == '1' && fileMb(path) > 0))
    {
        const Clock::time_point t = Clock::now();
        if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
        if (!osgDB::writeImageFile(*quadTexture(), dir + "/bench.rgb")) return 1;
        std::printf("generated %s: %.1f MB in %.2f s\n", path.c_str(), fileMb(path), seconds(t));
    }

    Figures a, b;
    if (!measure([&](Figures& f) { return ours(path, f); }, a)) return 1;
    std::printf("read + display graph:     %7.2f s (read %.2f, display graph %.2f; %.2f x the read)\n", a.seconds,
                a.reading, a.seconds - a.reading, a.seconds / a.reading);
    std::printf("                          kept %7.1f MB (database %.1f, display graph %.1f)  peak %7.1f MB\n",
                a.database + a.scene, a.database, a.scene, a.peak);
    const double build = a.seconds - a.reading;
    std::printf("re-synchronising after a single-face edit (mean of %d faces), against building the display graph:\n",
                editRounds);
    for (int k = 0; k < 4; ++k)
        std::printf("  %-26s %9.1f us   1/%.0f of the build\n", editNames[k], a.edits[k] * 1e6,
                    a.edits[k] > 0 ? build / a.edits[k] : 0.0);
    // ZELKON_BENCH_OURS_ONLY=1 stops before OpenSceneGraph's reader (minutes at a million faces).
    const char* oursOnly = std::getenv("ZELKON_BENCH_OURS_ONLY");
    if (oursOnly && *oursOnly == '1') return 0;
    if (!measure([&](Figures& f) { return theirs(path, f); }, b)) return 1;
    std::printf("OpenSceneGraph's reader:  %7.2f s\n", b.seconds);
    std::printf("                          kept %7.1f MB (scene graph)  peak %7.1f MB\n", b.scene, b.peak);
    std::printf("ours %.1f x faster; display graph %.2f x OpenSceneGraph's scene graph (%.2f x with the database)\n",
                b.seconds / a.seconds, a.scene / b.scene, (a.database + a.scene) / b.scene);
    return 0;
}
