// The LOD and external reference panels through zelk.getAttributes and
// zelk.applyAttributes without a window: values by label, what one applied field
// changes in the records, undo, redo and the replayed line, a re-pointed reference
// that loads its new file, refusals, and what OpenSceneGraph's reader makes of the
// saved records.
#include "DocumentScriptTest.h"
#include "RecordDump.h"
#include "../display/DisplayTestSupport.h"

#include <framework/CommandHistory.h>
#include <framework/base/Preferences.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <osg/LOD>
#include <osg/NodeVisitor>
#include <osg/ProxyNode>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using scripttest::DocumentScriptTest;

namespace lodextscripttest {

using scripttest::changedBytes;
using scripttest::Dump;
using scripttest::dump;
using scripttest::SHOW;

/// Checks that only `records` changed, each only in bytes [from, to).
void expectOnlyBytes(const Dump& before, const Dump& after, const std::vector<fltapi::Record*>& records, size_t from,
                     size_t to)
{
    const auto changed = changedBytes(before, after);
    EXPECT_EQ(changed.size(), records.size());
    for (const auto& entry : changed)
    {
        EXPECT_NE(std::find(records.begin(), records.end(), entry.first), records.end());
        for (size_t offset : entry.second) EXPECT_TRUE(offset >= from && offset < to) << offset;
    }
}

/// The first record of `opcode` below `record` (itself included); null when none.
fltapi::Record* firstOf(fltapi::Record* record, int opcode)
{
    if (!record) return nullptr;
    if (record->getOpcode() == opcode) return record;
    auto* node = record->asPrimNode();
    if (!node) return nullptr;
    for (unsigned i = 0; i < node->getNumChildren(); ++i)
        if (fltapi::Record* found = firstOf(node->getChild(i), opcode)) return found;
    return nullptr;
}

/// The name of the first group of an external reference's loaded file (whose top-level
/// records the reference holds); empty when none is loaded.
std::string loadedGroup(fltapi::ExternalRecord* external)
{
    if (!external || !external->getExternalFile()) return "";
    for (unsigned i = 0; i < external->getNumPrimaryChildren(); ++i)
        if (fltapi::Record* group = firstOf(external->getPrimaryChild(i), fltapi::GroupRecord::OPCODE))
            return group->getName();
    return "";
}

/// The first record of `opcode` among the top-level records of a reference's loaded file.
fltapi::Record* loadedRecord(fltapi::ExternalRecord* external, int opcode)
{
    for (unsigned i = 0; external && i < external->getNumPrimaryChildren(); ++i)
        if (fltapi::Record* found = firstOf(external->getPrimaryChild(i), opcode)) return found;
    return nullptr;
}

/// The LOD ranges and external file names OpenSceneGraph's reader built.
struct OsgLodsAndProxies : osg::NodeVisitor
{
    OsgLodsAndProxies() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::LOD& lod) override
    {
        for (unsigned i = 0; i < lod.getNumRanges(); ++i) ranges.emplace_back(lod.getMinRange(i), lod.getMaxRange(i));
        centers.push_back(lod.getCenter());
        traverse(lod);
    }
    void apply(osg::ProxyNode& proxy) override
    {
        for (unsigned i = 0; i < proxy.getNumFileNames(); ++i) files.push_back(proxy.getFileName(i));
        traverse(proxy);
    }
    std::vector<std::pair<float, float>> ranges;
    std::vector<osg::Vec3> centers;
    std::vector<std::string> files;
};

class LodExternalAttributesScriptTest : public DocumentScriptTest
{
protected:
    /// a.flt, b.flt, c.flt: one group "ga", "gb", "gc" each over an object with a face.
    /// tree.flt: LODs l1 (switch in 1000, out 0, transition 10, centre 1, 2, 3) and l2
    /// (2000, 5, 10, centre 4, 5, 6, frozen, additive), each over an object with a
    /// face; external references to a.flt and b.flt.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        for (const char* name : {"a", "b", "c"})
        {
            displaytest::Builder e;
            auto* group = e.add<fltapi::GroupRecord>(e.header, 2);
            group->setName(std::string("g") + name, true);
            e.face(e.node(group, 4), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
            ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file(std::string(name) + ".flt")));
        }
        displaytest::Builder b;
        auto* l1 = b.add<fltapi::LodRecord>(b.header, fltapi::LodRecord::OPCODE);
        l1->setName("l1", true);
        l1->setSwitchInDistance(1000);
        l1->setSwitchOutDistance(0);
        l1->setTransitionRange(10);
        l1->setCenter({1, 2, 3});
        auto* l2 = b.add<fltapi::LodRecord>(b.header, fltapi::LodRecord::OPCODE);
        l2->setName("l2", true);
        l2->setSwitchInDistance(2000);
        l2->setSwitchOutDistance(5);
        l2->setTransitionRange(10);
        l2->setCenter({4, 5, 6});
        l2->setFreezeCenter(true);
        l2->setAdditiveLodsBelow(true);
        int x = 0;
        for (fltapi::LodRecord* lod : {l1, l2})
        {
            b.face(b.node(lod, 4), {{x + 0.0, 0, 0}, {x + 1.0, 0, 0}, {x + 1.0, 1, 0}});
            x += 2;
        }
        for (const char* path : {"a.flt", "b.flt"})
            b.add<fltapi::ExternalRecord>(b.header, fltapi::ExternalRecord::OPCODE)->setFilename(path);
        writeTree(b);
    }

    fltapi::LodRecord* lod(Model* model, const std::string& name)
    {
        return dynamic_cast<fltapi::LodRecord*>(find(model, name));
    }
    /// The document's external references in tree order.
    std::vector<fltapi::ExternalRecord*> externals(Model* model)
    {
        std::vector<fltapi::ExternalRecord*> found;
        fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
        for (unsigned i = 0; i < header->getNumChildren(); ++i)
            if (auto* external = dynamic_cast<fltapi::ExternalRecord*>(header->getChild(i))) found.push_back(external);
        return found;
    }
    std::string lastLine(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getScriptText();
    }
    /// Selects the document's external references (all, or the first only).
    void selectExternals(Model* model, bool firstOnly)
    {
        std::vector<fltapi::ExternalRecord*> all = externals(model);
        ExternalSelection::Records records;
        for (size_t i = 0; i < all.size() && (!firstOnly || i == 0); ++i) records.insert(all[i]);
        ExternalSelection chosen(model->getSync(), records);
        model->getSelectionSet()->setSelection(&chosen, false);
    }
};

TEST_F(LodExternalAttributesScriptTest, LodLabelsInAnyCaseReadTheFirstLodAndNilWhereTheLodsDiffer)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string labels = "'Name', 'SWITCH IN', 'switch out', 'Transition', 'Use Previous Slant Range', "
                               "'additive lods below', 'LOD Center x', 'lod center Y', 'LOD CENTER Z', "
                               "'Freeze LOD Center'";
    const std::string log = run(SHOW + "zelk.selectByName('l1')\nshow(zelk.getAttributes(" + labels + "))\n" +
                                "zelk.selectByName({'l1', 'l2'})\nshow(zelk.getAttributes(" + labels + "))\n" +
                                "show(zelk.getAttributes('Center x'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "l1|1000|0|10|false|false|1|2|3|false\n"
                   "nil|nil|nil|10|false|nil|nil|nil|nil|nil\n"
                   "WARNING: Invalid attribute for retrieving: CENTER X\nnil\n");
}

TEST_F(LodExternalAttributesScriptTest, OneLodFieldAppliedToTwoLodsChangesOnlyThatField)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'l1', 'l2'})\n");
    fltapi::LodRecord* l1 = lod(model, "l1");
    fltapi::LodRecord* l2 = lod(model, "l2");
    ASSERT_TRUE(l1 && l2);
    struct Case
    {
        const char* call;
        size_t from, to; ///< the bytes that may change
        const char* line;
        bool onlyL2; ///< l1 has the value already
    };
    const Case cases[] = {
        {"'Switch In', 1500", 16, 24, "zelk.applyAttributes(\"Switch In\", 1500)", false},
        {"'transition', 25.5", 64, 72, "zelk.applyAttributes(\"Transition\", 25.5)", false},
        {"'LOD Center y', -7.25", 48, 56, "zelk.applyAttributes(\"LOD Center y\", -7.25)", false},
        {"'Freeze LOD Center', false", 36, 40, "zelk.applyAttributes(\"Freeze LOD Center\", false)", true},
        {"'Use Previous Slant Range', 1", 36, 40, "zelk.applyAttributes(\"Use Previous Slant Range\", true)", false},
    };
    for (const Case& c : cases)
    {
        const Dump before = dump(model);
        const std::vector<unsigned char> original = bytes(model);
        const std::string log = run(std::string("print(zelk.applyAttributes(") + c.call + "))\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(log, "true\n") << c.call;
        expectOnlyBytes(before, dump(model), c.onlyL2 ? std::vector<fltapi::Record*>{l2} : std::vector<fltapi::Record*>{l1, l2},
                        c.from, c.to);
        EXPECT_EQ(lastLine(model), c.line);
        expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), c.line);
    }
    // The last applies stand: both LODs share the edited fields, the others are theirs.
    EXPECT_EQ(l1->getSwitchInDistance(), 1500);
    EXPECT_EQ(l2->getSwitchInDistance(), 1500);
    EXPECT_EQ(l1->getSwitchOutDistance(), 0);
    EXPECT_EQ(l2->getSwitchOutDistance(), 5);
    EXPECT_EQ(l1->getCenter(), osg::Vec3d(1, -7.25, 3));
    EXPECT_EQ(l2->getCenter(), osg::Vec3d(4, -7.25, 6));
    EXPECT_FALSE(l1->isFreezeCenter() || l2->isFreezeCenter());
    EXPECT_TRUE(l1->isUsePreviousSlantRange() && l2->isUsePreviousSlantRange());
    EXPECT_TRUE(l2->isAdditiveLodsBelow());
    EXPECT_FALSE(l1->isAdditiveLodsBelow());

    // No check of the distances: a negative one is stored as given.
    run("zelk.applyAttributes('Switch Out', -3)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(l1->getSwitchOutDistance(), -3);
}

TEST_F(LodExternalAttributesScriptTest, OpenSceneGraphReadsTheAppliedRangesAndTheRepointedFile)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string log = run("zelk.selectByName('l1')\n"
                                "print(zelk.applyAttributes('Switch In', 750, 'Switch Out', 12.5, "
                                "'LOD Center x', 9))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    selectExternals(model, true);
    run("print(zelk.applyAttributes('Filename', 'c.flt'))\n");
    ASSERT_TRUE(succeeded) << error;
    const std::string path = dir.file("read.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));

    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    OsgLodsAndProxies found;
    read->accept(found);
    ASSERT_EQ(found.ranges.size(), 2u);
    EXPECT_EQ(found.ranges[0], std::make_pair(12.5f, 750.0f));
    EXPECT_EQ(found.ranges[1], std::make_pair(5.0f, 2000.0f));
    EXPECT_EQ(found.centers[0], osg::Vec3(9, 2, 3));
    EXPECT_EQ(found.files, (std::vector<std::string>{"c.flt", "b.flt"}));
}

TEST_F(LodExternalAttributesScriptTest, ExternalLabelsReadTheReferenceAndNilWhereTheReferencesDiffer)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(externals(model).size(), 2u);
    externals(model)[1]->setMaterialPaletteOverride(false);
    const std::string labels = "'filename', 'Use External Color Palette', 'USE EXTERNAL MATERIAL PALETTE', "
                               "'Use External Texture Palette', 'Use External Line Style Palette', "
                               "'Use External Sound Palette', 'Use External Light Source Palette', "
                               "'Use External Light Point Palette', 'use external shader palette'";
    selectExternals(model, true);
    std::string log = run(SHOW + "show(zelk.getAttributes(" + labels + "))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "a.flt|true|true|true|true|true|true|true|true\n");
    selectExternals(model, false);
    log = run(SHOW + "show(zelk.getAttributes(" + labels + "))\n");
    EXPECT_EQ(log, "nil|true|nil|true|true|true|true|true|true\n");
}

TEST_F(LodExternalAttributesScriptTest, AFlagAppliedToTwoReferencesChangesOnlyTheirFlagsWords)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<fltapi::ExternalRecord*> refs = externals(model);
    ASSERT_EQ(refs.size(), 2u);
    selectExternals(model, false);
    const Dump before = dump(model);
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run("print(zelk.applyAttributes('Use External Texture Palette', false))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    expectOnlyBytes(before, dump(model), {refs[0], refs[1]}, 208, 212);
    for (fltapi::ExternalRecord* external : refs)
    {
        EXPECT_FALSE(external->getTexturePaletteOverride());
        EXPECT_TRUE(external->getMaterialPaletteOverride());
    }
    // Each still shows its own file.
    EXPECT_EQ(loadedGroup(refs[0]), "ga");
    EXPECT_EQ(loadedGroup(refs[1]), "gb");
    const std::string line = "zelk.applyAttributes(\"Use External Texture Palette\", false)";
    EXPECT_EQ(lastLine(model), line);
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), line);
    EXPECT_EQ(loadedGroup(refs[0]), "ga");
}

TEST_F(LodExternalAttributesScriptTest, ARepointedReferenceLoadsItsNewFileAndUndoLoadsTheOldOne)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<fltapi::ExternalRecord*> refs = externals(model);
    ASSERT_EQ(refs.size(), 2u);
    ASSERT_EQ(loadedGroup(refs[0]), "ga");
    selectExternals(model, true);
    const Dump before = dump(model);
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run("print(zelk.applyAttributes('Filename', 'c.flt'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    EXPECT_EQ(refs[0]->getFilename(), "c.flt");
    EXPECT_EQ(refs[0]->getName(), "c.flt");
    EXPECT_EQ(loadedGroup(refs[0]), "gc");
    EXPECT_EQ(loadedGroup(refs[1]), "gb");
    expectOnlyBytes(before, dump(model), {refs[0]}, 4, 204);
    // The database counts the references of each path.
    fltapi::FltFile* file = model->getFltFile();
    EXPECT_EQ(file->externals().getUseCount("a.flt"), 0);
    EXPECT_EQ(file->externals().getUseCount("c.flt"), 1);
    const std::string line = "zelk.applyAttributes(\"Filename\", \"c.flt\")";
    EXPECT_EQ(lastLine(model), line);
    const std::vector<unsigned char> after = bytes(model);

    model->getCommandHistory().undo();
    EXPECT_EQ(loadedGroup(refs[0]), "ga");
    EXPECT_EQ(file->externals().getUseCount("a.flt"), 1);
    EXPECT_EQ(file->externals().getUseCount("c.flt"), 0);
    model->getCommandHistory().redo();
    EXPECT_EQ(loadedGroup(refs[0]), "gc");
    expectUndoRedoAndReplay(model, "Apply Attributes", original, after, line);
    EXPECT_EQ(loadedGroup(refs[0]), "gc");

    // Both references to one file: they share it.
    selectExternals(model, false);
    run("zelk.applyAttributes('Filename', 'a.flt')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(loadedGroup(refs[0]), "ga");
    EXPECT_EQ(loadedGroup(refs[1]), "ga");
    EXPECT_EQ(refs[0]->getExternalFile(), refs[1]->getExternalFile());
    model->getCommandHistory().undo();
    EXPECT_EQ(loadedGroup(refs[0]), "gc");
    EXPECT_EQ(loadedGroup(refs[1]), "gb");
}

TEST_F(LodExternalAttributesScriptTest, APathTheFieldCannotHoldIsRefusedAndAMissingFileIsTold)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<fltapi::ExternalRecord*> refs = externals(model);
    selectExternals(model, false);
    const std::vector<unsigned char> original = bytes(model);
    const size_t steps = model->getCommandHistory().getUndoList().size();
    for (size_t length : {201u, 200u})
    {
        const std::string path = std::string(length - 4, 'p') + ".flt";
        // With a flag: nothing at all is applied.
        const std::string log =
            run("zelk.applyAttributes('Filename', '" + path + "', 'Use External Sound Palette', false)\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(log, "WARNING: The path of an external reference may hold at most 199 characters: " + path + "\n")
            << length;
        EXPECT_EQ(bytes(model), original) << length;
        EXPECT_EQ(loadedGroup(refs[0]), "ga");
        // Refused as a whole: no undo step, no script line.
        EXPECT_EQ(model->getCommandHistory().getUndoList().size(), steps) << length;
    }

    // A file that is not there: the reference keeps the name and shows nothing; undo
    // brings the old file back.
    const std::string log = run("print(zelk.applyAttributes('Filename', 'missing.flt'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_NE(log.find("missing.flt"), std::string::npos) << log;
    EXPECT_EQ(refs[0]->getFilename(), "missing.flt");
    EXPECT_EQ(loadedGroup(refs[0]), "");
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(loadedGroup(refs[0]), "ga");
    EXPECT_EQ(loadedGroup(refs[1]), "gb");
    EXPECT_EQ(model->getFltFile()->externals().getUseCount("missing.flt"), 0);
    EXPECT_EQ(model->getFltFile()->externals().getUseCount("a.flt"), 1);
}

TEST_F(LodExternalAttributesScriptTest, WithLoadingOffTheReferenceIsStoredWithTheNote)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    selectExternals(model, true);
    Preferences::instance()->loadExternalReferences = false;
    const std::string log = run("zelk.applyAttributes('Filename', 'c.flt')\n");
    Preferences::instance()->loadExternalReferences = true;
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Unique external reference won't be loaded directly due to 'Load External References' "
                   "setting in Preferences.\nSeparate external references can be enabled and disabled using the "
                   "External References dialog from the File menu.\n");
    EXPECT_EQ(externals(model)[0]->getFilename(), "c.flt");
    EXPECT_EQ(loadedGroup(externals(model)[0]), "");
}

TEST_F(LodExternalAttributesScriptTest, RecordsOfAReferencedFileAreRefusedWhileTheOthersAreApplied)
{
    // d.flt: a LOD "inner" and a reference to a.flt, referenced from the tree.
    displaytest::Builder d;
    d.add<fltapi::LodRecord>(d.header, fltapi::LodRecord::OPCODE)->setName("inner", true);
    d.add<fltapi::ExternalRecord>(d.header, fltapi::ExternalRecord::OPCODE)->setFilename("a.flt");
    ASSERT_TRUE(displaytest::writeCopy(*d.file, dir.file("d.flt")));
    Model* model = open();
    ASSERT_NE(model, nullptr);
    std::vector<fltapi::ExternalRecord*> refs = externals(model);
    selectExternals(model, true);
    run("zelk.applyAttributes('Filename', 'd.flt')\n");
    ASSERT_TRUE(succeeded) << error;
    auto* inner = dynamic_cast<fltapi::LodRecord*>(loadedRecord(refs[0], fltapi::LodRecord::OPCODE));
    auto* nested = dynamic_cast<fltapi::ExternalRecord*>(loadedRecord(refs[0], fltapi::ExternalRecord::OPCODE));
    ASSERT_TRUE(inner && nested);
    EXPECT_EQ(loadedGroup(nested), "ga");

    LodSelection lods(model->getSync(), LodSelection::Records{lod(model, "l1"), inner});
    model->getSelectionSet()->setSelection(&lods, false);
    std::string log = run("print(zelk.applyAttributes('Switch In', 42))\n");
    EXPECT_EQ(log, "WARNING: Can't apply attributes to externally referenced geometry.\ntrue\n");
    EXPECT_EQ(lod(model, "l1")->getSwitchInDistance(), 42);
    EXPECT_NE(inner->getSwitchInDistance(), 42);

    ExternalSelection both(model->getSync(), ExternalSelection::Records{refs[1], nested});
    model->getSelectionSet()->setSelection(&both, false);
    log = run("print(zelk.applyAttributes('Filename', 'c.flt'))\n");
    EXPECT_EQ(log, "WARNING: Can't apply attributes to externally referenced geometry.\ntrue\n");
    EXPECT_EQ(loadedGroup(refs[1]), "gc");
    EXPECT_EQ(nested->getFilename(), "a.flt");
}

TEST_F(LodExternalAttributesScriptTest, ARepointedReferenceLoadsTheNestedReferencesOfTheSharedData)
{
    ZELK_REQUIRE_SHARED_DATA();
    const std::string shared = zelktest::sharedFltDir() + "/nested/shared/a.flt";
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<fltapi::ExternalRecord*> refs = externals(model);
    selectExternals(model, true);
    const std::vector<unsigned char> original = bytes(model);
    run("print(zelk.applyAttributes('Filename', '" + shared + "'))\n");
    ASSERT_TRUE(succeeded) << error;
    ASSERT_NE(refs[0]->getExternalFile(), nullptr);
    // a.flt refers to b.flt beside it: loaded too.
    auto* nested = dynamic_cast<fltapi::ExternalRecord*>(loadedRecord(refs[0], fltapi::ExternalRecord::OPCODE));
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(nested->getExternalFile(), nullptr);
    EXPECT_GT(nested->getNumPrimaryChildren(), 0u);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(loadedGroup(refs[0]), "ga");
}

} // namespace lodextscripttest
