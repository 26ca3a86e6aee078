#include <framework/base/AtomicFile.h>

#include <framework/base/Util.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <vector>

#include <dirent.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zelk {

namespace {

// The process umask, read without changing it (umask() would race with other threads).
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

/// The fixed parts of a target's temporary names: ".name.zelkon-" + six random
/// characters + the target's extension. The name part is shortened so that the
/// whole fits in a folder entry; it is the same for every save of the target.
struct TempName
{
    std::string prefix;
    std::string suffix;
};

TempName tempNameOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    TempName temp;
    temp.suffix = dot == std::string::npos || name.size() - dot > 32 ? std::string() : name.substr(dot);
    static const std::string mark = ".zelkon-";
    const size_t room = NAME_MAX - 1 - mark.size() - 6 - temp.suffix.size();
    temp.prefix = "." + name.substr(0, std::min(name.size(), room)) + mark;
    return temp;
}

const std::string kMark = ".zelkon-";
const size_t kRandom = 6;

/// Whether a folder entry is a temporary this program makes for some target NAME:
/// ".NAME.zelkon-" and six letters or digits, then NAME's extension for a file (see
/// `tempNameOf`), nothing for a staging folder.
bool isProgramTemporary(const std::string& entry, bool folder)
{
    const size_t mark = entry.rfind(kMark);
    if (entry.size() < 2 || entry[0] != '.' || mark == std::string::npos || mark < 2) return false;
    const size_t random = mark + kMark.size();
    if (entry.size() < random + kRandom) return false;
    for (size_t i = random; i < random + kRandom; ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    const std::string suffix = entry.substr(random + kRandom);
    if (folder) return suffix.empty();
    if (suffix == tempNameOf(entry.substr(1, mark - 1)).suffix) return true;
    // A long name was shortened to leave room for its extension.
    return !suffix.empty() && suffix[0] == '.' && entry.size() == NAME_MAX;
}

/// Removes what a staging folder holds (files, and folders a writer made in it, a
/// few levels deep), the folder itself staying.
void emptyFolder(int folderFd, int depth)
{
    const int listFd = ::dup(folderFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir)
    {
        if (listFd >= 0) ::close(listFd);
        return;
    }
    while (struct dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (::unlinkat(folderFd, name.c_str(), 0) == 0 || depth <= 0) continue;
        const int sub = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        emptyFolder(sub, depth - 1);
        ::close(sub);
        ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

/// Locks a temporary just made at `path` (open as `fd`): held while it is written, so
/// that no other save takes it for a leftover. False when it cannot be locked or the
/// name is no longer this file (a cleanup in another process removed it meanwhile).
bool lockNew(int fd, const std::string& path)
{
    struct stat mine, named;
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 &&
           mine.st_ino == named.st_ino && mine.st_dev == named.st_dev;
}

/// The folder part of `path` (up to and including its last '/'), and its name.
std::string folderOf(const std::string& path) { return path.substr(0, path.size() - Util::getFileName(path).size()); }

/// Refuses a target that is there and not a regular file (a FIFO would block the
/// write, a device would be replaced by a file, a folder is no file), and a name the
/// system cannot take.
bool isWritableKind(const std::string& path, const std::string& target, std::string& error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
    {
        // A name the system cannot take is refused before anything is written.
        if (errno == ENOENT) return true;
        error = "Cannot write " + target + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    error = "Cannot write " + target + ": " + (S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
    return false;
}

} // namespace

void removeStaleTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (struct dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name.size() < 2 || name[0] != '.' || name.find(kMark) == std::string::npos) continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st, named;
        // Only one nobody holds: the lock of a running save, in this process or
        // another, stays until it renamed or removed its temporary.
        const bool stale = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
                           isProgramTemporary(name, S_ISDIR(st.st_mode)) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                           named.st_ino == st.st_ino && named.st_dev == st.st_dev;
        if (stale && S_ISREG(st.st_mode)) ::unlinkat(dirFd, name.c_str(), 0);
        if (stale && S_ISDIR(st.st_mode))
        {
            emptyFolder(fd, 4);
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

std::string followLinks(const std::string& path)
{
    std::string current = path;
    // As many links as the system itself follows before it gives up.
    for (int step = 0; step < 40; ++step)
    {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return current;
        const std::string link(buffer.data(), static_cast<size_t>(n));
        current = link[0] == '/' ? link : current.substr(0, current.size() - Util::getFileName(current).size()) + link;
    }
    return std::string();
}

namespace {

/// Where a write of `target` goes (its links followed), once the target is found
/// writable: false, with `error` set, when it is not. What killed saves left in
/// that folder goes first.
bool prepareDestination(const std::string& target, std::string& destination, std::string& error)
{
    destination = followLinks(target);
    if (destination.empty())
    {
        error = "Cannot write " + target + ": " + std::strerror(ELOOP);
        return false;
    }
    if (!isWritableKind(destination, target, error)) return false;
    removeStaleTemporaries(folderOf(destination));
    return true;
}

} // namespace

AtomicFile::AtomicFile(const std::string& target) : _target(target)
{
    if (!prepareDestination(target, _destination, _error)) return;
    const std::string name = Util::getFileName(_destination);
    const std::string folder = folderOf(_destination);
    const TempName temp = tempNameOf(name);
    for (int attempt = 0; attempt < 3 && _temp.empty(); ++attempt)
    {
        std::string pattern = folder + temp.prefix + "XXXXXX" + temp.suffix;
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const int fd = ::mkstemps(buffer.data(), static_cast<int>(temp.suffix.size()));
        if (fd < 0)
        {
            _error = "Cannot create a file in the folder of " + target + ": " + std::strerror(errno);
            return;
        }
        if (!lockNew(fd, buffer.data()))
        {
            ::close(fd);
            continue;
        }
        // mkstemps creates the file private; give it the mode a new file (or the replaced one) would have.
        struct stat st;
        const mode_t mode = ::stat(_destination.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
        ::fchmod(fd, mode);
        _lock = fd;
        _temp = buffer.data();
    }
    if (_temp.empty()) _error = "Cannot create a file in the folder of " + target + ".";
}

AtomicFile::~AtomicFile()
{
    if (!_committed && !_temp.empty()) std::remove(_temp.c_str());
    if (_lock >= 0) ::close(_lock);
}

bool AtomicFile::commit()
{
    if (_temp.empty() || _committed) return _committed;
    // What the writers wrote through their own descriptors is the same file.
    if (::fsync(_lock) != 0)
    {
        _error = "Cannot write " + _target + ": " + std::strerror(errno);
        return false;
    }
    if (std::rename(_temp.c_str(), _destination.c_str()) != 0)
    {
        _error = "Cannot replace " + _target + ": " + std::strerror(errno);
        return false;
    }
    _committed = true;
    ::close(_lock);
    _lock = -1;
    return true;
}

bool AtomicFile::setMode(mode_t mode)
{
    return _lock >= 0 && ::fchmod(_lock, mode) == 0;
}

bool writeFileAtomically(const std::string& target, const std::string& bytes, std::string* error)
{
    AtomicFile file(target);
    std::string problem = file.error();
    bool good = file.valid();
    if (good)
    {
        const int fd = ::open(file.tempPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        good = fd >= 0;
        for (size_t done = 0; good && done < bytes.size();)
        {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) good = false;
            else done += static_cast<size_t>(n);
        }
        if (fd >= 0 && ::close(fd) != 0) good = false;
        if (!good) problem = "Cannot write " + target + ": " + std::strerror(errno);
        if (good && !(good = file.commit())) problem = file.error();
    }
    if (!good && error) *error = problem;
    return good;
}

bool checkForeignWrite(const std::string& path, bool mayBeEmpty, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    struct statvfs room;
    rlimit limit;
    problem.clear();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        problem = "the writer left no regular file";
    else if (st.st_size == 0 && !mayBeEmpty)
        problem = "the writer wrote nothing";
    // Those writers do not look at what their writes return: a write that stopped at
    // the process's file-size limit or on a full file system is only seen here.
    else if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
             static_cast<rlim_t>(st.st_size) >= limit.rlim_cur)
        problem = std::strerror(EFBIG);
    else if (::fstatvfs(fd, &room) == 0 && room.f_blocks > 0 && room.f_bavail == 0)
        problem = std::strerror(ENOSPC);
    else if (::fsync(fd) != 0)
        problem = std::strerror(errno);
    ::close(fd);
    return problem.empty();
}

StagingFolder::StagingFolder(const std::string& target) : _target(target)
{
    if (!prepareDestination(target, _destination, _error)) return;
    const std::string name = Util::getFileName(_destination);
    _folder = folderOf(_destination);
    // Named as a temporary of the target with nothing after the random part.
    const std::string prefix = tempNameOf(name).prefix;
    for (int attempt = 0; attempt < 3 && _staging.empty(); ++attempt)
    {
        std::string pattern = _folder + prefix + "XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data()))
        {
            _error = "Cannot create a file in the folder of " + target + ": " + std::strerror(errno);
            return;
        }
        const int fd = ::open(buffer.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || !lockNew(fd, buffer.data()))
        {
            if (fd >= 0) ::close(fd);
            ::rmdir(buffer.data());
            continue;
        }
        _lock = fd;
        _staging = buffer.data();
        _written = _staging + "/" + name;
    }
    if (_staging.empty()) _error = "Cannot create a file in the folder of " + target + ".";
}

StagingFolder::~StagingFolder()
{
    if (_lock < 0) return;
    emptyFolder(_lock, 4);
    ::rmdir(_staging.c_str());
    ::close(_lock);
}

bool StagingFolder::commit()
{
    if (_staging.empty() || _committed) return _committed;
    // The files beside the target first, each checked; the target takes its place last,
    // so that an old target stays whole until everything else is in place.
    std::vector<std::string> others;
    if (DIR* dir = ::opendir(_staging.c_str()))
    {
        while (struct dirent* entry = ::readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != Util::getFileName(_written)) others.push_back(name);
        }
        ::closedir(dir);
    }
    std::string problem;
    for (const std::string& name : others)
    {
        if (!checkForeignWrite(_staging + "/" + name, true, problem) ||
            std::rename((_staging + "/" + name).c_str(), (_folder + name).c_str()) != 0)
        {
            _error = "Cannot write " + _folder + name + ": " + (problem.empty() ? std::strerror(errno) : problem);
            return false;
        }
    }
    if (!checkForeignWrite(_written, false, problem))
    {
        _error = "Cannot write " + _target + ": " + problem;
        return false;
    }
    if (std::rename(_written.c_str(), _destination.c_str()) != 0)
    {
        _error = "Cannot replace " + _target + ": " + std::strerror(errno);
        return false;
    }
    _committed = true;
    return true;
}

} // namespace zelk
