// Opening a large database for display: generates textured, coloured quads under groups
// and objects with the project's writer, then times reading the file (with its external
// references) and building its display graph, against OpenSceneGraph's OpenFlight reader
// loading the same file into its scene graph, and measures the memory each one keeps.
//
//   display_bench [faces] [folder]     faces 262144 unless given
#include "QuadDatabase"

#include <display/Sync>

#include <framework/CommandHistory>
#include <framework/ModelBase>

#include <fltapi/FltFile>

#include <osg/Group>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace bench;

namespace {

/// The document a display graph belongs to: its database and command history.
class BenchModel : public ModelBase
{
public:
    explicit BenchModel(fltapi::FltFile* db) : file(db) { history.setOwner(this); }
    ~BenchModel() override { history.clear(); }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    fltapi::FltFile* getFltFile() const override { return file.get(); }

    osg::ref_ptr<fltapi::FltFile> file;
    CommandHistory history;
};

/// What a step measured in its child process: its time (and that of reading the
/// database where the step has one), the resident memory it keeps (the database's and
/// the scene's apart) and its peak, in MB.
struct Figures
{
    double seconds = 0, reading = 0, database = 0, scene = 0, peak = 0;
};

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
    db->readExternals();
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
    std::printf("read + display graph:     %7.2f s (read %.2f, display graph %.2f)\n", a.seconds, a.reading,
                a.seconds - a.reading);
    std::printf("                          kept %7.1f MB (database %.1f, display graph %.1f)  peak %7.1f MB\n",
                a.database + a.scene, a.database, a.scene, a.peak);
    if (!measure([&](Figures& f) { return theirs(path, f); }, b)) return 1;
    std::printf("OpenSceneGraph's reader:  %7.2f s\n", b.seconds);
    std::printf("                          kept %7.1f MB (scene graph)  peak %7.1f MB\n", b.scene, b.peak);
    std::printf("ours %.1f x faster; display graph %.2f x OpenSceneGraph's scene graph (%.2f x with the database)\n",
                b.seconds / a.seconds, a.scene / b.scene, (a.database + a.scene) / b.scene);
    return 0;
}
