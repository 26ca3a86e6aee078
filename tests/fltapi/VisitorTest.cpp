#include "FltTestUtil.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/ControlRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordKind.h>
#include <fltapi/TransformRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

using namespace fltapi;
using namespace flttest;

namespace {

/// Records every overload reached, in order.
class TraceVisitor : public RecordVisitor
{
public:
    explicit TraceVisitor(int mode = TRAVERSE_NONE, bool revisit = false) : RecordVisitor(mode, revisit) {}
    std::vector<std::string> trace;
    void apply(IndexedStringRecord& r) override { trace.push_back("IndexedString"); RecordVisitor::apply(r); }
    void apply(LongIDRecord& r) override { trace.push_back("LongID"); RecordVisitor::apply(r); }
    void apply(CommentRecord& r) override { trace.push_back("Comment"); RecordVisitor::apply(r); }
    void apply(ExtensionRecord& r) override { trace.push_back("Extension"); RecordVisitor::apply(r); }
    void apply(NameTableRecord& r) override { trace.push_back("NameTable"); RecordVisitor::apply(r); }
    void apply(ReplicateRecord& r) override { trace.push_back("Replicate"); RecordVisitor::apply(r); }
    void apply(InstanceDefinitionRecord& r) override { trace.push_back("InstanceDefinition"); RecordVisitor::apply(r); }
    void apply(InstanceReferenceRecord& r) override { trace.push_back("InstanceReference"); RecordVisitor::apply(r); }
    void apply(FaceRecord& r) override { trace.push_back("Face"); RecordVisitor::apply(r); }
    void apply(ObjectRecord& r) override { trace.push_back("Object"); RecordVisitor::apply(r); }
    void apply(MatrixRecord& r) override { trace.push_back("Matrix"); RecordVisitor::apply(r); }
    void apply(GeneralMatrixRecord& r) override { trace.push_back("GeneralMatrix"); RecordVisitor::apply(r); }
    void apply(SwitchRecord& r) override { trace.push_back("Switch"); RecordVisitor::apply(r); }
    void apply(DofRecord& r) override { trace.push_back("Dof"); RecordVisitor::apply(r); }
    void apply(OldLodRecord& r) override { trace.push_back("OldLod"); RecordVisitor::apply(r); }
    void apply(LodRecord& r) override { trace.push_back("Lod"); RecordVisitor::apply(r); }
    void apply(GroupRecord& r) override { trace.push_back("Group"); RecordVisitor::apply(r); }
    void apply(HeaderRecord& r) override { trace.push_back("Header"); RecordVisitor::apply(r); }
    void apply(PrimNodeRecord& r) override { trace.push_back("PrimNode"); RecordVisitor::apply(r); }
    void apply(Record& r) override { trace.push_back(std::string("Record:") + r.className()); RecordVisitor::apply(r); }
};

/// Only the general overload: sees every record.
class RecordOnlyVisitor : public RecordVisitor
{
public:
    explicit RecordOnlyVisitor(int mode) : RecordVisitor(mode) {}
    std::vector<Record*> seen;
    void apply(Record& r) override
    {
        seen.push_back(&r);
        RecordVisitor::apply(r);
    }
    using RecordVisitor::apply;
};

/// A node visited as an External Reference record is, without the file the real class loads.
class TestExternalRecord : public TestNodeRecord
{
public:
    TestExternalRecord() : TestNodeRecord(nullptr, 63) {}
    void accept(RecordVisitor& v) override { v.applyExternalReference(*this); }
};
osg::ref_ptr<InstanceReferenceRecord> instanceReference(FltFile* file, int16_t number)
{
    osg::ref_ptr<InstanceReferenceRecord> reference = static_cast<InstanceReferenceRecord*>(file->createRecord(61));
    reference->setField<int16_t>(6, number);
    return reference;
}

} // namespace

TEST(Visitor, OwnOverloadsForwardToTheGeneralOnes)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    const std::vector<std::pair<int, std::vector<std::string>>> expected = {
        {10, {"Record:PushLevelRecord"}},
        {11, {"Record:PopLevelRecord"}},
        {19, {"Record:PushSubfaceRecord"}},
        {20, {"Record:PopSubfaceRecord"}},
        {21, {"Record:PushExtensionRecord"}},
        {22, {"Record:PopExtensionRecord"}},
        {122, {"Record:PushAttributeRecord"}},
        {123, {"Record:PopAttributeRecord"}},
        {23, {"Record:ContinuationRecord"}},
        {0, {"Record:UnknownRecord"}},
        {31, {"Comment", "Record:CommentRecord"}},
        {33, {"LongID", "Record:LongIDRecord"}},
        {132, {"IndexedString", "Record:IndexedStringRecord"}},
        {114, {"NameTable", "Record:NameTableRecord"}},
        {100, {"Extension", "PrimNode", "Record:ExtensionRecord"}},
        {4, {"Object", "PrimNode", "Record:ObjectRecord"}},
        {5, {"Face", "PrimNode", "Record:FaceRecord"}},
        {60, {"Replicate", "Record:ReplicateRecord"}},
        {62, {"InstanceDefinition"}},
        {61, {"InstanceReference"}},
        {49, {"Matrix", "Record:MatrixRecord"}},
        {94, {"GeneralMatrix", "Record:GeneralMatrixRecord"}},
        {76, {"Record:RotateAboutEdgeRecord"}},
        {78, {"Record:TranslateRecord"}},
        {79, {"Record:ScaleRecord"}},
        {80, {"Record:RotateAboutPointRecord"}},
        {81, {"Record:RotateScaleToPointRecord"}},
        {82, {"Record:PutTransformRecord"}},
        {96, {"Switch", "PrimNode", "Record:SwitchRecord"}},
        {14, {"Dof", "PrimNode", "Record:DofRecord"}},
        {3, {"OldLod", "PrimNode", "Record:OldLodRecord"}},
        {73, {"Lod", "PrimNode", "Record:LodRecord"}},
        {1, {"Header", "PrimNode", "Record:HeaderRecord"}},
        {2, {"Group", "PrimNode", "Record:GroupRecord"}},
    };
    for (const auto& e : expected)
    {
        osg::ref_ptr<Record> r = file->createRecord(e.first);
        TraceVisitor v;
        r->accept(v);
        EXPECT_EQ(v.trace, e.second) << e.first;
    }
}

/// Only the two general overloads: what the default forwarding of a record reaches.
class GeneralOverloadVisitor : public RecordVisitor
{
public:
    std::vector<std::string> trace;
    void apply(PrimNodeRecord& r) override
    {
        trace.push_back("PrimNode");
        RecordVisitor::apply(r);
    }
    void apply(Record& r) override { trace.push_back(r.className()); }
    using RecordVisitor::apply;
};

TEST(Visitor, DefaultForwardingReachesEveryKind)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    std::vector<int> opcodes = {0};
    for (const RecordKind& kind : recordKinds()) opcodes.push_back(kind.opcode);
    for (int opcode : opcodes)
    {
        osg::ref_ptr<Record> r = file->createRecord(opcode);
        GeneralOverloadVisitor v;
        r->accept(v);
        std::vector<std::string> expected;
        // Definitions are reached through their references, and this reference has none.
        if (opcode == InstanceDefinitionRecord::OPCODE || opcode == InstanceReferenceRecord::OPCODE) expected = {};
        // Old vertices (7 to 9) are primary records but visited as plain ones.
        else if (r->isPrimary() && (opcode < 7 || opcode > 9)) expected = {"PrimNode", r->className()};
        else expected = {r->className()};
        EXPECT_EQ(v.trace, expected) << opcode;
    }
}

TEST(Visitor, TraversalModes)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<TestNodeRecord> group = new TestNodeRecord;
    group->setFltFile(file.get());
    osg::ref_ptr<Record> comment = file->createRecord(31);
    osg::ref_ptr<PrimNodeRecord> ext = static_cast<PrimNodeRecord*>(file->createRecord(100));
    osg::ref_ptr<Record> extComment = file->createRecord(31);
    osg::ref_ptr<TestExternalRecord> external = new TestExternalRecord;
    external->setFltFile(file.get());
    osg::ref_ptr<Record> belowExternal = file->createRecord(100);
    group->addChild(comment.get(), true);
    group->addChild(ext.get(), true);
    ext->addChild(extComment.get(), true);
    group->addChild(external.get(), true);
    external->addChild(belowExternal.get(), true);

    RecordOnlyVisitor none(RecordVisitor::TRAVERSE_NONE);
    group->accept(none);
    EXPECT_EQ(none.seen, (std::vector<Record*>{group.get()}));

    RecordOnlyVisitor all(RecordVisitor::TRAVERSE_ALL);
    group->accept(all);
    EXPECT_EQ(all.seen, (std::vector<Record*>{group.get(), comment.get(), ext.get(), extComment.get(),
                                              external.get(), belowExternal.get()}));

    RecordOnlyVisitor local(RecordVisitor::TRAVERSE_LOCAL);
    group->accept(local);
    EXPECT_EQ(local.seen, (std::vector<Record*>{group.get(), comment.get(), ext.get(), extComment.get()}));

    // A delegate takes over the continuation.
    RecordOnlyVisitor delegate(RecordVisitor::TRAVERSE_NONE);
    RecordOnlyVisitor front(RecordVisitor::TRAVERSE_NONE);
    front.setDelegate(&delegate);
    group->accept(front);
    EXPECT_EQ(delegate.seen, (std::vector<Record*>{group.get()}));
}

TEST(Visitor, InstanceDefinitionsVisitedOnceUnlessRevisited)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<InstanceDefinitionRecord> definition = static_cast<InstanceDefinitionRecord*>(file->createRecord(62));
    osg::ref_ptr<Record> body = file->createRecord(100);
    definition->addChild(body.get(), true);
    file->setInstanceDefinition(3, definition.get());

    osg::ref_ptr<TestNodeRecord> group = new TestNodeRecord;
    group->setFltFile(file.get());
    for (int16_t number : {3, 3, 9}) group->addChild(instanceReference(file.get(), number).get(), true);
    for (bool revisit : {false, true})
    {
        TraceVisitor v(RecordVisitor::TRAVERSE_ALL, revisit);
        group->accept(v);
        const size_t bodies = std::count(v.trace.begin(), v.trace.end(), "Extension");
        EXPECT_EQ(bodies, revisit ? 2u : 1u);
        // Neither the references nor the definition reach the general overloads.
        EXPECT_EQ(std::count(v.trace.begin(), v.trace.end(), "InstanceReference"), 3);
        EXPECT_EQ(std::count(v.trace.begin(), v.trace.end(), "PrimNode"), 1 + static_cast<long>(bodies));
    }

    // findDescendants never enters a definition; with the flag it walks the
    // references' own children.
    osg::ref_ptr<Record> note = file->createRecord(100);
    static_cast<PrimNodeRecord*>(group->getChild(0))->addChild(note.get(), true);
    EXPECT_EQ(group->findDescendants(100, false).size(), 0u);
    EXPECT_EQ(group->findDescendants(100, true), (std::vector<Record*>{note.get()}));
    EXPECT_EQ(group->findDescendants(61, true).size(), 0u);
}

// A definition that refers to itself (a hostile or broken file) is walked and
// copied once instead of without end.
TEST(Visitor, SelfReferencingInstanceDefinition)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<InstanceDefinitionRecord> definition = static_cast<InstanceDefinitionRecord*>(file->createRecord(62));
    osg::ref_ptr<PrimNodeRecord> body = static_cast<PrimNodeRecord*>(file->createRecord(2));
    definition->addChild(body.get(), true);
    body->addChild(instanceReference(file.get(), 4).get(), true);
    file->setInstanceDefinition(4, definition.get());
    osg::ref_ptr<InstanceReferenceRecord> top = instanceReference(file.get(), 4);
    for (bool revisit : {false, true})
    {
        TraceVisitor v(RecordVisitor::TRAVERSE_ALL, revisit);
        top->accept(v);
        EXPECT_EQ(std::count(v.trace.begin(), v.trace.end(), "Group"), 1);
    }
    osg::ref_ptr<FltFile> target = new FltFile;
    osg::ref_ptr<PrimNodeRecord> copy = top->cloneTree(target.get(), false, false);
    ASSERT_TRUE(copy.valid());
    ASSERT_TRUE(target->getInstanceDefinition(4));
    EXPECT_NE(target->getInstanceDefinition(4), definition.get());
    EXPECT_EQ(target->getInstanceDefinition(4)->getNumPrimaryChildren(), 1u);
}

TEST(Visitor, FindDescendants)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<TestNodeRecord> group = new TestNodeRecord;
    group->setFltFile(file.get());
    std::vector<osg::ref_ptr<Record>> exts;
    for (int i = 0; i < 3; ++i)
    {
        exts.push_back(file->createRecord(100));
        group->addChild(exts.back().get(), true);
    }
    auto found = group->findDescendants(100, false);
    EXPECT_EQ(found, (std::vector<Record*>{exts[0].get(), exts[1].get(), exts[2].get()}));
    found = group->findDescendants(std::vector<int>{100, 100}, false);
    EXPECT_EQ(found.size(), 6u);
    EXPECT_EQ(found[0], found[1]);
}

// Definitions that refer to one another in a long chain (a hostile file) are walked,
// copied and written without running the stack out.
TEST(Visitor, LongInstanceChainsAreBounded)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    const int chain = 5000;
    for (int n = 1; n <= chain; ++n)
    {
        osg::ref_ptr<InstanceDefinitionRecord> definition = static_cast<InstanceDefinitionRecord*>(file->createRecord(62));
        definition->setInstanceDefinitionNumber(static_cast<uint16_t>(n));
        osg::ref_ptr<PrimNodeRecord> body = static_cast<PrimNodeRecord*>(file->createRecord(2));
        definition->addChild(body.get(), true);
        if (n < chain) body->addChild(instanceReference(file.get(), static_cast<int16_t>(n + 1)).get(), true);
        file->setInstanceDefinition(n, definition.get());
    }
    osg::ref_ptr<InstanceReferenceRecord> top = instanceReference(file.get(), 1);
    file->getHeader()->addChild(top.get(), true);

    TraceVisitor v(RecordVisitor::TRAVERSE_ALL, false);
    top->accept(v);
    const long groups = std::count(v.trace.begin(), v.trace.end(), "Group");
    EXPECT_GT(groups, 0);
    const long limit = Input::maxNestingDepth;
    EXPECT_LE(groups, limit);

    osg::ref_ptr<FltFile> target = new FltFile;
    osg::ref_ptr<PrimNodeRecord> copy = top->cloneTree(target.get(), false, false);
    EXPECT_TRUE(copy.valid());
    EXPECT_LE(static_cast<long>(target->getInstanceDefinitions().size()), limit);

    zelktest::TempDir tmp;
    EXPECT_FALSE(writeTree(*file->getHeader(), tmp.file("chain.flt")));
}
