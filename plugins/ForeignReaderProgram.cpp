// zelkon-reader: reads one scene file through OpenSceneGraph's reader plug-ins and
// writes it as a native binary scene with its images inside, for the editor to read
// back. It runs apart from the editor so that a reader that crashes takes only
// this process with it.
//
//   zelkon-reader --parent PID --scene OUT.osgb --reads OUT [--options TEXT]
//                 [--folder DIR]... -- FILE
//
// With --images it decodes image files instead, one after another as the editor
// asks on its standard input, and hands their pixels back on its standard output.
//
//   zelkon-reader --images --parent PID
#include <plugins/FilePlugins.h>
#include <plugins/ForeignReader.h>

#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/PathResolver.h>
#include <framework/base/RegularFile.h>
#include <framework/base/Util.h>

#include <osgDB/FileUtils>
#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <sys/prctl.h>
#include <signal.h>
#include <unistd.h>

namespace {

using zelk::ForeignReadEntry;

std::mutex s_entriesMutex;
std::string s_entries;

void addEntry(char kind, const std::string& text, bool allowSeveral = false, int messageId = 0)
{
    ForeignReadEntry entry;
    entry.kind = kind;
    entry.text = text;
    entry.allowSeveral = allowSeveral;
    entry.messageId = messageId;
    std::lock_guard<std::mutex> lock(s_entriesMutex);
    s_entries += zelk::encodeForeignReadEntry(entry);
}

#ifdef ZELKON_READER_TEST_FAULTS
/// The test build of the helper fails on request, whichever reader would have read
/// the file: names holding "zelkon-crash" fault, "zelkon-abort" abort, "zelkon-hang"
/// never end, and "zelkon-garble" are answered with bytes that make no answer.
bool testFault(const std::string& path)
{
    const std::string name = Util::getFileName(path);
    if (name.find("zelkon-crash") != std::string::npos) ::raise(SIGSEGV);
    if (name.find("zelkon-abort") != std::string::npos) std::abort();
    if (name.find("zelkon-hang") != std::string::npos)
        while (true) ::pause();
    if (name.find("zelkon-garble") != std::string::npos)
    {
        const char garbled[] = {5, 0, 0, 0, 0, 0, 0, 0, 'X', '1', '2', '3', '4'};
        if (::write(1, garbled, sizeof(garbled)) != static_cast<ssize_t>(sizeof(garbled))) return false;
    }
    return true;
}
#endif

/// The readers' messages go back to the editor, which shows them; no one here can answer a question.
class ForwardingHooks : public zelk::AppHooks
{
public:
    void info(const std::string& text, bool allowSeveral, int messageId) override
    {
        addEntry('I', text, allowSeveral, messageId);
    }
    void warning(const std::string& text, bool allowSeveral, int messageId) override
    {
        addEntry('W', text, allowSeveral, messageId);
    }
    int question(const std::string&) override { return 2; }
    std::string input(const std::string&, const std::string&) override { return std::string(); }
    bool isScriptMode() const override { return true; }
};

/// Notes the files the readers read: the editor never writes over them, and treats
/// images read from files as no embedded images.
class RecordingReadCallback : public osgDB::Registry::ReadFileCallback
{
public:
    explicit RecordingReadCallback(osgDB::Registry::ReadFileCallback* next) : next(next) {}
    osgDB::ReaderWriter::ReadResult readImage(const std::string& name, const osgDB::Options* options) override
    {
        // A scene names its files as data: never a URL or a script, and only regular files.
        if (!zelk::isReadableName(name) || !isRegularOrMissing(name, options))
            return osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED;
#ifdef ZELKON_READER_TEST_FAULTS
        testFault(name);
#endif
        osgDB::ReaderWriter::ReadResult result =
            next ? next->readImage(name, options) : ReadFileCallback::readImage(name, options);
        note(name, true);
        return result;
    }
    osgDB::ReaderWriter::ReadResult readNode(const std::string& name, const osgDB::Options* options) override
    {
        if (!zelk::isReadableName(name) || !isRegularOrMissing(name, options))
            return osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED;
        note(name, false);
        return next ? next->readNode(name, options) : ReadFileCallback::readNode(name, options);
    }

private:
    /// False when the file the readers would open under `name` is a FIFO, device or
    /// folder: a reader would wait on it for ever or never reach its end.
    static bool isRegularOrMissing(const std::string& name, const osgDB::Options* options)
    {
        const std::string found = osgDB::findDataFile(name, options);
        return found.empty() || zelk::isRegularFile(found);
    }
    void note(const std::string& name, bool image)
    {
        if (image) addEntry('i', Util::getFileName(name));
        const std::string found = osgDB::findDataFile(name);
        addEntry('f', found.empty() ? name : found);
    }
    osg::ref_ptr<osgDB::Registry::ReadFileCallback> next;
};

/// What the reader said when it refused the file; empty when it gave no reason.
std::string readerReason(const osgDB::ReaderWriter::ReadResult& read)
{
    if (!read.message().empty()) return read.message();
    switch (read.status())
    {
    case osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND: return "The file was not found.";
    case osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED: return "No reader takes files of this kind.";
    default: return std::string();
    }
}

bool writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

/// The readers' messages about images have no one to go to: the editor says what failed.
class QuietHooks : public zelk::AppHooks
{
public:
    void info(const std::string&, bool, int) override {}
    void warning(const std::string&, bool, int) override {}
    int question(const std::string&) override { return 2; }
    std::string input(const std::string&, const std::string&) override { return std::string(); }
    bool isScriptMode() const override { return true; }
};


int serveImages(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[2], "--parent") != 0) return 2;
    // Nothing to read for once the editor is gone; the editor keeps this helper for
    // later reads, so its end shows as the end of the input, not as the end of the
    // thread that started it.
    const long parent = std::strtol(argv[3], nullptr, 10);
    if (parent > 0 && ::getppid() != static_cast<pid_t>(parent)) return 2;
    QuietHooks hooks;
    zelk::installAppHooks(&hooks);
    zelk::registerFilePlugins();
#ifdef ZELKON_READER_TEST_FAULTS
    const int status = zelk::serveImageRequests(0, 1, testFault);
#else
    const int status = zelk::serveImageRequests(0, 1);
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    // As below: plug-ins are not unloaded.
    ::_exit(status);
}

int usage()
{
    std::fprintf(stderr, "usage: zelkon-reader --parent PID --scene OUT.osgb --reads OUT [--options TEXT] "
                         "[--folder DIR]... -- FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], zelk::kImageReaderArgument) == 0) return serveImages(argc, argv);
    std::string scenePath, readsPath, optionText, source;
    long parent = 0;
    osgDB::FilePathList folders;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--" && i + 2 == argc)
        {
            source = argv[++i];
            break;
        }
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--parent") parent = std::strtol(value.c_str(), nullptr, 10);
        else if (arg == "--scene") scenePath = value;
        else if (arg == "--reads") readsPath = value;
        else if (arg == "--options") optionText = value;
        else if (arg == "--folder") folders.push_back(value);
        else return usage();
    }
    if (scenePath.empty() || readsPath.empty() || source.empty()) return usage();
    // Nothing to read for once the editor is gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent > 0 && ::getppid() != static_cast<pid_t>(parent)) return 2;

    ForwardingHooks hooks;
    zelk::installAppHooks(&hooks);
    zelk::registerFilePlugins();
    osgDB::Registry* registry = osgDB::Registry::instance();
    registry->setDataFilePathList(folders);
    // ".sta" files are STL files.
    registry->addFileExtensionAlias("sta", "stl");
    registry->setReadFileCallback(new RecordingReadCallback(registry->getReadFileCallback()));
    osg::ref_ptr<osgDB::Options> options = optionText.empty() ? nullptr : new osgDB::Options(optionText);

    osg::ref_ptr<osg::Node> node;
    // The readers open what they are given: a FIFO would block one for ever, a device never end.
    std::string problem;
    const int fd = zelk::openRegularFile(source, problem);
    if (fd < 0)
        addEntry('r', problem);
    else
    {
        ::close(fd);
        try
        {
            osgDB::ReaderWriter::ReadResult read = registry->readNode(source, options.get());
            node = read.getNode();
            if (!node) addEntry('r', readerReason(read));
        }
        catch (const std::exception&)
        {
            Messenger::instance()->warning("Invalid model: " + source);
            node = nullptr;
        }
    }
    int status = zelk::kForeignReaderNoScene;
    if (node)
    {
        // The whole scene is made first and its size handed back, so that the editor
        // never reads a scene cut short (by a full disk, say).
        osgDB::ReaderWriter* writer = registry->getReaderWriterForExtension("osgb");
        osg::ref_ptr<osgDB::Options> writeOptions = new osgDB::Options("WriteImageHint=IncludeData");
        std::ostringstream scene(std::ios::binary);
        status = 1;
        if (writer && writer->writeNode(*node, scene, writeOptions.get()).success() && scene &&
            writeAll(scenePath, scene.str()))
        {
            addEntry('n', std::to_string(scene.str().size()));
            status = 0;
        }
    }
    std::string entries;
    {
        std::lock_guard<std::mutex> lock(s_entriesMutex);
        entries = s_entries;
    }
    if (!writeAll(readsPath, entries) && status == 0) status = 1;
    std::fflush(stdout);
    std::fflush(stderr);
    // Plug-ins are not unloaded: some of them fault or leak on the way out, and all
    // that matters has been written.
    ::_exit(status);
}
