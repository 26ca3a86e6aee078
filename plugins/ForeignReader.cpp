// Foreign scene files are read by a helper process: a reader plug-in that crashes
// or hangs ends only the helper, and the documents open here stay as they were.
#include <plugins/ForeignReader.h>

#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <osg/Image>
#include <osgDB/Options>
#include <osgDB/Registry>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zelk {

namespace {

/// The scene the helper wrote is read without reading anything else: a proxy node
/// set to load its files at once, a font or an image kept only by name would
/// otherwise make this process read the foreign files after all. An image known
/// only by name stays an empty image carrying the name, as a reader that could not
/// read it leaves it.
class NoFurtherReadsCallback : public osgDB::ReadFileCallback
{
public:
    using ReadResult = osgDB::ReaderWriter::ReadResult;
    ReadResult openArchive(const std::string&, osgDB::ReaderWriter::ArchiveStatus, unsigned int,
                           const osgDB::Options*) override
    {
        return ReadResult::FILE_NOT_HANDLED;
    }
    ReadResult readObject(const std::string&, const osgDB::Options*) override { return ReadResult::FILE_NOT_HANDLED; }
    ReadResult readImage(const std::string& name, const osgDB::Options*) override
    {
        osg::ref_ptr<osg::Image> image = new osg::Image;
        image->setFileName(name);
        return ReadResult(image.get(), ReadResult::FILE_LOADED);
    }
    ReadResult readHeightField(const std::string&, const osgDB::Options*) override
    {
        return ReadResult::FILE_NOT_HANDLED;
    }
    ReadResult readNode(const std::string&, const osgDB::Options*) override { return ReadResult::FILE_NOT_HANDLED; }
    ReadResult readShader(const std::string&, const osgDB::Options*) override { return ReadResult::FILE_NOT_HANDLED; }
};

/// A private folder for the helper's output, removed with everything in it.
class PrivateFolder
{
public:
    PrivateFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelkon-import-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data())) path = buffer.data();
    }
    ~PrivateFolder()
    {
        if (path.empty()) return;
        if (DIR* dir = ::opendir(path.c_str()))
        {
            while (const dirent* entry = ::readdir(dir))
            {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") ::unlink((path + "/" + name).c_str());
            }
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    std::string path;
};

/// Runs `args` without a shell; the exit status as `waitpid` gives it, or a failure text.
bool runHelper(const std::vector<std::string>& args, int timeoutSeconds, int& status, std::string& failure)
{
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The editor's files, sockets and pipes are none of the reader's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // What both processes print keeps its order.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
    {
        failure = "the reader could not be started: " + std::string(std::strerror(error));
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::chrono::milliseconds pause(5);
    while (true)
    {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR)
        {
            failure = "the reader was lost: " + std::string(std::strerror(errno));
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            failure = "the reader did not finish within " + std::to_string(timeoutSeconds) + " seconds";
            return false;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(100)) pause *= 2;
    }
}

/// What the helper wrote beside the scene; bounded, since a reader that went wrong
/// may have written anything before it ended.
std::string readEntries(const std::string& path)
{
    const size_t limit = 64u << 20;
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char buffer[65536];
    while (in && bytes.size() < limit)
    {
        in.read(buffer, sizeof(buffer));
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    }
    return bytes;
}

osg::ref_ptr<osg::Node> readOwnScene(const std::string& path)
{
    osgDB::ReaderWriter* reader = osgDB::Registry::instance()->getReaderWriterForExtension("osgb");
    if (!reader) return nullptr;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    options->setReadFileCallback(new NoFurtherReadsCallback);
    // Read from a stream: the scene's own folder is no folder of the source's.
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    try
    {
        return reader->readNode(in, options.get()).getNode();
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

} // namespace

bool isReadableName(const std::string& name)
{
    if (name.find("://") != std::string::npos) return false;
    const std::string lower = Util::toLower(name);
    for (const char* script : {".lua", ".py"})
    {
        const size_t n = std::char_traits<char>::length(script);
        if (lower.size() >= n && lower.compare(lower.size() - n, n, script) == 0) return false;
    }
    return true;
}

std::string encodeForeignReadEntry(const ForeignReadEntry& entry)
{
    std::string bytes(1, entry.kind);
    bytes += entry.allowSeveral ? '1' : '0';
    bytes += std::to_string(entry.messageId);
    bytes += '\0';
    bytes += entry.text;
    bytes += '\0';
    return bytes;
}

std::vector<ForeignReadEntry> decodeForeignReadEntries(const std::string& bytes)
{
    std::vector<ForeignReadEntry> entries;
    size_t at = 0;
    while (at < bytes.size())
    {
        const size_t headEnd = bytes.find('\0', at);
        if (headEnd == std::string::npos || headEnd - at < 3) break;
        const size_t textEnd = bytes.find('\0', headEnd + 1);
        if (textEnd == std::string::npos) break;
        ForeignReadEntry entry;
        entry.kind = bytes[at];
        entry.allowSeveral = bytes[at + 1] == '1';
        entry.messageId = std::atoi(bytes.substr(at + 2, headEnd - at - 2).c_str());
        entry.text = bytes.substr(headEnd + 1, textEnd - headEnd - 1);
        entries.push_back(entry);
        at = textEnd + 1;
    }
    return entries;
}

osg::ref_ptr<osg::Node> readForeignNode(const std::string& path, const osgDB::Options* options,
                                        const std::deque<std::string>& folders, ForeignReads* reads,
                                        std::string& failure, int timeoutSeconds)
{
    failure.clear();
    PrivateFolder folder;
    if (folder.path.empty())
    {
        failure = "no temporary folder: " + std::string(std::strerror(errno));
        return nullptr;
    }
    const std::string scene = folder.path + "/scene.osgb";
    const std::string entries = folder.path + "/reads";
    std::vector<std::string> args = {foreignReaderProgram(), "--parent", std::to_string(::getpid()),
                                     "--scene", scene, "--reads", entries};
    if (options && !options->getOptionString().empty())
    {
        args.push_back("--options");
        args.push_back(options->getOptionString());
    }
    for (const std::string& searched : folders)
    {
        args.push_back("--folder");
        args.push_back(searched);
    }
    args.push_back("--");
    args.push_back(path);
    int status = 0;
    const bool ended = runHelper(args, timeoutSeconds, status, failure);
    std::string sceneSize;
    for (const ForeignReadEntry& entry : decodeForeignReadEntries(readEntries(entries)))
    {
        switch (entry.kind)
        {
        case 'n': sceneSize = entry.text; break;
        case 'i':
            if (reads) reads->imageNames.insert(entry.text);
            break;
        case 'f':
            if (reads) reads->sourceFiles.insert(entry.text);
            break;
        case 'r':
            if (reads) reads->reason = entry.text;
            break;
        case 'I': Messenger::instance()->info(entry.text, entry.allowSeveral, entry.messageId); break;
        case 'W': Messenger::instance()->warning(entry.text, entry.allowSeveral, entry.messageId); break;
        default: break;
        }
    }
    if (!ended) return nullptr;
    if (WIFSIGNALED(status))
    {
        const char* name = ::strsignal(WTERMSIG(status));
        failure = "the reader crashed: " + std::string(name ? name : "signal " + std::to_string(WTERMSIG(status)));
        return nullptr;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kForeignReaderNoScene) return nullptr;
    if (code != 0)
    {
        // A sanitizer reports a fault and exits with a status of its own.
        failure = "the reader crashed: exit status " + std::to_string(code);
        return nullptr;
    }
    struct stat written;
    const bool whole = ::stat(scene.c_str(), &written) == 0 && std::to_string(written.st_size) == sceneSize;
    osg::ref_ptr<osg::Node> node = whole ? readOwnScene(scene) : nullptr;
    if (!node) failure = "the reader's scene could not be read back";
    return node;
}

} // namespace zelk
