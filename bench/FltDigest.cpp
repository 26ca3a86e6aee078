// Opens each database given (with its external references) and writes a copy in every
// target revision, printing a digest of each file written; the messages go to the
// standard error stream. Comparing its output before and after a change of the record
// library shows whether anything written or reported changed.
//
//   flt_digest out-folder file.flt ...
#include <fltapi/FltFile.h>

#include <support/TestLibraryHooks.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

uint64_t fnv1a(const std::string& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: flt_digest out-folder file.flt ...\n");
        return 2;
    }
    static zelktest::TestLibraryHooks libraryHooks;
    fltapi::installLibraryHooks(&libraryHooks);
    const std::string out = argv[1];
    const uint32_t revisions[] = {1620, 1610, 1600, 1580, 1570};
    for (int i = 2; i < argc; ++i)
    {
        std::fprintf(stderr, "== %s\n", argv[i]);
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        const bool read = db->read(argv[i]);
        std::printf("%s read %d\n", argv[i], read ? 1 : 0);
        if (!read) continue;
        db->setLoading(false);
        db->externals().readAll();
        for (uint32_t revision : revisions)
        {
            osg::ref_ptr<fltapi::FltFile> copy = new fltapi::FltFile(*db);
            copy->setCopying(false);
            const std::string path = out + "/digest." + std::to_string(revision) + ".flt";
            const bool written = copy->write(path, revision);
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::printf("%s %u written %d size %zu digest %016llx\n", argv[i], revision, written ? 1 : 0,
                        bytes.size(), static_cast<unsigned long long>(fnv1a(bytes)));
            std::remove(path.c_str());
        }
    }
    return 0;
}
