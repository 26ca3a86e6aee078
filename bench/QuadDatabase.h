// -*- c++ -*-
// What the benchmarks share: a large database of textured, coloured quads under groups
// and objects written with the project's writer, running a step in a child process,
// and the process's time and memory.
#ifndef ZELK_BENCH_QUADDATABASE
#define ZELK_BENCH_QUADDATABASE 1

#include <osg/Image>
#include <osg/Vec2f>
#include <osg/Vec3d>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

const int facesPerObject = 250;
const int objectsPerGroup = 40;

/// Corner c (0 to 3) of quad i: quads of one object are a row of unit cells; every
/// quad has the whole texture, so neighbours' shared corners differ in their UVs.
osg::Vec3d corner(long i, int c, osg::Vec2f& uv);
/// How the quads' texture coordinates lie: each over the whole texture, or each in its
/// own cell of a square grid over the texture, as the unwrap of a grid of faces lies.
enum class QuadUvs
{
    WholeTexture,
    GridCells
};
/// How the quads are grouped: objects of 250 quads without vertex normals, 40 to a group;
/// or 8 groups of one object each holding an eighth of the quads, every vertex with a
/// normal, as OpenSceneGraph's writer gives a large mesh.
enum class QuadLayout
{
    SmallObjects,
    LargeGroupsWithNormals
};
/// Writes `faces` quads in 16.2 with the project's writer; they use the texture "bench.rgb".
bool writeQuadDatabase(const std::string& path, long faces, QuadUvs uvs = QuadUvs::WholeTexture,
                       QuadLayout layout = QuadLayout::SmallObjects);
/// The layout named by a benchmark's argument: "small" (or empty) or "large"; false when
/// the name is neither.
bool layoutNamed(const std::string& name, QuadLayout& layout);
/// The name `layoutNamed` takes for `layout`.
const char* layoutName(QuadLayout layout);
/// The 8 by 8 RGB image of the quads' texture.
osg::ref_ptr<osg::Image> quadTexture();

/// The face count (262144 unless given) and the folder (the current one unless given)
/// of a benchmark's command line; false, with the usage printed, when they are wrong.
bool readArguments(int argc, char** argv, long& faces, std::string& folder);
/// The face count, folder, rounds (3 unless given, at least 1) and layout of a
/// benchmark run as `bench FACES FOLDER ROUNDS small|large`; false, with the usage
/// printed, when they are wrong.
bool readRoundsArguments(int argc, char** argv, long& faces, std::string& folder, int& rounds, QuadLayout& layout);

/// Installs application hooks that print warnings only, and the record library's
/// test answers (no display, documents or event loop).
void installQuietHooks();

/// Starts `work` in a child process, which ends when it returns, with its outcome as
/// the exit status. The child's id, or -1 when it could not be made.
template <class F>
pid_t startChild(F work)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) std::_Exit(work() ? 0 : 1);
    return pid;
}

/// Waits for a child of `startChild`: true when its work succeeded.
inline bool childSucceeded(pid_t pid)
{
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// Runs `work` in a child process, so that what it allocates never counts for the
/// measurements of this one.
template <class F>
bool inChild(F work)
{
    return childSucceeded(startChild(work));
}

/// Runs `step` on a copy of `inOut` (a plain value) in a child process and copies back
/// what it filled in; false when the step failed or its figures did not arrive.
template <class T, class F>
bool measureInChild(F step, T& inOut)
{
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const bool ran = inChild([&] {
        ::close(fds[0]);
        T figures = inOut;
        const bool ok = step(figures);
        return ok && ::write(fds[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    });
    ::close(fds[1]);
    const bool got = ::read(fds[0], &inOut, sizeof inOut) == static_cast<ssize_t>(sizeof inOut);
    ::close(fds[0]);
    return ran && got;
}

/// The size of the file at `path` in MB, 0 when it is missing.
double fileMb(const std::string& path);
/// This process's peak resident memory since the last `resetPeak`, in MB.
double peakMb();
/// This process's resident memory, in MB.
double residentMb();
void resetPeak();

using Clock = std::chrono::steady_clock;
/// The middle of `times` (the upper one of an even count); -1 when there are none.
double median(std::vector<double> times);
/// The average of `times`; -1 when there are none.
double mean(const std::vector<double>& times);
/// True when an X display is set; otherwise says that `program` needs one.
bool haveDisplay(const char* program);

/// `text` quoted for the shell.
std::string quoted(const std::string& text);

inline double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

} // namespace bench

#endif
