// Random sequences of editing calls on shared databases (and on a small database
// built here): undoing every step gives the bytes the document was opened with,
// redoing every step the bytes the sequence ended with. The seeds are fixed; a
// failure prints the seed and the script lines, which replay the sequence.
#include "DocumentScriptTest.h"

#include <tree/Clipboard.h>

#include <framework/CommandHistory.h>
#include <framework/base/Preferences.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

using scripttest::DocumentScriptTest;

namespace undoredosequencetest {

/// A small generator of its own, so that a seed gives the same sequence everywhere.
class Random
{
public:
    explicit Random(uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    /// A multiple of 0.5 in [lo, hi].
    double half(int lo, int hi) { return (lo * 2 + below((hi - lo) * 2 + 1)) / 2.0; }
    template <class T>
    const T& pick(const std::vector<T>& from)
    {
        return from[static_cast<size_t>(below(static_cast<int>(from.size())))];
    }

private:
    uint64_t state;
};

/// The local coordinates of every vertex of the document's vertex lists.
class VertexPositions : public fltapi::RecordVisitor
{
public:
    VertexPositions() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::PrimNodeRecord& node) override
    {
        if (auto* list = dynamic_cast<fltapi::VertexListRecord*>(&node))
            for (int32_t i = 0; i < list->getNumVertices() && positions.size() < 4096; ++i)
                positions.push_back(list->getVertexCoordinates(i));
        traverse(node);
    }
    using fltapi::RecordVisitor::apply;
    std::vector<osg::Vec3d> positions;
};

std::string number(double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

/// Where two saved files first differ.
std::string difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(at);
}

std::string vec(double x, double y, double z) { return number(x) + ", " + number(y) + ", " + number(z); }

class UndoRedoSequences : public DocumentScriptTest
{
protected:
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        // Every step of a sequence stays in the history.
        Preferences::instance()->maxCommands = 100000;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* group = b.node(b.header, 2);
        group->setName("g1", true);
        fltapi::PrimNodeRecord* object = b.node(group, 4);
        object->setName("o1", true);
        b.face(object, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}})->setName("f1", true);
        b.face(object, {{0, 0, 0}, {0, 4, 0}, {0, 4, 4}, {0, 0, 4}})->setName("f2", true);
        fltapi::PrimNodeRecord* moved = b.node(group, 4);
        moved->setName("o2", true);
        b.translate(moved, {6, 0, 0});
        b.face(moved, {{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}})->setName("f3", true);
        fltapi::PrimNodeRecord* sw = b.node(b.header, 73);
        sw->setName("s1", true);
        fltapi::PrimNodeRecord* inside = b.node(sw, 4);
        inside->setName("o3", true);
        b.face(inside, {{-3, -3, 0}, {-1, -3, 0}, {-2, -1, 0}})->setName("f4", true);
        writeTree(b);
    }

    /// One selection line: of a kind, by a vertex's place, or of the parents or
    /// children of what is selected.
    std::string selectionLine(Random& random, Model* model)
    {
        static const std::vector<std::string> kinds = {"VERTEX", "EDGE",   "POLYGON", "POLYGON", "OBJECT",
                                                      "GROUP",  "SWITCH", "LOD",     "DOF",     "HEADER"};
        switch (random.below(6))
        {
        case 0:
        case 1: return "zelk.selectAll('" + random.pick(kinds) + "')";
        case 2:
        case 3:
        {
            VertexPositions found;
            model->getFltFile()->getHeader()->accept(found);
            if (found.positions.empty()) return "zelk.selectNone()";
            const osg::Vec3d& p = random.pick(found.positions);
            std::string line = "zelk.selectVerticesByLocation(" + number(p.x()) + ", " + number(p.y()) + ")";
            if (random.below(2)) line += " zelk.selectParents()";
            return line;
        }
        case 4: return "zelk.selectParents()";
        default: return "zelk.selectChildren()";
        }
    }

    /// One editing line.
    std::string editLine(Random& random)
    {
        switch (random.below(27))
        {
        case 0:
        case 1: return "zelk.move(" + vec(random.half(-3, 3), random.half(-3, 3), random.half(-3, 3)) + ")";
        case 2:
            return "zelk.move(" + vec(random.half(-3, 3), 0, random.half(-3, 3)) +
                   ", false, false, false, 10, 'LINEAR', 'WEIGHT_PER_VERTEX', false, false, false, true)";
        case 3:
            return "zelk.rotate(" + number(random.below(8) * 45 - 135) + ", " + random.pick<std::string>({"0, 0, 1", "1, 0, 0", "0, 1, 1"}) + ")";
        case 4: return "zelk.scale(" + random.pick<std::string>({"2, 2, 2", "0.5, 1, 1", "-1, 1, 1", "1, 1, 3"}) + ")";
        case 5: return "zelk.mirror()";
        case 6: return "zelk.quantify(" + random.pick<std::string>({"0.5", "1", "0.25"}) + ")";
        case 7:
        {
            const double x = random.half(-4, 4), y = random.half(-4, 4), z = random.half(-2, 2);
            return "zelk.createPolygon(" + vec(x, y, z) + ", " + vec(x + 2, y, z) + ", " + vec(x + 2, y + 1, z) +
                   ", " + vec(x, y + 1, z) + ")";
        }
        case 8:
            return "zelk.createLightPoint(" + std::string(random.below(2) ? "true" : "false") + ", " +
                   vec(random.half(-4, 4), random.half(-4, 4), 1) + ")";
        case 9: return "zelk.create('" + random.pick<std::string>({"OBJECT", "GROUP", "LOD", "SWITCH", "DOF"}) + "')";
        case 10:
        {
            const double x = random.half(-4, 4), y = random.half(-4, 4);
            return "zelk.createDisk(" + vec(x, y, 0) + ", " + vec(x + 1.5, y, 0) + ", 0, 0, 1, " +
                   number(3 + random.below(6)) + ")";
        }
        case 11:
        {
            const double x = random.half(-4, 4), y = random.half(-4, 4);
            return "zelk.createSphere(" + vec(x, y, 1) + ", " + vec(x + 1, y, 1) + ", " + number(2 + random.below(3)) +
                   ", " + number(3 + random.below(4)) + ")";
        }
        case 12: return "zelk.extrude(" + std::string(random.below(2) ? "1" : "0") + ", " + number(random.half(-2, 2)) + ")";
        case 13:
            return "zelk.revolve(0, 0, 1, " + number(45 * (1 + random.below(4))) + ", " + number(1 + random.below(3)) +
                   ", 0)";
        case 14: return "zelk.split()";
        case 15: return "zelk.reverse()";
        case 16: return "zelk.slice(" + std::string(random.below(2) ? "true" : "false") + ")";
        case 17: return "zelk.merge()";
        case 18: return "zelk.delete()";
        case 19: return "zelk.cut()";
        case 20: return "zelk.paste()";
        case 21: return "zelk.setParent()";
        case 22: return "zelk.applyColor()";
        case 23: return "zelk.applyComment('" + random.pick<std::string>({"a note", "", "second line\\nof it"}) + "')";
        case 24: return "zelk.eliminateTransformationMatrices()";
        case 25: return "zelk.copy() zelk.paste()";
        default: return "zelk.selectNone()";
        }
    }

    /// Plays `steps` random steps on the file at `path` from `seed` (or the lines
    /// given, one step each); undoes all and redoes all, comparing the saved bytes.
    void play(const std::string& path, uint64_t seed, int steps, const std::vector<std::string>& given = {})
    {
        // Nothing on the clipboard from an earlier test.
        Clipboard::instance()->clear();
        run("zelk.openModel('" + path + "')\n");
        ASSERT_TRUE(succeeded) << path << ": " << error;
        Model* model = gui->getCurrentModel();
        ASSERT_NE(model, nullptr) << path;
        CommandHistory& history = model->getCommandHistory();
        history.clear();
        const std::vector<unsigned char> opened = bytes(model);

        Random random(seed);
        std::string script;
        auto replay = [&]() {
            return "seed " + std::to_string(seed) + " on " + path + ", the steps:\n" + script;
        };
        for (int i = 0; i < (given.empty() ? steps : static_cast<int>(given.size())); ++i)
        {
            const std::string line =
                given.empty() ? selectionLine(random, model) + " " + editLine(random) + "\n" : given[i] + "\n";
            script += line;
            run(line);
            ASSERT_TRUE(succeeded) << error << "\n" << replay();
        }
        const std::vector<unsigned char> forward = bytes(model);
        const size_t commands = history.getUndoList().size();
        for (size_t i = 0; i < commands; ++i) history.undo();
        const std::vector<unsigned char> undone = bytes(model);
        EXPECT_EQ(undone == opened, true) << "undo all (" << difference(undone, opened) << "): " << replay();
        for (size_t i = 0; i < commands; ++i) history.redo();
        const std::vector<unsigned char> redone = bytes(model);
        EXPECT_EQ(redone == forward, true) << "redo all (" << difference(redone, forward) << "): " << replay();
    }
};

/// One database (0: tree.flt, then the shared files) and one seed, on a fresh application.
class UndoRedoSequenceTest : public UndoRedoSequences, public ::testing::WithParamInterface<std::tuple<int, unsigned>>
{
};

TEST_P(UndoRedoSequenceTest, UndoingAllGivesTheOpenedBytesAndRedoingAllTheSequencesEnd)
{
    const int file = std::get<0>(GetParam());
    std::string path = tree;
    if (file > 0)
    {
        const std::string shared = zelktest::sharedFltDir();
        if (shared.empty()) GTEST_SKIP() << "shared reference data not present";
        static const char* const names[] = {"switch.flt", "nested/master/master.flt", "osg/glider.flt"};
        path = shared + "/" + names[file - 1];
    }
    play(path, std::get<1>(GetParam()), 16);
}

INSTANTIATE_TEST_SUITE_P(Seeds, UndoRedoSequenceTest,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::Range(1u, 7u)));

// The surface tools among edits that make faces and vertices anew: splitting, reversing
// and deleting the textured faces they changed, undone and redone past them.
TEST_F(UndoRedoSequences, SurfaceToolsAmongEditsThatRemakeFacesUndoAndRedoToTheSameBytes)
{
    const std::string shared = zelktest::sharedFltDir();
    if (shared.empty()) GTEST_SKIP() << "shared reference data not present";
    play(shared + "/osg/lz.flt", 0, 0,
         {"zelk.selectAll('POLYGON') zelk.applyMaterial()", "zelk.removeTexture()", "zelk.split()",
          "zelk.selectAll('POLYGON') zelk.applyTexture() zelk.applyShader()", "zelk.reverse()",
          "zelk.applyTextureMapping() zelk.removeTextureMapping()", "zelk.selectAll('POLYGON') zelk.removeMaterial()",
          "zelk.removeShader() zelk.split()", "zelk.selectAll('POLYGON') zelk.removeTexture() zelk.delete()"});
}

// A failure replays with ZELKON_REPLAY_STEPS (a file of its steps, a line each) and
// ZELKON_REPLAY_FILE (the database; tree.flt when unset).
TEST_F(UndoRedoSequences, ReplaysTheStepsGiven)
{
    const char* steps = std::getenv("ZELKON_REPLAY_STEPS");
    if (!steps) GTEST_SKIP() << "no steps to replay";
    std::vector<std::string> lines;
    std::ifstream in(steps);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    const char* file = std::getenv("ZELKON_REPLAY_FILE");
    play(file && *file ? file : tree, 0, 0, lines);
}

} // namespace undoredosequencetest
