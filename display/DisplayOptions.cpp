#include <display/DisplayOptions.h>

#include <display/ShapeChanges.h>
#include <display/ShrinkVisitor.h>

#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/Record.h>

DisplayOptions::DisplayOptions(ShapeChanges& shapes) : faceCullCallback(new FaceCullCallback), _shapes(shapes) {}

void DisplayOptions::shrinkPolygon(ZelkPolygon* polygon)
{
    _shapes.note();
    if (!(shrinkFactor > 0.0)) return;
    ShrinkVisitor visitor;
    visitor.setFactor(shrinkFactor);
    visitor.shrinkPolygon(polygon);
}

void DisplayOptions::shrinkGeometry(osg::Drawable* drawable)
{
    _shapes.note();
    if (!(shrinkFactor > 0.0) || !drawable) return;
    ShrinkVisitor visitor;
    visitor.setFactor(shrinkFactor);
    visitor.shrinkGeometry(drawable->asGeometry());
}

void DisplayOptions::shrinkNode(osg::Node* node)
{
    _shapes.note();
    if (!(shrinkFactor > 0.0) || !node) return;
    ShrinkVisitor visitor;
    visitor.setFactor(shrinkFactor);
    node->accept(visitor);
}

void DisplayOptions::setPolygonMask(ZelkPolygon* polygon, int mask)
{
    const uint32_t bits = static_cast<uint32_t>(mask);
    // Showing a face everywhere needs no user data that is not there yet.
    auto* data = dynamic_cast<FaceUserData*>(mask == -1 ? polygon->findUserData() : polygon->getUserData());
    if (!data && mask != -1)
    {
        data = new FaceUserData;
        polygon->setUserData(data);
    }
    if (data) data->mask = bits;
    polygon->setMask(bits);
    if (data)
    {
        for (auto& label : data->labels) label->setCullCallback(mask == -1 ? nullptr : faceCullCallback.get());
        if (data->geometry.valid())
        {
            data->geometry->dirtyDisplayList();
            for (auto& label : data->labels) label->setUserData(data);
        }
    }
}

void DisplayWarnings::warnOnce(const fltapi::Record& record, const std::string& kind, const std::string& text)
{
    const fltapi::FltFile* file = record.getFltFile();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_warned.insert(std::make_pair(file, kind)).second) return;
    }
    const std::string where = file ? file->getFileName() + ": " : std::string();
    Messenger::instance()->warning(where + text, false, 0);
}
