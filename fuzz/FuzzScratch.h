// -*- c++ -*-
// What every fuzz target needs around its reader: a private folder for the input
// and whatever the reader writes, removed with everything in it at exit, and the
// input's bytes written to a file there.
#ifndef ZELK_FUZZ_FUZZSCRATCH
#define ZELK_FUZZ_FUZZSCRATCH 1

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <ftw.h>
#include <unistd.h>

namespace zelkfuzz {

class Scratch
{
public:
    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelkon-fuzz-XXXXXX";
        if (!::mkdtemp(&pattern[0])) std::abort();
        _dir = pattern;
    }
    ~Scratch()
    {
        ::nftw(_dir.c_str(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
               FTW_DEPTH | FTW_PHYS);
    }
    const std::string& dir() const { return _dir; }
    std::string file(const std::string& name) const { return _dir + "/" + name; }

private:
    std::string _dir;
};

/// The one scratch folder of the process.
inline Scratch& scratch()
{
    static Scratch s;
    return s;
}

/// Replaces the file at `path` with the input's bytes; aborts when it cannot, since
/// a run that never reached the reader must not pass for one that did.
inline void writeInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) std::abort();
}

/// Ends the run as a crash would, saying which promise the input broke.
[[noreturn]] inline void fault(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

} // namespace zelkfuzz

#endif
