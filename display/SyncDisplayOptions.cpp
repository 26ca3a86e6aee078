// The display options of the whole display graph: vertex numbers, shrunken
// polygons, large vertices and multitexture layers.
#include <display/Sync.h>

#include <display/CreateWireframeLargeVerticesVisitor.h>
#include <display/DisplayHooks.h>
#include <display/ShrinkVisitor.h>

#include <fltapi/PrimaryRecords.h>

void Sync::setTranslateFlag(bool on)
{
    _parts->shapes.note();
    if (on == _parts->options.showVertexNumbers) return;
    _parts->options.showVertexNumbers = on;
    // Cached external content was built with or without labels.
    clearExternalContentTable();
    updateRecord(_rootRecord, true, false);
    if (_model) displayHooks().displayRebuilt(_model);
}

void Sync::setShrinkFactor(double factor)
{
    _parts->shapes.note();
    if (factor == _parts->options.shrinkFactor) return;
    _parts->options.shrinkFactor = factor;
    // Polygons hidden in place are not shrunk: they leave first.
    _parts->steps.removal().flushHiddenFaces();
    if (!_rootNode) return;
    ShrinkVisitor visitor;
    visitor.setFactor(factor);
    _rootNode->accept(visitor);
}

void Sync::removeLargeVertices(const std::vector<fltapi::Record*>& records)
{
    // None made yet (the display option never on): nothing to find.
    if (!CreateWireframeLargeVerticesVisitor::anyMade()) return;
    // The faces of one geometry mostly come one after another: it is looked at once.
    const osg::Geometry* last = nullptr;
    for (size_t i = 0; i < records.size(); ++i)
    {
        _parts->maps.prefetchFaceNodes(records, i);
        fltapi::Record* record = records[i];
        if (!record) continue;
        auto* face = record->getOpcode() == fltapi::FaceRecord::OPCODE ? static_cast<fltapi::FaceRecord*>(record)
                                                                       : nullptr;
        if (ZelkPolygon* polygon = face ? _parts->maps.getFaceNode(face) : nullptr)
        {
            osg::Geometry* geometry = polygon->getGeometry();
            if (geometry && geometry != last)
            {
                last = geometry;
                for (unsigned p = geometry->getNumPrimitiveSets(); p-- > 0;)
                {
                    auto* points = dynamic_cast<osg::DrawArrays*>(geometry->getPrimitiveSet(p));
                    if (points && points->getName() == CreateWireframeLargeVerticesVisitor::NAME)
                        geometry->removePrimitiveSet(p);
                }
            }
            continue;
        }
        if (osg::Node* node = getNode(record))
        {
            CreateWireframeLargeVerticesVisitor visitor(false);
            node->accept(visitor);
            // The light points' point geodes hang beside them; they go too.
            CreateWireframeLargeVerticesVisitor::applyTables(visitor.getGeodesToAdd(), visitor.getGeodesToRemove());
        }
    }
}

void Sync::applyTextureLayers(const bool layerEnabled[8])
{
    if (!_rootNode) return;
    MultiTextureLayersVisitor visitor(layerEnabled, _parts->resources.getLayerUnits());
    _rootNode->accept(visitor);
}
