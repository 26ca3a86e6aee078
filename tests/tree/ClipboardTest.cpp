// Copy, cut and paste: refusals, the exact undo of a cut and of a paste, paste
// between documents with different palettes, and a clipboard that outlives the
// document it was filled from.
#include "ClipboardTestSupport.h"

#include <tree/Paste.h>

#include <framework/CommandHistory.h>

#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>

#include <algorithm>

using namespace treetest;

namespace {

class ClipboardTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("checker.png")));
        Scene a;
        a.builder.material(0, osg::Vec3f(1, 0, 0));
        a.builder.material(1, osg::Vec3f(0, 0, 1));
        a.builder.texture(0, "checker.png");
        fltapi::PrimNodeRecord* g = a.group(a.header, "g");
        for (const char* name : {"c0", "c1", "c2"}) a.group(g, name);
        fltapi::PrimNodeRecord* o = a.object(g, "o");
        a.group(g, "c4");
        fltapi::FaceRecord* f1 = a.face(o, "f1");
        f1->setMaterialIndex(1);
        f1->setTextureIndex(0, 0);
        f1->setPrimaryColorIndex(3 * 128 + 127);
        fltapi::FaceRecord* f2 = a.face(o, "f2", 2.0);
        f2->setMaterialIndex(1);
        a.group(g, "c5");
        source = open(*a.builder.file, "a.flt");

        // The target's palettes differ: the source's blue material lies at index 4,
        // index 0 is another material, texture 0 another file.
        Scene b;
        b.builder.material(0, osg::Vec3f(0, 1, 0));
        b.builder.material(4, osg::Vec3f(0, 0, 1));
        b.builder.texture(0, "other.png");
        b.group(b.header, "t");
        target = open(*b.builder.file, "b.flt");
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
    }
    void copyFrom(Model* model, const std::vector<std::string>& names)
    {
        gui->setCurrentModel(model);
        std::vector<fltapi::Record*> records;
        for (const std::string& name : names) records.push_back(find(model, name));
        select(model, records);
        gui->getEditActions().copy();
    }
    template <class R>
    static std::vector<R*> entries(Model* model, std::vector<R*> (fltapi::FltFile::*list)())
    {
        model->getFltFile()->resetMaterialPalettes();
        model->getFltFile()->resetTexturePalettes();
        return (model->getFltFile()->*list)();
    }

    Model* source = nullptr;
    Model* target = nullptr;
};

} // namespace

TEST_F(ClipboardTest, Refusals)
{
    gui->setCurrentModel(source);
    source->getSelectionSet()->clear(false, false);
    gui->getEditActions().copy();
    gui->getEditActions().cut();
    select(source, {source->getFltFile()->getHeader()});
    gui->getEditActions().copy();
    gui->getEditActions().paste();
    const std::string text = log();
    for (const char* warning : {"No selection made, nothing to copy.", "No selection made, nothing to cut.",
                                "Can't copy header.", "Clipboard empty, nothing to paste."})
        EXPECT_NE(text.find(warning), std::string::npos) << warning;
    EXPECT_TRUE(Clipboard::instance()->getRecords().empty());
}

TEST_F(ClipboardTest, CutIsUndoneExactly)
{
    fltapi::PrimNodeRecord* header = source->getFltFile()->getHeader();
    const std::string bytes = treeBytes(header);
    const std::string display = graph(source);
    fltapi::PrimNodeRecord* g = find(source, "g");
    gui->setCurrentModel(source);
    // Siblings at positions 3 and 5, the later one first in the selection's order.
    select(source, {find(source, "c5"), find(source, "o")});
    gui->getEditActions().cut();
    EXPECT_EQ(childNames(g), "c0,c1,c2,c4");
    EXPECT_EQ(Clipboard::instance()->getRecords().size(), 2u);
    EXPECT_TRUE(source->isModified());
    source->getCommandHistory().undo();
    EXPECT_EQ(childNames(g), "c0,c1,c2,o,c4,c5");
    EXPECT_EQ(treeBytes(header), bytes);
    EXPECT_EQ(graph(source), display);
    source->getCommandHistory().redo();
    EXPECT_EQ(childNames(g), "c0,c1,c2,c4");
    source->getCommandHistory().undo();
    EXPECT_EQ(treeBytes(header), bytes);

    // The cut records are back in the tree: pasting one into itself is refused.
    source->setCurrentParent(find(source, "o"), false);
    const size_t commands = source->getCommandHistory().getUndoList().size();
    gui->getEditActions().paste();
    EXPECT_NE(log().find("Can't paste a node into itself or below itself."), std::string::npos);
    EXPECT_EQ(source->getCommandHistory().getUndoList().size(), commands);
}

TEST_F(ClipboardTest, PasteIntoAnotherDocumentMergesPalettesAndUndoesExactly)
{
    copyFrom(source, {"o"});
    gui->setCurrentModel(target);
    fltapi::PrimNodeRecord* t = find(target, "t");
    target->setCurrentParent(t, false);
    const std::string display = graph(target);
    const std::string before = treeBytes(t);
    gui->getEditActions().paste();
    ASSERT_EQ(childNames(t), "o");
    auto* f1 = dynamic_cast<fltapi::FaceRecord*>(find(target, "f1"));
    auto* f2 = dynamic_cast<fltapi::FaceRecord*>(find(target, "f2"));
    ASSERT_TRUE(f1 && f2);
    // The blue material exists in the target: both faces use it, nothing is added.
    EXPECT_EQ(f1->getMaterialIndex(), 4);
    EXPECT_EQ(f2->getMaterialIndex(), 4);
    EXPECT_EQ(entries(target, &fltapi::FltFile::getMaterialPalettes).size(), 2u);
    // The checker is new to the target: it is added under the next index, once.
    EXPECT_EQ(f1->getTextureIndex(0), 1);
    const auto textures = entries(target, &fltapi::FltFile::getTexturePalettes);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[1]->getPatternIndex(), 1);
    EXPECT_NE(textures[1]->getFilename().find("checker.png"), std::string::npos);
    // The pasted nodes are selected, the document modified, the paste one command.
    EXPECT_TRUE(target->isModified());
    EXPECT_TRUE(target->getSelectionSet()->isRecordSelected(find(target, "o")));
    EXPECT_EQ(target->getCommandHistory().getUndoList().back()->getName(), "Paste");

    // Pasting again reuses the entries the first paste added; the names are made unique.
    gui->getEditActions().paste();
    EXPECT_EQ(childNames(t), "o,o_1");
    EXPECT_EQ(entries(target, &fltapi::FltFile::getTexturePalettes).size(), 2u);
    EXPECT_EQ(entries(target, &fltapi::FltFile::getMaterialPalettes).size(), 2u);

    target->getCommandHistory().undo();
    target->getCommandHistory().undo();
    EXPECT_EQ(treeBytes(t), before);
    EXPECT_EQ(graph(target), display);
    target->getCommandHistory().redo();
    EXPECT_EQ(childNames(t), "o");
}

TEST_F(ClipboardTest, UndoAndRedoOfSeveralPastedFacesShowWhatThePasteShowed)
{
    copyFrom(source, {"f1", "f2"});
    gui->setCurrentModel(target);
    fltapi::PrimNodeRecord* t = find(target, "t");
    target->setCurrentParent(t, false);
    const std::string empty = graph(target);
    const std::string before = treeBytes(t);
    gui->getEditActions().paste();
    ASSERT_EQ(childNames(t), "f1,f2");
    const std::string pasted = graph(target);
    const std::string pastedBytes = treeBytes(t);
    for (int round = 0; round < 2; ++round)
    {
        target->getCommandHistory().undo();
        EXPECT_EQ(treeBytes(t), before) << round;
        EXPECT_EQ(graph(target), empty) << round;
        target->getCommandHistory().redo();
        EXPECT_EQ(treeBytes(t), pastedBytes) << round;
        EXPECT_EQ(graph(target), pasted) << round;
    }
}

TEST_F(ClipboardTest, ClipboardOutlivesItsDocument)
{
    copyFrom(source, {"f1"});
    delete source;
    source = nullptr;
    gui->setCurrentModel(target);
    target->setCurrentParent(find(target, "t"), false);
    gui->getEditActions().paste();
    ASSERT_NE(find(target, "f1"), nullptr);
    auto* f1 = dynamic_cast<fltapi::FaceRecord*>(find(target, "f1"));
    EXPECT_EQ(f1->getMaterialIndex(), 4);
    EXPECT_EQ(f1->getTextureIndex(0), 1);
}

TEST_F(ClipboardTest, RecordsThatMayNotLieUnderTheParentAreSkippedWithOneWarning)
{
    copyFrom(source, {"c0", "f2"});
    gui->setCurrentModel(target);
    fltapi::PrimNodeRecord* t = find(target, "t");
    target->setCurrentParent(t, false);
    gui->getEditActions().paste();
    auto* f2 = find(target, "f2");
    ASSERT_NE(f2, nullptr);
    // Under the pasted face only a face may go.
    target->setCurrentParent(f2, false);
    gui->getEditActions().paste();
    EXPECT_EQ(childNames(f2), "f2_1");
    EXPECT_NE(log().find("Some primitives couldn't be pasted beneath the current type of parent."), std::string::npos);
}

TEST_F(ClipboardTest, PasteFromAnOlderRevision)
{
    if (zelktest::sharedFltDir().empty()) GTEST_SKIP() << "no shared data";
    const std::string cessna = zelktest::sharedFltDir() + "/osg/cessna-15.7.flt";
    Model* old = open(cessna);
    ASSERT_NE(old, nullptr);
    fltapi::HeaderRecord* header = old->getFltFile()->getHeader();
    const std::vector<fltapi::Record*> faces = header->findDescendants({5, 84}, false);
    ASSERT_FALSE(faces.empty());
    // The top node above the first face.
    fltapi::PrimNodeRecord* top = faces.front()->asPrimNode();
    while (top->getParent() && top->getParent() != header) top = top->getParent();
    ASSERT_EQ(top->getParent(), header);
    gui->setCurrentModel(old);
    select(old, {top});
    gui->getEditActions().copy();
    gui->setCurrentModel(target);
    target->setCurrentParent(target->getFltFile()->getHeader(), false);
    gui->getEditActions().paste();
    fltapi::PrimNodeRecord* pasted = target->getFltFile()->getHeader()->getLastPrimaryChild();
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->getOpcode(), top->getOpcode());
    // Every texture and material the pasted faces name is in the target's palettes.
    std::set<int> textures, materials;
    for (auto* r : target->getFltFile()->getTexturePalettes()) textures.insert(r->getPatternIndex());
    for (auto* r : target->getFltFile()->getMaterialPalettes()) materials.insert(r->getIndex());
    int count = 0;
    // Faces and meshes keep their texture and material indices at the same places
    // (a mesh four bytes further on).
    for (fltapi::Record* record : pasted->findDescendants({5, 84}, false))
    {
        const uint64_t shift = record->getOpcode() == 84 ? 4 : 0;
        ++count;
        const int texture = record->getField<int16_t>(28 + shift, -1);
        const int material = record->getField<int16_t>(30 + shift, -1);
        if (texture >= 0)
        {
            EXPECT_TRUE(textures.count(texture)) << texture;
        }
        if (material >= 0)
        {
            EXPECT_TRUE(materials.count(material)) << material;
        }
    }
    EXPECT_GT(count, 0);
}
