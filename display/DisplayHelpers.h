// -*- c++ -*-
// What the face and the mesh display share.
#ifndef ZELK_DISPLAY_DISPLAYHELPERS
#define ZELK_DISPLAY_DISPLAYHELPERS 1

#include <display/FaceDisplayClasses.h>
#include <display/Sync.h>

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/Record.h>

#include <osg/Group>
#include <osg/Matrixd>
#include <osg/StateSet>
#include <osg/Vec4>

#include <vector>

class Sync;

namespace displayhelpers {

inline osg::Vec4 toColour(const fltapi::PackedColor& c)
{
    return osg::Vec4(c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
}

/// The display node that holds a face's or mesh's geometry: that of the nearest
/// record above it that has one, a subface looking past the faces it lies on.
osg::Group* findHostNode(Sync& sync, fltapi::Record* parent);
/// The face geode of the host: its child "facegeode", made when it has none.
ZelkGeode* faceGeodeOf(osg::Group& host);
/// The registered state set equal to `stateSet`, or `stateSet` itself, registered
/// with its layer units.
osg::StateSet* shareStateSet(Sync& sync, osg::StateSet* stateSet, const std::vector<unsigned>& units);

/// Makes `current` the host's face geode when it is unset: made when building,
/// the one the host's user data names when updating; false without one.
bool enterFaceGeode(osg::ref_ptr<ZelkGeode>& current, osg::Group& host, bool build);
/// Takes the face's or mesh's vertex labels out of their geodes and forgets them.
void removeLabels(FaceUserData& data);

/// Alpha blending in the transparent bin, or no blending.
void setBlending(osg::StateSet& stateSet, bool blend);

/// Both sides drawn and lit: the back of a face that is seen from behind takes the
/// light as its front would, instead of staying dark.
void setBothSidesDrawn(osg::StateSet& stateSet);

/// The placement that a node's own matrix records give it, in their order; the
/// identity without one.
osg::Matrixd placementOf(fltapi::PrimNodeRecord& record);

/// Every per-vertex array of a face geometry.
std::vector<osg::Array*> faceArrays(osg::Geometry& geometry);

/// A face whose only primary children are vertex lists: nothing below it has a
/// display of its own.
bool hasOnlyVertexLists(const fltapi::FaceRecord& face);

} // namespace displayhelpers

#endif
