// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREVISITORS
#define ZELK_PALETTES_TEXTUREVISITORS 1

#include <fltapi/RecordVisitor.h>

#include <osg/NodeVisitor>

#include <set>
#include <string>

/// Rewrites the file names of the 2D texture images of a scene relative to a base
/// file (the model file); only names with a drive letter change.
class MakeRelativeVisitor : public osg::NodeVisitor
{
public:
    explicit MakeRelativeVisitor(const std::string& basePath);
    void apply(osg::Node& node) override;
    using osg::NodeVisitor::apply;

private:
    std::string basePath;
};

/// Strikes from a set of candidate texture indices every index that a face below
/// the start record uses (texture, detail texture and multitexture layers); not
/// into external references. What remains is used by no face.
class FindTextureVisitor : public fltapi::RecordVisitor
{
public:
    explicit FindTextureVisitor(std::set<int>* candidates);
    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

private:
    std::set<int>* candidates;
};

#endif
