#include <tools/TransformSupport.h>

#include <selection/SelectionSet.h>

#include <display/Sync.h>

#include <fltapi/MeasureVisitors.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <cmath>

namespace transform {

namespace {

bool isFiniteMatrix(const osg::Matrixd& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m(r, c))) return false;
    return true;
}

} // namespace

bool isFinite(const osg::Vec3d& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

const WorldFrames::Frame& WorldFrames::frameOf(fltapi::Record* owner)
{
    auto* node = dynamic_cast<fltapi::PrimNodeRecord*>(owner);
    if (!node) return none;
    // A face places nothing, nor does a vertex list without Matrix records: unless
    // something references them or their parent is an instance definition, they lie
    // in their parent's frame, which the lists of all its faces then share instead
    // of each walking the parents (and their children) for its world matrix.
    fltapi::PrimNodeRecord* parent = node->getParent();
    const int op = node->getOpcode();
    const bool placesNothing = op == fltapi::FaceRecord::OPCODE ||
                               (op == fltapi::VertexListRecord::OPCODE && node->getNumChildren() == 0);
    if (parent && placesNothing && !node->hasReferencingRecords() &&
        !parent->isOpcode(fltapi::InstanceDefinitionRecord::OPCODE))
        return frameOf(parent);
    auto found = frames.find(owner);
    if (found != frames.end()) return found->second;
    Frame& frame = frames[owner];
    frame.toWorld = node->getWorldMatrix();
    frame.identity = frame.toWorld.isIdentity();
    if (!frame.identity)
        frame.invertible = isFiniteMatrix(frame.toWorld) && frame.toLocal.invert(frame.toWorld) &&
                           isFiniteMatrix(frame.toLocal);
    return frame;
}

void ChangedRecords::add(fltapi::Record* item, fltapi::Record* parent)
{
    if (!item) return;
    const bool known = changed.count(item) != 0;
    if (parent)
    {
        auto count = counts.find(parent);
        if (count == counts.end()) counts[parent] = 1;
        else if (!known) ++count->second;
    }
    changed.insert(item);
}

void ChangedRecords::coalesce()
{
    while (!counts.empty())
    {
        std::map<fltapi::Record*, int> next;
        for (const auto& entry : counts)
        {
            auto* parent = dynamic_cast<fltapi::PrimNodeRecord*>(entry.first);
            if (!parent) continue;
            const unsigned children = parent->getNumPrimaryChildren();
            if (static_cast<double>(entry.second) < 0.9 * static_cast<double>(children)) continue;
            changed.insert(parent);
            fltapi::Record* grand = parent->getParent();
            if (grand && !grand->isOpcode(fltapi::InstanceDefinitionRecord::OPCODE)) ++next[grand];
            for (unsigned i = 0; i < children; ++i)
            {
                fltapi::Record* child = parent->getPrimaryChild(static_cast<int>(i));
                if (child) changed.erase(osg::ref_ptr<fltapi::Record>(child));
            }
        }
        counts.swap(next);
    }
}

bool ChangedRecords::update(Sync* sync, SelectionSet* selection)
{
    coalesce();
    if (changed.empty()) return false;
    if (sync) sync->updateRecords(changed, false, false, false);
    if (selection) selection->update(false);
    return true;
}

osg::Vec3d worldCentre(fltapi::Record* node)
{
    if (!node) return osg::Vec3d();
    osg::Matrixd start;
    if (fltapi::PrimNodeRecord* parent = node->getParent()) start = parent->getWorldMatrix();
    FltBoundingSphereVisitor visitor(start);
    node->accept(visitor);
    const FltBoundingSphereVisitor::BoundingSphere sphere = visitor.getBoundingSphere();
    return osg::Vec3d(sphere.x, sphere.y, sphere.z);
}

} // namespace transform
