// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_DATAFILES
#define ZELK_FRAMEWORK_DATAFILES 1

#include <osg/ref_ptr>
#include <osgDB/Options>
#include <osgDB/ReaderWriter>

#include <functional>
#include <iosfwd>
#include <string>

/// Files that models name and the readers and writers of the file plug-ins.
namespace zelk {

/// True when a file name taken from a model may be handed to the image
/// readers: it carries an image extension and is no URL. Anything else (a
/// script, a pseudo-loader, an archive) is never opened.
bool isImageFileName(const std::string& name);

/// True when a file name taken from a model (a paged or proxy child) may be
/// read as a scene: a model extension the program imports, and no URL. Scripts
/// (OpenSceneGraph's Lua plug-in runs `.lua` files) and pseudo-loaders never are.
bool isModelFileName(const std::string& name);

/// True for a material file (`.rvmat`) that is no URL.
bool isMaterialFileName(const std::string& name);

/// The file on disk that a name stored in a model read with `options` refers to,
/// or an empty text: `zelk::resolveFilePathIn` with the options' database folders,
/// accepting only what `accepts` accepts.
std::string resolveDataFile(const std::string& name, const osgDB::Options* options, bool (*accepts)(const std::string&));

/// The leading number of a text, read in the C locale whatever the process
/// locale is; 0 when the text does not start with one (as `atof`).
double parseNumber(const char* text);

/// Options for reading the file at `path`: a shallow copy of `options` (or new
/// ones) whose database path is the file's folder, so names relative to it resolve.
osg::ref_ptr<osgDB::Options> optionsForFile(const osgDB::Options* options, const std::string& path);

/// Writes `fileName` through an `AtomicFile`: `write` fills the stream, and the
/// file replaces the target only when `write` succeeded and every write and
/// the close did.
osgDB::ReaderWriter::WriteResult writeFileAtomically(
    const std::string& fileName, std::ios_base::openmode mode,
    const std::function<osgDB::ReaderWriter::WriteResult(std::ostream&)>& write);

} // namespace zelk

#endif
