// Opening and saving a large database: generates about a million textured, coloured
// quads under groups and objects with the project's writer (and the same scene with
// OpenSceneGraph's OpenFlight writer), then times opening, saving in 16.2 and in 15.7,
// and OpenSceneGraph's reader on the same file.
//
//   flt_bench [scale] [folder]     scale 1 = 1,000,000 faces (0.25 and 0.5 check linearity)
#include "QuadDatabase.h"

#include <fltapi/FltFile.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace fltapi;
using namespace bench;

namespace {

bool generateOsg(const std::string& path, const std::string& imagePath, long faces)
{
    osg::ref_ptr<osg::Image> image = quadTexture();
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
    installQuietHooks();
    const long faces = static_cast<long>(1000000 * scale + 0.5);
    const std::string ours = dir + "/bench.flt", theirs = dir + "/bench-osg.flt";
    const std::string saved162 = dir + "/bench-saved-162.flt", saved157 = dir + "/bench-saved-157.flt";

    std::printf("faces: %ld (%d per object, %d objects per group)\n", faces, facesPerObject, objectsPerGroup);
    // ZELKON_BENCH_REUSE=1 keeps the files of an earlier run of the same scale (for profiling).
    const char* reuse = std::getenv("ZELKON_BENCH_REUSE");
    auto t = Clock::now();
    if (!(reuse && *reuse == '1' && fileMb(ours) > 0 && fileMb(theirs) > 0))
    {
        if (!inChild([&] { return writeQuadDatabase(ours, faces); })) return 1;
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
