// -*- c++ -*-
#ifndef ZELK_TESTS_APP_FAILINGWRITES
#define ZELK_TESTS_APP_FAILINGWRITES 1

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelktest {

/// While it lives, writing a file of more than `limit` bytes into `folder` fails: the
/// folder is read-only, and for root (whom permission bits do not stop) the process's
/// file-size limit is `limit` instead.
class FailingWrites
{
public:
    FailingWrites(const std::string& folder, size_t limit) : folder(folder), root(::geteuid() == 0)
    {
        if (root)
        {
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = limit;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        else
            ::chmod(folder.c_str(), 0555);
    }
    ~FailingWrites()
    {
        if (root) ::setrlimit(RLIMIT_FSIZE, &saved);
        else ::chmod(folder.c_str(), 0755);
    }
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

private:
    std::string folder;
    bool root;
    rlimit saved{};
};

} // namespace zelktest

#endif
