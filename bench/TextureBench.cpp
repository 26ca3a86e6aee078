// Opening a database of many small textures: a headless script run by the program
// itself (start, open with the texture palette's images, end; give the program of
// another build to compare), and the images alone, decoded in this process by
// OpenSceneGraph's readers and by the reader helper of this build.
//
//   texture_bench <zelkon> [textures] [folder]    (default 1000 textures in the current folder)
#include "QuadDatabase.h"

#include <framework/ImageReader.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using bench::quoted;

namespace {

double since(bench::Clock::time_point start)
{
    return std::chrono::duration<double>(bench::Clock::now() - start).count();
}

double timeCommand(const std::string& command)
{
    const bench::Clock::time_point start = bench::Clock::now();
    const int status = std::system(command.c_str());
    return status == 0 ? since(start) : -1.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/// `count` 32 by 32 RGB images in SGI files tex0000.rgb ... and a 16.2 database naming them.
bool writeFixture(const std::string& folder, int count, const std::string& database, std::vector<std::string>& paths)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    fltapi::HeaderRecord* header = db->getHeader();
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(32, 32, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (int i = 0; i < count; ++i)
    {
        for (unsigned int b = 0; b < image->getTotalSizeInBytes(); ++b)
            image->data()[b] = static_cast<unsigned char>(b * 13 + i * 7);
        char name[32];
        std::snprintf(name, sizeof name, "tex%04d.rgb", i);
        paths.push_back(folder + "/" + name);
        if (!osgDB::writeImageFile(*image, paths.back())) return false;
        osg::ref_ptr<fltapi::TexturePaletteRecord> record =
            static_cast<fltapi::TexturePaletteRecord*>(db->createRecord(fltapi::TexturePaletteRecord::OPCODE));
        record->setFilename(name);
        record->setPatternIndex(i);
        header->insertChildBefore(record.get(), header->getChild(static_cast<unsigned int>(i)));
    }
    db->resetTexturePalettes();
    return db->write(database, 1620);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <zelkon> [textures] [folder]\n", argv[0]);
        return 1;
    }
    const std::string zelkon = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    const std::string folder = argc > 3 ? argv[3] : ".";
    const int runs = std::getenv("TEXTURE_BENCH_RUNS") ? std::atoi(std::getenv("TEXTURE_BENCH_RUNS")) : 7;
    if (count < 1 || count > 1024 || runs < 1)
    {
        std::fprintf(stderr, "textures: 1 to 1024\n");
        return 1;
    }
    bench::installQuietHooks();
    const std::string database = folder + "/texture_bench.flt";
    std::vector<std::string> paths;
    if (!writeFixture(folder, count, database, paths))
    {
        std::fprintf(stderr, "cannot write %s\n", database.c_str());
        return 1;
    }
    const std::string script = folder + "/texture_bench.lua";
    std::ofstream(script) << "assert(zelk.openModel(arg[1]))\n";
    const std::string empty = folder + "/texture_bench_none.lua";
    std::ofstream(empty) << "\n";

    // The whole program, first run apart (the page cache and the plug-ins' first load).
    const std::string run = "env -u DISPLAY ZELKON_LOG= " + quoted(zelkon) + " ";
    std::vector<double> opens, starts;
    double first = 0.0;
    for (int i = 0; i <= runs; ++i)
    {
        const double open = timeCommand(run + quoted(script) + " " + quoted(database) + " >/dev/null 2>&1");
        const double start = timeCommand(run + quoted(empty) + " >/dev/null 2>&1");
        if (open < 0.0 || start < 0.0)
        {
            std::printf("zelkon script: FAILED\n");
            return 1;
        }
        if (i == 0)
            first = open;
        else
        {
            opens.push_back(open);
            starts.push_back(start);
        }
    }
    std::printf("textures: %d (32 x 32 RGB, SGI)\n", count);
    std::printf("zelkon script (start, open, end): %6.3f s median of %d, first %.3f s\n", median(opens), runs, first);
    std::printf("zelkon script (start, end):       %6.3f s median of %d\n", median(starts), runs);

    // The images alone, in this process; the helper is the one of this build (the
    // program timed above may be another build's).
    const std::string self = argv[0];
    zelk::setForeignReaderProgram(self.substr(0, self.rfind('/') + 1) + "../app/zelkon-reader");
    std::vector<double> here, apart;
    double firstApart = 0.0;
    for (int i = 0; i <= runs; ++i)
    {
        bench::Clock::time_point start = bench::Clock::now();
        size_t read = 0;
        for (const std::string& path : paths) read += osgDB::readRefImageFile(path).valid() ? 1 : 0;
        const double inProcess = since(start);
        start = bench::Clock::now();
        size_t readApart = 0;
        for (const zelk::ImageReadResult& result : zelk::readImagesApart(paths, std::string()))
            readApart += result.image.valid() ? 1 : 0;
        const double throughHelper = since(start);
        if (read != paths.size() || readApart != paths.size())
        {
            std::printf("images: FAILED (%zu and %zu of %zu read)\n", read, readApart, paths.size());
            return 1;
        }
        if (i == 0)
            firstApart = throughHelper;
        else
        {
            here.push_back(inProcess);
            apart.push_back(throughHelper);
        }
    }
    std::printf("images read here:                 %6.3f s median\n", median(here));
    std::printf("images read by the helper:        %6.3f s median (%.1f x), first %.3f s (helper started)\n",
                median(apart), median(apart) / median(here), firstApart);
    return 0;
}
