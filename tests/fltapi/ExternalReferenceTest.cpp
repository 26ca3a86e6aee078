// External Reference records and the loading, sharing and reloading of the files
// they name.
#include "FltTestUtil.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/ExternalReferences.h>
#include <fltapi/Hooks.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/VertexPaletteVisitors.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <thread>

using namespace fltapi;
using namespace flttest;

namespace {

/// Answers questions with `answer` and counts them, besides taking the messages.
struct Answering : MessageCapture
{
    int answer = 1;
    int questions = 0;
    int question(const std::string&) override
    {
        ++questions;
        return answer;
    }
};

ExternalRecord* addReference(PrimNodeRecord& parent, const std::string& path, uint32_t flags = 0xFF000000u)
{
    osg::ref_ptr<ExternalRecord> reference = static_cast<ExternalRecord*>(parent.getFltFile()->createRecord(63));
    reference->setFilename(path);
    reference->setField<uint32_t>(208, flags);
    parent.addChild(reference.get(), true);
    return reference.get();
}

/// A database of one group (`node`) with one face whose vertex list (`list`) holds three vertices.
osg::ref_ptr<FltFile> oneFaceDatabase(PrimNodeRecord*& node, VertexListRecord*& list)
{
    osg::ref_ptr<FltFile> db = new FltFile;
    db->createDefaultRecords();
    db->getColorPalette()->setDefaultColors();
    osg::ref_ptr<Record> group = db->createRecord(GroupRecord::OPCODE);
    db->getHeader()->addChild(group.get(), true);
    node = static_cast<PrimNodeRecord*>(group.get());
    osg::ref_ptr<FaceRecord> face = static_cast<FaceRecord*>(db->createRecord(FaceRecord::OPCODE));
    node->addChild(face.get(), true);
    list = static_cast<VertexListRecord*>(db->createRecord(72));
    face->addChild(list, true);
    for (const osg::Vec3d& c : {osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0), osg::Vec3d(1, 1, 0)})
    {
        Record* v = db->createRecord(68);
        setVertexCoordinates(v, c);
        list->addVertex(v);
    }
    return db;
}

/// Writes a database of one group with one face (and the references given) to `path`.
void writeDatabase(const std::string& path, const std::vector<std::string>& references = {})
{
    PrimNodeRecord* node = nullptr;
    VertexListRecord* list = nullptr;
    osg::ref_ptr<FltFile> db = oneFaceDatabase(node, list);
    for (const std::string& reference : references) addReference(*node, reference);
    osg::ref_ptr<FltFile> copy = new FltFile(*db);
    db->setCopying(false);
    ASSERT_TRUE(copy->write(path, 1620));
}

/// Writes a database whose reading warns twice: a vertex list names a vertex the
/// palette does not have, and a switch's masks are narrower than its children.
void writeDatabaseReadWithWarnings(const std::string& path)
{
    PrimNodeRecord* node = nullptr;
    VertexListRecord* list = nullptr;
    osg::ref_ptr<FltFile> db = oneFaceDatabase(node, list);
    osg::ref_ptr<SwitchRecord> sw = static_cast<SwitchRecord*>(db->createRecord(SwitchRecord::OPCODE));
    node->addChild(sw.get(), true);
    for (int i = 0; i < 40; ++i)
    {
        osg::ref_ptr<Record> child = db->createRecord(GroupRecord::OPCODE);
        sw->addChild(child.get(), true);
    }
    ASSERT_TRUE(rebuildVertexPalette(*db->getVertexPalette(), *db->getHeader(), 1.0));
    list->setVertexOffset(0, 4);
    ASSERT_EQ(sw->getWordsPerMask(), 2);
    sw->setField<int32_t>(24, 1);
    FileOutput out(db.get(), 1620);
    ASSERT_TRUE(out.open(path));
    ASSERT_TRUE(db->getHeader()->write(out));
    ASSERT_TRUE(out.close());
}

osg::ref_ptr<FltFile> readFile(const std::string& path)
{
    osg::ref_ptr<FltFile> db = new FltFile;
    EXPECT_TRUE(db->read(path)) << path;
    return db;
}

/// The database's own references below `node` (not those inside loaded files).
std::vector<ExternalRecord*> referencesBelow(PrimNodeRecord& node)
{
    std::vector<ExternalRecord*> out;
    for (Record* r : node.findDescendants(63, false))
        if (r->getFltFile() == node.getFltFile()) out.push_back(static_cast<ExternalRecord*>(r));
    return out;
}

int countStartingWith(const std::vector<MessageCapture::Message>& messages, const std::string& prefix)
{
    int n = 0;
    for (const auto& m : messages) n += m.text.compare(0, prefix.size(), prefix) == 0;
    return n;
}

void setModificationTime(const std::string& path, time_t time)
{
    struct utimbuf times = {time, time};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

} // namespace

// ---------------------------------------------------------------------------
// The record

TEST(ExternalRecord, PathNameAndOverridesByRevision)
{
    osg::ref_ptr<FltFile> db = databaseOfRevision(1620);
    osg::ref_ptr<ExternalRecord> r = static_cast<ExternalRecord*>(db->createRecord(63));
    EXPECT_EQ(r->getDataLength(), 216u);
    EXPECT_EQ(r->getFilename(), "");
    EXPECT_EQ(r->getName(), "");
    EXPECT_EQ(r->getOverrideFlags(), 0xFF000000u);
    EXPECT_TRUE(r->getColorPaletteOverride() && r->getMaterialPaletteOverride() && r->getTexturePaletteOverride() &&
                r->getLineStylePaletteOverride() && r->getSoundPaletteOverride() &&
                r->getLightSourcePaletteOverride() && r->getLightPointPaletteOverride() &&
                r->getShaderPaletteOverride());
    db->getHeader()->setFormatVersion(13);
    EXPECT_FALSE(r->getColorPaletteOverride() || r->getMaterialPaletteOverride() || r->getTexturePaletteOverride() ||
                 r->getLineStylePaletteOverride() || r->getSoundPaletteOverride() ||
                 r->getLightSourcePaletteOverride());
    db->getHeader()->setFormatVersion(1570);
    EXPECT_TRUE(r->getColorPaletteOverride());
    EXPECT_FALSE(r->getLightPointPaletteOverride() || r->getShaderPaletteOverride());
    r->setShaderPaletteOverride(false);
    EXPECT_EQ(r->getOverrideFlags(), 0xFE000000u);

    for (const char* path : {"C:\\models\\tree.flt", "../models/tree.flt", "tree.flt"})
    {
        r->setFilename(path);
        EXPECT_EQ(r->getName(), "tree.flt") << path;
        EXPECT_EQ(r->getFilename(), path);
    }
    const std::string longPath(250, 'x');
    r->setFilename(longPath);
    EXPECT_EQ(r->getFilename(), longPath.substr(0, 200));
    EXPECT_TRUE(r->setName("other", false));
    EXPECT_EQ(r->getName(), longPath.substr(0, 200));

    // A database of format 12 keeps the flags as they are on swapping.
    osg::ref_ptr<FltFile> old = databaseOfRevision(12);
    osg::ref_ptr<ExternalRecord> o = static_cast<ExternalRecord*>(old->createRecord(63));
    o->byteSwap();
    EXPECT_EQ(o->getOverrideFlags(), 0xFF000000u);
}

// ---------------------------------------------------------------------------
// Loading and sharing

TEST(ExternalReferences, NestedMasterLoadsTwoLevelsEachFileOnce)
{
    ZELK_REQUIRE_SHARED_DATA();
    MessageCapture messages;
    osg::ref_ptr<FltFile> master = readFile(zelktest::sharedFltDir() + "/nested/master/master.flt");
    ASSERT_TRUE(master->getHeader());
    EXPECT_EQ(countStartingWith(messages.infos, "Failed reading external reference"), 0);
    const std::vector<ExternalRecord*> toA = referencesBelow(*master->getHeader());
    ASSERT_FALSE(toA.empty());
    FltFile* a = toA[0]->getExternalFile();
    ASSERT_TRUE(a && a->getHeader());
    EXPECT_TRUE(a->externals().isLoadedAsExternal());
    EXPECT_EQ(toA[0]->getName(), "a.flt");
    for (ExternalRecord* r : toA) EXPECT_EQ(r->getExternalFile(), a) << "one a.flt for every reference to it";
    EXPECT_EQ(master->externals().getTable().size(), 1u);
    ASSERT_GT(toA[0]->getNumPrimaryChildren(), 0u);
    EXPECT_EQ(toA[0]->getPrimaryChild(0)->getExternalOwner(), a);
    EXPECT_GT(master->externals().getUseCount(toA[0]->getFilename()), 0);

    const std::vector<ExternalRecord*> toB = referencesBelow(*a->getHeader());
    ASSERT_FALSE(toB.empty());
    FltFile* b = toB[0]->getExternalFile();
    ASSERT_TRUE(b && b->getHeader());
    for (ExternalRecord* r : toB) EXPECT_EQ(r->getExternalFile(), b);
    EXPECT_EQ(a->externals().getTable().size(), 1u);
    EXPECT_FALSE(master->isModifiedByReading());

    GetTotalExternalSizeVisitor size;
    master->getHeader()->accept(size);
    EXPECT_EQ(size.getTotal(), a->getHeaderLength() * toA.size());
}

TEST(ExternalReferences, SharedByPathAndFlagsMissingFilesReportedOnce)
{
    zelktest::TempDir tmp;
    writeDatabase(tmp.file("child.flt"));
    writeDatabase(tmp.file("parent.flt"), {"child.flt", "child.flt", "missing.flt", "missing.flt"});
    {
        // The same path with other flags is a file of its own.
        osg::ref_ptr<FltFile> db = readFile(tmp.file("parent.flt"));
        addReference(*db->getHeader(), "child.flt", 0x80000000u);
        osg::ref_ptr<FltFile> copy = new FltFile(*db);
        db->setCopying(false);
        ASSERT_TRUE(copy->write(tmp.file("parent.flt"), 1620));
    }
    Answering messages;
    osg::ref_ptr<FltFile> db = readFile(tmp.file("parent.flt"));
    const std::vector<ExternalRecord*> refs = referencesBelow(*db->getHeader());
    ASSERT_EQ(refs.size(), 5u);
    std::vector<ExternalRecord*> child, missing, other;
    for (ExternalRecord* r : refs)
        (r->getFilename() == "missing.flt" ? missing : r->getOverrideFlags() == 0x80000000u ? other : child).push_back(r);
    ASSERT_EQ(child.size(), 2u);
    ASSERT_TRUE(child[0]->getExternalFile());
    EXPECT_EQ(child[0]->getExternalFile(), child[1]->getExternalFile());
    ASSERT_EQ(child[1]->getNumPrimaryChildren(), 1u);
    PrimNodeRecord* top = child[1]->getPrimaryChild(0);
    EXPECT_EQ(top, child[0]->getPrimaryChild(0)) << "the same records, not copies";
    const std::vector<Record*> referencing = top->getReferencingRecords();
    EXPECT_NE(std::find(referencing.begin(), referencing.end(), child[1]), referencing.end());
    ASSERT_EQ(other.size(), 1u);
    EXPECT_NE(other[0]->getExternalFile(), child[0]->getExternalFile());
    EXPECT_TRUE(other[0]->getExternalFile()->getHeader());

    EXPECT_EQ(countStartingWith(messages.infos, "Failed reading external reference missing.flt."), 1);
    for (ExternalRecord* r : missing)
    {
        EXPECT_FALSE(r->getExternalFile());
        EXPECT_EQ(r->getNumPrimaryChildren(), 0u);
    }
    EXPECT_FALSE(db->externals().getLoad("missing.flt"));

    // Written back, the references keep only their own bytes.
    const std::string saved = tmp.file("saved.flt");
    osg::ref_ptr<FltFile> copy = new FltFile(*db);
    db->setCopying(false);
    ASSERT_TRUE(copy->write(saved, 1620));
    std::vector<int> opcodes;
    osg::ref_ptr<FltFile> reader = new FltFile;
    for (const auto& r : readAllRecords(saved, reader.get())) opcodes.push_back(r->getOpcode());
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 5), 1) << "only the parent's own face";
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 63), 5);
}

TEST(ExternalReferences, LoadingOffKeepsOnlyTheName)
{
    zelktest::TempDir tmp;
    writeDatabase(tmp.file("child.flt"));
    writeDatabase(tmp.file("parent.flt"), {"child.flt"});
    Preferences::instance()->loadExternalReferences = false;
    osg::ref_ptr<FltFile> db = readFile(tmp.file("parent.flt"));
    Preferences::instance()->loadExternalReferences = true;
    ExternalRecord* r = referencesBelow(*db->getHeader()).at(0);
    ASSERT_TRUE(r->getExternalFile());
    EXPECT_FALSE(r->getExternalFile()->getHeader());
    EXPECT_EQ(r->getExternalFile()->getFileName(), "child.flt");
    EXPECT_EQ(r->getNumPrimaryChildren(), 0u);
    EXPECT_FALSE(db->externals().getLoad("child.flt"));
    EXPECT_EQ(db->externals().getUseCount("child.flt"), 1);
}

TEST(ExternalReferences, WindowsNamesResolveThroughTheSearchPath)
{
    zelktest::TempDir tmp;
    ASSERT_EQ(::mkdir(tmp.file("lib").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(tmp.file("sub").c_str(), 0700), 0);
    writeDatabase(tmp.file("lib/Child.FLT"));
    ASSERT_EQ(::mkdir(tmp.file("lib/deep").c_str(), 0700), 0);
    writeDatabase(tmp.file("sub/near.flt"));
    writeDatabase(tmp.file("lib/deep/inner.flt"));
    writeDatabase(tmp.file("parent.flt"), {"C:\\models\\child.flt", "sub\\near.flt", "deep\\inner.flt"});
    ::setenv("ZELKON_FILE_PATH", (tmp.file("none") + ";" + tmp.file("lib")).c_str(), 1);
    MessageCapture messages;
    osg::ref_ptr<FltFile> db = readFile(tmp.file("parent.flt"));
    ::unsetenv("ZELKON_FILE_PATH");
    for (ExternalRecord* r : referencesBelow(*db->getHeader()))
    {
        ASSERT_TRUE(r->getExternalFile() && r->getExternalFile()->getHeader()) << r->getFilename();
        EXPECT_GT(db->externals().getFileTime(r->getExternalFile()), 0);
    }
    EXPECT_EQ(referencesBelow(*db->getHeader()).size(), 3u);
    EXPECT_EQ(referencesBelow(*db->getHeader()).at(0)->getFilename(), "C:\\models\\child.flt") << "bytes kept";
    EXPECT_TRUE(messages.infos.empty());
}

TEST(ExternalReferences, CyclesEndWithAMessage)
{
    zelktest::TempDir tmp;
    writeDatabase(tmp.file("self.flt"), {"self.flt"});
    writeDatabase(tmp.file("a.flt"), {"b.flt"});
    writeDatabase(tmp.file("b.flt"), {"a.flt"});
    {
        MessageCapture messages;
        osg::ref_ptr<FltFile> db = readFile(tmp.file("self.flt"));
        ExternalRecord* r = referencesBelow(*db->getHeader()).at(0);
        EXPECT_FALSE(r->getExternalFile());
        EXPECT_EQ(countStartingWith(messages.infos, "External reference self.flt in self.flt leads back"), 1);
        EXPECT_EQ(messages.infos.size(), 1u) << "one message for one cycle";
    }
    MessageCapture messages;
    osg::ref_ptr<FltFile> a = readFile(tmp.file("a.flt"));
    ExternalRecord* toB = referencesBelow(*a->getHeader()).at(0);
    ASSERT_TRUE(toB->getExternalFile() && toB->getExternalFile()->getHeader());
    ExternalRecord* backToA = referencesBelow(*toB->getExternalFile()->getHeader()).at(0);
    EXPECT_FALSE(backToA->getExternalFile());
    EXPECT_EQ(countStartingWith(messages.infos, "External reference a.flt in b.flt leads back"), 1);
    EXPECT_EQ(messages.infos.size(), 1u) << "one message for one cycle";
}

TEST(ExternalReferences, ReadingTheFileOfAReferenceIsSilent)
{
    zelktest::TempDir tmp;
    writeDatabaseReadWithWarnings(tmp.file("noisy.flt"));
    writeDatabase(tmp.file("parent.flt"), {"noisy.flt"});
    {
        MessageCapture messages;
        readFile(tmp.file("noisy.flt"));
        EXPECT_EQ(messages.warnings.size(), 2u) << "read on its own, the file warns";
    }
    MessageCapture messages;
    osg::ref_ptr<FltFile> db = readFile(tmp.file("parent.flt"));
    ExternalRecord* r = referencesBelow(*db->getHeader()).at(0);
    EXPECT_TRUE(r->getExternalFile() && r->getExternalFile()->getHeader());
    EXPECT_TRUE(messages.warnings.empty()) << messages.warnings.at(0).text;
    EXPECT_TRUE(messages.infos.empty());
    // Warnings after the reference was read are shown again.
    Messenger::instance()->warning("after", false, 0);
    EXPECT_EQ(messages.warnings.size(), 1u);
}

TEST(ExternalReferences, CopiedIntoAnotherDatabaseGetsItsOwnFileUnlessOneIsThere)
{
    zelktest::TempDir tmp;
    writeDatabase(tmp.file("child.flt"));
    writeDatabase(tmp.file("parent.flt"), {"child.flt"});
    osg::ref_ptr<FltFile> db = readFile(tmp.file("parent.flt"));
    ExternalRecord* r = referencesBelow(*db->getHeader()).at(0);
    osg::ref_ptr<FltFile> other = databaseOfRevision(1620);
    osg::ref_ptr<PrimNodeRecord> first = r->cloneTree(other.get(), false, false);
    auto* copy = dynamic_cast<ExternalRecord*>(first.get());
    ASSERT_TRUE(copy && copy->getExternalFile());
    EXPECT_NE(copy->getExternalFile(), r->getExternalFile());
    EXPECT_EQ(other->externals().getFile(makeExternalKey(*copy)), copy->getExternalFile());
    ASSERT_EQ(copy->getNumPrimaryChildren(), 1u);
    EXPECT_EQ(copy->getPrimaryChild(0)->getExternalOwner(), copy->getExternalFile());
    osg::ref_ptr<PrimNodeRecord> second = r->cloneTree(other.get(), false, false);
    EXPECT_EQ(static_cast<ExternalRecord*>(second.get())->getExternalFile(), copy->getExternalFile());
}

// ---------------------------------------------------------------------------
// Changed files

TEST(ExternalReferences, ChangedFileIsOfferedForReloadOnce)
{
    zelktest::TempDir tmp;
    writeDatabase(tmp.file("child.flt"));
    writeDatabase(tmp.file("parent.flt"), {"child.flt"});
    Answering messages;
    osg::ref_ptr<FltFile> db = readFile(tmp.file("parent.flt"));
    ExternalRecord* r = referencesBelow(*db->getHeader()).at(0);
    osg::ref_ptr<FltFile> loaded = r->getExternalFile();
    const int64_t time = db->externals().getFileTime(loaded.get());

    Preferences::instance()->autoExternalReferenceReload = true;
    FltFile::OpenFileSet::tick();
    EXPECT_EQ(messages.questions, 0) << "nothing changed";

    setModificationTime(tmp.file("child.flt"), static_cast<time_t>(time + 10));
    messages.answer = 1; // No
    FltFile::OpenFileSet::tick();
    EXPECT_EQ(messages.questions, 1);
    FltFile::OpenFileSet::tick();
    EXPECT_EQ(messages.questions, 1) << "not asked again until the file changes again";
    EXPECT_EQ(r->getExternalFile(), loaded.get());

    setModificationTime(tmp.file("child.flt"), static_cast<time_t>(time + 20));
    messages.answer = 0; // Yes
    Preferences::instance()->autoExternalReferenceReload = false;
    FltFile::OpenFileSet::tick();
    EXPECT_EQ(messages.questions, 1) << "the preference is off";
    db->externals().checkChanged();
    EXPECT_EQ(messages.questions, 2);
    ASSERT_TRUE(r->getExternalFile() && r->getExternalFile()->getHeader());
    EXPECT_NE(r->getExternalFile(), loaded.get()) << "read again";
    EXPECT_EQ(db->externals().getFileTime(r->getExternalFile()), time + 20);
    EXPECT_EQ(r->getNumPrimaryChildren(), 1u);
    EXPECT_EQ(db->externals().getTable().size(), 1u);
}

TEST(ExternalReferences, AnsweringNoCatchesUpEveryFileTime)
{
    zelktest::TempDir tmp;
    writeDatabase(tmp.file("a.flt"));
    writeDatabase(tmp.file("b.flt"));
    writeDatabase(tmp.file("parent.flt"), {"a.flt", "b.flt"});
    Answering messages;
    osg::ref_ptr<FltFile> db = readFile(tmp.file("parent.flt"));
    const std::vector<ExternalRecord*> refs = referencesBelow(*db->getHeader());
    ASSERT_EQ(refs.size(), 2u);
    FltFile* a = refs[0]->getExternalFile();
    FltFile* b = refs[1]->getExternalFile();
    ASSERT_TRUE(a && b);
    const int64_t time = db->externals().getFileTime(a);
    // b's file changes while nothing uses it: not a reason to ask, but its time catches up.
    db->externals().releaseUse("b.flt");
    setModificationTime(tmp.file("a.flt"), static_cast<time_t>(time + 10));
    setModificationTime(tmp.file("b.flt"), static_cast<time_t>(time + 20));
    messages.answer = 2; // Cancel
    db->externals().checkChanged();
    EXPECT_EQ(messages.questions, 1);
    EXPECT_EQ(db->externals().getFileTime(a), time + 10);
    EXPECT_EQ(db->externals().getFileTime(b), time + 20);
    db->externals().addUse("b.flt");
    db->externals().checkChanged();
    EXPECT_EQ(messages.questions, 1) << "not asked again until a file changes again";
}

TEST(ExternalReferences, ACopyJoiningAFailedEntryLeavesItEmpty)
{
    zelktest::TempDir tmp;
    ASSERT_EQ(::mkdir(tmp.file("here").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(tmp.file("there").c_str(), 0700), 0);
    writeDatabase(tmp.file("there/child.flt"));
    writeDatabase(tmp.file("here/parent.flt"), {"child.flt"});
    writeDatabase(tmp.file("there/parent.flt"), {"child.flt"});
    MessageCapture messages;
    osg::ref_ptr<FltFile> here = readFile(tmp.file("here/parent.flt"));
    osg::ref_ptr<FltFile> there = readFile(tmp.file("there/parent.flt"));
    ExternalRecord* failed = referencesBelow(*here->getHeader()).at(0);
    ExternalRecord* loaded = referencesBelow(*there->getHeader()).at(0);
    ASSERT_FALSE(failed->getExternalFile());
    ASSERT_TRUE(loaded->getExternalFile());
    const ExternalKey key = makeExternalKey(*failed);
    ASSERT_EQ(here->externals().getTable().count(key), 1u);

    osg::ref_ptr<PrimNodeRecord> copy = loaded->cloneTree(here.get(), false, false);
    ASSERT_TRUE(copy.valid());
    const auto& entry = here->externals().getTable().at(key);
    EXPECT_FALSE(entry.file.valid()) << "the failed load stands until the table is emptied";
    EXPECT_TRUE(entry.records.empty());
    EXPECT_EQ(entry.references.count(static_cast<ExternalRecord*>(copy.get())), 1u);
    EXPECT_EQ(entry.references.count(failed), 0u) << "a failed load holds no reference";
}

TEST(ExternalReferences, ReadingOnWorkersWhileTheCheckRuns)
{
    zelktest::TempDir tmp;
    writeDatabase(tmp.file("child.flt"));
    writeDatabase(tmp.file("parent.flt"), {"child.flt", "child.flt"});
    Preferences::instance()->autoExternalReferenceReload = true;
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
            {
                osg::ref_ptr<FltFile> db = new FltFile;
                EXPECT_TRUE(db->read(tmp.file("parent.flt")));
                EXPECT_FALSE(db->isModifiedByReading());
                EXPECT_EQ(db->externals().getTable().size(), 1u);
            }
        });
    std::thread checker([&] {
        while (!done) FltFile::OpenFileSet::tick();
    });
    for (auto& w : workers) w.join();
    done = true;
    checker.join();
    Preferences::instance()->autoExternalReferenceReload = false;
}

TEST(ExternalReferences, TheTableOfFilesSaysWhyAFileIsNotShown)
{
    zelktest::TempDir tmp;
    writeDatabase(tmp.file("child.flt"), {});
    writeDatabase(tmp.file("loop.flt"), {"loop.flt"});
    writeDatabase(tmp.file("parent.flt"), {"child.flt", "child.flt", "missing.flt", "broken.flt", "loop.flt"});
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("broken.flt"), {'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'}));
    MessageCapture messages;
    osg::ref_ptr<FltFile> db = readFile(tmp.file("parent.flt"));
    const std::map<std::string, ExternalFiles::PathStatus> files = db->externals().getStatuses();
    ASSERT_EQ(files.size(), 4u);
    const ExternalFiles::PathStatus& child = files.at("child.flt");
    EXPECT_TRUE(child.load);
    EXPECT_EQ(child.useCount, 2);
    EXPECT_TRUE(child.problem.empty());
    EXPECT_FALSE(child.missing);
    const ExternalFiles::PathStatus& missing = files.at("missing.flt");
    EXPECT_FALSE(missing.load);
    EXPECT_TRUE(missing.missing);
    EXPECT_EQ(missing.problem, "No file of that name was found.");
    const ExternalFiles::PathStatus& broken = files.at("broken.flt");
    EXPECT_FALSE(broken.missing);
    EXPECT_FALSE(broken.problem.empty());
    // The loop is cut below the file that refers to itself, which is read.
    EXPECT_TRUE(files.at("loop.flt").problem.empty());
    const ExternalRecord* toLoop = nullptr;
    for (ExternalRecord* r : referencesBelow(*db->getHeader()))
        if (r->getFilename() == "loop.flt") toLoop = r;
    ASSERT_TRUE(toLoop && toLoop->getExternalFile());
    EXPECT_EQ(toLoop->getExternalFile()->externals().getStatuses().at("loop.flt").problem,
              "It leads back to a file that refers to it.");

    // Found when the references are read afresh, the file has no problem any more.
    writeDatabase(tmp.file("missing.flt"), {});
    db->externals().clearTable();
    db->externals().clearStatuses();
    db->externals().readAll();
    EXPECT_TRUE(db->externals().getStatuses().at("missing.flt").problem.empty());
    EXPECT_FALSE(db->externals().getStatuses().at("missing.flt").missing);
}

// Selections skip asking their records while the count is 0, so it has to follow every
// owner given, changed, taken away and destroyed with its node.
TEST(ExternalReferences, NodesShowingAFileAsAnExternalReferenceAreCountedWhileTheyDo)
{
    const size_t before = PrimNodeRecord::countExternallyReferenced();
    osg::ref_ptr<FltFile> owner = new FltFile;
    osg::ref_ptr<FltFile> other = new FltFile;
    {
        osg::ref_ptr<TestNodeRecord> node = new TestNodeRecord;
        node->setExternalOwner(nullptr);
        EXPECT_EQ(PrimNodeRecord::countExternallyReferenced(), before);
        node->setExternalOwner(owner.get());
        node->setExternalOwner(other.get());
        EXPECT_EQ(PrimNodeRecord::countExternallyReferenced(), before + 1);
        node->setExternalOwner(nullptr);
        node->setExternalOwner(nullptr);
        EXPECT_EQ(PrimNodeRecord::countExternallyReferenced(), before);
        node->setExternalOwner(owner.get());
        EXPECT_EQ(PrimNodeRecord::countExternallyReferenced(), before + 1);
    }
    EXPECT_EQ(PrimNodeRecord::countExternallyReferenced(), before) << "a destroyed node no longer counts";

    ZELK_REQUIRE_SHARED_DATA();
    {
        osg::ref_ptr<FltFile> master = readFile(zelktest::sharedFltDir() + "/nested/master/master.flt");
        ASSERT_TRUE(master->getHeader());
        EXPECT_GT(PrimNodeRecord::countExternallyReferenced(), before) << "the nodes of the files it references";
    }
    EXPECT_EQ(PrimNodeRecord::countExternallyReferenced(), before) << "none left once the master goes";
}
