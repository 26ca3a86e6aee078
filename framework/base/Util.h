// -*- c++ -*-
#ifndef ZELK_BASE_UTIL
#define ZELK_BASE_UTIL 1

#include <cstdint>
#include <string>
#include <vector>

/// Free helpers for strings, file paths, file kinds and the script API's
/// names of enumerations.
namespace Util {

// Strings
std::string toUpper(const std::string& s);
std::string toLower(const std::string& s);
/// Removes leading and trailing spaces (tabs stay); all-blank text is returned unchanged.
std::string trim(const std::string& s);
/// Doubles every lone backslash; runs of two or more stay as they are.
std::string escapeBackslashes(const std::string& s);
std::string toBackslashes(const std::string& s);
std::string toForwardSlashes(const std::string& s);
std::vector<std::string> splitString(const std::string& s, char delimiter);
bool isNumber(const std::string& s);
bool isInteger(const std::string& s);
/// True with `value` set when `s` is a whole number of the int range, and nothing
/// else: "1-2" and "99999999999" are not, though `isInteger` accepts their characters.
bool parseInt(const std::string& s, int& value);
/// The same for a number: the whole of `s` read as a finite double of the characters
/// `isNumber` accepts; "1e400" (too large) and "1-2" are not numbers.
bool parseNumber(const std::string& s, double& value);

// Paths
std::string getDirectory(const std::string& path);
std::string getFileName(const std::string& path);
/// Newly allocated copy of the file name; the caller frees it with delete[].
char* getFileNameC(const char* path);
std::string getProgramDirectory();
int countBackslashes(const std::string& s);
/// True when the second character is ':' ("C:\tex\a.rgb").
bool hasDriveLetter(const std::string& path);
/// Whether a path names its file from a root rather than from a folder: a drive
/// letter, or a leading '/' or '\' (this platform's paths, also when a name read from
/// a file or given to a script spells them with backslashes).
bool isAbsolutePath(const std::string& path);
/// An absolute path below the folder of `base` (a file, or a folder ending in a
/// separator) made relative to that folder, with "..\" (or "../", as the path spells
/// its folders) for each folder up; unchanged when relative or on no common root.
/// '/' and '\' count as the same separator.
std::string makeRelativePath(const std::string& path, const std::string& base);
/// A relative path joined to the folder of `base`, leading "..\" or "../" steps
/// taken off that folder, spelt with '/' when the base's folders are; unchanged when
/// absolute.
std::string makeAbsolutePath(const std::string& path, const std::string& base);
/// A path rooted at '/' or '\' (no drive letter) names a file of this platform: it is
/// spelt with '/', as the readers here open it. Others are unchanged.
std::string spellRootedPath(const std::string& path);
/// Byte-for-byte copy; false when the names are equal or a read, write or close failed
/// (a failed copy leaves no partial target behind).
bool copyFile(const std::string& from, const std::string& to);
/// The user's settings folder, `$XDG_CONFIG_HOME/Zelkon` (default `~/.config/Zelkon`),
/// without a final '/'; empty when neither variable gives a folder. Nothing is created.
std::string getSettingsFolder();
/// Deletes a folder with everything in it. Refuses (false) anything that is not a real
/// folder strictly inside the settings folder; links inside are removed, never followed.
bool deleteFolder(const std::string& path);

// Text stored in records
/// Why `text` cannot be stored whole in a field that holds at most `maxLength`
/// characters before its terminating NUL ("<what> too long: ..." or "<what> contains
/// a NUL character ..."); empty when it can. A NUL would end the text where it stands.
std::string checkStoredText(const std::string& text, size_t maxLength, const std::string& what);

// Script lines
/// `s` as a Lua string literal in double quotes: backslashes, quotes, newlines and every
/// other control byte are escaped, so the literal reads back as exactly `s`.
std::string quoteLuaString(const std::string& s);

// File kinds
bool isFltFile(const std::string& name);
const std::vector<std::string>& getImportableExtensions();
bool isImportableFile(const std::string& name);

// Enumeration names of the script API
std::string selectionModeToString(int mode);
int stringToSelectionMode(const std::string& name);
int recordTypeToSelectionMode(int opcode);
std::string transformTypeToString(int kind);
int stringToTransformType(const std::string& name);
std::string recordTypeToString(int opcode, bool capitalize);

} // namespace Util

#endif
