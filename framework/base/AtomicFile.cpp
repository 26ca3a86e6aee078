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
#include <sys/stat.h>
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

bool isLeftoverOf(const std::string& entry, const TempName& temp)
{
    if (entry.size() != temp.prefix.size() + 6 + temp.suffix.size()) return false;
    if (entry.compare(0, temp.prefix.size(), temp.prefix) != 0) return false;
    if (entry.compare(entry.size() - temp.suffix.size(), temp.suffix.size(), temp.suffix) != 0) return false;
    for (size_t i = temp.prefix.size(); i < temp.prefix.size() + 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

/// Removes the temporaries of earlier saves of the target that were never renamed
/// (the program was killed while it saved). One another save still writes is
/// locked and stays; anything else in the folder is never touched.
void removeLeftovers(const std::string& folder, const TempName& temp)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (struct dirent* entry = ::readdir(dir))
    {
        if (!isLeftoverOf(entry->d_name, temp)) continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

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

AtomicFile::AtomicFile(const std::string& target) : _target(target)
{
    _destination = followLinks(target);
    if (_destination.empty())
    {
        _error = "Cannot write " + target + ": " + std::strerror(ELOOP);
        return;
    }
    const std::string name = Util::getFileName(_destination);
    const std::string folder = _destination.substr(0, _destination.size() - name.size());
    const TempName temp = tempNameOf(name);
    removeLeftovers(folder, temp);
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
        // Locked while it is written, so that another save of the same target does not
        // take it for a leftover; the name must still be this file once locked.
        struct stat mine, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &mine) != 0 || ::stat(buffer.data(), &named) != 0 ||
            mine.st_ino != named.st_ino || mine.st_dev != named.st_dev)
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

} // namespace zelk
