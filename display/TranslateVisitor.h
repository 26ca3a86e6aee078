// -*- c++ -*-
#ifndef ZELK_DISPLAY_TRANSLATEVISITOR
#define ZELK_DISPLAY_TRANSLATEVISITOR 1

#include <display/FaceDisplayClasses.h>

#include <fltapi/RecordVisitor.h>

#include <osg/Geometry>
#include <osg/Image>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/StateSet>
#include <osg/TexEnv>
#include <osg/Texture>
#include <osg/ref_ptr>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class DofGadgets;
class ModelBase;
class Sync;
class VertexNumber;
namespace fltapi {
class FltFile;
class Record;
class PrimNodeRecord;
class ExternalRecord;
class LodRecord;
class TextureMappingPaletteRecord;
class VertexListRecord;
class Attr;
class ColorPaletteRecord;
class FaceRecord;
} // namespace fltapi

/// Builds the display graph of a record subtree, or brings the display nodes of an
/// existing subtree up to date, entering every new node in the synchroniser's maps.
///
/// Node records become transforms below their parent's node; faces become ranges of
/// geometries shared by the faces of equal state below the same node. While a file
/// loads it advances the progress from 40 to 100 %.
///
/// It works only on the synchroniser and document it is given, and may run on a
/// file operation's worker thread.
class TranslateVisitor : public fltapi::RecordVisitor
{
public:
    TranslateVisitor(Sync* sync, ModelBase* model, bool translateFlag, const bool& attachNew,
                     const bool& resetDisplayState, const std::map<unsigned, unsigned>& viewportBits,
                     DofGadgets* dofGadgets, osg::Material* defaultMaterial, const bool& associate);
    ~TranslateVisitor() override;

    void apply(fltapi::InstanceReferenceRecord& record) override;
    void apply(fltapi::LightPointSystemRecord& record) override;
    void apply(fltapi::LightPointRecord& record) override;
    void apply(fltapi::IndexedLightPointRecord& record) override;
    void apply(fltapi::RoadConstructionRecord& record) override;
    void apply(fltapi::MeshRecord& record) override;
    void apply(fltapi::ExternalRecord& record) override;
    void apply(fltapi::SwitchRecord& record) override;
    void apply(fltapi::FaceRecord& record) override;
    void apply(fltapi::ObjectRecord& record) override;
    void apply(fltapi::DofRecord& record) override;
    void apply(fltapi::LodRecord& record) override;
    void apply(fltapi::GroupRecord& record) override;
    void apply(fltapi::HeaderRecord& record) override;
    void apply(fltapi::TexturePaletteRecord& record) override;
    void apply(fltapi::ShaderPaletteRecord& record) override;
    void apply(fltapi::Record& record) override;
    using fltapi::RecordVisitor::apply;

    /// The texture coordinates of a face's multitexture layer on its texture unit.
    using LayerCoordinates = std::vector<std::pair<unsigned, std::vector<osg::Vec2f>>>;

    /// Wrap modes and filters of the texture and the mode of its environment from
    /// a texture attribute file; values the file format does not define change nothing.
    static void applyTextureAttributes(const fltapi::Attr& attr, osg::Texture* texture, osg::TexEnv* environment);
    /// Puts the texture generator of the record's mapping of `layer`, when that
    /// mapping is a put or environment mapping, on texture unit `unit`.
    void applyTextureMapping(fltapi::Record& record, const int& layer, unsigned unit, osg::StateSet* stateSet);

    /// The transform of a node record from its Matrix records: `existing` rewritten
    /// when it is exactly a transform, a new one without it; null otherwise.
    osg::ref_ptr<osg::MatrixTransform> makeTransformNode(fltapi::PrimNodeRecord& record, osg::Node* existing);
    /// Hands the record's viewport mask to the synchroniser when it has display state.
    void applyNodeMask(fltapi::Record& record);

    /// Texture attributes for an image of an external file's texture palette, owned by
    /// the texture palette's file (else the document's file; null without either):
    /// its size in texels and the external format of its data type.
    osg::ref_ptr<fltapi::Attr> createTextureAttr(const osg::Image* image) const;

    /// A copy of the shared label prototype of `number` (made once for the process).
    static osg::ref_ptr<VertexNumber> createVertexNumber(int number);

    Sync* sync;
    ModelBase* model;
    bool showVertexNumbers;
    bool attachNew;
    bool resetDisplayState;
    bool associate;
    int32_t objectTransparency;
    int32_t subfaceDepth;
    osg::ref_ptr<ZelkGeode> currentGeode;
    std::map<osg::ref_ptr<osg::StateSet>, osg::ref_ptr<osg::Geometry>> geometryByStateSet;
    int64_t bytesTranslated;
    fltapi::FltFile* colorPaletteFile;
    fltapi::FltFile* materialPaletteFile;
    fltapi::FltFile* texturePaletteFile;
    fltapi::FltFile* lightPointPaletteFile;
    fltapi::FltFile* shaderPaletteFile;
    bool lodFound;
    std::set<osg::ref_ptr<fltapi::LodRecord>> lodRecords;
    std::map<unsigned, unsigned> viewportBits;
    DofGadgets* dofGadgets;
    fltapi::Record* parentOverride;
    /// The host node of the faces of `knownHostParent`, found by the caller for a run
    /// of new faces of one node (`Sync::addNewFaces`): the look-up `findHostNode`
    /// makes for every face would give the same node.
    const fltapi::Record* knownHostParent = nullptr;
    osg::Group* knownHost = nullptr;
    /// The polygons of the face being translated: kept from face to face, so that a
    /// face does not allocate a vector of its own (emptied before its children).
    /// Not counted: a new face's are held by their polygon list, a placed face's by
    /// the face's own reference and its replicas.
    std::vector<ZelkPolygon*> facePolygons;
    bool propagatingInstances;
    int32_t insertIndex;
    fltapi::ExternalRecord* currentExternal;
    bool switchFound;
    std::vector<fltapi::TextureMappingPaletteRecord*> textureMappingPalettes;
    std::set<osg::ref_ptr<ZelkGeode>> geodesToSweep;
    osg::ref_ptr<osg::Material> defaultMaterial;

    /// The arrays of a face geometry every face writes: positions, normals, colours
    /// and the coordinates of unit 0.
    struct FaceArrays
    {
        osg::Vec3Array* vertices = nullptr;
        FaceNormalArray* normals = nullptr;
        FaceColourArray* colours = nullptr;
        osg::Vec2Array* uvs = nullptr;

        static FaceArrays of(osg::Geometry& geometry)
        {
            FaceArrays arrays;
            arrays.vertices = dynamic_cast<osg::Vec3Array*>(geometry.getVertexArray());
            arrays.normals = dynamic_cast<FaceNormalArray*>(geometry.getNormalArray());
            arrays.colours = dynamic_cast<FaceColourArray*>(geometry.getColorArray());
            arrays.uvs = dynamic_cast<osg::Vec2Array*>(geometry.getTexCoordArray(0));
            return arrays;
        }
        /// Still the arrays the geometry holds.
        bool heldBy(const osg::Geometry& geometry) const
        {
            return geometry.getVertexArray() == vertices && geometry.getNormalArray() == normals &&
                   geometry.getColorArray() == colours && geometry.getTexCoordArray(0) == uvs;
        }
        bool complete() const
        {
            return vertices && normals && colours && uvs && normals->size() == vertices->size() &&
                   colours->size() == vertices->size() && uvs->size() == vertices->size();
        }
        void reserve(size_t size)
        {
            vertices->reserve(size);
            normals->reserve(size);
            colours->reserve(size);
            uvs->reserve(size);
        }
        /// One vertex more, all its values zero (as `resize` makes them).
        void appendZeros()
        {
            vertices->push_back(osg::Vec3f());
            normals->push_back(osg::Vec3s());
            colours->push_back(osg::Vec4ub());
            uvs->push_back(osg::Vec2f());
        }
        void resize(size_t size)
        {
            grow(*vertices, size);
            grow(*normals, size);
            grow(*colours, size);
            grow(*uvs, size);
        }
        /// A face adds a few zeroed elements at a time: appended one by one while the
        /// array has room, which costs a fraction of the general resize, four times a face.
        template <class A>
        static void grow(A& array, size_t size)
        {
            if (size > array.size() && size <= array.capacity() && size - array.size() <= 16)
                while (array.size() < size) array.push_back(typename A::value_type());
            else
                array.resize(size);
        }
        /// As each array's `dirty`, but a buffer object the arrays share is told once:
        /// its `dirty` walks a slot for every possible context, four times a face.
        void dirty()
        {
            osg::Array* arrays[] = {vertices, normals, colours, uvs};
            osg::BufferObject* told[4] = {};
            size_t count = 0;
            for (osg::Array* array : arrays)
            {
                if (array->getModifiedCallback())
                {
                    array->dirty();
                    continue;
                }
                array->setModifiedCount(array->getModifiedCount() + 1);
                osg::BufferObject* object = array->getBufferObject();
                if (object && std::find(told, told + count, object) == told + count)
                {
                    object->dirty();
                    told[count++] = object;
                }
            }
        }
    };
    /// The geometry of the current face geode that the last new face went into,
    /// with its state and arrays: the faces after it mostly share that state.
    struct LastFaceGeometry
    {
        osg::StateSet* stateSet = nullptr;
        osg::Geometry* geometry = nullptr;
        FaceArrays arrays;
        /// The arrays were marked changed during this walk: no frame is drawn before
        /// it ends, so the faces after it need not mark them again (each mark walks
        /// the buffer objects of every graphics context).
        bool dirtied = false;
    };
    LastFaceGeometry lastFaceGeometry;

    /// The vertex values of new faces, written once the walk is over and on several
    /// threads (`writeDeferredFaces`) rather than face by face: a face whose vertices
    /// lie in its database's vertex store, without copies or vertex labels, takes only
    /// its range (zeros) in the walk. Used for the build of a whole display, where
    /// nothing reads the face arrays before the walk ends; every face writes its own
    /// range, so the arrays come out as a walk that writes them gives them.
    struct DeferredFaces
    {
        struct Face
        {
            const fltapi::VertexListRecord* list;
            size_t first;
            osg::Vec4ub colour; ///< the face's colour, packed
            float alpha;        ///< the face's opacity, for vertex colours
        };
        /// Consecutive faces into the same arrays, coloured alike.
        struct Run
        {
            osg::ref_ptr<osg::Geometry> geometry;
            FaceArrays arrays;
            const fltapi::ColorPaletteRecord* palette = nullptr;
            bool vertexColours = false;
            size_t begin = 0, end = 0;
        };
        std::vector<Face> faces;
        std::vector<Run> runs;
        /// The end of the last range taken in each geometry with waiting faces.
        std::unordered_map<const osg::Geometry*, size_t> ends;
        const osg::Geometry* lastGeometry = nullptr;
        size_t* lastEnd = nullptr;

        /// Geometries of at least this many vertices have their arrays made and
        /// their faces written by `write`; the faces of smaller ones are written in
        /// the walk.
        static constexpr size_t LARGE = size_t(1) << 16;
        /// Whether the new geometry, about to take `vertices` vertices, will be one
        /// whose faces wait (then it is noted as one).
        bool waitFor(osg::Geometry& geometry, size_t vertices);
        /// Whether the geometry's faces wait.
        bool waits(osg::Geometry& geometry);
        /// The first index of `count` vertices more of the geometry, whose arrays
        /// stay as they are until `write`.
        size_t takeRange(osg::Geometry& geometry, const FaceArrays& arrays, size_t count);
        /// Grows the arrays to every range taken in them, for a face written in the walk.
        void growArrays(osg::Geometry& geometry, FaceArrays& arrays);

        void add(osg::Geometry& geometry, const FaceArrays& arrays, const fltapi::ColorPaletteRecord& palette,
                 bool vertexColours, const Face& face);
        /// Grows the arrays and writes every face's values, a geometry a part in
        /// parallel where there are enough faces, then forgets them.
        void write();
        /// Writes the values of `count` faces from `begin` of run `run`.
        void writeFaces(const Run& run, size_t begin, size_t count) const;
    };
    std::unique_ptr<DeferredFaces> deferredFaces;
    /// From now on, new faces' values wait for `writeDeferredFaces`; `expected`: about
    /// how many faces will wait.
    void deferFaceValues(size_t expected)
    {
        deferredFaces.reset(new DeferredFaces);
        deferredFaces->faces.reserve(expected);
    }
    /// Writes the values the walk left (see `DeferredFaces`) and stops deferring.
    void writeDeferredFaces();

    /// Saves the current face geode and its geometries for one node's children.
    struct GeodeScope
    {
        TranslateVisitor& visitor;
        osg::ref_ptr<ZelkGeode> geode;
        std::map<osg::ref_ptr<osg::StateSet>, osg::ref_ptr<osg::Geometry>> geometries;
        explicit GeodeScope(TranslateVisitor& v) : visitor(v), geode(v.currentGeode)
        {
            geometries.swap(v.geometryByStateSet);
            v.currentGeode = nullptr;
            v.lastFaceGeometry = LastFaceGeometry();
        }
        ~GeodeScope()
        {
            visitor.trimFaceArrays();
            visitor.currentGeode = geode;
            visitor.geometryByStateSet.swap(geometries);
            visitor.lastFaceGeometry = LastFaceGeometry();
        }
    };

    /// The shared state of the last new face, for the faces after it that differ
    /// from it in their ID alone, below a node that sets the same palettes and
    /// transparency: runs of such faces are the rule in large databases.
    struct FaceStateRun
    {
        osg::ref_ptr<fltapi::FaceRecord> face;
        osg::ref_ptr<osg::StateSet> stateSet;
        bool fewVertices = false;
        int32_t objectTransparency = 0;
        const void* context[5] = {};
        /// The face's colour without vertex colours (kept by `surfaceStateOf` only).
        osg::Vec4 colour;

        bool matches(const fltapi::FaceRecord& next, int vertices, const TranslateVisitor& visitor) const;
        /// Whether `next` takes the state of `face` by its own bytes, as a run of `face`
        /// would find (the vertex counts, the context and the ancestors' transparency
        /// aside); reads the records only.
        static bool sameBytes(const fltapi::FaceRecord& face, const fltapi::FaceRecord& next);
        void remember(fltapi::FaceRecord& next, int vertices, const TranslateVisitor& visitor, osg::StateSet* chosen);
    };
    FaceStateRun faceStateRun;

    /// The header's walk split in three, for a display built child by child as its
    /// file is read: `beginHeader`, then each child of the header in turn (accepted
    /// while `headerScope` is set), then `endHeader`, as `apply` of the header does.
    void beginHeader();
    void endHeader(fltapi::HeaderRecord& record);
    std::unique_ptr<GeodeScope> headerScope;
    /// While set, the progress is counted but not told: the read tells its own.
    bool progressHeld = false;
    /// While the progress is held (the build runs beside the read, whose file's flags
    /// do not change meanwhile): the last file met and whether its records count. The
    /// reader writes next to those flags for every record it adds.
    const fltapi::FltFile* heldProgressFile = nullptr;
    bool heldProgressCounts = false;
    /// A new face's state set, with the units of its layers and their coordinates.
    osg::ref_ptr<osg::StateSet> buildFaceState(fltapi::FaceRecord& face, int n, const osg::Vec4& faceColour,
                                               std::vector<unsigned>& units, LayerCoordinates& layerCoordinates);

    /// Gives back the room the face geometries of the current face geode grew into
    /// beyond their vertices, once that geode's faces are all in.
    void trimFaceArrays();

    /// The colour of a face's vertices without vertex colours: its own (white when it
    /// is textured white), with its opacity as alpha.
    /// `last`, when given, keeps the last indexed colour looked up: neighbouring faces
    /// mostly share their colour index, and each look-up scales the palette's entry.
    struct IndexedColour
    {
        const fltapi::ColorPaletteRecord* palette = nullptr;
        int index = -1;
        osg::Vec4 colour;
    };
    static osg::Vec4 faceColourOf(const fltapi::FaceRecord& face, const fltapi::ColorPaletteRecord& palette,
                                  IndexedColour* last = nullptr);
    IndexedColour lastIndexedColour;
    /// For a placed face whose surface changed: the shared state set a translation
    /// would give it now, its colour and its layers' coordinates. A face that differs
    /// from the one asked about before it in its ID alone takes that one's state
    /// without building it again. Null without a colour palette.
    osg::StateSet* surfaceStateOf(fltapi::FaceRecord& face, int n, osg::Vec4& colour, LayerCoordinates& layers);
    /// Writes the colours and (with `coordinates`) the texture coordinates of every
    /// unit over the polygon's range of `geometry`, as a translation of the face writes
    /// them (an array of a unit the face has coordinates for is made when the geometry
    /// has none). False,
    /// and nothing written, when the range is not the face's vertices. The arrays are
    /// dirtied once for all the faces of a geometry, by `dirtyFaceSurfaces`.
    bool writeFaceSurface(fltapi::FaceRecord& face, const ZelkPolygon& polygon, osg::Geometry& geometry,
                          const osg::Vec4& colour, const LayerCoordinates& layers, bool coordinates);
    /// After `writeFaceSurface` of faces of the geometry: its colours and coordinates
    /// are drawn anew.
    static void dirtyFaceSurfaces(osg::Geometry& geometry);
    /// The arrays of the geometry `writeFaceSurface` wrote last.
    FaceArrays surfaceArrays;

protected:
    /// What the node applies share: the parent's node (false without one), the
    /// record's node (made, or rewritten from `existing`) linked and associated,
    /// then the children, below a face geode of their own unless told otherwise.
    template <class R, class Associate, class Children>
    bool translateNode(R& record, osg::Node* existing, Associate associateNode, Children visitChildren,
                       bool ownFaceGeode = true);
    /// The record's node mask and the progress, after its children.
    void finishNode(fltapi::Record& record);
    osg::Group* findParentNode(fltapi::Record& record);
    /// The record a node hangs below: the override once set (then cleared), else its
    /// parent, an external's loaded header standing for the reference being visited.
    fltapi::Record* takeParentRecord(fltapi::Record& record);
    /// The appearance of a light point, from its own record or its palette entry.
    struct LightPointLook;
    /// Builds (`build`, the new transform handed to `associateNode`) or rewrites
    /// (`existing`, its transform) the display of a light point below `parent`, then
    /// visits its children. Without a look only the empty node is built. False when
    /// it stopped early.
    bool translateLightPoints(fltapi::PrimNodeRecord& record, fltapi::VertexListRecord* list, fltapi::Record* parent,
                              osg::Node* existing, bool build, const LightPointLook* look,
                              const std::function<void(osg::Node*)>& associateNode);
    void linkNode(osg::Group* parent, osg::Node* node);
    /// The count of a Replicate child as stored (0 without one) and, in `matrix`, the
    /// Matrix child's matrix that places each copy from the one before.
    static int readReplication(const fltapi::PrimNodeRecord& record, osg::Matrixd& matrix);
    void reportProgress(fltapi::Record& record);
    /// The surface attributes of a face's or mesh's state set (material, texture
    /// generators, textures, shader), and whether they need blending; the face
    /// colour is already known. `units` receives the unit of each layer that has a
    /// texture, `assigned` (when given) the unit of every layer the record lists,
    /// `coordinates` (when given) the coordinates of a face's listed layers.
    bool addSurfaceState(fltapi::PrimNodeRecord& record, osg::StateSet& stateSet, std::vector<unsigned>& units,
                         const osg::Vec4& faceColour, int lightMode, bool defaultMaterialWhenLit,
                         std::vector<unsigned>* assigned = nullptr, LayerCoordinates* coordinates = nullptr);
    /// Update in place: writes a face's new values (`values`, its copies one after
    /// another) over the ranges of its polygons in `geometry`, and moves the face
    /// to the geometry of its new state when the state changed.
    void updatePlacedFace(const std::vector<ZelkPolygon*>& polygons,
                          osg::Geometry& geometry, osg::Geometry& values, osg::StateSet* stateSet,
                          const std::vector<unsigned>& units, int n);
    /// Updating a face: its polygon, which must lie in the geometry its user data
    /// names (`existingGeometry`); false, and nothing to update, when it does not.
    bool findPlacedFace(fltapi::FaceRecord& face, osg::ref_ptr<ZelkPolygon>& existing,
                        osg::ref_ptr<osg::Geometry>& existingGeometry);
    /// The geometry a face's `total` vertices (its copies' too) go into, with its arrays.
    struct FaceGeometry
    {
        /// A placed face's values are written into a geometry of their own first.
        osg::ref_ptr<osg::Geometry> own;
        /// Held by the face geode (and the table of its geometries), or by `own`: a
        /// count taken and let go for every face waits for every miss before it.
        osg::Geometry* geometry = nullptr;
        FaceArrays arrays;
        /// Its arrays were marked changed during this walk already.
        bool dirtied = false;
    };
    /// For a placed face a geometry of its own for now; else the face geode's geometry
    /// of the state `chosen`, made (with room for its node's faces) when there is none.
    FaceGeometry faceGeometryFor(fltapi::FaceRecord& face, osg::StateSet* chosen, bool placedFace, bool deferrable,
                                 int copies, size_t total);
    /// The face's polygons in `facePolygons`: a placed face's own and its copies', or
    /// new ones from `first` in `geometry` (paired with the face, and a subface's
    /// noted on its parent face's polygon).
    void makeFacePolygons(fltapi::FaceRecord& face, fltapi::Record& parent, ZelkPolygon* existing,
                          osg::Geometry& geometry, GLenum mode, size_t first, int copies, int n);
    /// The vertex-number labels of the face's `n` vertices from `first`: a placed
    /// face's moved, a new face's made.
    void labelFaceVertices(const fltapi::FaceRecord& face, bool placedFace, const osg::Vec3Array& vertices,
                           size_t first, int n);
    void showShownChildren(fltapi::PrimNodeRecord& record, const std::vector<bool>& shown);
    /// The textures and shader programs of the external file whose palettes are in
    /// force, built once per file into the synchroniser's tables.
    void loadExternalTextures();
    void loadExternalShaders();
};

#endif
