// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_IMAGEDATACHECK
#define ZELK_FRAMEWORK_IMAGEDATACHECK 1

#include <string>

namespace zelk {

/// Why the image file at `path` is damaged in a way OpenSceneGraph's readers do not
/// see: an SGI or JPEG file whose header gives a size that its data does not have
/// (the readers make an image of the header's size from too little data, or from data
/// meant for another size, and say nothing). Empty when its size and data agree, or
/// when it is of another format (judged by its extension, as the readers are chosen).
std::string imageSizeProblem(const std::string& path);

} // namespace zelk

#endif
