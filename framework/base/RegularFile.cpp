#include <framework/base/RegularFile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {

namespace {
void fail(std::string& problem, ReadFailure* failure, ReadFailure kind, const std::string& text)
{
    problem = text;
    if (failure) *failure = kind;
}
} // namespace

std::string largerThan(uint64_t maxBytes) { return "larger than " + std::to_string(maxBytes) + " bytes"; }

int openRegularFile(const std::string& path, std::string& problem, ReadFailure* failure)
{
    if (failure) *failure = ReadFailure::NoFailure;
    problem.clear();
    if (path.empty())
    {
        fail(problem, failure, ReadFailure::Missing, "no file name");
        return -1;
    }
    // Non-blocking so that opening a FIFO returns at once; the check below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        fail(problem, failure, error == ENOENT || error == ENOTDIR ? ReadFailure::Missing : ReadFailure::Unreadable,
             std::strerror(error));
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0)
    {
        fail(problem, failure, ReadFailure::Unreadable, std::strerror(errno));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode))
    {
        fail(problem, failure, ReadFailure::NotRegular,
             S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file");
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* openRegularStream(const std::string& path, std::string& problem, ReadFailure* failure)
{
    const int fd = openRegularFile(path, problem, failure);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "rb");
    if (!stream)
    {
        fail(problem, failure, ReadFailure::Unreadable, std::strerror(errno));
        ::close(fd);
    }
    return stream;
}

bool readRegularFile(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string& problem,
                     ReadFailure* failure)
{
    bytes.clear();
    const int fd = openRegularFile(path, problem, failure);
    if (fd < 0) return false;
    bool good = true;
    char buffer[65536];
    while (good)
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
        {
            fail(problem, failure, ReadFailure::Unreadable, std::strerror(errno));
            good = false;
        }
        if (got <= 0) break;
        if (static_cast<uint64_t>(got) > maxBytes - bytes.size())
        {
            fail(problem, failure, ReadFailure::TooLarge, largerThan(maxBytes));
            good = false;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (!good) bytes.clear();
    return good;
}

bool readBoundedStream(std::istream& in, uint64_t maxBytes, std::string& bytes, std::string& problem)
{
    bytes.clear();
    problem.clear();
    char buffer[65536];
    while (in)
    {
        in.read(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        if (static_cast<uint64_t>(got) > maxBytes - bytes.size())
        {
            problem = largerThan(maxBytes);
            bytes.clear();
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    if (in.bad())
    {
        problem = "the stream could not be read";
        bytes.clear();
        return false;
    }
    return true;
}

} // namespace zelk
