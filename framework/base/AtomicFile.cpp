#include <framework/base/AtomicFile>

#include <framework/base/Util>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <vector>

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

} // namespace

AtomicFile::AtomicFile(const std::string& target) : _target(target)
{
    const std::string name = Util::getFileName(target);
    const size_t dot = name.rfind('.');
    const std::string suffix = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string pattern = target.substr(0, target.size() - name.size()) + "." + name + ".XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
    {
        _error = "Cannot create a file in the folder of " + target + ": " + std::strerror(errno);
        return;
    }
    // mkstemps creates the file private; give it the mode a new file (or the replaced one) would have.
    struct stat st;
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    ::fchmod(fd, mode);
    ::close(fd);
    _temp = buffer.data();
}

AtomicFile::~AtomicFile()
{
    if (!_committed && !_temp.empty()) std::remove(_temp.c_str());
}

bool AtomicFile::commit()
{
    if (_temp.empty() || _committed) return _committed;
    const int fd = ::open(_temp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced)
    {
        _error = "Cannot write " + _target + ": " + std::strerror(errno);
        return false;
    }
    if (std::rename(_temp.c_str(), _target.c_str()) != 0)
    {
        _error = "Cannot replace " + _target + ": " + std::strerror(errno);
        return false;
    }
    _committed = true;
    return true;
}

bool AtomicFile::setMode(mode_t mode)
{
    return !_temp.empty() && ::chmod(_temp.c_str(), mode) == 0;
}

bool writeFileAtomically(const std::string& target, const std::string& bytes, std::string* error)
{
    AtomicFile file(target);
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
        if (good) good = file.commit();
    }
    if (!good && error) *error = file.error().empty() ? "Cannot write " + target : file.error();
    return good;
}

} // namespace zelk
