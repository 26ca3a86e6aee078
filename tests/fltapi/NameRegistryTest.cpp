#include "FltTestUtil.h"

#include <fltapi/DefaultNames.h>
#include <fltapi/NameRegistry.h>
#include <fltapi/PrimaryRecords.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace fltapi;
using namespace flttest;

namespace {

/// A new face under `parent`, given its default name; returns the name.
std::string addNamedFace(FltFile* file, PrimNodeRecord* parent)
{
    osg::ref_ptr<FaceRecord> face = makeRecord<FaceRecord>(file, 5);
    face->setDefaultName();
    parent->addChild(face.get(), true);
    return face->getName();
}

} // namespace

// One registry through a run of steps: clashes, counted duplicates, taking one holder
// away against taking the name out, reuse after removal, and names that differ only
// where the short and the long kept forms meet (8 and 9 bytes, trailing NULs).
TEST(NameRegistry, StepsOfOneRegistry)
{
    enum Op { ADD_NEW, ADD_ANY, RELEASE, ERASE };
    struct Step
    {
        Op op;
        std::string name;
        bool result;   // what an add returns
        size_t count;  // the count of `name` afterwards
    };
    using namespace std::string_literals;
    const Step steps[] = {
        {ADD_NEW, "p1", true, 1},
        {ADD_NEW, "p1", false, 1}, // a clash changes nothing
        {ADD_ANY, "p1", true, 2},
        {RELEASE, "p1", true, 1},
        {RELEASE, "p1", true, 0},
        {RELEASE, "p1", true, 0},  // nothing to release
        {ADD_NEW, "p1", true, 1},  // free again
        {ADD_ANY, "p1", true, 2},
        {ERASE, "p1", true, 0},    // every holder at once
        {ADD_NEW, "abcdefgh", true, 1},
        {ADD_NEW, "abcdefghi", true, 1},
        {ADD_NEW, "abcdefgh", false, 1},
        {ERASE, "abcdefghi", true, 0},
        {ADD_NEW, "ab", true, 1},
        {ADD_NEW, "ab\0"s, true, 1},
        {ADD_NEW, "ab\0\0\0\0\0\0\0"s, true, 1},
        {ERASE, "ab\0"s, true, 0},
        {ADD_NEW, "", true, 1},
        {ADD_NEW, "", false, 1},
        {ADD_NEW, std::string(300, 'n'), true, 1},
        {ADD_NEW, std::string(300, 'n'), false, 1},
        {ERASE, "", true, 0},
    };
    NameRegistry registry;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << "step on \"" << s.name << "\" (" << s.name.size() << " bytes)");
        bool result = true;
        if (s.op == ADD_NEW) result = registry.add(s.name, true);
        else if (s.op == ADD_ANY) result = registry.add(s.name, false);
        else if (s.op == RELEASE) registry.release(s.name);
        else registry.erase(s.name);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(registry.count(s.name), s.count);
    }
    // The names the steps left are still told apart.
    EXPECT_EQ(registry.count("abcdefgh"), 1u);
    EXPECT_EQ(registry.count("ab"), 1u);
    EXPECT_EQ(registry.count("ab\0\0\0\0\0\0\0"s), 1u);
    EXPECT_EQ(registry.count(std::string(300, 'n')), 1u);
    EXPECT_EQ(registry.size(), 4u);
}

// Against a counted map through a long random run that grows the table, empties runs
// of it (removal shifts later entries back, across the table's end too), reserves
// room midway, and takes out enough long names that their store is laid out anew.
TEST(NameRegistry, AgreesWithACountedMapThroughRandomChanges)
{
    std::mt19937_64 random(20261218);
    NameRegistry registry;
    std::unordered_map<std::string, size_t> expected;
    for (int op = 0; op < 150000; ++op)
    {
        const int phase = op / 25000; // the set of names grows and shrinks by phase
        const uint64_t key = random() % (phase % 2 ? 500 : 20000);
        std::string name;
        switch (random() % 4)
        {
        case 0: name = "p" + std::to_string(key); break;
        case 1: name = "a_rather_long_name_of_a_node_number_" + std::to_string(key) + std::string(key % 70, 'x'); break;
        case 2: name = std::string(key % 3, 'q') + std::to_string(key % 7); break;
        default: name = std::to_string(key) + std::string(random() % 12, '\0'); break;
        }
        const auto it = expected.find(name);
        const size_t before = it == expected.end() ? 0 : it->second;
        switch (random() % (phase % 2 ? 6 : 10))
        {
        case 0: case 1: case 2:
        {
            const bool onlyNew = random() % 2;
            ASSERT_EQ(registry.add(name, onlyNew), !(onlyNew && before));
            if (!(onlyNew && before)) ++expected[name];
            break;
        }
        case 3: registry.erase(name); expected.erase(name); break;
        case 4:
            registry.release(name);
            if (before > 1) --expected[name];
            else expected.erase(name);
            break;
        case 5: registry.reserve(random() % 5000); break;
        default: ASSERT_TRUE(registry.add(name, false)); ++expected[name]; break;
        }
        const auto now = expected.find(name);
        ASSERT_EQ(registry.count(name), now == expected.end() ? 0 : now->second) << "step " << op;
        ASSERT_EQ(registry.size(), expected.size()) << "step " << op;
    }
    for (const auto& entry : expected) EXPECT_EQ(registry.count(entry.first), entry.second);

    // Half the names taken out (most of the long names' store then lies unused and is
    // laid out anew): the other half keep their counts; then the rest, and all back.
    std::vector<std::string> names;
    for (const auto& entry : expected) names.push_back(entry.first);
    for (size_t i = 0; i < names.size(); i += 2) registry.erase(names[i]);
    for (size_t i = 1; i < names.size(); i += 2) ASSERT_EQ(registry.count(names[i]), expected[names[i]]);
    for (size_t i = 1; i < names.size(); i += 2) registry.erase(names[i]);
    EXPECT_EQ(registry.size(), 0u);
    for (const std::string& name : names) ASSERT_TRUE(registry.add(name, true));
    for (const std::string& name : names) ASSERT_EQ(registry.count(name), 1u);
}

// The default names new faces get: numbered on from the file's counter, passing over
// names other nodes hold, unchanged by room reserved ahead, numbers given again once
// their faces are gone and the counter set back, and made unique when copied into
// another database that holds the name.
TEST(NameRegistry, DefaultNamesOfNewFaces)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    osg::ref_ptr<ObjectRecord> object = makeRecord<ObjectRecord>(file.get(), 4);
    file->getHeader()->addChild(object.get(), true);

    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back(addNamedFace(file.get(), object.get()));
    EXPECT_TRUE(file->checkName("p5", 2, false)); // a group's name: a number faces pass over
    file->reserveNames(100000);
    for (int i = 0; i < 3; ++i) names.push_back(addNamedFace(file.get(), object.get()));
    EXPECT_EQ(names, (std::vector<std::string>{"p1", "p2", "p3", "p4", "p6", "p7"}));

    // Thousands of faces (the table grows several times), every other one then taken
    // out: with the counter set back the new faces fill the gaps in order.
    for (int i = 0; i < 5000; ++i) addNamedFace(file.get(), object.get());
    EXPECT_EQ(file->getNextFaceNumber(), 5008);
    for (int n = 1000; n < 3000; n += 2) EXPECT_EQ(file->countName("p" + std::to_string(n)), 1u);
    for (int n = 1000; n < 3000; n += 2) file->eraseName("p" + std::to_string(n));
    file->setNextNumber(5, 1000);
    for (int n = 1000; n < 3000; n += 2) ASSERT_EQ(addNamedFace(file.get(), object.get()), "p" + std::to_string(n));
    EXPECT_EQ(addNamedFace(file.get(), object.get()), "p5008");

    // A name two nodes hold keeps one holder when one of them lets it go.
    EXPECT_TRUE(file->checkName("p7", 5, true));
    file->releaseName("p7");
    EXPECT_EQ(file->countName("p7"), 1u);

    // Copies into another database: unique there, by a suffix when the name is taken.
    osg::ref_ptr<FltFile> other = databaseOfRevision();
    osg::ref_ptr<ObjectRecord> target = makeRecord<ObjectRecord>(other.get(), 4);
    other->getHeader()->addChild(target.get(), true);
    EXPECT_TRUE(other->checkName("p2", 5, false));
    FaceRecord* first = dynamic_cast<FaceRecord*>(object->getPrimaryChild(0));
    FaceRecord* second = dynamic_cast<FaceRecord*>(object->getPrimaryChild(1));
    ASSERT_TRUE(first && second);
    osg::ref_ptr<PrimNodeRecord> copyOfFirst = first->cloneTree(other.get(), false, true);
    osg::ref_ptr<PrimNodeRecord> copyOfSecond = second->cloneTree(other.get(), false, true);
    EXPECT_EQ(copyOfFirst->getName(), "p1");
    EXPECT_EQ(copyOfSecond->getName(), "p2_1");
    EXPECT_EQ(other->countName("p1"), 1u);
    EXPECT_EQ(other->countName("p2_1"), 1u);
}

// Default names found and registered as a batch (on threads, for the many faces a tool
// makes at once) are those that naming the faces one by one gives: the same names in
// the same order, passing over names other records hold, long IDs past seven
// characters, none once the numbers run out; the same counter, header number and
// registry afterwards (its slots fetched ahead of each name), also for the names given
// after the batch.
TEST(NameRegistry, DefaultNameBatchOnThreadsNamesAsOneByOne)
{
    struct Case
    {
        int32_t counter;
        size_t faces;
        std::vector<std::string> taken; // held by other records first
    };
    const Case cases[] = {
        {1, 70000, {"p3", "p70001", "x5"}},           // enough lookups for several threads
        {999990, 40, {"p999995", "p1000003"}},        // names of eight characters and more
        {INT32_MAX - 3, 6, {"p" + std::to_string(INT32_MAX - 2)}}, // the numbers run out
    };
    for (const Case& c : cases)
    {
        osg::ref_ptr<FltFile> files[2] = {databaseOfRevision(), databaseOfRevision()};
        std::vector<osg::ref_ptr<FaceRecord>> faces[2];
        for (int way = 0; way < 2; ++way)
        {
            FltFile* file = files[way].get();
            for (const std::string& name : c.taken) ASSERT_TRUE(file->checkName(name, 2, false));
            file->setNextNumber(5, c.counter);
            for (size_t i = 0; i < c.faces; ++i) faces[way].push_back(makeRecord<FaceRecord>(file, 5));
        }
        for (auto& face : faces[0]) face->setDefaultName();
        DefaultNameBatch batch(files[1].get(), FaceRecord::OPCODE, c.faces);
        ASSERT_TRUE(batch.isValid());
        std::thread registering([&batch] { batch.registerAll(); });
        for (size_t i = 0; i < c.faces; ++i) batch.giveName(*faces[1][i], i);
        registering.join();

        SCOPED_TRACE(c.counter);
        EXPECT_EQ(files[1]->getNextFaceNumber(), files[0]->getNextFaceNumber());
        EXPECT_EQ(recordBytes(*files[1]->getHeader()), recordBytes(*files[0]->getHeader()));
        for (size_t i = 0; i < c.faces; ++i)
        {
            const std::string name = faces[0][i]->getName();
            ASSERT_EQ(faces[1][i]->getName(), name) << i;
            ASSERT_EQ(recordBytes(*faces[1][i]), recordBytes(*faces[0][i])) << i;
            ASSERT_EQ(childOpcodes(*faces[1][i]), childOpcodes(*faces[0][i])) << i;
            if (!name.empty())
            {
                ASSERT_EQ(files[1]->countName(name), 1u) << name;
            }
        }
        for (const std::string& name : c.taken) EXPECT_EQ(files[1]->countName(name), 1u) << name;
        // The registry goes on as after one-by-one naming: further faces named one by
        // one, a clash with a batch name, and the batch's names given again once gone.
        for (int way = 0; way < 2; ++way)
        {
            FltFile* file = files[way].get();
            for (int i = 0; i < 3; ++i) faces[way].push_back(makeRecord<FaceRecord>(file, 5));
            for (size_t i = c.faces; i < faces[way].size(); ++i) faces[way][i]->setDefaultName();
            if (!faces[way].front()->getName().empty())
            {
                EXPECT_FALSE(file->checkName(faces[way].front()->getName(), 5, false));
                file->eraseName(faces[way].front()->getName());
            }
            file->setNextNumber(5, c.counter);
            faces[way].push_back(makeRecord<FaceRecord>(file, 5));
            faces[way].back()->setDefaultName();
        }
        for (size_t i = c.faces; i < faces[0].size(); ++i)
            EXPECT_EQ(faces[1][i]->getName(), faces[0][i]->getName()) << i;
        EXPECT_EQ(files[1]->getNextFaceNumber(), files[0]->getNextFaceNumber());
    }
    EXPECT_EQ(DefaultNameBatch(databaseOfRevision().get(), FaceRecord::OPCODE, 0).size(), 0u);
}
