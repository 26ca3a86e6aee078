// Images named by a user's files are decoded by the reader helper process: some of
// OpenSceneGraph's image readers crash or abort on damaged files, and the editor's
// documents must outlive them. One helper reads many images, so that a database of a
// thousand textures costs one process start, not a thousand.
#include <framework/ImageReader.h>

#include <framework/DataFiles.h>
#include <framework/ImageDataCheck.h>
#include <framework/base/Parallel.h>
#include <framework/base/PathResolver.h>
#include <framework/base/Util.h>

#include <osgDB/Options>
#include <osgDB/ReadFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zelk {

namespace {

std::mutex s_programMutex;

/// The program set in place of the one beside the running program (tests set it
/// before `main`, hence a function's static).
std::string& programSet()
{
    static std::string program;
    return program;
}

// The exchange: the helper greets with kReady; a request is a path and an option
// string, each a 32-bit length and its bytes; an answer is a 64-bit length and that
// many bytes: 'N' and the reason, 'D' and what is wrong with a damaged file, or 'I',
// the image's layout and its pixels. Both ends are the same build on the same
// machine, so numbers go in host order.
const char kReady[4] = {'Z', 'R', 'D', 'Y'};
const uint32_t kMaxRequestText = 1u << 16;
const uint64_t kMaxAnswer = uint64_t(1) << 32;
const int kLayoutFields = 10;

void putU32(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof(value)); }

uint32_t getU32(const char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

std::string encodeRequest(const std::string& path, const std::string& options)
{
    std::string out;
    putU32(out, static_cast<uint32_t>(path.size()));
    out += path;
    putU32(out, static_cast<uint32_t>(options.size()));
    out += options;
    return out;
}

// ---- the helper's side ----

bool readExactly(int fd, char* buffer, size_t size)
{
    while (size > 0)
    {
        const ssize_t got = ::read(fd, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool writeExactly(int fd, const char* buffer, size_t size)
{
    while (size > 0)
    {
        const ssize_t put = ::write(fd, buffer, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        buffer += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool readText(int fd, std::string& text)
{
    char length[4];
    if (!readExactly(fd, length, sizeof(length))) return false;
    const uint32_t size = getU32(length);
    if (size > kMaxRequestText) return false;
    text.assign(size, '\0');
    return size == 0 || readExactly(fd, &text[0], size);
}

bool writeAnswer(int fd, const std::string& head, const unsigned char* data, uint64_t dataSize)
{
    const uint64_t total = head.size() + dataSize;
    return writeExactly(fd, reinterpret_cast<const char*>(&total), sizeof(total)) &&
           writeExactly(fd, head.data(), head.size()) &&
           (dataSize == 0 || writeExactly(fd, reinterpret_cast<const char*>(data), dataSize));
}

bool answerNone(int fd, const std::string& reason) { return writeAnswer(fd, "N" + reason, nullptr, 0); }

// ---- the editor's side ----

/// One running helper and the socket to it.
class ImageHelper
{
public:
    ImageHelper() = default;
    ImageHelper(const ImageHelper&) = delete;
    ImageHelper& operator=(const ImageHelper&) = delete;
    // A kept helper has nothing left to do; a child forked from this process may still
    // hold its socket open, so closing it might not end the helper.
    ~ImageHelper() { stop(); }

    /// Starts the helper and waits for its greeting; false with `failure` set otherwise.
    bool start(int timeoutSeconds, std::string& failure);
    /// Ends the helper at once.
    void stop();
    /// How the helper ended, once its socket closed: waits for it.
    std::string howItEnded();

    int socket = -1;
    pid_t pid = 0;
};

bool ImageHelper::start(int timeoutSeconds, std::string& failure)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    {
        failure = "the image reader could not be started: " + std::string(std::strerror(errno));
        return false;
    }
    const std::string program = foreignReaderProgram();
    const std::string parent = std::to_string(::getpid());
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(kImageReaderArgument),
                               const_cast<char*>("--parent"), const_cast<char*>(parent.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    // The editor's files, sockets and pipes are none of the reader's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    socket = ends[0];
    if (error != 0)
    {
        pid = 0;
        failure = "the image reader could not be started: " + std::string(std::strerror(error));
        return false;
    }
    char greeting[sizeof(kReady)];
    size_t got = 0;
    while (got < sizeof(greeting))
    {
        pollfd wait = {socket, POLLIN, 0};
        const int ready = ::poll(&wait, 1, timeoutSeconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0)
        {
            stop();
            failure = "the image reader could not be started: it did not answer";
            return false;
        }
        const ssize_t n = ::recv(socket, greeting + got, sizeof(greeting) - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof(greeting) || std::memcmp(greeting, kReady, sizeof(kReady)) != 0)
    {
        failure = "the image reader could not be started: " + howItEnded();
        return false;
    }
    return true;
}

void ImageHelper::stop()
{
    if (socket >= 0) ::close(socket);
    socket = -1;
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    pid = 0;
}

std::string ImageHelper::howItEnded()
{
    if (socket >= 0) ::close(socket);
    socket = -1;
    if (pid <= 0) return "it ended";
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    pid = 0;
    if (done < 0) return "it was lost";
    if (WIFSIGNALED(status))
    {
        const char* name = ::strsignal(WTERMSIG(status));
        return name ? std::string(name) : "signal " + std::to_string(WTERMSIG(status));
    }
    // A sanitizer reports a fault and exits with a status of its own.
    return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

/// Helpers that finished their work, kept for the next reads.
std::mutex s_idleMutex;
std::vector<std::unique_ptr<ImageHelper>>& idleHelpers()
{
    static std::vector<std::unique_ptr<ImageHelper>> helpers;
    return helpers;
}
const size_t kMaxHelpersPerCall = 4;
const size_t kImagesPerHelper = 128;
const size_t kMaxIdleHelpers = 2 * kMaxHelpersPerCall;

std::unique_ptr<ImageHelper> takeHelper()
{
    std::lock_guard<std::mutex> lock(s_idleMutex);
    std::vector<std::unique_ptr<ImageHelper>>& idle = idleHelpers();
    if (idle.empty()) return nullptr;
    std::unique_ptr<ImageHelper> helper = std::move(idle.back());
    idle.pop_back();
    return helper;
}

void keepHelper(std::unique_ptr<ImageHelper> helper)
{
    std::lock_guard<std::mutex> lock(s_idleMutex);
    std::vector<std::unique_ptr<ImageHelper>>& idle = idleHelpers();
    if (idle.size() < kMaxIdleHelpers) idle.push_back(std::move(helper));
}

/// The image an answer describes; null when the answer does not hold together.
osg::ref_ptr<osg::Image> decodeImage(const char* bytes, size_t size)
{
    const size_t layoutSize = kLayoutFields * sizeof(int32_t) + sizeof(float);
    if (size < layoutSize) return nullptr;
    int32_t field[kLayoutFields];
    std::memcpy(field, bytes, sizeof(field));
    float aspect;
    std::memcpy(&aspect, bytes + sizeof(field), sizeof(aspect));
    const int32_t s = field[0], t = field[1], r = field[2], mipmaps = field[9];
    const int32_t limit = 1 << 16;
    if (s < 1 || t < 1 || r < 1 || s > limit || t > limit || r > limit || mipmaps < 0 || mipmaps > 64 ||
        field[6] < 1 || field[6] > 8 || field[7] < 0 || field[7] > limit)
        return nullptr;
    // OpenSceneGraph counts an image's bytes in 32 bits: with at most 2^27 pixels of at
    // most 16 bytes, and their mipmaps, the count cannot wrap round.
    if (uint64_t(s) * uint64_t(t) * uint64_t(r) > (uint64_t(1) << 27)) return nullptr;
    size_t at = layoutSize;
    if (size - at < static_cast<size_t>(mipmaps) * sizeof(uint32_t)) return nullptr;
    osg::Image::MipmapDataType offsets;
    for (int32_t i = 0; i < mipmaps; ++i, at += sizeof(uint32_t)) offsets.push_back(getU32(bytes + at));
    const size_t dataSize = size - at;
    for (size_t i = 0; i < offsets.size(); ++i)
        if (offsets[i] == 0 || offsets[i] >= dataSize || (i > 0 && offsets[i] <= offsets[i - 1])) return nullptr;

    osg::ref_ptr<osg::Image> image = new osg::Image;
    // The layout first, without pixels: what it needs must be what came.
    image->setImage(s, t, r, field[3], static_cast<GLenum>(field[4]), static_cast<GLenum>(field[5]), nullptr,
                    osg::Image::NO_DELETE, field[6], field[7]);
    image->setMipmapLevels(offsets);
    if (osg::Image::computeNumComponents(image->getPixelFormat()) == 0 ||
        image->getTotalSizeInBytesIncludingMipmaps() != dataSize)
        return nullptr;
    unsigned char* data = new unsigned char[dataSize];
    std::memcpy(data, bytes + at, dataSize);
    image->setImage(s, t, r, field[3], static_cast<GLenum>(field[4]), static_cast<GLenum>(field[5]), data,
                    osg::Image::USE_NEW_DELETE, field[6], field[7]);
    image->setMipmapLevels(offsets);
    image->setOrigin(field[8] == osg::Image::TOP_LEFT ? osg::Image::TOP_LEFT : osg::Image::BOTTOM_LEFT);
    image->setPixelAspectRatio(aspect);
    return image;
}

std::string workingFolder()
{
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size()))
    {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data()) + "/";
}

enum class RunEnd
{
    Done,
    HelperLost, // ended while the first unanswered image was read
    TimedOut,   // took too long over the first unanswered image
    Broken,     // gave an answer that does not hold together
};

/// Sends the requests from `next` up to `last` (not included) and reads the answers
/// in order, writing as the socket takes more and reading as answers come, so that
/// neither side waits on the other. `next` ends after the last answered request.
RunEnd runRequests(ImageHelper& helper, const std::vector<std::string>& paths, size_t last, const std::string& options,
                   std::vector<ImageReadResult>& results, size_t& next, int timeoutSeconds, std::string& failure)
{
    std::string outgoing;
    size_t sentUpTo = next, written = 0;
    std::vector<char> incoming;
    size_t have = 0;
    const auto timeout = std::chrono::seconds(timeoutSeconds);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (next < last)
    {
        // Keep a bounded amount of requests in flight.
        if (written == outgoing.size() && sentUpTo < last && sentUpTo - next < 64)
        {
            outgoing.clear();
            written = 0;
            while (sentUpTo < last && sentUpTo - next < 64 && outgoing.size() < 65536)
                outgoing += encodeRequest(paths[sentUpTo++], options);
        }
        pollfd wait = {helper.socket, static_cast<short>(POLLIN | (written < outgoing.size() ? POLLOUT : 0)), 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0)
        {
            helper.stop();
            failure = "the image reader did not finish reading " + paths[next] + " within " +
                      std::to_string(timeoutSeconds) + " seconds";
            return RunEnd::TimedOut;
        }
        if (ready < 0)
        {
            failure = "the image reader was lost: " + std::string(std::strerror(errno));
            helper.stop();
            return RunEnd::HelperLost;
        }
        if ((wait.revents & POLLOUT) && written < outgoing.size())
        {
            const ssize_t put = ::send(helper.socket, outgoing.data() + written, outgoing.size() - written,
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put > 0) written += static_cast<size_t>(put);
        }
        if (!(wait.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (incoming.size() - have < 65536) incoming.resize(std::max<size_t>(incoming.size() * 2, have + 65536));
        const ssize_t got = ::recv(helper.socket, incoming.data() + have, incoming.size() - have, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0)
        {
            failure = "the image reader crashed while reading " + paths[next] + ": " + helper.howItEnded();
            return RunEnd::HelperLost;
        }
        have += static_cast<size_t>(got);
        deadline = std::chrono::steady_clock::now() + timeout;
        // Every whole answer that came.
        size_t used = 0;
        while (have - used >= sizeof(uint64_t))
        {
            uint64_t length;
            std::memcpy(&length, incoming.data() + used, sizeof(length));
            if (length == 0 || length > kMaxAnswer)
            {
                failure = "the image reader gave a broken answer for " + paths[next];
                return RunEnd::Broken;
            }
            if (have - used - sizeof(length) < length)
            {
                // Room for the whole answer at once.
                if (incoming.size() < used + sizeof(length) + length)
                    incoming.resize(static_cast<size_t>(used + sizeof(length) + length));
                break;
            }
            const char* answer = incoming.data() + used + sizeof(length);
            ImageReadResult& result = results[next];
            const bool none = answer[0] == 'N' || answer[0] == 'D';
            if (none) result.reason.assign(answer + 1, static_cast<size_t>(length - 1));
            // A damaged file is told as a reader that failed on it is: it is no missing file.
            if (answer[0] == 'D') result.failure = paths[next] + " is damaged: " + result.reason;
            if (!none && (answer[0] != 'I' || !(result.image = decodeImage(answer + 1, static_cast<size_t>(length - 1)))))
            {
                failure = "the image reader gave a broken answer for " + paths[next];
                return RunEnd::Broken;
            }
            used += sizeof(length) + static_cast<size_t>(length);
            ++next;
        }
        if (used > 0)
        {
            std::memmove(incoming.data(), incoming.data() + used, have - used);
            have -= used;
        }
    }
    return RunEnd::Done;
}

/// Reads `paths[begin, end)` into `results` with one helper at a time: a kept one or
/// a new one, and a new one after each that crashed.
void readRange(const std::vector<std::string>& paths, size_t begin, size_t end, const std::string& optionString,
               int timeoutSeconds, std::vector<ImageReadResult>& results)
{
    size_t next = begin;
    while (next < end)
    {
        std::unique_ptr<ImageHelper> helper = takeHelper();
        const bool kept = helper != nullptr;
        std::string failure;
        if (!helper)
        {
            helper.reset(new ImageHelper);
            if (!helper->start(timeoutSeconds, failure))
            {
                // No helper, no images: none is read here instead.
                for (; next < end; ++next) results[next].failure = failure;
                break;
            }
        }
        const size_t first = next;
        const RunEnd ended = runRequests(*helper, paths, end, optionString, results, next, timeoutSeconds, failure);
        if (ended == RunEnd::Done)
        {
            keepHelper(std::move(helper));
            break;
        }
        // A kept helper that ended while it waited is no fault of the image: a new one tries again.
        if (ended == RunEnd::HelperLost && kept && next == first) continue;
        results[next].failure = failure;
        ++next;
        helper->stop();
    }
}

} // namespace

std::string foreignReaderProgram()
{
    {
        std::lock_guard<std::mutex> lock(s_programMutex);
        if (!programSet().empty()) return programSet();
    }
    return Util::getProgramDirectory() + "zelkon-reader";
}

void setForeignReaderProgram(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(s_programMutex);
        programSet() = path;
    }
    stopImageReaders();
}

void stopImageReaders()
{
    std::vector<std::unique_ptr<ImageHelper>> stopped;
    {
        std::lock_guard<std::mutex> lock(s_idleMutex);
        stopped.swap(idleHelpers());
    }
}

std::vector<ImageReadResult> readImagesApart(const std::vector<std::string>& names, const std::string& optionString,
                                             int timeoutSeconds)
{
    std::vector<ImageReadResult> results(names.size());
    // A kept helper may have been started in another working folder; messages name
    // the whole path too.
    std::vector<std::string> paths = names;
    const std::string folder = workingFolder();
    for (std::string& path : paths)
        if (!path.empty() && path[0] != '/') path = folder + path;
    // A long list is shared among a few helpers reading side by side.
    const size_t parts =
        std::min(kMaxHelpersPerCall, std::max<size_t>(1, paths.size() / zelk::grainOf(kImagesPerHelper)));
    zelk::parallelFor(0, parts, 1, [&](size_t from, size_t to) {
        readRange(paths, paths.size() * from / parts, paths.size() * to / parts, optionString, timeoutSeconds,
                  results);
    });
    for (size_t i = 0; i < names.size(); ++i)
        if (results[i].image) results[i].image->setFileName(names[i]);
    return results;
}

int serveImageRequests(int in, int out, bool (*beforeRead)(const std::string& path))
{
    if (!writeExactly(out, kReady, sizeof(kReady))) return 1;
    std::string path, options;
    while (readText(in, path) && readText(in, options))
    {
        if (beforeRead && !beforeRead(path)) return 1;
        bool written = false;
        bool damaged = false;
        osg::ref_ptr<osg::Image> image;
        std::string reason;
        // Only image names reach the image readers, never a URL or a script; a FIFO
        // or a device would block a reader for ever or never end.
        if (!isImageFileName(path))
            reason = "not an image file name";
        else if (!isRegularFile(path))
            reason = "not a regular file";
        // The readers make an image of the header's size whatever data follows it.
        else if (!(reason = imageSizeProblem(path)).empty())
            damaged = true;
        else
        {
            try
            {
                osg::ref_ptr<osgDB::Options> readOptions = options.empty() ? nullptr : new osgDB::Options(options);
                image = osgDB::readRefImageFile(path, readOptions.get());
            }
            catch (const std::exception& error)
            {
                image = nullptr;
                reason = error.what();
            }
            if (image && (!image->data() || osg::Image::computeNumComponents(image->getPixelFormat()) == 0))
                image = nullptr;
        }
        if (image)
        {
            std::string head(1, 'I');
            const int32_t field[kLayoutFields] = {image->s(),
                                                  image->t(),
                                                  image->r(),
                                                  image->getInternalTextureFormat(),
                                                  static_cast<int32_t>(image->getPixelFormat()),
                                                  static_cast<int32_t>(image->getDataType()),
                                                  static_cast<int32_t>(image->getPacking()),
                                                  static_cast<int32_t>(image->getRowLength()),
                                                  static_cast<int32_t>(image->getOrigin()),
                                                  static_cast<int32_t>(image->getMipmapLevels().size())};
            head.append(reinterpret_cast<const char*>(field), sizeof(field));
            const float aspect = image->getPixelAspectRatio();
            head.append(reinterpret_cast<const char*>(&aspect), sizeof(aspect));
            for (unsigned int offset : image->getMipmapLevels()) putU32(head, offset);
            written = writeAnswer(out, head, image->data(), image->getTotalSizeInBytesIncludingMipmaps());
        }
        else
            written = damaged ? writeAnswer(out, "D" + reason, nullptr, 0) : answerNone(out, reason);
        if (!written) return 1;
    }
    return 0;
}

} // namespace zelk
