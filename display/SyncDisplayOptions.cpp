// The display options of the whole display graph: vertex numbers, shrunken
// polygons, large vertices and multitexture layers.
#include <display/Sync.h>

#include <display/CreateWireframeLargeVerticesVisitor.h>
#include <display/DisplayHooks.h>
#include <display/ShrinkVisitor.h>

#include <fltapi/PrimaryRecords.h>

void Sync::setTranslateFlag(bool on)
{
    noteShapeChange();
    if (on == _showVertexNumbers) return;
    _showVertexNumbers = on;
    // Cached external content was built with or without labels.
    clearExternalContentTable();
    updateRecord(_rootRecord, true, false);
    if (_model) displayHooks().displayRebuilt(_model);
}

void Sync::setShrinkFactor(double factor)
{
    noteShapeChange();
    if (factor == _shrinkFactor) return;
    _shrinkFactor = factor;
    // Polygons hidden in place are not shrunk: they leave first.
    flushHiddenFaces();
    if (!_rootNode) return;
    ShrinkVisitor visitor;
    visitor.setFactor(factor);
    _rootNode->accept(visitor);
}

void Sync::shrinkPolygon(ZelkPolygon* polygon)
{
    noteShapeChange();
    if (!(_shrinkFactor > 0.0)) return;
    ShrinkVisitor visitor;
    visitor.setFactor(_shrinkFactor);
    visitor.shrinkPolygon(polygon);
}

void Sync::shrinkGeometry(osg::Drawable* drawable)
{
    noteShapeChange();
    if (!(_shrinkFactor > 0.0) || !drawable) return;
    ShrinkVisitor visitor;
    visitor.setFactor(_shrinkFactor);
    visitor.shrinkGeometry(drawable->asGeometry());
}

void Sync::shrinkNode(osg::Node* node)
{
    noteShapeChange();
    if (!(_shrinkFactor > 0.0) || !node) return;
    ShrinkVisitor visitor;
    visitor.setFactor(_shrinkFactor);
    node->accept(visitor);
}

void Sync::removeLargeVertices(const std::vector<fltapi::Record*>& records)
{
    // None made yet (the display option never on): nothing to find.
    if (!CreateWireframeLargeVerticesVisitor::anyMade()) return;
    // The faces of one geometry mostly come one after another: it is looked at once.
    const osg::Geometry* last = nullptr;
    for (size_t i = 0; i < records.size(); ++i)
    {
        prefetchFaceNodes(records, i);
        fltapi::Record* record = records[i];
        if (!record) continue;
        auto* face = record->getOpcode() == fltapi::FaceRecord::OPCODE ? static_cast<fltapi::FaceRecord*>(record)
                                                                       : nullptr;
        if (ZelkPolygon* polygon = face ? getFaceNode(face) : nullptr)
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
    MultiTextureLayersVisitor visitor(layerEnabled, _layerUnits);
    _rootNode->accept(visitor);
}
