// -*- c++ -*-
#ifndef ZELK_PLUGINS_FOREIGNREADER
#define ZELK_PLUGINS_FOREIGNREADER 1

#include <framework/ImageReader.h>

#include <osg/Node>
#include <osg/ref_ptr>

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace osgDB {
class Options;
}

namespace zelk {

/// What the readers read besides the scene file itself.
struct ForeignReads
{
    /// File names (without folder) of every image the readers read.
    std::set<std::string> imageNames;
    /// Full names of every file the readers read.
    std::set<std::string> sourceFiles;
    /// Why the readers gave no scene, when they said.
    std::string reason;
};

/// Reads a scene file through OpenSceneGraph's reader plug-ins in a helper process,
/// so that a reader that crashes or never ends cannot take the open documents with
/// it. The helper hands the scene back as a native binary scene with its images
/// inside, which is read here without reading any other file. `folders` are where
/// the readers look for the files a scene names; the messages the readers gave are
/// shown here. Null when nothing was read; `failure` then says how the helper failed
/// (crashed, ran out of time, could not start), and is empty when the file simply
/// held no scene. Blocks until the helper ends or `timeoutSeconds` pass.
osg::ref_ptr<osg::Node> readForeignNode(const std::string& path, const osgDB::Options* options,
                                        const std::deque<std::string>& folders, ForeignReads* reads,
                                        std::string& failure, int timeoutSeconds = 300);

/// True for a name that may be read as data: no URL, no script.
bool isReadableName(const std::string& name);

/// What the helper hands back beside the scene, one entry after another: a kind
/// letter ('i' image name, 'f' file read, 'I' information, 'W' warning, 'n' the size
/// of the scene in bytes, 'r' why no scene was read), for messages
/// the "suppress several" flag and the message id, then the text.
struct ForeignReadEntry
{
    char kind = 0;
    bool allowSeveral = false;
    int messageId = 0;
    std::string text;
};
std::string encodeForeignReadEntry(const ForeignReadEntry& entry);
/// The entries of `bytes`; an entry cut short ends the list.
std::vector<ForeignReadEntry> decodeForeignReadEntries(const std::string& bytes);

/// Exit status of the helper when the readers gave no scene.
const int kForeignReaderNoScene = 3;

} // namespace zelk

#endif
