// -*- c++ -*-
#ifndef ZELK_DISPLAY_DISPLAY_OPTIONS
#define ZELK_DISPLAY_DISPLAY_OPTIONS 1

#include <display/FaceDisplayClasses.h>
#include <display/FaceUserData.h>

#include <osg/Drawable>
#include <osg/Node>
#include <osg/ref_ptr>

#include <mutex>
#include <set>
#include <string>
#include <utility>

class ShapeChanges;
namespace fltapi {
class FltFile;
class Record;
}

/// The options that change how the whole display looks, not the records: polygons
/// shown shrunk, vertex-number labels, and which viewports draw each context.
class DisplayOptions
{
public:
    explicit DisplayOptions(ShapeChanges& shapes);

    /// Above 0 shows polygons shrunk by that fraction.
    double shrinkFactor = 0.0;
    bool showVertexNumbers = false;
    /// Context id -> the viewport bit of the viewport drawing in it.
    FaceCullCallback::ContextMasks contextMasks;
    /// Culls meshes and labels in the viewports that do not show them.
    osg::ref_ptr<FaceCullCallback> faceCullCallback;

    /// While polygons are shown shrunk, a newly built object is shrunk to match.
    void shrinkPolygon(ZelkPolygon* polygon);
    void shrinkGeometry(osg::Drawable* drawable);
    void shrinkNode(osg::Node* node);
    /// Applies a face's viewport mask to its polygon.
    void setPolygonMask(ZelkPolygon* polygon, int mask);

private:
    ShapeChanges& _shapes;
};

/// One warning per kind of trouble and file about a record the display cannot show;
/// safe from any thread.
class DisplayWarnings
{
public:
    void warnOnce(const fltapi::Record& record, const std::string& kind, const std::string& text);

private:
    std::mutex _mutex;
    std::set<std::pair<const fltapi::FltFile*, std::string>> _warned;
};

#endif
