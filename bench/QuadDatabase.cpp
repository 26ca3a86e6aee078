#include "QuadDatabase.h"

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/AppHooks.h>

#include <support/TestLibraryHooks.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace fltapi;

namespace bench {

osg::Vec3d corner(long i, int c, osg::Vec2f& uv)
{
    static const float us[] = {0, 1, 1, 0}, vs[] = {0, 0, 1, 1};
    uv.set(us[c], vs[c]);
    const long object = i / facesPerObject, cell = i % facesPerObject;
    return osg::Vec3d(static_cast<double>(cell + us[c]), static_cast<double>(object % 1000) + vs[c],
                      static_cast<double>(object / 1000) * 0.5);
}

namespace {

int colorIndexOf(long object) { return static_cast<int>((object % 64 + 1) * 128 + 127); }

} // namespace

bool layoutNamed(const std::string& name, QuadLayout& layout)
{
    if (name.empty() || name == "small")
        layout = QuadLayout::SmallObjects;
    else if (name == "large")
        layout = QuadLayout::LargeGroupsWithNormals;
    else
        return false;
    return true;
}

const char* layoutName(QuadLayout layout) { return layout == QuadLayout::SmallObjects ? "small" : "large"; }

bool writeQuadDatabase(const std::string& path, long faces, QuadUvs uvs, QuadLayout layout)
{
    const bool large = layout == QuadLayout::LargeGroupsWithNormals;
    const long perObject = large ? std::max(1L, (faces + 7) / 8) : facesPerObject;
    const long perGroup = large ? perObject : facesPerObject * objectsPerGroup;
    long side = 1;
    while (side * side < faces) ++side;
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
        if (i % perGroup == 0)
        {
            osg::ref_ptr<Record> g = db->createRecord(GroupRecord::OPCODE);
            db->getHeader()->addChild(g.get(), true);
            group = static_cast<PrimNodeRecord*>(g.get());
        }
        if (i % perObject == 0)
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
            const osg::Vec3d at = corner(i, c, uv);
            if (uvs == QuadUvs::GridCells)
                uv.set((static_cast<float>(i % side) + uv.x()) / static_cast<float>(side),
                       (static_cast<float>(i / side) + uv.y()) / static_cast<float>(side));
            if (large)
            {
                NormalTextureVertexRecord* v =
                    static_cast<NormalTextureVertexRecord*>(db->createRecord(NormalTextureVertexRecord::OPCODE));
                v->setCoordinates(at);
                v->setUv(uv);
                v->setNormal(osg::Vec3f(0.0f, 0.0f, 1.0f));
                list->addVertex(v);
                continue;
            }
            TextureVertexRecord* v = static_cast<TextureVertexRecord*>(db->createRecord(TextureVertexRecord::OPCODE));
            v->setCoordinates(at);
            v->setUv(uv);
            list->addVertex(v);
        }
    }
    return db->write(path, 1620);
}

osg::ref_ptr<osg::Image> quadTexture()
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(8, 8, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (unsigned i = 0; i < image->getTotalSizeInBytes(); ++i) image->data()[i] = static_cast<unsigned char>(i * 7);
    return image;
}

namespace {

struct QuietHooks : zelk::AppHooks
{
    void info(const std::string&, bool, int) override {}
    void warning(const std::string& text, bool, int) override { std::fprintf(stderr, "warning: %s\n", text.c_str()); }
    void setProgress(float) override {}
};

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

} // namespace

void installQuietHooks()
{
    static QuietHooks hooks;
    zelk::installAppHooks(&hooks);
    static zelktest::TestLibraryHooks libraryHooks;
    fltapi::installLibraryHooks(&libraryHooks);
}

double fileMb(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0.0;
}

double peakMb() { return statusMb("VmHWM:"); }
double residentMb() { return statusMb("VmRSS:"); }

void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double median(std::vector<double> times)
{
    if (times.empty()) return -1.0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double mean(const std::vector<double>& times)
{
    if (times.empty()) return -1.0;
    double sum = 0;
    for (double t : times) sum += t;
    return sum / times.size();
}

bool haveDisplay(const char* program)
{
    const char* display = std::getenv("DISPLAY");
    if (display && *display) return true;
    std::fprintf(stderr, "%s needs an X display (run it under xvfb-run)\n", program);
    return false;
}

} // namespace bench

bool bench::readArguments(int argc, char** argv, long& faces, std::string& folder)
{
    faces = argc > 1 ? std::atol(argv[1]) : 262144;
    folder = argc > 2 ? argv[2] : ".";
    if (faces > 0 && faces <= 8000000) return true;
    std::fprintf(stderr, "usage: %s [faces 1..8000000, 262144 unless given] [folder]\n", argv[0]);
    return false;
}

std::string bench::quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool bench::readRoundsArguments(int argc, char** argv, long& faces, std::string& folder, int& rounds,
                                QuadLayout& layout)
{
    if (!readArguments(argc > 3 ? 3 : argc, argv, faces, folder)) return false;
    rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    layout = QuadLayout::SmallObjects;
    if (rounds < 1 || !layoutNamed(argc > 4 ? argv[4] : "", layout))
    {
        std::fprintf(stderr, "rounds must be at least 1 and the layout small or large\n");
        return false;
    }
    return true;
}
