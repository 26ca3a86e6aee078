#include <plugins/AtomicFile>

#include <framework/base/Util>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
    if (std::rename(_temp.c_str(), _target.c_str()) != 0)
    {
        _error = "Cannot replace " + _target + ": " + std::strerror(errno);
        return false;
    }
    _committed = true;
    return true;
}

osgDB::ReaderWriter::WriteResult writeFileAtomically(
    const std::string& fileName, std::ios_base::openmode mode,
    const std::function<osgDB::ReaderWriter::WriteResult(std::ostream&)>& write)
{
    typedef osgDB::ReaderWriter::WriteResult WriteResult;
    AtomicFile file(fileName);
    if (!file.valid()) return WriteResult(file.error());
    WriteResult result;
    {
        std::ofstream stream(file.tempPath().c_str(), mode | std::ios::out | std::ios::trunc);
        if (!stream) return WriteResult("Cannot write " + fileName);
        result = write(stream);
        stream.close();
        if (result.success() && stream.fail()) result = WriteResult("Cannot write " + fileName);
    }
    if (result.success() && !file.commit()) return WriteResult(file.error());
    return result;
}

} // namespace zelk
