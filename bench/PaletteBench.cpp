// Opening texture palette files (".rtp") of growing length into a new database: the
// time per line should stay flat as the files grow.
//
//   palette_bench [lines ...] [folder]    (default 1000 8000 32000 lines in /tmp)
#include <palettes/PaletteTestSupport.h>
#include <palettes/TexturePalette.h>

#include <support/TestHooks.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<long> counts;
    std::string folder = "/tmp";
    for (int i = 1; i < argc; ++i)
    {
        char* end = nullptr;
        const long n = std::strtol(argv[i], &end, 10);
        if (end && *end == '\0' && n > 0) counts.push_back(n);
        else folder = argv[i];
    }
    if (counts.empty()) counts = {1000, 8000, 32000};

    static zelktest::TestLibraryHooks libraryHooks;
    fltapi::installLibraryHooks(&libraryHooks);
    MessageHooks messages;

    for (const long lines : counts)
    {
        const std::string path = folder + "/palette_bench.rtp";
        {
            std::ofstream out(path);
            for (long i = 0; i < lines; ++i) out << i << " textures/t" << i << ".rgb\n";
        }
        TestModel model(newDatabase(folder + "/palette_bench.flt").get());
        TexturePalette palette(&model);
        const auto start = std::chrono::steady_clock::now();
        const bool opened = palette.open(path, false, true);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::remove(path.c_str());
        if (!opened || static_cast<long>(model.file->getTexturePalettes().size()) != lines)
        {
            std::fprintf(stderr, "opening %ld lines failed\n", lines);
            return 1;
        }
        std::printf("%6ld lines: %8.3f s  %8.2f us per line\n", lines, seconds, seconds * 1e6 / lines);
    }
    return 0;
}
