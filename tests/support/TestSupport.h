// -*- c++ -*-
#ifndef ZELK_TESTS_TESTSUPPORT
#define ZELK_TESTS_TESTSUPPORT 1

#include <string>
#include <vector>

namespace zelktest {

/// The shared reference folder (`../shared` beside the repository, or
/// `$ZELKON_SHARED_DIR`), or an empty text when it is absent.
std::string sharedDir();

/// `sharedDir()/data/flt`, or empty when absent.
std::string sharedFltDir();

/// Every file below `folder` whose name ends in `suffix` (case-insensitive), sorted.
std::vector<std::string> findFiles(const std::string& folder, const std::string& suffix);

/// Whole file as bytes; empty when it cannot be read.
std::vector<unsigned char> readBytes(const std::string& path);
bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
/// A saved OpenFlight file's bytes with the header's edit revision and date (which
/// every save renews) blanked, so that two saves of the same database compare equal.
std::vector<unsigned char> readSavedFlt(const std::string& path);

/// What osgconv says reading `path` into `out`, in a process of its own (its reader
/// warns once per process about a record it does not know); empty when osgconv is
/// not installed.
std::string osgconvSays(const std::string& path, const std::string& out);

/// Runs `step` before every test of the suite; true, for a static initialiser.
bool beforeEachTest(void (*step)());

/// A fresh private folder under $TMPDIR, removed with everything in it on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

} // namespace zelktest

/// Skips the current test when the shared reference data is absent.
#define ZELK_REQUIRE_SHARED_DATA()                                              \
    do {                                                                        \
        if (zelktest::sharedFltDir().empty())                                   \
            GTEST_SKIP() << "shared reference data not present";                \
    } while (0)

#endif
