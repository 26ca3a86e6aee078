#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zelktest {

bool beforeEachTest(void (*step)())
{
    struct Listener : ::testing::EmptyTestEventListener
    {
        explicit Listener(void (*s)()) : step(s) {}
        void OnTestStart(const ::testing::TestInfo&) override { step(); }
        void (*step)();
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener(step));
    return true;
}

std::string sharedDir()
{
    const char* env = std::getenv("ZELKON_SHARED_DIR");
    const std::string dir = env && *env ? env : ZELKON_DEFAULT_SHARED_DIR;
    std::error_code ec;
    return fs::is_directory(dir, ec) ? dir : std::string();
}

std::string sharedFltDir()
{
    const std::string shared = sharedDir();
    if (shared.empty()) return std::string();
    const std::string dir = shared + "/data/flt";
    std::error_code ec;
    return fs::is_directory(dir, ec) ? dir : std::string();
}

std::vector<std::string> findFiles(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> result;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return result;
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string want = lower(suffix);
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
    {
        if (ec) break;
        if (!it->is_regular_file(ec)) continue;
        const std::string name = lower(it->path().filename().string());
        if (name.size() >= want.size() && name.compare(name.size() - want.size(), want.size(), want) == 0)
            result.push_back(it->path().string());
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> readSavedFlt(const std::string& path)
{
    std::vector<unsigned char> data = readBytes(path);
    for (size_t i = 16; i < 52 && i < data.size(); ++i) data[i] = 0;
    return data;
}

bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

TempDir::TempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelkon-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    _path = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(_path, ec);
}

std::string osgconvSays(const std::string& path, const std::string& out)
{
    if (std::system("command -v osgconv >/dev/null 2>&1") != 0) return std::string();
    const std::string command = "osgconv -O noUnitsConversion '" + path + "' '" + out + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string said;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof(buffer), pipe.get())) said += buffer;
    return said;
}

} // namespace zelktest
