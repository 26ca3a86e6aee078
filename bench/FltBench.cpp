// Opening and saving a large database: generates about a million textured, coloured
// quads under groups and objects with the project's writer (and the same scene with
// OpenSceneGraph's OpenFlight writer), then times opening, saving in 16.2 and in 15.7,
// and OpenSceneGraph's reader on the same file.
//
//   flt_bench [scale] [folder]     scale 1 = 1,000,000 faces (0.25 and 0.5 check linearity)
#include <fltapi/FltFile>
#include <fltapi/PaletteRecords>
#include <fltapi/PrimaryRecords>
#include <fltapi/VertexRecords>

#include <framework/base/AppHooks>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace fltapi;

namespace {

const int facesPerObject = 250;
const int objectsPerGroup = 40;

struct QuietHooks : zelk::AppHooks
{
    void info(const std::string&, bool, int) override {}
    void warning(const std::string& text, bool, int) override { std::fprintf(stderr, "warning: %s\n", text.c_str()); }
    void setProgress(float) override {}
};

// Corner c (0 to 3) of quad i: quads of one object are a row of unit cells; every
// quad has the whole texture, so neighbours' shared corners differ in their UVs.
osg::Vec3d corner(long i, int c, osg::Vec2f& uv)
{
    static const float us[] = {0, 1, 1, 0}, vs[] = {0, 0, 1, 1};
    uv.set(us[c], vs[c]);
    const long object = i / facesPerObject, cell = i % facesPerObject;
    return osg::Vec3d(static_cast<double>(cell + us[c]), static_cast<double>(object % 1000) + vs[c],
                      static_cast<double>(object / 1000) * 0.5);
}

int colorIndexOf(long object) { return static_cast<int>((object % 64 + 1) * 128 + 127); }

bool generateOurs(const std::string& path, long faces)
{
    osg::ref_ptr<FltFile> db = new FltFile;
    db->createDefaultRecords();
    db->getColorPalette()->setDefaultColors();
    osg::ref_ptr<TexturePaletteRecord> texture =
        static_cast<TexturePaletteRecord*>(db->createRecord(TexturePaletteRecord::OPCODE));
    texture->setFilename("bench.rgb");
    texture->setPatternIndex(0);
    db->getHeader()->addChild(texture.get(), true);
    db->setNameRegistryOn(false);

    PrimNodeRecord* group = nullptr;
    PrimNodeRecord* object = nullptr;
    for (long i = 0; i < faces; ++i)
    {
        const long o = i / facesPerObject;
        if (i % (facesPerObject * objectsPerGroup) == 0)
        {
            osg::ref_ptr<Record> g = db->createRecord(GroupRecord::OPCODE);
            db->getHeader()->addChild(g.get(), true);
            group = static_cast<PrimNodeRecord*>(g.get());
        }
        if (i % facesPerObject == 0)
        {
            osg::ref_ptr<Record> made = db->createRecord(ObjectRecord::OPCODE);
            group->addChild(made.get(), true);
            object = static_cast<PrimNodeRecord*>(made.get());
        }
        osg::ref_ptr<FaceRecord> face = static_cast<FaceRecord*>(db->createRecord(FaceRecord::OPCODE));
        face->setPrimaryColorIndex(static_cast<uint32_t>(colorIndexOf(o)));
        face->setField<int16_t>(28, 0); // texture pattern 0
        object->addChild(face.get(), true);
        osg::ref_ptr<VertexListRecord> list = static_cast<VertexListRecord*>(db->createRecord(72));
        face->addChild(list.get(), true);
        for (int c = 0; c < 4; ++c)
        {
            osg::Vec2f uv;
            TextureVertexRecord* v = static_cast<TextureVertexRecord*>(db->createRecord(TextureVertexRecord::OPCODE));
            v->setCoordinates(corner(i, c, uv));
            v->setUv(uv);
            list->addVertex(v);
        }
    }
    return db->write(path, 1620);
}

bool generateOsg(const std::string& path, const std::string& imagePath, long faces)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(8, 8, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (unsigned i = 0; i < image->getTotalSizeInBytes(); ++i) image->data()[i] = static_cast<unsigned char>(i * 7);
    osgDB::writeImageFile(*image, imagePath);
    image->setFileName("bench.rgb");
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image.get());
    osg::ref_ptr<osg::StateSet> textured = new osg::StateSet;
    textured->setTextureAttributeAndModes(0, texture.get());

    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::Group* group = nullptr;
    for (long first = 0; first < faces; first += facesPerObject)
    {
        const long o = first / facesPerObject;
        if (first % (facesPerObject * objectsPerGroup) == 0)
        {
            group = new osg::Group;
            root->addChild(group);
        }
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        group->addChild(geode.get());
        osg::ref_ptr<osg::Geometry> quads = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> coords = new osg::Vec3Array;
        osg::ref_ptr<osg::Vec2Array> uvs = new osg::Vec2Array;
        for (long i = first; i < faces && i < first + facesPerObject; ++i)
            for (int c = 0; c < 4; ++c)
            {
                osg::Vec2f uv;
                coords->push_back(osg::Vec3(corner(i, c, uv)));
                uvs->push_back(uv);
            }
        quads->setVertexArray(coords.get());
        quads->setTexCoordArray(0, uvs.get());
        quads->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, static_cast<GLsizei>(coords->size())));
        osg::ref_ptr<osg::Vec4Array> color = new osg::Vec4Array;
        color->push_back(osg::Vec4((o % 64) / 64.0f, 0.5f, 1.0f - (o % 64) / 64.0f, 1));
        quads->setColorArray(color.get(), osg::Array::BIND_OVERALL);
        quads->setStateSet(textured.get());
        geode->addDrawable(quads.get());
    }
    return osgDB::writeNodeFile(*root, path);
}

// Runs `work` in a child process, so that what it allocates never counts for the
// measurements of this one.
template <class F>
bool inChild(F work)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) std::_Exit(work() ? 0 : 1);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double fileMb(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0.0;
}

// A memory line of /proc/self/status ("VmHWM:", the peak since the last reset, or
// "VmRSS:"), in MB.
double statusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::atof(line.c_str() + n) / 1024.0;
    return 0.0;
}
double peakMb() { return statusMb("VmHWM:"); }
double residentMb() { return statusMb("VmRSS:"); }

void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

} // namespace

int main(int argc, char** argv)
{
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const std::string dir = argc > 2 ? argv[2] : ".";
    if (!(scale > 0) || scale > 8)
    {
        std::fprintf(stderr, "usage: %s [scale 0..8, 1 = a million faces] [folder]\n", argv[0]);
        return 2;
    }
    static QuietHooks hooks;
    zelk::installAppHooks(&hooks);
    const long faces = static_cast<long>(1000000 * scale + 0.5);
    const std::string ours = dir + "/bench.flt", theirs = dir + "/bench-osg.flt";
    const std::string saved162 = dir + "/bench-saved-162.flt", saved157 = dir + "/bench-saved-157.flt";

    std::printf("faces: %ld (%d per object, %d objects per group)\n", faces, facesPerObject, objectsPerGroup);
    // ZELKON_BENCH_REUSE=1 keeps the files of an earlier run of the same scale (for profiling).
    const char* reuse = std::getenv("ZELKON_BENCH_REUSE");
    auto t = Clock::now();
    if (!(reuse && *reuse == '1' && fileMb(ours) > 0 && fileMb(theirs) > 0))
    {
        if (!inChild([&] { return generateOurs(ours, faces); })) return 1;
        std::printf("generated %s: %.1f MB in %.2f s\n", ours.c_str(), fileMb(ours), seconds(t));
        t = Clock::now();
        // The writer puts the texture's attribute file beside the working folder's image name.
        if (!inChild([&] { return ::chdir(dir.c_str()) == 0 && generateOsg("bench-osg.flt", "bench.rgb", faces); }))
            return 1;
        std::printf("generated %s with OpenSceneGraph's writer: %.1f MB in %.2f s\n", theirs.c_str(),
                    fileMb(theirs), seconds(t));
    }

    const double mb = fileMb(ours);
    const double base = residentMb();
    resetPeak();
    t = Clock::now();
    osg::ref_ptr<FltFile> db = new FltFile;
    if (!db->read(ours)) return 1;
    db->setLoading(false);
    const double open = seconds(t);
    const double openPeak = peakMb() - base;
    std::printf("open (read, convert, resolve):  %6.2f s  %7.1f MB/s  peak %7.1f MB (%.2f x file)\n", open,
                mb / open, openPeak, openPeak / mb);

    const struct
    {
        uint32_t revision;
        const std::string& path;
        const char* name;
    } saves[] = {{1620, saved162, "16.2"}, {1570, saved157, "15.7"}};
    for (const auto& save : saves)
    {
        resetPeak();
        t = Clock::now();
        {
            osg::ref_ptr<FltFile> copy = new FltFile(*db);
            db->setCopying(false);
            if (!copy->write(save.path, save.revision)) return 1;
        }
        const double took = seconds(t);
        const double peak = peakMb() - base;
        std::printf("save %s (copy, rebuild, write): %6.2f s  %7.1f MB/s  peak %7.1f MB (%.2f x file)\n", save.name,
                    took, fileMb(save.path) / took, peak, peak / mb);
    }
    db = nullptr;
    // ZELKON_BENCH_OURS_ONLY=1 stops here (for profiling).
    const char* oursOnly = std::getenv("ZELKON_BENCH_OURS_ONLY");
    if (oursOnly && *oursOnly == '1') return 0;

    t = Clock::now();
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(ours);
    const double osgOpen = seconds(t);
    if (!node) return 1;
    node = nullptr;
    std::printf("OpenSceneGraph's reader:        %6.2f s  %7.1f MB/s  (ours %.1f x faster)\n", osgOpen,
                mb / osgOpen, osgOpen / open);

    t = Clock::now();
    osg::ref_ptr<FltFile> other = new FltFile;
    const bool readTheirs = other->read(theirs);
    std::printf("open of OpenSceneGraph's file:  %6.2f s  %7.1f MB/s  (%s)\n", seconds(t), fileMb(theirs) / seconds(t),
                readTheirs ? "read" : "FAILED");
    return readTheirs ? 0 : 1;
}
