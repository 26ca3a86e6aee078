// -*- c++ -*-
#ifndef ZELK_BASE_PATHRESOLVER
#define ZELK_BASE_PATHRESOLVER 1

#include <cstdint>
#include <string>
#include <vector>

/// Finding the file that a name stored in a model means. Models made on Windows
/// store names with '\' and drive letters; on this platform such a name is tried
/// with '/' separators as well. Only regular files are found, and a URL never is:
/// a name taken from a model is opened as data and nothing else.
namespace zelk {

/// Which files a caller accepts, judged by the path found (its extension): null accepts any.
using FileNameFilter = bool (*)(const std::string& path);

/// The name with every '\' turned into '/'.
std::string normalizeSeparators(const std::string& name);
/// A regular file (not a folder, device or pipe) exists at `path`.
bool isRegularFile(const std::string& path);
/// Modification time (seconds since 1970) of the file at `path`; -1 when there is none.
int64_t modificationTime(const std::string& path);
/// `name` inside `folder` (the name itself when the folder is empty).
std::string joinPath(const std::string& folder, const std::string& name);
/// The folders of `ZELKON_FILE_PATH`, split on ';' and ':', in order, empty pieces dropped.
std::vector<std::string> fileSearchFolders();
/// The file in `folder` whose name equals `name` ignoring ASCII case; empty when none.
std::string findIgnoringCase(const std::string& folder, const std::string& name);
/// The bare file name of `name` in the folders of `ZELKON_FILE_PATH`: first
/// exactly, then ignoring case. Empty when not found or when the name is a URL.
std::string findInFileSearchPath(const std::string& name);

/// The file that a name stored in a file refers to, sought in this order:
///  1. the name as stored (and with '/' separators);
///  2. the name relative to each of `folders` (the folder of the file holding the name);
///  3. each folder of `ZELKON_FILE_PATH` joined with the name as stored;
///  4. each folder of `ZELKON_FILE_PATH` joined with the bare file name;
///  5. the bare file name in each of `folders`;
///  6. the bare file name ignoring case, in `folders` and then in `ZELKON_FILE_PATH`.
/// A name with a drive letter or a leading '/' is absolute: only its bare file name is
/// joined with folders. Candidates that `accepts` refuses are passed over. Empty when
/// nothing is found, and always for a URL.
std::string resolveFilePathIn(const std::string& name, const std::vector<std::string>& folders,
                              FileNameFilter accepts = nullptr);
/// `resolveFilePathIn` with the folder of `baseFile`, the file that stores the name.
std::string resolveFilePath(const std::string& name, const std::string& baseFile,
                            FileNameFilter accepts = nullptr);

} // namespace zelk

#endif
