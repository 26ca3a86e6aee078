// libFuzzer target: arbitrary bytes go to the database reader and, when they read,
// through a copy to the writer in 16.2 and 15.7. Every refused input must have
// been answered with a warning that names the file, and every record made for an
// input must be gone with its database (the leak checker does not see records: they
// live in the record arena).
#include "FuzzScratch.h"
#include "../tests/support/TestLibraryHooks.h"

#include <fltapi/FltFile.h>
#include <fltapi/RecordArena.h>

#include <framework/base/AppHooks.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using zelkfuzz::scratch;

namespace {

struct QuietHooks : zelk::AppHooks
{
    std::string lastWarning;
    int warnings = 0;
    void info(const std::string&, bool, int) override {}
    void warning(const std::string& text, bool, int) override
    {
        ++warnings;
        lastWarning = text;
    }
    void setProgress(float) override {}
};

QuietHooks& hooks()
{
    static QuietHooks h;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zelk::installAppHooks(&hooks());
    static zelktest::TestLibraryHooks libraryHooks;
    fltapi::installLibraryHooks(&libraryHooks);
    scratch();
    return 0;
}

namespace {

void readAndWrite(const std::string& input)
{
    hooks().warnings = 0;
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(input))
    {
        // A refusal without a message naming the file is a fault like a crash.
        if (hooks().warnings == 0 || hooks().lastWarning.find(input) == std::string::npos)
        {
            std::fprintf(stderr, "input refused without a message naming it: '%s'\n", hooks().lastWarning.c_str());
            std::abort();
        }
        return;
    }
    db->setLoading(false);
    const struct
    {
        uint32_t revision;
        const char* name;
    } targets[] = {{1620, "out162.flt"}, {1570, "out157.flt"}};
    for (const auto& target : targets)
    {
        osg::ref_ptr<fltapi::FltFile> copy = new fltapi::FltFile(*db);
        db->setCopying(false);
        copy->write(scratch().file(target.name), target.revision);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = scratch().file("input.flt");
    zelkfuzz::writeInput(input, data, size);
    const size_t liveBefore = fltapi::RecordArena::getLiveBlocks();
    readAndWrite(input);
    const size_t liveAfter = fltapi::RecordArena::getLiveBlocks();
    if (liveAfter != liveBefore)
    {
        std::fprintf(stderr, "record blocks live before the input: %zu, after: %zu\n", liveBefore, liveAfter);
        std::abort();
    }
    return 0;
}
