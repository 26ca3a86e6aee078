// Updating the display after edits: random sequences of edits made through the
// record library and the synchroniser leave the same display as a fresh build of
// the edited tree, and the update entry points' raise rule, refreshes and their
// silence while a script runs without a window.

#include <support/TestHooks.h>
#include "DisplayTestSupport.h"
#include "GraphDump.h"

#include <support/TestSupport.h>

#include <display/DisplayHooks.h>

#include <fltapi/Hooks.h>

#include <framework/base/AppHooks.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/VertexStore.h>

#include <osg/TexEnv>
#include <osg/Texture2D>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sstream>

using namespace displaytest;

namespace {

std::vector<osg::Vec3d> polygonAt(int sides, double x, double y, double z)
{
    std::vector<osg::Vec3d> corners;
    for (int k = 0; k < sides; ++k)
        corners.emplace_back(x + std::cos(k * 2 * osg::PI / sides), y + std::sin(k * 2 * osg::PI / sides), z);
    return corners;
}

/// The textures of patterns 7 and 8, the same objects for every synchroniser, so
/// that a fresh build shows them as the edited display does.
struct Textures
{
    Textures()
    {
        for (int k = 0; k < 2; ++k)
        {
            textures[k] = new osg::Texture2D;
            textures[k]->setName(k ? "eight" : "seven");
            // Textures are told apart by their images.
            osg::ref_ptr<osg::Image> image = new osg::Image;
            image->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
            for (unsigned i = 0; i < image->getTotalSizeInBytes(); ++i) image->data()[i] = static_cast<unsigned char>(k);
            textures[k]->setImage(image.get());
            environments[k] = new osg::TexEnv;
        }
    }
    void install(Sync& sync) const
    {
        for (int k = 0; k < 2; ++k) sync.resources().setPatternTexture(7 + k, textures[k].get(), environments[k].get());
    }
    osg::ref_ptr<osg::Texture2D> textures[2];
    osg::ref_ptr<osg::TexEnv> environments[2];
};

/// What a display shows and what its synchroniser keeps of it.
std::string snapshot(Sync& sync, osg::Node& root)
{
    std::ostringstream out;
    out << "associations " << sync.maps().getNumAssociations() << " vertices " << sync.maps().getNumVertexAssociations()
        << " edges " << sync.maps().getNumEdgeAssociations() << " lod states " << sync.getLodStateCount() << " show-all "
        << sync.lodStates().getWorkingLodState().getVisibleRecords().size() << '\n'
        << dumpGraph(root);
    return out.str();
}

std::string freshSnapshot(fltapi::FltFile* file, const Textures& textures, double shrinkFactor = 0.0)
{
    Document fresh(file);
    textures.install(fresh.sync);
    fresh.sync.setShrinkFactor(shrinkFactor);
    fresh.build();
    return snapshot(fresh.sync, *fresh.root);
}

/// The first line where two snapshots differ, with its neighbours.
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int line = 1;; ++line)
    {
        const bool ga = static_cast<bool>(std::getline(sa, la)), gb = static_cast<bool>(std::getline(sb, lb));
        if (!ga && !gb) return "equal";
        if (la != lb || ga != gb)
            return "line " + std::to_string(line) + "\n  edited: " + (ga ? la : "(end)") +
                   "\n  fresh:  " + (gb ? lb : "(end)");
    }
}

::testing::AssertionResult sameDisplay(const std::string& edited, const std::string& fresh)
{
    if (edited == fresh) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << firstDifference(edited, fresh);
}

void collect(fltapi::PrimNodeRecord* node, std::vector<fltapi::PrimNodeRecord*>& parents,
             std::vector<fltapi::FaceRecord*>& faces, std::vector<fltapi::MeshRecord*>* meshes = nullptr)
{
    for (unsigned i = 0; i < node->getNumChildren(); ++i)
    {
        fltapi::Record* child = node->getChild(static_cast<int>(i));
        const int opcode = child->getOpcode();
        if (opcode == 5)
        {
            faces.push_back(static_cast<fltapi::FaceRecord*>(child));
            collect(child->asPrimNode(), parents, faces, meshes);
        }
        else if (opcode == fltapi::MeshRecord::OPCODE && meshes)
            meshes->push_back(static_cast<fltapi::MeshRecord*>(child));
        else if (opcode == 2 || opcode == 4 || opcode == 73)
        {
            parents.push_back(child->asPrimNode());
            collect(child->asPrimNode(), parents, faces, meshes);
        }
    }
}

/// A small database of groups, objects, an LOD, a transform, a subface and meshes.
struct Scene
{
    Scene()
    {
        auto* g1 = db.node(db.header, 2);
        db.translate(g1, osg::Vec3d(0, 0, 5));
        fill(db.node(g1, 4), 4, 0);
        fill(db.node(g1, 4), 3, 10);
        fill(db.node(db.node(g1, 2), 4), 2, 20);
        auto* lod = db.add<fltapi::LodRecord>(db.node(db.header, 2), 73);
        lod->setSwitchInDistance(100);
        lod->setSwitchOutDistance(0);
        fill(db.node(lod, 4), 3, 30);
        auto* object = db.node(db.node(db.header, 2), 4);
        fill(object, 2, 40);
        fltapi::FaceRecord* withSub = object->getChild(0)->getOpcode() == 5
                                          ? static_cast<fltapi::FaceRecord*>(object->getChild(0))
                                          : nullptr;
        if (withSub) db.face(withSub, polygonAt(3, 40, 0, 0.01));
        db.mesh(object, {{0, 50, 0}, {1, 50, 0}, {0, 51, 0}, {1, 51, 0}});
        db.mesh(lod->getChild(0)->asPrimNode(), {{0, 60, 0}, {1, 60, 0}, {0, 61, 0}});
    }
    void fill(fltapi::PrimNodeRecord* object, int faces, double y)
    {
        for (int k = 0; k < faces; ++k) db.face(object, polygonAt(3 + k % 3, 3.0 * k, y, 0));
    }
    /// Its objects, in the order of the walk.
    std::vector<fltapi::PrimNodeRecord*> objects()
    {
        std::vector<fltapi::PrimNodeRecord*> parents, found;
        std::vector<fltapi::FaceRecord*> faces;
        collect(db.header, parents, faces);
        for (fltapi::PrimNodeRecord* parent : parents)
            if (parent->getOpcode() == 4) found.push_back(parent);
        return found;
    }
    Builder db;
};

/// The scene with its display built, and its node records and faces.
struct BuiltScene
{
    BuiltScene() : document(scene.db.file.get())
    {
        document.build();
        collect(scene.db.header, parents, faces);
    }
    Scene scene;
    Document document;
    std::vector<fltapi::PrimNodeRecord*> parents;
    std::vector<fltapi::FaceRecord*> faces;
};

/// An edit taken back: the record goes back to its place.
struct Taken
{
    osg::ref_ptr<fltapi::PrimNodeRecord> parent;
    osg::ref_ptr<fltapi::Record> record;
    int position;
};

void putBack(fltapi::PrimNodeRecord* parent, fltapi::Record* record, int position)
{
    if (position >= 0 && position < static_cast<int>(parent->getNumChildren()))
        parent->insertChildBefore(record, parent->getChild(position));
    else
        parent->addChild(record, true);
}

} // namespace

TEST(IncrementalUpdate, RandomEditsLeaveTheDisplayOfAFreshBuild)
{
    for (unsigned seed = 1; seed <= 4; ++seed)
    {
        Scene scene;
        Builder& db = scene.db;
        Textures textures;
        Document document(db.file.get());
        textures.install(document.sync);
        // Half the runs show polygons shrunk: what is built again is shrunk to match.
        const double shrink = seed % 2 ? 0.0 : 0.2;
        document.sync.setShrinkFactor(shrink);
        document.build();
        Sync& sync = document.sync;
        ASSERT_TRUE(sameDisplay(snapshot(sync, *document.root), freshSnapshot(db.file.get(), textures, shrink)));

        std::mt19937 random(seed);
        const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        std::vector<Taken> taken;
        for (int step = 0; step < 60; ++step)
        {
            std::vector<fltapi::PrimNodeRecord*> parents;
            std::vector<fltapi::FaceRecord*> faces;
            std::vector<fltapi::MeshRecord*> meshes;
            collect(db.header, parents, faces, &meshes);
            const int edit = static_cast<int>(random() % 12);
            std::string what;
            fltapi::FaceRecord* face = faces.empty() ? nullptr : faces[pick(faces.size())];
            fltapi::PrimNodeRecord* node = parents.empty() ? nullptr : parents[pick(parents.size())];
            if ((edit <= 3 || edit == 9) && !face) continue;
            if (edit >= 4 && edit <= 8 && edit != 7 && !node) continue;
            switch (edit)
            {
            case 0: // move a vertex, through the face or its vertex list
            {
                what = "move a vertex";
                fltapi::VertexListRecord* list = face->getVertexList();
                const int i = static_cast<int>(pick(static_cast<size_t>(list->getNumVertices())));
                fltapi::setVertexCoordinates(list->getVertex(i),
                                             osg::Vec3d(pick(50) * 0.5, pick(50) * 0.5, pick(10) * 0.5));
                sync.updateRecord(random() % 2 ? static_cast<fltapi::Record*>(list) : face, false, false);
                break;
            }
            case 1:
                what = "re-colour a face";
                face->setPrimaryColorIndex(static_cast<uint32_t>(pick(60) * 128 + 127));
                sync.updateRecord(face, random() % 2 == 0, false);
                break;
            case 2:
                what = "re-texture a face";
                face->setField<int16_t>(28, static_cast<int16_t>(pick(3) == 0 ? -1 : 7 + pick(2)));
                sync.updateRecord(face, random() % 2 == 0, false);
                break;
            case 3:
            case 4:
            {
                fltapi::Record* record = edit == 3 ? static_cast<fltapi::Record*>(face) : node;
                what = edit == 3 ? "delete a face" : "delete a group, object or LOD";
                fltapi::PrimNodeRecord* parent = record->getParent();
                taken.push_back({parent, record, record->getPosition()});
                parent->removeChild(record);
                sync.removeRecords(parent, {record}, true, false);
                break;
            }
            case 5:
            {
                what = "reorder siblings";
                fltapi::PrimNodeRecord* parent = node->getParent();
                const int from = node->getPosition();
                const int to = static_cast<int>(pick(parent->getNumChildren()));
                if (!parent->moveChild(from, to)) continue;
                sync.removeRecords(parent, {node}, true, false);
                break;
            }
            case 6:
            {
                what = "add an object";
                if (node->getOpcode() == 4) node = node->getParent();
                osg::ref_ptr<fltapi::Record> object = db.file->createRecord(4);
                for (int k = 0; k < 2; ++k)
                    db.face(object->asPrimNode(), polygonAt(3 + k, pick(20) * 1.0, pick(20) * 1.0, pick(5) * 1.0));
                putBack(node, object.get(), static_cast<int>(pick(node->getNumChildren() + 1)));
                sync.addRecords(node, object.get(), true, false);
                break;
            }
            case 7:
            {
                what = "add a face";
                fltapi::PrimNodeRecord* object = nullptr;
                for (fltapi::PrimNodeRecord* p : parents)
                    if (p->getOpcode() == 4) object = p;
                if (!object) continue;
                fltapi::FaceRecord* added = db.face(object, polygonAt(4, pick(20) * 1.0, pick(20) * 1.0, 1.0));
                sync.addRecords(object, added, true, false);
                break;
            }
            case 8:
            {
                what = "move a record to another parent";
                fltapi::PrimNodeRecord* target = parents[pick(parents.size())];
                bool inside = false;
                for (fltapi::Record* r = target; r; r = r->getParent()) inside = inside || r == node;
                if (inside) continue;
                osg::ref_ptr<fltapi::PrimNodeRecord> held = node;
                fltapi::PrimNodeRecord* parent = node->getParent();
                parent->removeChild(node);
                putBack(target, node, static_cast<int>(pick(target->getNumChildren() + 1)));
                sync.removeRecords(parent, {held.get()}, true, false);
                break;
            }
            case 9:
            {
                what = "move vertices of several faces in one update";
                Sync::RecordSet records;
                for (int k = 0; k < 3; ++k)
                {
                    fltapi::FaceRecord* f = faces[pick(faces.size())];
                    fltapi::setVertexCoordinates(f->getVertexList()->getVertex(0), osg::Vec3d(k, pick(9), 2));
                    records.insert(f);
                }
                sync.updateRecords(records, random() % 2 == 0, false, true);
                break;
            }
            case 11:
            {
                what = "move a mesh's vertices and make it translucent";
                if (meshes.empty()) continue;
                fltapi::MeshRecord* mesh = meshes[pick(meshes.size())];
                fltapi::LocalVertexPoolRecord* pool = mesh->getLocalVertexPool();
                std::vector<osg::Vec3d> positions;
                for (unsigned i = 0; i < pool->getNumVertices(); ++i)
                    positions.emplace_back(pick(9), pick(9), pick(3));
                pool->setAttributeValues<osg::Vec3d>(fltapi::LocalVertexPoolRecord::POSITION, positions);
                mesh->setField<uint16_t>(44, static_cast<uint16_t>(pick(2) * 16384));
                sync.updateRecord(mesh, random() % 2 == 0, false);
                break;
            }
            case 10:
            {
                what = "undo a deletion";
                if (taken.empty()) continue;
                Taken back = taken.back();
                taken.pop_back();
                if (back.record->getParent()) continue;
                putBack(back.parent.get(), back.record.get(), back.position);
                sync.addRecords(back.parent.get(), back.record.get(), true, false);
                break;
            }
            }
            const std::string edited = snapshot(sync, *document.root);
            const std::string fresh = freshSnapshot(db.file.get(), textures, shrink);
            ASSERT_TRUE(sameDisplay(edited, fresh)) << "seed " << seed << " step " << step << ": " << what;
        }
    }
}

TEST(IncrementalUpdate, AFaceEditKeepsEveryOtherDisplayObject)
{
    BuiltScene built;
    Textures textures;
    Document& document = built.document;
    const auto& parents = built.parents;
    const auto& faces = built.faces;
    std::vector<osg::Node*> nodes;
    for (fltapi::PrimNodeRecord* p : parents) nodes.push_back(document.sync.getNode(p));
    std::vector<ZelkPolygon*> polygons;
    for (fltapi::FaceRecord* f : faces) polygons.push_back(document.sync.getFaceNode(f));

    // Replaced: the face gets a new polygon; everything else stays as it was.
    document.sync.updateRecord(faces[1], true, false);
    for (size_t i = 0; i < parents.size(); ++i) EXPECT_EQ(document.sync.getNode(parents[i]), nodes[i]);
    for (size_t i = 0; i < faces.size(); ++i)
        EXPECT_TRUE(i == 1 || document.sync.getFaceNode(faces[i]) == polygons[i]) << "face " << i;
    EXPECT_NE(document.sync.getFaceNode(faces[1]), nullptr);

    // A subface's change shows its face again as a whole.
    fltapi::FaceRecord* sub = nullptr;
    for (fltapi::FaceRecord* f : faces)
        if (f->getParent()->getOpcode() == 5) sub = f;
    ASSERT_TRUE(sub);
    fltapi::FaceRecord* top = static_cast<fltapi::FaceRecord*>(sub->getParent());
    ZelkPolygon* before = document.sync.getFaceNode(top);
    document.sync.updateRecord(sub, true, false);
    EXPECT_NE(document.sync.getFaceNode(top), before);
    EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(built.scene.db.file.get(), textures)));
}

TEST(IncrementalUpdate, AChildOfAReplicatingGroupRebuildsTheGroup)
{
    Builder db;
    auto* group = db.node(db.header, 2);
    db.translate(group, osg::Vec3d(2, 0, 0));
    osg::ref_ptr<fltapi::Record> replicate = db.file->createRecord(60);
    replicate->setField<int16_t>(4, 2);
    group->addChild(replicate.get(), true);
    auto* object = db.node(group, 4);
    fltapi::FaceRecord* face = db.face(object, polygonAt(3, 0, 0, 0));
    Document document(db.file.get());
    document.build();
    osg::Node* before = document.sync.getNode(group);
    fltapi::setVertexCoordinates(face->getVertexList()->getVertex(0), osg::Vec3d(0, 0, 3));
    document.sync.updateRecord(object, true, false);
    EXPECT_NE(document.sync.getNode(group), before);
    EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(db.file.get(), Textures())));
}

TEST(IncrementalUpdate, RecordsForgottenBeforeTheirParentIsReplacedLeaveTheDisplayOfAFreshBuild)
{
    Scene scene;
    Builder& db = scene.db;
    Document document(db.file.get());
    document.build();
    Sync& sync = document.sync;
    std::vector<fltapi::PrimNodeRecord*> parents;
    std::vector<fltapi::FaceRecord*> faces;
    collect(db.header, parents, faces);
    // Of an object, two faces; of the object with a subface and a mesh, the face with
    // its subface and the mesh; of a group, its object.
    fltapi::PrimNodeRecord* first = faces.front()->getParent();
    fltapi::PrimNodeRecord* mixed = nullptr;
    for (fltapi::FaceRecord* face : faces)
        if (face->getNumPrimaryChildren() > 1) mixed = face->getParent();
    ASSERT_TRUE(first && mixed && first != mixed);
    fltapi::PrimNodeRecord* group = nullptr;
    for (fltapi::PrimNodeRecord* parent : parents)
        if (parent->getOpcode() == 2 && parent->getNumChildren() == 1 && parent->getChild(0)->getOpcode() == 4 &&
            parent != mixed->getParent())
            group = parent;
    ASSERT_TRUE(group);
    struct Taking
    {
        fltapi::PrimNodeRecord* parent;
        std::vector<osg::ref_ptr<fltapi::Record>> records;
    };
    std::vector<Taking> takings = {{first, {first->getChild(1), first->getChild(2)}},
                                   {mixed, {mixed->getChild(0), mixed->getChild(2)}},
                                   {group, {group->getChild(0)}}};
    ASSERT_EQ(takings[1].records[1]->getOpcode(), fltapi::MeshRecord::OPCODE);
    // Another kind of parent is left to the usual removal, untouched here.
    fltapi::FaceRecord* withSub = static_cast<fltapi::FaceRecord*>(takings[1].records[0].get());
    const std::string before = snapshot(sync, *document.root);
    EXPECT_FALSE(sync.forgetRecordsOfReplacedParent(withSub, {withSub->getPrimaryChild(1)}));
    EXPECT_FALSE(sync.forgetRecordsOfReplacedParent(db.header, {db.header->getChild(0)}));
    EXPECT_EQ(snapshot(sync, *document.root), before);

    Sync::RecordSet updated;
    for (const Taking& taking : takings)
    {
        std::vector<fltapi::Record*> plain;
        for (const auto& record : taking.records) plain.push_back(record.get());
        taking.parent->removeChildRefs(plain);
        EXPECT_TRUE(sync.forgetRecordsOfReplacedParent(taking.parent, taking.records));
        updated.insert(taking.parent);
    }
    sync.updateRecords(updated, true, false, true);
    EXPECT_TRUE(sameDisplay(snapshot(sync, *document.root), freshSnapshot(db.file.get(), Textures())));
}

TEST(IncrementalUpdate, FacesReplacedInOneUpdateLeaveTheDisplayOfAFreshBuild)
{
    // Faces replaced together: whole objects' faces (their geometries go at once),
    // parts of objects, a face with a subface and the subface, in one update each.
    BuiltScene built;
    Textures textures;
    Sync& sync = built.document.sync;
    const std::vector<fltapi::FaceRecord*>& faces = built.faces;
    std::mt19937 random(5);
    using Change = std::function<bool(fltapi::FaceRecord&, size_t)>;
    const struct
    {
        const char* what;
        Change change;
    } edits[] = {
        {"hide every face", [](fltapi::FaceRecord& f, size_t) { return f.setHidden(true), true; }},
        {"show every face again", [](fltapi::FaceRecord& f, size_t) { return f.setHidden(false), true; }},
        {"re-colour every other face",
         [](fltapi::FaceRecord& f, size_t i) {
             if (i % 2) f.setPrimaryColorIndex(static_cast<uint32_t>(40 * 128 + 127));
             return i % 2 == 1;
         }},
        {"hide a random half",
         [&random](fltapi::FaceRecord& f, size_t) {
             const bool hide = random() % 2 == 0;
             if (hide) f.setHidden(true);
             return hide;
         }},
        {"show all, re-colour a third",
         [](fltapi::FaceRecord& f, size_t i) {
             f.setHidden(false);
             if (i % 3 == 0) f.setPrimaryColorIndex(static_cast<uint32_t>(7 * 128 + 127));
             return true;
         }},
    };
    for (const auto& edit : edits)
    {
        Sync::RecordSet records;
        for (size_t i = 0; i < faces.size(); ++i)
            if (edit.change(*faces[i], i)) records.insert(faces[i]);
        sync.updateRecords(records, true, false, true);
        ASSERT_TRUE(sameDisplay(snapshot(sync, *built.document.root), freshSnapshot(built.scene.db.file.get(), textures)))
            << edit.what;
    }
}

namespace {

/// The face children of `object`.
std::vector<fltapi::FaceRecord*> facesOf(fltapi::PrimNodeRecord* object)
{
    std::vector<fltapi::FaceRecord*> faces;
    for (unsigned i = 0; i < object->getNumChildren(); ++i)
        if (object->getChild(static_cast<int>(i))->getOpcode() == 5)
            faces.push_back(static_cast<fltapi::FaceRecord*>(object->getChild(static_cast<int>(i))));
    return faces;
}

void setTexture(const std::vector<fltapi::FaceRecord*>& faces, int texture)
{
    for (fltapi::FaceRecord* face : faces) face->setField<int16_t>(28, static_cast<int16_t>(texture));
}

} // namespace

TEST(IncrementalUpdate, FaceSurfacesChangedInPlaceShowWhatAFreshBuildShows)
{
    // The objects of the scene, A to E (E's first face has a subface), each a face
    // geode of its own. `prepare` runs before the display is built, `edit` after it,
    // giving the faces whose surface it changed.
    using Objects = std::vector<fltapi::PrimNodeRecord*>;
    using Faces = std::vector<fltapi::FaceRecord*>;
    const struct
    {
        const char* what;
        std::function<void(Builder&, const Objects&)> prepare;
        std::function<Faces(const Objects&)> edit;
        /// The edit changed texture coordinates.
        bool coordinates = false;
    } cases[] = {
        {"every face of an object textured", nullptr,
         [](const Objects& o) {
             setTexture(facesOf(o[0]), 7);
             return facesOf(o[0]);
         }},
        {"some faces of an object textured, which leave their geometry", nullptr,
         [](const Objects& o) {
             const Faces all = facesOf(o[1]);
             const Faces two(all.begin(), all.begin() + 2);
             setTexture(two, 8);
             return two;
         }},
        {"two textures of an object made one",
         [](Builder&, const Objects& o) {
             const Faces all = facesOf(o[0]);
             setTexture({all[0], all[1]}, 7);
             setTexture({all[2], all[3]}, 8);
         },
         [](const Objects& o) {
             setTexture({facesOf(o[0])[2], facesOf(o[0])[3]}, 7);
             return Faces{facesOf(o[0])[2], facesOf(o[0])[3]};
         }},
        {"every face of a textured object made untextured",
         [](Builder&, const Objects& o) { setTexture(facesOf(o[0]), 7); },
         [](const Objects& o) {
             setTexture(facesOf(o[0]), -1);
             return facesOf(o[0]);
         }},
        {"a material on lit faces below a translucent object",
         [](Builder& db, const Objects& o) {
             db.material(1, osg::Vec3f(0.5f, 0.25f, 1.0f));
             static_cast<fltapi::ObjectRecord*>(o[2])->setTransparency(20000);
             for (fltapi::FaceRecord* face : facesOf(o[2])) Builder::setColour(face, 200, 100, 50, 2);
         },
         [](const Objects& o) {
             for (fltapi::FaceRecord* face : facesOf(o[2])) face->setMaterialIndex(1);
             return facesOf(o[2]);
         }},
        {"a texture and a mapping that computes new coordinates",
         [](Builder& db, const Objects&) { db.mapping(0, 1); },
         [](const Objects& o) {
             setTexture(facesOf(o[3]), 7);
             for (fltapi::FaceRecord* face : facesOf(o[3])) face->setTextureMappingIndex(0, 0);
             return facesOf(o[3]);
         },
         true},
        {"faces textured white take white",
         [](Builder&, const Objects& o) {
             for (fltapi::FaceRecord* face : facesOf(o[1])) face->setTextureWhite(true);
         },
         [](const Objects& o) {
             setTexture(facesOf(o[1]), 8);
             return facesOf(o[1]);
         }},
        {"faces of several objects, a face with a subface among them", nullptr,
         [](const Objects& o) {
             Faces faces = facesOf(o[0]);
             for (fltapi::FaceRecord* face : facesOf(o[4])) faces.push_back(face);
             faces.push_back(facesOf(o[1])[0]);
             setTexture(faces, 8);
             return faces;
         }},
        {"faces of a translucent and a plain object met in turn",
         [](Builder& db, const Objects& o) {
             db.material(1, osg::Vec3f(0.5f, 0.25f, 1.0f));
             static_cast<fltapi::ObjectRecord*>(o[2])->setTransparency(20000);
         },
         [](const Objects& o) {
             Faces faces;
             const Faces a = facesOf(o[0]), b = facesOf(o[2]);
             for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
                 for (const Faces* from : {&a, &b})
                     if (i < from->size()) faces.push_back((*from)[i]);
             for (fltapi::FaceRecord* face : faces) face->setMaterialIndex(1);
             setTexture(a, 7);
             setTexture(b, 8);
             return faces;
         }},
    };
    Textures textures;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scene scene;
        const std::vector<fltapi::PrimNodeRecord*> objects = scene.objects();
        ASSERT_EQ(objects.size(), 5u);
        if (c.prepare) c.prepare(scene.db, objects);
        Document document(scene.db.file.get());
        textures.install(document.sync);
        document.build();

        const Faces changed = c.edit(objects);
        EXPECT_TRUE(document.sync.updateFaceSurfaces(changed, c.coordinates, false));
        EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(scene.db.file.get(), textures)));
    }
}

TEST(IncrementalUpdate, CoordinatesOfVerticesLeftInTheStoreShowWhatAFreshBuildShows)
{
    // Faces read from a file, their vertices left in its store, of every vertex kind and
    // light modes without vertex colours; a mapping on those of the kinds with
    // coordinates, which go into copies in a store of the edit's own. The display
    // brought in step in place shows what a fresh build shows.
    Builder scene;
    scene.mapping(0, 1);
    auto* object = scene.node(scene.header, 4);
    int made = 0;
    for (int opcode = 68; opcode <= 71; ++opcode)
        for (int lightMode : {0, 2})
        {
            fltapi::FaceRecord* face = scene.face(object, polygonAt(4, 3.0 * made, 0, 0));
            Builder::setColour(face, 10, 20, 30, lightMode);
            // The mapping named (as it is drawn) and applied only once the display is built.
            if (opcode >= 70) face->setField<int16_t>(64, 0);
            fltapi::VertexListRecord* list = face->getVertexList();
            for (int i = 0; i < list->getNumVertices(); ++i)
            {
                osg::ref_ptr<fltapi::Record> v = scene.file->createRecord(opcode);
                fltapi::setVertexCoordinates(v.get(), fltapi::getVertexCoordinates(list->getVertex(i)));
                const osg::Vec2f uv(0.25f * i, static_cast<float>(made));
                if (opcode == 70) static_cast<fltapi::NormalTextureVertexRecord*>(v.get())->setUv(uv);
                if (opcode == 71) static_cast<fltapi::TextureVertexRecord*>(v.get())->setUv(uv);
                list->setVertex(i, v.get());
            }
            ++made;
        }
    zelktest::TempDir temp;
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    ASSERT_TRUE(writeCopy(*scene.file, temp.file("stored.flt")) && db->read(temp.file("stored.flt")));
    Textures textures;
    Document document(db.get());
    textures.install(document.sync);
    document.build();
    db->setLoading(false);

    osg::ref_ptr<fltapi::VertexStore> edits = new fltapi::VertexStore(1u << 16, 1u << 20);
    std::vector<fltapi::FaceRecord*> faces;
    for (fltapi::Record* record : db->getHeader()->findDescendants(5, false))
        faces.push_back(static_cast<fltapi::FaceRecord*>(record));
    ASSERT_EQ(faces.size(), 8u);
    for (size_t k = 0; k < faces.size(); ++k)
    {
        ASSERT_TRUE(faces[k]->getVertexList()->isDeferred());
        if (k < 4) continue;
        faces[k]->applyTextureMapping(8, edits.get());
        EXPECT_EQ(faces[k]->getVertexList()->getVertexStore(), edits.get());
    }
    EXPECT_TRUE(document.sync.updateFaceSurfaces(faces, true, false));
    EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(db.get(), textures)));
}

TEST(IncrementalUpdate, ALargeUpdateOfFaceSurfacesOnThreadsShowsWhatAFreshBuildShows)
{
    // Enough faces for the update to look them up and write them on several threads:
    // objects of triangles, quads and two-cornered faces, plain, lit and with vertex
    // colours, below translucent objects or not, runs of faces of one colour broken
    // by others, faces alike but for the object above them; faces that keep their geometry's state and faces that leave it, all
    // of an object's faces taking the state of another geometry of its geode, given
    // grouped by geometry or interleaved, with a face that shows nothing among them.
    struct Case
    {
        const char* what;
        bool interleaved;
        bool coordinates;
    };
    const Case cases[] = {{"grouped, a texture", false, false},
                          {"grouped, a mapping that computes coordinates", false, true},
                          {"interleaved, a mapping that computes coordinates", true, true}};
    Textures textures;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Builder db;
        db.mapping(0, 1);
        // A material, whose alpha the lit faces below a translucent object take.
        db.material(1, osg::Vec3f(0.5f, 0.25f, 1.0f));
        std::vector<std::vector<fltapi::FaceRecord*>> objects;
        for (int o = 0; o < 24; ++o)
        {
            auto* object = static_cast<fltapi::ObjectRecord*>(db.node(db.header, 4));
            if (o % 5 == 1) object->setTransparency(20000);
            objects.emplace_back();
            for (int k = 0; k < 200; ++k)
            {
                const int sides = o % 4 == 3 && k % 50 == 7 ? 2 : k % 9 == 4 ? 3 : 4;
                fltapi::FaceRecord* face = db.face(object, polygonAt(sides, 3.0 * k, 3.0 * o, 0));
                const unsigned char shade = static_cast<unsigned char>(k % 13 == 0 ? 200 : 40 + o);
                Builder::setColour(face, shade, 100, 50, o % 3 == 2 ? 3 : o % 3);
                face->setMaterialIndex(1);
                objects.back().push_back(face);
            }
        }
        Document document(db.file.get());
        textures.install(document.sync);
        document.build();

        std::vector<fltapi::FaceRecord*> changed;
        for (size_t o = 0; o < objects.size(); ++o)
            for (size_t k = 0; k < objects[o].size(); ++k)
            {
                fltapi::FaceRecord* face = objects[o][k];
                // Object 4 keeps its texture 8 but for the faces named here: they take 7,
                // which object 4's other geometry shows (its faces leave for it).
                const bool other = o == 4 ? k % 20 != 3 : o % 7 == 2 && k % 31 == 5;
                face->setTextureIndex(0, other ? 8 : 7);
                if (c.coordinates && o % 6 != 5) face->setTextureMappingIndex(0, 0);
                changed.push_back(face);
            }
        if (c.interleaved)
        {
            std::vector<fltapi::FaceRecord*> mixed;
            for (size_t k = 0; k < changed.size() / 2; ++k)
            {
                mixed.push_back(changed[k]);
                mixed.push_back(changed[changed.size() / 2 + k]);
            }
            changed.swap(mixed);
        }
        changed.insert(changed.begin() + 1000, nullptr);
        ASSERT_GE(changed.size(), 4096u);
        EXPECT_TRUE(document.sync.updateFaceSurfaces(changed, c.coordinates, false));
        EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(db.file.get(), textures)));

        // A subface among them: nothing is done, and the caller translates them.
        fltapi::FaceRecord* subface = db.face(objects[9][100], polygonAt(3, 300, 27, 0.01));
        document.sync.updateRecord(objects[9][100], true, false);
        const std::string before = snapshot(document.sync, *document.root);
        for (fltapi::FaceRecord* face : changed)
            if (face) face->setTextureIndex(0, 8);
        changed.insert(changed.begin() + 3000, subface);
        EXPECT_FALSE(document.sync.updateFaceSurfaces(changed, c.coordinates, false));
        EXPECT_EQ(snapshot(document.sync, *document.root), before);
    }
}

TEST(IncrementalUpdate, PositionsOfVerticesLeftInTheStoreRewrittenInPlaceShowWhatAFreshBuildShows)
{
    // Faces read from a file, their vertices left in its store, of every vertex kind,
    // those with normals of two directions: a rewrite of their positions reads the
    // store's bytes and must write what the translation wrote.
    Builder scene;
    auto* object = scene.node(scene.header, 4);
    int made = 0;
    for (int opcode = 68; opcode <= 71; ++opcode)
        for (const osg::Vec3f& normal : {osg::Vec3f(0, 0, 1), osg::Vec3f(0.6f, 0, 0.8f)})
        {
            fltapi::FaceRecord* face = scene.face(object, polygonAt(4, 3.0 * made, 0, 0.5 * made));
            fltapi::VertexListRecord* list = face->getVertexList();
            for (int i = 0; i < list->getNumVertices(); ++i)
            {
                osg::ref_ptr<fltapi::Record> v = scene.file->createRecord(opcode);
                fltapi::setVertexCoordinates(v.get(), fltapi::getVertexCoordinates(list->getVertex(i)));
                // The second corner's normal differs from its neighbours'.
                const osg::Vec3f own = i == 1 ? osg::Vec3f(0, 1, 0) : normal;
                if (opcode == 69) static_cast<fltapi::NormalVertexRecord*>(v.get())->setNormal(own);
                if (opcode == 70) static_cast<fltapi::NormalTextureVertexRecord*>(v.get())->setNormal(own);
                list->setVertex(i, v.get());
            }
            ++made;
        }
    zelktest::TempDir temp;
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    ASSERT_TRUE(writeCopy(*scene.file, temp.file("stored.flt")) && db->read(temp.file("stored.flt")));
    Document document(db.get());
    document.build();
    db->setLoading(false);
    // What the translation wrote: the graph alone (counting the vertex pairs, as a
    // snapshot does, would make the lists' records).
    const std::string built = dumpGraph(*document.root);

    // Each face's positions and normals are spoilt in the display, then written again.
    std::vector<fltapi::Record*> faces;
    for (fltapi::Record* record : db->getHeader()->findDescendants(5, false))
    {
        auto* face = static_cast<fltapi::FaceRecord*>(record);
        ASSERT_TRUE(face->getVertexList()->isDeferred());
        ZelkPolygon* polygon = document.sync.getFaceNode(face);
        ASSERT_NE(polygon, nullptr);
        osg::Geometry* geometry = polygon->getGeometry();
        auto* vertices = static_cast<osg::Vec3Array*>(geometry->getVertexArray());
        auto* normals = static_cast<FaceNormalArray*>(geometry->getNormalArray());
        for (int i = 0; i < polygon->getCount(); ++i)
        {
            (*vertices)[static_cast<size_t>(polygon->getFirst() + i)] = osg::Vec3f(-7, -7, -7);
            (*normals)[static_cast<size_t>(polygon->getFirst() + i)] = osg::Vec3s(1, 2, 3);
        }
        faces.push_back(face);
    }
    ASSERT_EQ(faces.size(), 8u);
    ASSERT_NE(dumpGraph(*document.root), built);
    ASSERT_TRUE(document.sync.updateListedVertexPositions(faces, false));
    EXPECT_EQ(dumpGraph(*document.root), built);
    for (fltapi::Record* face : faces)
        EXPECT_TRUE(static_cast<fltapi::FaceRecord*>(face)->getVertexList()->isDeferred());
    EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(db.get(), Textures())));
}

TEST(IncrementalUpdate, CheckedFacesAreWrittenOnlyWhileTheDisplayIsAsChecked)
{
    // The faces are checked, then the display changes otherwise before they are
    // written: nothing is written. Checked again, they are written once.
    BuiltScene built;
    Sync& sync = built.document.sync;
    std::vector<fltapi::FaceRecord*> plain;
    for (fltapi::FaceRecord* face : built.faces)
        if (face->getParent()->getOpcode() != 5 && sync.getFaceNode(face)) plain.push_back(face);
    ASSERT_GE(plain.size(), 2u);
    const std::string shown = snapshot(sync, *built.document.root);
    ZelkPolygon* polygon = sync.getFaceNode(plain[0]);
    auto* vertices = static_cast<osg::Vec3Array*>(polygon->getGeometry()->getVertexArray());
    const size_t first = static_cast<size_t>(polygon->getFirst());
    (*vertices)[first] = osg::Vec3f(-7, -7, -7);
    const std::string spoilt = snapshot(sync, *built.document.root);
    ASSERT_NE(spoilt, shown);

    CheckedFacePositions checked;
    ASSERT_TRUE(sync.readyListedVertexPositions());
    ASSERT_TRUE(sync.checkListedVertexPositions({plain[0]}, checked));
    ASSERT_TRUE(sync.updateListedVertexPositions({plain[1]}, false));
    EXPECT_FALSE(sync.writeCheckedFacePositions(checked, false));
    EXPECT_EQ(snapshot(sync, *built.document.root), spoilt);

    ASSERT_TRUE(sync.checkListedVertexPositions({plain[0]}, checked));
    EXPECT_TRUE(sync.writeCheckedFacePositions(checked, false));
    EXPECT_EQ(snapshot(sync, *built.document.root), shown);
    EXPECT_FALSE(sync.writeCheckedFacePositions(checked, false));
}

TEST(IncrementalUpdate, FaceSurfacesLeaveToTheTranslationWhatTheyCannotShowInPlace)
{
    // A subface is shown with the face it lies on, and shrunk polygons move with
    // their display option: nothing is done, and the caller translates them.
    BuiltScene built;
    Sync& sync = built.document.sync;
    fltapi::FaceRecord* subface = nullptr;
    for (fltapi::FaceRecord* face : built.faces)
        if (face->getParent()->getOpcode() == 5) subface = face;
    ASSERT_NE(subface, nullptr);
    fltapi::FaceRecord* plain = built.faces.front();
    const std::string before = snapshot(sync, *built.document.root);
    setTexture({subface, plain}, 7);
    EXPECT_FALSE(sync.updateFaceSurfaces({plain, subface}, true, false));
    EXPECT_EQ(snapshot(sync, *built.document.root), before);

    sync.setShrinkFactor(0.2);
    const std::string shrunk = snapshot(sync, *built.document.root);
    EXPECT_FALSE(sync.updateFaceSurfaces({plain}, true, false));
    EXPECT_EQ(snapshot(sync, *built.document.root), shrunk);
}

namespace {

/// The faces that vertical lines through the corners' middles of `faces` hit, as a
/// viewport's picking finds them (the polygon of the hit triangle).
std::set<fltapi::FaceRecord*> pickedFaces(Sync& sync, osg::Node& root, const std::vector<fltapi::FaceRecord*>& faces)
{
    std::set<fltapi::FaceRecord*> picked;
    for (fltapi::FaceRecord* face : faces)
    {
        const osg::Vec3d centre = face->getCenter();
        osg::ref_ptr<osgUtil::LineSegmentIntersector> line =
            new osgUtil::LineSegmentIntersector(osg::Vec3d(centre.x(), centre.y(), 100), osg::Vec3d(centre.x(), centre.y(), -100));
        osgUtil::IntersectionVisitor visitor(line.get());
        root.accept(visitor);
        for (const auto& hit : line->getIntersections())
        {
            const osg::Geometry* geometry = hit.drawable.valid() ? hit.drawable->asGeometry() : nullptr;
            const ZelkPolygonList* list = geometry ? ZelkPolygonList::of(geometry) : nullptr;
            if (ZelkPolygon* polygon = list ? list->polygonAtTriangle(static_cast<int>(hit.primitiveIndex)) : nullptr)
                if (fltapi::FaceRecord* found = sync.getFaceRecord(polygon)) picked.insert(found);
        }
    }
    return picked;
}

} // namespace

TEST(IncrementalUpdate, FacesHiddenAndShownInPlaceShowWhatAFreshBuildShows)
{
    // Hidden alone changed: faces are hidden in place and shown from there; what is
    // drawn, what the maps pair, the bounds and what picking finds stay those of a
    // fresh build of the records, through any other update in between.
    BuiltScene built;
    Textures textures;
    Sync& sync = built.document.sync;
    osg::Group& root = *built.document.root;
    std::vector<fltapi::FaceRecord*> plain, all = built.faces;
    for (fltapi::FaceRecord* face : all)
        if (face->getParent()->getOpcode() != 5) plain.push_back(face);
    ASSERT_LT(plain.size(), all.size()) << "the scene has a subface";
    std::mt19937 random(11);
    const struct
    {
        const char* what;
        std::function<bool(fltapi::FaceRecord&, size_t)> change;
        bool withSubface;
        /// Faces hidden in place after the step: 0 none, -2 every plain face, -1 some.
        int inPlace;
    } steps[] = {
        {"hide every face", [](fltapi::FaceRecord& f, size_t) { return f.setHidden(true), true; }, false, -2},
        {"show every face", [](fltapi::FaceRecord& f, size_t) { return f.setHidden(false), true; }, false, 0},
        {"hide a random half",
         [&random](fltapi::FaceRecord& f, size_t) { return random() % 2 == 0 && (f.setHidden(true), true); }, false, -1},
        {"hide every other face too", [](fltapi::FaceRecord& f, size_t i) { return i % 2 == 0 && (f.setHidden(true), true); },
         false, -1},
        {"show a third, listing all", [](fltapi::FaceRecord& f, size_t i) { return i % 3 != 0 || (f.setHidden(false), true); },
         false, -1},
        {"re-colour a shown face, then show all",
         [](fltapi::FaceRecord& f, size_t) { return f.setHidden(false), true; }, false, 0},
        {"hide all with the subface and its face", [](fltapi::FaceRecord& f, size_t) { return f.setHidden(true), true; },
         true, 0},
        {"show all with the subface and its face", [](fltapi::FaceRecord& f, size_t) { return f.setHidden(false), true; },
         true, 0},
    };
    const osg::BoundingSphere freshBound = root.getBound();
    for (const auto& step : steps)
    {
        const std::vector<fltapi::FaceRecord*>& faces = step.withSubface ? all : plain;
        if (std::string(step.what).find("re-colour") == 0)
        {
            // Another update takes the faces hidden in place out first.
            fltapi::FaceRecord* shown = nullptr;
            for (fltapi::FaceRecord* face : plain)
                if (!face->isHidden()) shown = face;
            ASSERT_NE(shown, nullptr);
            shown->setPrimaryColorIndex(static_cast<uint32_t>(40 * 128 + 127));
            sync.updateRecords({shown}, true, false, true);
            EXPECT_EQ(sync.maps().getNumFacesHiddenInPlace(), 0u);
        }
        std::vector<fltapi::Record*> listed;
        for (size_t i = 0; i < faces.size(); ++i)
            if (step.change(*faces[i], i)) listed.push_back(faces[i]);
        sync.updateHiddenFaces(listed, true);
        if (step.inPlace == -2)
        {
            // All but the face with a subface.
            EXPECT_EQ(sync.maps().getNumFacesHiddenInPlace(), plain.size() - 1) << step.what;
        }
        else if (step.inPlace == 0)
        {
            EXPECT_EQ(sync.maps().getNumFacesHiddenInPlace(), 0u) << step.what;
        }
        else
        {
            EXPECT_GT(sync.maps().getNumFacesHiddenInPlace(), 0u) << step.what;
        }
        ASSERT_TRUE(sameDisplay(snapshot(sync, root), freshSnapshot(built.scene.db.file.get(), textures))) << step.what;

        Document fresh(built.scene.db.file.get());
        textures.install(fresh.sync);
        fresh.build();
        const osg::BoundingSphere edited = root.getBound(), rebuilt = fresh.root->getBound();
        EXPECT_EQ(edited.valid(), rebuilt.valid()) << step.what;
        if (edited.valid() && rebuilt.valid())
        {
            EXPECT_NEAR((edited.center() - rebuilt.center()).length(), 0.0, 1e-4) << step.what;
            EXPECT_NEAR(edited.radius(), rebuilt.radius(), 1e-4) << step.what;
        }
        EXPECT_EQ(pickedFaces(sync, root, all), pickedFaces(fresh.sync, *fresh.root, all)) << step.what;
    }
    EXPECT_NEAR(root.getBound().radius(), freshBound.radius(), 1e-4);

    // Hidden in place, then the whole display built again (as a palette change does).
    std::vector<fltapi::Record*> listed;
    for (size_t i = 0; i < plain.size(); i += 2)
    {
        plain[i]->setHidden(true);
        listed.push_back(plain[i]);
    }
    sync.updateHiddenFaces(listed, true);
    EXPECT_GT(sync.maps().getNumFacesHiddenInPlace(), 0u);
    sync.updateRecord(built.scene.db.header, true, false);
    EXPECT_EQ(sync.maps().getNumFacesHiddenInPlace(), 0u);
    EXPECT_TRUE(sameDisplay(snapshot(sync, root), freshSnapshot(built.scene.db.file.get(), textures)));
}

namespace {

struct CountingHooks : zelktest::TestDisplayHooks
{
    void rebuildHierarchyView(ModelBase*) override { ++rebuilds; }
    void refreshHierarchyViewStates(ModelBase*) override { ++refreshes; }
    int rebuilds = 0, refreshes = 0;
};

struct ScriptModeHooks : zelk::AppHooks
{
    bool isQuiet() const override { return true; }
};

} // namespace

TEST(IncrementalUpdate, NewFacesAddedNodeByNodeShowWhatAFreshBuildShows)
{
    // New faces handed to the display together, as an extrusion hands its walls: a
    // run of faces of one node takes that node's host as found once for the run, and
    // the faces' polygons share one list from face to face, also through a face's
    // subfaces and copies. `add` makes the faces below the objects A to E, after the
    // display was built; each new face must be paired and the display be a fresh build's.
    using Objects = std::vector<fltapi::PrimNodeRecord*>;
    using Faces = std::vector<fltapi::FaceRecord*>;
    const auto layered = [](fltapi::FaceRecord* face) {
        std::vector<fltapi::FaceRecord::TextureLayer> layers(1);
        layers[0].layer = 1;
        layers[0].texture = 7;
        layers[0].uvs = {{0, 0}, {1, 0}, {1, 1}};
        face->setTextureLayers(layers);
        return face;
    };
    const struct
    {
        const char* what;
        std::function<Faces(Builder&, const Objects&)> add;
    } cases[] = {
        {"a run of faces of one object",
         [](Builder& db, const Objects& o) {
             Faces made;
             for (int k = 0; k < 4; ++k) made.push_back(db.face(o[0], polygonAt(3 + k % 2, 3.0 * k, 7, 1)));
             return made;
         }},
        {"faces of three objects in turn",
         [](Builder& db, const Objects& o) {
             Faces made;
             for (int k = 0; k < 3; ++k)
                 for (size_t j : {1, 2, 0}) made.push_back(db.face(o[j], polygonAt(4, 3.0 * k, 8 + double(j), 1)));
             return made;
         }},
        {"a face with a subface and a face after it",
         [](Builder& db, const Objects& o) {
             fltapi::FaceRecord* face = db.face(o[4], polygonAt(4, 0, 9, 1));
             db.face(face, polygonAt(3, 0, 9, 1.01));
             return Faces{face, db.face(o[4], polygonAt(3, 3, 9, 1))};
         }},
        {"a replicated face between plain ones",
         [](Builder& db, const Objects& o) {
             Faces made{db.face(o[3], polygonAt(3, 0, 10, 1))};
             fltapi::FaceRecord* copied = db.face(o[3], polygonAt(4, 3, 10, 1));
             osg::ref_ptr<fltapi::Record> replicate = db.file->createRecord(60);
             replicate->setField<int16_t>(4, 2);
             copied->addChild(replicate.get(), true);
             db.translate(copied, osg::Vec3d(0, 0, 2));
             made.push_back(copied);
             made.push_back(db.face(o[3], polygonAt(5, 6, 10, 1)));
             return made;
         }},
        {"faces with a multitexture layer, beside faces without",
         [layered](Builder& db, const Objects& o) {
             return Faces{layered(db.face(o[1], polygonAt(3, 0, 11, 1))), db.face(o[1], polygonAt(3, 3, 11, 1)),
                          layered(db.face(o[1], polygonAt(3, 6, 11, 1)))};
         }},
    };
    Textures textures;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scene scene;
        const std::vector<fltapi::PrimNodeRecord*> objects = scene.objects();
        ASSERT_EQ(objects.size(), 5u);
        Document document(scene.db.file.get());
        textures.install(document.sync);
        document.build();

        const Faces made = c.add(scene.db, objects);
        ASSERT_TRUE(document.sync.addNewFaces(made, false));
        for (fltapi::FaceRecord* face : made) EXPECT_NE(document.sync.getFaceNode(face), nullptr);
        EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(scene.db.file.get(), textures)));
    }
}

TEST(IncrementalUpdate, HierarchyViewRefreshesAndScriptsWithoutAWindow)
{
    BuiltScene built;
    Document& document = built.document;
    const auto& parents = built.parents;
    const auto& faces = built.faces;

    CountingHooks hooks;
    installDisplayHooks(&hooks);
    document.sync.updateRecord(faces[0], true, false);
    EXPECT_EQ(hooks.rebuilds, 1);
    document.sync.updateRecord(faces[0], false, false);
    EXPECT_EQ(hooks.refreshes, 1);
    document.sync.updateRecords({faces[0], faces[1]}, true, false, false);
    EXPECT_EQ(hooks.rebuilds, 1);
    EXPECT_EQ(hooks.refreshes, 1);
    zelktest::installTestDisplayHooks();

    // A script run from the command line has no display to keep.
    ScriptModeHooks script;
    zelk::AppHooks& previous = zelk::appHooks();
    zelk::installAppHooks(&script);
    const std::string before = snapshot(document.sync, *document.root);
    fltapi::PrimNodeRecord* parent = parents[0]->getParent();
    osg::ref_ptr<fltapi::Record> held = parents[0];
    parent->removeChild(parents[0]);
    document.sync.removeRecords(parent, {held}, true, false);
    document.sync.updateRecord(faces[0], true, false);
    document.sync.addRecords(parent, held.get(), true, false);
    zelk::installAppHooks(&previous);
    EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), before));
}

TEST(IncrementalUpdate, InstanceContentFollowsEditsOfItsDefinitionAndItsReferences)
{
    // Definition 3 (a group with a face) shown by two references, each below a group.
    Builder db;
    auto* content = db.add<fltapi::GroupRecord>(db.definition(3), 2);
    fltapi::FaceRecord* face = db.face(content, polygonAt(3, 0, 0, 0));
    fltapi::PrimNodeRecord* holders[2];
    osg::ref_ptr<fltapi::Record> references[2];
    for (int k = 0; k < 2; ++k)
    {
        holders[k] = db.node(db.header, 2);
        db.translate(holders[k], osg::Vec3d(10.0 * k, 0, 0));
        references[k] = db.add<fltapi::Record>(holders[k], 61);
        references[k]->setField<int16_t>(6, 3);
    }
    Document document(db.file.get());
    document.build();
    Sync& sync = document.sync;
    const Textures none;
    const auto shownBelowBoth = [&]() {
        osg::Node* shared = sync.getNode(content);
        return shared && shared->getNumParents() == 2u;
    };

    // A face of the content: every reference shows the change.
    fltapi::setVertexCoordinates(face->getVertexList()->getVertex(0), osg::Vec3d(0, 0, 4));
    sync.updateRecord(face, true, false);
    EXPECT_TRUE(sameDisplay(snapshot(sync, *document.root), freshSnapshot(db.file.get(), none)));

    // The content itself, replaced: built once, shown below both references.
    // Held, so that the new node cannot take the old one's address.
    const osg::ref_ptr<osg::Node> before = sync.getNode(content);
    sync.updateRecord(content, true, false);
    EXPECT_NE(sync.getNode(content), before.get());
    EXPECT_TRUE(shownBelowBoth());
    EXPECT_TRUE(sameDisplay(snapshot(sync, *document.root), freshSnapshot(db.file.get(), none)));

    // One reference deleted: the other still shows the content; undone, both do.
    holders[0]->removeChild(references[0].get());
    sync.removeRecords(holders[0], {references[0]}, true, false);
    ASSERT_TRUE(sync.getNode(content));
    EXPECT_EQ(sync.getNode(content)->getNumParents(), 1u);
    EXPECT_TRUE(sameDisplay(snapshot(sync, *document.root), freshSnapshot(db.file.get(), none)));
    holders[0]->addChild(references[0].get(), true);
    sync.addRecords(holders[0], references[0].get(), true, false);
    EXPECT_TRUE(shownBelowBoth());
    EXPECT_TRUE(sameDisplay(snapshot(sync, *document.root), freshSnapshot(db.file.get(), none)));
}

namespace {

/// Every vertex below `node` turned a quarter about X and lifted, its normal turned with it.
void turnVertices(fltapi::PrimNodeRecord* node)
{
    const osg::Quat turn(osg::PI_2, osg::Vec3d(1, 0, 0));
    for (unsigned i = 0; i < node->getNumChildren(); ++i)
    {
        fltapi::Record* child = node->getChild(static_cast<int>(i));
        if (auto* list = dynamic_cast<fltapi::VertexListRecord*>(child))
            for (int k = 0; k < list->getNumVertices(); ++k)
            {
                fltapi::Record* v = list->getVertex(k);
                fltapi::setVertexCoordinates(v, turn * fltapi::getVertexCoordinates(v) + osg::Vec3d(0.5, 0, 2));
                if (auto* n = dynamic_cast<fltapi::NormalVertexRecord*>(v))
                    n->setNormal(osg::Vec3f(turn * osg::Vec3d(n->getNormal())));
                else if (auto* t = dynamic_cast<fltapi::NormalTextureVertexRecord*>(v))
                    t->setNormal(osg::Vec3f(turn * osg::Vec3d(t->getNormal())));
            }
        else if (child && child->asPrimNode())
            turnVertices(child->asPrimNode());
    }
}

} // namespace

TEST(IncrementalUpdate, MovedVerticesRewrittenInPlaceShowWhatATranslationShows)
{
    // Faces below a transformed group, a subface, faces of two states (plain and
    // textured coordinates), and a hidden face.
    Builder db;
    auto* group = db.node(db.header, 2);
    db.translate(group, osg::Vec3d(5, 0, 0));
    auto* object = db.node(group, 4);
    fltapi::FaceRecord* first = db.face(object, polygonAt(4, 0, 0, 0));
    db.face(first, polygonAt(3, 0, 0, 0.1));
    db.face(object, polygonAt(5, 3, 0, 0));
    auto* other = db.node(db.header, 4);
    db.uvFace(other, polygonAt(4, 0, 4, 0), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    fltapi::FaceRecord* hidden = db.face(other, polygonAt(3, 0, 8, 0));
    hidden->setField<uint32_t>(44, hidden->getField<uint32_t>(44) | 0x04000000u);
    Document document(db.file.get());
    document.build();
    std::vector<ZelkPolygon*> polygons;
    for (fltapi::FaceRecord* f : {first, static_cast<fltapi::FaceRecord*>(first->getChild(1))})
        polygons.push_back(document.sync.getFaceNode(f));
    const std::string before = snapshot(document.sync, *document.root);

    turnVertices(db.header);
    // As a tool notes the change: a node and, from another node, one face.
    ASSERT_TRUE(document.sync.updateVertexPositions({group, other->getChild(0)}, false));
    const std::string rewritten = snapshot(document.sync, *document.root);
    EXPECT_NE(rewritten, before);
    EXPECT_TRUE(sameDisplay(rewritten, freshSnapshot(db.file.get(), Textures())));
    // The same polygons, written where they are; a translation in place changes nothing more.
    EXPECT_EQ(document.sync.getFaceNode(first), polygons[0]);
    document.sync.updateRecords({db.header}, false, false, false);
    EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), rewritten));

    // Records listed as an undo lists the owners of its vertices (a face twice, once
    // within its node) rewrite what the set does.
    turnVertices(db.header);
    const std::vector<fltapi::Record*> listed = {first, object, first, other};
    ASSERT_TRUE(document.sync.updateListedVertexPositions(listed, false));
    EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(db.file.get(), Textures())));

}

TEST(IncrementalUpdate, FacesWrittenAsTheirVerticesChangeShowWhatAFreshBuildShows)
{
    // Faces below a transformed group, of two states, and a hidden face; handed over
    // partly out of the order announced.
    Builder db;
    auto* group = db.node(db.header, 2);
    db.translate(group, osg::Vec3d(5, 0, 0));
    auto* object = db.node(group, 4);
    fltapi::FaceRecord* first = db.face(object, polygonAt(4, 0, 0, 0));
    fltapi::FaceRecord* second = db.face(object, polygonAt(5, 3, 0, 0));
    auto* other = db.node(db.header, 4);
    fltapi::FaceRecord* textured = db.uvFace(other, polygonAt(4, 0, 4, 0), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    fltapi::FaceRecord* hidden = db.face(other, polygonAt(3, 0, 8, 0));
    hidden->setField<uint32_t>(44, hidden->getField<uint32_t>(44) | 0x04000000u);
    Document document(db.file.get());
    document.build();
    const ZelkPolygon* polygon = document.sync.getFaceNode(first);
    const uint64_t changes = document.sync.getDisplayChanges();

    FacePositionPass pass;
    const std::vector<fltapi::FaceRecord*> expected = {first, second, textured, hidden};
    document.sync.expectFaces(pass, expected.data(), expected.size());
    for (fltapi::FaceRecord* face : {second, first, textured, hidden})
    {
        turnVertices(face);
        document.sync.writeFacePositions(pass, face);
    }
    ASSERT_TRUE(document.sync.finishFacePositions(pass, false));
    EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(db.file.get(), Textures())));
    EXPECT_EQ(document.sync.getFaceNode(first), polygon) << "written where it is";
    EXPECT_GT(document.sync.getDisplayChanges(), changes) << "refreshed as a rewrite is";
}

TEST(IncrementalUpdate, FacesAnnouncedInAnyOrderAreWrittenIntoTheirOwnPolygons)
{
    // Two objects of many faces each (their own geometries), one face hidden in
    // place: announced in the order of their polygons, backwards, alternating between
    // the objects and shuffled (more faces out of order than the display follows).
    Builder db;
    std::vector<fltapi::FaceRecord*> faces;
    for (int o = 0; o < 2; ++o)
    {
        auto* object = db.node(db.header, 4);
        for (int k = 0; k < 90; ++k) faces.push_back(db.face(object, polygonAt(3 + k % 2, 3.0 * k, 4.0 * o, 0)));
    }
    Document document(db.file.get());
    document.build();
    faces[40]->setHidden(true);
    document.sync.updateHiddenFaces({faces[40]}, false);
    ASSERT_EQ(document.sync.maps().getNumFacesHiddenInPlace(), 1u);

    std::vector<fltapi::FaceRecord*> backwards(faces.rbegin(), faces.rend());
    std::vector<fltapi::FaceRecord*> alternating;
    for (size_t k = 0; k < 90; ++k)
    {
        alternating.push_back(faces[k]);
        alternating.push_back(faces[90 + k]);
    }
    std::vector<fltapi::FaceRecord*> shuffled = faces;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const auto& order : {faces, backwards, alternating, shuffled})
    {
        FacePositionPass pass;
        document.sync.expectFaces(pass, order.data(), order.size());
        for (fltapi::FaceRecord* face : order)
        {
            turnVertices(face);
            document.sync.writeFacePositions(pass, face);
        }
        ASSERT_TRUE(document.sync.finishFacePositions(pass, false));
        EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(db.file.get(), Textures())));
    }
}

TEST(IncrementalUpdate, AFacePositionPassRefusesWhatItCannotWriteAlone)
{
    // Each case ends the pass without a refresh; the update then goes the usual way.
    struct Case
    {
        const char* name;
        std::function<fltapi::FaceRecord*(Builder&, fltapi::PrimNodeRecord*, fltapi::FaceRecord*)> face;
        std::function<void(Sync&, FacePositionPass&)> before;
    };
    const std::vector<Case> cases = {
        {"a face with a subface",
         [](Builder& db, fltapi::PrimNodeRecord*, fltapi::FaceRecord* face) {
             db.face(face, polygonAt(3, 0, 0, 0.1));
             return face;
         },
         nullptr},
        {"a vertex record another face shows",
         [](Builder& db, fltapi::PrimNodeRecord* object, fltapi::FaceRecord* face) {
             fltapi::FaceRecord* other = db.face(object, polygonAt(3, 6, 0, 0));
             other->getVertexList()->setVertex(0, face->getVertex(0));
             return face;
         },
         nullptr},
        {"a replicated face",
         [](Builder& db, fltapi::PrimNodeRecord*, fltapi::FaceRecord* face) {
             osg::ref_ptr<fltapi::Record> replicate = db.file->createRecord(60);
             replicate->setField<int16_t>(4, 2);
             face->addChild(replicate.get(), true);
             return face;
         },
         nullptr},
        {"vertex numbers", nullptr, [](Sync& sync, FacePositionPass&) { sync.setTranslateFlag(true); }},
        {"shrunk polygons", nullptr, [](Sync& sync, FacePositionPass&) { sync.setShrinkFactor(0.2); }},
        {"another change", nullptr, [](Sync&, FacePositionPass& pass) { pass.refuse(); }},
    };
    for (const Case& c : cases)
    {
        Builder db;
        auto* object = db.node(db.header, 4);
        fltapi::FaceRecord* face = db.face(object, polygonAt(4, 0, 0, 0));
        if (c.face) face = c.face(db, object, face);
        Document document(db.file.get());
        document.build();
        FacePositionPass pass;
        if (c.before) c.before(document.sync, pass);
        const uint64_t changes = document.sync.getDisplayChanges();
        turnVertices(face);
        document.sync.writeFacePositions(pass, face);
        EXPECT_FALSE(document.sync.finishFacePositions(pass, false)) << c.name;
        EXPECT_EQ(document.sync.getDisplayChanges(), changes) << c.name;
    }
}

TEST(IncrementalUpdate, AFaceHiddenInPlaceWhileItsVerticesMoveIsShownWhereTheyWent)
{
    Builder db;
    auto* object = db.node(db.header, 4);
    fltapi::FaceRecord* kept = db.face(object, polygonAt(4, 0, 0, 0));
    fltapi::FaceRecord* hidden = db.face(object, polygonAt(5, 3, 0, 0));
    Document document(db.file.get());
    document.build();
    hidden->setHidden(true);
    document.sync.updateHiddenFaces({hidden}, false);
    ASSERT_EQ(document.sync.maps().getNumFacesHiddenInPlace(), 1u);
    turnVertices(db.header);
    ASSERT_TRUE(document.sync.updateListedVertexPositions({kept, hidden}, false));
    hidden->setHidden(false);
    document.sync.updateHiddenFaces({hidden}, false);
    EXPECT_TRUE(sameDisplay(snapshot(document.sync, *document.root), freshSnapshot(db.file.get(), Textures())));
}

TEST(IncrementalUpdate, PositionRewriteLeavesToTheTranslationWhatItCannotShow)
{
    struct Case
    {
        const char* name;
        std::function<void(Builder&, fltapi::PrimNodeRecord*)> add;
        std::function<void(Sync&)> option;
    };
    const std::vector<Case> cases = {
        {"replicated face",
         [](Builder& db, fltapi::PrimNodeRecord* object) {
             fltapi::FaceRecord* face = db.face(object, polygonAt(3, 2, 0, 0));
             osg::ref_ptr<fltapi::Record> replicate = db.file->createRecord(60);
             replicate->setField<int16_t>(4, 2);
             face->addChild(replicate.get(), true);
         },
         nullptr},
        {"LOD",
         [](Builder& db, fltapi::PrimNodeRecord* object) { db.face(db.node(object, 73), polygonAt(3, 2, 0, 0)); },
         nullptr},
        {"mesh", [](Builder& db, fltapi::PrimNodeRecord* object) { db.mesh(object, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}); },
         nullptr},
        {"vertex numbers", nullptr, [](Sync& sync) { sync.setTranslateFlag(true); }},
        {"shrunk polygons", nullptr, [](Sync& sync) { sync.setShrinkFactor(0.2); }},
    };
    for (const Case& c : cases)
    {
        Builder db;
        auto* object = db.node(db.header, 4);
        db.face(object, polygonAt(4, 0, 0, 0));
        if (c.add) c.add(db, object);
        Document document(db.file.get());
        document.build();
        if (c.option) c.option(document.sync);
        const std::string before = snapshot(document.sync, *document.root);
        turnVertices(db.header);
        EXPECT_FALSE(document.sync.updateVertexPositions({object}, false)) << c.name;
        EXPECT_EQ(snapshot(document.sync, *document.root), before) << c.name;
    }
}
