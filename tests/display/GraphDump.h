// -*- c++ -*-
// A text form of what a display graph shows, to compare a graph brought up to date
// edit by edit with one built from scratch. Node children keep their order; the
// polygons and drawables of a face geode are listed sorted, since their places in
// the shared geometries depend on the order faces came and went, as does where the
// face geode sits among its node's children. Empty face geodes show nothing.
#ifndef ZELK_TESTS_DISPLAY_GRAPHDUMP
#define ZELK_TESTS_DISPLAY_GRAPHDUMP 1

#include <osg/Node>
#include <osg/StateSet>

#include <string>

namespace displaytest {

std::string dumpGraph(const osg::Node& root);
/// Modes, attributes (with their values), textures by name and rendering bin.
std::string describeState(const osg::StateSet* stateSet);

} // namespace displaytest

#endif
