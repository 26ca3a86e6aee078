// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_IMAGEREADER
#define ZELK_FRAMEWORK_IMAGEREADER 1

#include <osg/Image>
#include <osg/ref_ptr>

#include <string>
#include <vector>

namespace zelk {

/// The reader helper process: "zelkon-reader" beside the running program, unless set.
std::string foreignReaderProgram();
void setForeignReaderProgram(const std::string& path);

/// What became of one image read through the helper.
struct ImageReadResult
{
    /// Null when nothing was read.
    osg::ref_ptr<osg::Image> image;
    /// Why the reader gave no image, when it said.
    std::string reason;
    /// How the helper failed on this image (crashed, ran out of time, could not
    /// start); empty when it read the image or simply found none in the file.
    std::string failure;
};

/// Decodes image files through OpenSceneGraph's image readers in the reader helper
/// process, so that a reader that crashes on a damaged file or never ends takes only
/// the helper with it. One helper reads the whole list, one image after another, the
/// pixels coming back through a socket; after a crash the image it was reading gets
/// the failure, a new helper goes on with the rest. Helpers are kept for the next
/// call. `paths` are files the caller has checked (regular files with an image
/// extension); `optionString` is handed to the readers. Any thread may call this,
/// several at once. `timeoutSeconds` bounds the wait for any one image.
std::vector<ImageReadResult> readImagesApart(const std::vector<std::string>& paths,
                                             const std::string& optionString, int timeoutSeconds = 30);

/// Ends the helpers kept for later calls (tests that change the program).
void stopImageReaders();

/// The helper's side of the exchange, shared with the helper program: it answers
/// one request after another until its input ends.
const char* const kImageReaderArgument = "--images";
int serveImageRequests(int in, int out, bool (*beforeRead)(const std::string& path) = nullptr);

} // namespace zelk

#endif
