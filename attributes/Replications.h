// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_REPLICATIONS
#define ZELK_ATTRIBUTES_REPLICATIONS 1

#include <fltapi/PrimNodeRecord.h>

#include <osg/ref_ptr>

#include <map>

namespace attributes {

/// The replication count of a node: that of its first Replicate record, 0 without one.
int replicationsOf(const fltapi::PrimNodeRecord* node);

/// The Replicate records a panel took away from nodes, each with its place among the
/// node's children, so that an undo puts the same record back where it was.
class RemovedReplicates
{
public:
    /// Gives `node` `count` replications: a count of 0 or less takes its Replicate record
    /// away (kept here), a positive one sets it, putting back the record taken from the
    /// node or making one.
    void setReplications(fltapi::PrimNodeRecord* node, int count);

private:
    struct Removed
    {
        osg::ref_ptr<fltapi::Record> record;
        int position = -1;
    };
    std::map<osg::ref_ptr<fltapi::Record>, Removed> removed;
};

} // namespace attributes

#endif
