// -*- c++ -*-
#ifndef ZELK_BASE_REGULARFILE
#define ZELK_BASE_REGULARFILE 1

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

/// Opening and reading the files a user hands the program. Only regular files are
/// read: a FIFO would block the reader for ever, a device such as /dev/zero never
/// ends, and a folder is no file. Every read is bounded by the bytes actually read,
/// never by a size the system reports (a device reports none).
namespace zelk {

/// Why a file could not be read.
enum class ReadFailure
{
    NoFailure,
    /// Nothing of that name (a link that leads nowhere included).
    Missing,
    /// A folder, FIFO, socket or device.
    NotRegular,
    /// There, but could not be opened or read (permissions, an I/O error).
    Unreadable,
    /// More bytes than the reader accepts.
    TooLarge
};

/// Opens `path` for reading when it is a regular file, without waiting on a FIFO
/// or device of that name. The descriptor (close-on-exec, blocking reads), or -1
/// with `problem` saying why and `failure` (when given) which kind.
int openRegularFile(const std::string& path, std::string& problem, ReadFailure* failure = nullptr);

/// The same as a stdio stream for binary reading; null when refused.
std::FILE* openRegularStream(const std::string& path, std::string& problem, ReadFailure* failure = nullptr);

/// Reads the whole regular file at `path` into `bytes`, at most `maxBytes` of them
/// (counted as they are read: the file may grow meanwhile). False, with `problem`
/// and `failure` set and `bytes` empty, when it cannot.
bool readRegularFile(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string& problem,
                     ReadFailure* failure = nullptr);

/// Reads what is left of `in` into `bytes`, at most `maxBytes`; false (`problem`
/// set) when more follows or the stream fails.
bool readBoundedStream(std::istream& in, uint64_t maxBytes, std::string& bytes, std::string& problem);

/// The text of a `TooLarge` problem.
std::string largerThan(uint64_t maxBytes);

} // namespace zelk

#endif
