// A command-line script that opens a large database and saves it in 15.7, run
// headless by the program itself, against OpenSceneGraph's osgconv converting the
// same file to OpenFlight, in the same run. A run without a main window builds no
// display graph: the open is the read alone.
//
//   script_bench <zelkon> [faces] [folder]    (default 262144 faces in the current folder)
#include "QuadDatabase.h"

#include <osgDB/WriteFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using bench::quoted;
namespace {

/// Wall time of a shell command in seconds; negative when it failed.
double timeCommand(const std::string& command)
{
    const bench::Clock::time_point start = bench::Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(bench::Clock::now() - start).count();
    return status == 0 ? seconds : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <zelkon> [faces] [folder]\n", argv[0]);
        return 1;
    }
    const std::string zelkon = argv[1];
    long faces = 0;
    std::string folder;
    if (!bench::readArguments(argc - 1, argv + 1, faces, folder)) return 1;
    const std::string big = folder + "/script_bench.flt";
    if (!bench::writeQuadDatabase(big, faces) || !osgDB::writeImageFile(*bench::quadTexture(), folder + "/bench.rgb"))
    {
        std::fprintf(stderr, "cannot write %s\n", big.c_str());
        return 1;
    }
    const std::string script = folder + "/script_bench.lua";
    const std::string saved = folder + "/script_bench_157.flt";
    std::ofstream(script) << "assert(zelk.openModel(arg[1]))\nassert(zelk.saveModelAs(arg[2], 1570))\n";

    const std::string quiet = " >/dev/null 2>&1";
    const double ours = timeCommand("env -u DISPLAY ZELKON_LOG= " + quoted(zelkon) + " " + quoted(script) + " " +
                                    quoted(big) + " " + quoted(saved) + quiet);
    const double theirs =
        timeCommand("env -u DISPLAY osgconv " + quoted(big) + " " + quoted(folder + "/script_bench_osg.flt") + quiet);
    std::printf("faces: %ld (%.1f MB)\n", faces, bench::fileMb(big));
    if (ours < 0.0)
    {
        std::printf("zelkon script (open, save 15.7): FAILED\n");
        return 1;
    }
    std::printf("zelkon script (open, save 15.7): %6.2f s  (%.1f MB written)\n", ours, bench::fileMb(saved));
    if (theirs < 0.0)
    {
        std::printf("osgconv to OpenFlight:           FAILED\n");
        return 1;
    }
    std::printf("osgconv to OpenFlight:           %6.2f s\n", theirs);
    std::printf("script is %.1f x faster\n", theirs / ours);
    return 0;
}
