#include <palettes/TextureVisitors.h>

#include <framework/base/Util.h>

#include <fltapi/PrimaryRecords.h>

#include <osg/Image>
#include <osg/StateSet>
#include <osg/Texture2D>

MakeRelativeVisitor::MakeRelativeVisitor(const std::string& basePath)
    : osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN), basePath(basePath)
{
}

void MakeRelativeVisitor::apply(osg::Node& node)
{
    if (osg::StateSet* state = node.getStateSet())
    {
        const unsigned int units = static_cast<unsigned int>(state->getTextureAttributeList().size());
        for (unsigned int unit = 0; unit < units; ++unit)
        {
            osg::Texture2D* texture =
                dynamic_cast<osg::Texture2D*>(state->getTextureAttribute(unit, osg::StateAttribute::TEXTURE));
            osg::Image* image = texture ? texture->getImage() : nullptr;
            if (!image) continue;
            const std::string name = image->getFileName().empty() ? texture->getName() : image->getFileName();
            image->setFileName(Util::makeRelativePath(name, basePath));
        }
    }
    traverse(node);
}

FindTextureVisitor::FindTextureVisitor(std::set<int>* candidates)
    : fltapi::RecordVisitor(fltapi::RecordVisitor::TRAVERSE_LOCAL), candidates(candidates)
{
}

void FindTextureVisitor::apply(fltapi::FaceRecord& face)
{
    if (candidates)
    {
        candidates->erase(face.getTextureIndex(0));
        candidates->erase(face.getDetailTextureIndex());
        for (const fltapi::FaceRecord::TextureLayer& layer : face.getTextureLayers()) candidates->erase(layer.texture);
    }
    traverse(face);
}
