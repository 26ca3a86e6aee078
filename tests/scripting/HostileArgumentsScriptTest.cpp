// Every editing function of the zelk table called with hostile arguments, one at a
// time in each position: nil, wrong types, NaN, infinities, 1e308, -0, huge and
// negative integers, strings with NUL; with something selected, nothing selected and
// no document. None may crash, none may leave a number that is not finite in the
// document's records, and every error it raises has a message.
#include "DocumentScriptTest.h"

#include <app/Model.h>

#include <palettes/LightPointPalette.h>

#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace scripttest {
namespace {

/// The numbers of the records that are not finite, each named by its record: vertex
/// coordinates, normals and texture coordinates, the matrices that place the nodes,
/// transformation records, levels of detail and degrees of freedom, light points and
/// the light point palette.
class NonFiniteVisitor : public fltapi::RecordVisitor
{
public:
    NonFiniteVisitor() : RecordVisitor(TRAVERSE_ALL) {}
    using fltapi::RecordVisitor::apply;

    void apply(fltapi::Record& record) override { check(record); }
    void apply(fltapi::PrimNodeRecord& node) override
    {
        check(node);
        if (!finite(node.getWorldMatrix())) found.push_back(name(node) + ": world matrix");
        if (auto* face = dynamic_cast<fltapi::FaceRecord*>(&node))
            if (fltapi::VertexListRecord* list = face->getVertexList())
                for (int32_t i = 0; i < list->getNumVertices(); ++i)
                    if (fltapi::Record* vertex = list->getVertex(i)) checkVertex(*vertex, name(node));
        traverse(node);
    }

    std::vector<std::string> found;

private:
    static bool finite(const osg::Matrixd& m)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(m(r, c))) return false;
        return true;
    }
    static bool finite(std::initializer_list<double> values)
    {
        for (double v : values)
            if (!std::isfinite(v)) return false;
        return true;
    }
    static std::string name(const fltapi::Record& record)
    {
        return "opcode " + std::to_string(record.getOpcode()) + " '" + record.getName() + "'";
    }

    void checkVertex(fltapi::Record& vertex, const std::string& owner)
    {
        const osg::Vec3d c = fltapi::getVertexCoordinates(&vertex);
        bool ok = finite({c.x(), c.y(), c.z()});
        if (auto* n = dynamic_cast<fltapi::NormalVertexRecord*>(&vertex))
        {
            const osg::Vec3f v = n->getNormal();
            ok = ok && finite({v.x(), v.y(), v.z()});
        }
        if (auto* n = dynamic_cast<fltapi::NormalTextureVertexRecord*>(&vertex))
        {
            const osg::Vec3f v = n->getNormal();
            const osg::Vec2f uv = n->getUv();
            ok = ok && finite({v.x(), v.y(), v.z(), uv.x(), uv.y()});
        }
        if (auto* t = dynamic_cast<fltapi::TextureVertexRecord*>(&vertex))
        {
            const osg::Vec2f uv = t->getUv();
            ok = ok && finite({uv.x(), uv.y()});
        }
        if (!ok) found.push_back(owner + ": a vertex");
    }

    void check(fltapi::Record& record)
    {
        bool ok = true;
        if (auto* m = dynamic_cast<fltapi::MatrixRecord*>(&record)) ok = finite(m->getMatrix());
        else if (auto* g = dynamic_cast<fltapi::GeneralMatrixRecord*>(&record)) ok = finite(g->getMatrix());
        else if (dynamic_cast<fltapi::TranslateRecord*>(&record) || dynamic_cast<fltapi::ScaleRecord*>(&record) ||
                 dynamic_cast<fltapi::RotateAboutPointRecord*>(&record) ||
                 dynamic_cast<fltapi::RotateAboutEdgeRecord*>(&record) ||
                 dynamic_cast<fltapi::RotateScaleToPointRecord*>(&record) ||
                 dynamic_cast<fltapi::PutTransformRecord*>(&record))
            ok = finite(fltapi::composeTransformations({osg::ref_ptr<fltapi::Record>(&record)}));
        else if (auto* lod = dynamic_cast<fltapi::LodRecord*>(&record))
            ok = finite({lod->getSwitchInDistance(), lod->getSwitchOutDistance(), lod->getTransitionRange()});
        else if (auto* dof = dynamic_cast<fltapi::DofRecord*>(&record))
            ok = finite(dof->getMatrix()) && finite(dof->getLocalCoordinateSystem());
        else if (auto* a = dynamic_cast<fltapi::LightPointAppearancePaletteRecord*>(&record))
            ok = finite({a->getIntensity(), a->getBackIntensity(), a->getActualSize(), a->getVisibilityRange(),
                         a->getFadeInDuration(), a->getLodScale(), a->getSignificance()});
        else if (auto* n = dynamic_cast<fltapi::LightPointAnimationPaletteRecord*>(&record))
        {
            ok = finite({n->getPeriod(), n->getPhaseDelay(), n->getEnabledPeriod()});
            for (int32_t i = 0; i < n->getNumSequences(); ++i) ok = ok && std::isfinite(n->getSequenceDuration(i));
        }
        else if (auto* p = dynamic_cast<fltapi::LightPointRecord*>(&record))
            ok = finite({p->getIntensity(), p->getBackIntensity(), p->getActualSize(), p->getAnimationPeriod(),
                         p->getSignificance()});
        if (!ok) found.push_back(name(record));
    }
};

/// One editing function and the arguments of a call that does its work on the
/// fixture; `select` names the node selected first when something is selected.
struct Function
{
    const char* name;
    std::vector<std::string> arguments;
    const char* select = "o1";
    /// Why a hostile call of it is not checked here (another area's fault), or null.
    const char* skip = nullptr;
    /// Each call on a fresh document: a call that works grows what the next one works on.
    bool fresh = false;
};

const std::vector<Function>& functions()
{
    static const std::vector<Function> table = {
        // transforms
        {"move", {"1", "2", "3", "false", "false", "false", "10", "'LINEAR'", "'WEIGHT_PER_VERTEX'"}},
        {"rotate", {"45", "0", "0", "1", "true", "false", "10"}},
        {"scale", {"2", "2", "2", "false", "10"}},
        {"mirror", {}},
        {"quantify", {"0.5"}},
        // creation
        {"createPolygon", {"0", "0", "0", "1", "0", "0", "0", "1", "0"}},
        {"createLightPoint", {"false", "0", "0", "0"}},
        {"create", {"'group'"}},
        {"createDisk", {"0", "0", "0", "1", "0", "0", "0", "0", "1", "8"}},
        {"createSphere", {"0", "0", "0", "1", "0", "0", "4", "4"}},
        // modelling
        {"merge", {"false"}},
        {"slice", {"false"}},
        {"split", {}},
        {"reverse", {}},
        {"extrude", {"false", "1"}, "o1", nullptr, true},
        {"revolve", {"0", "0", "1", "90", "4", "false"}, "o1", nullptr, true},
        // attributes, comments, colours
        {"applyAttributes", {"'Name'", "'x'"}},
        {"applyComment", {"'hello'"}},
        {"applyColor", {}},
        {"applyMaterial", {}},
        {"applyShader", {}},
        {"applyTexture", {}},
        {"applyTextureMapping", {}},
        {"removeMaterial", {}},
        {"removeShader", {}},
        {"removeTexture", {}},
        {"removeTextureMapping", {}},
        // hierarchy and clipboard
        {"copy", {}},
        {"cut", {}},
        {"paste", {}},
        {"delete", {}},
        {"setParent", {}},
        {"changeParent", {}},
        {"shiftLeft", {}},
        {"shiftFarRight", {}},
        // switch masks
        {"setActiveSwitchMaskIndex", {"0"}, "s1"},
        {"setSwitchMask", {"0", "'10'"}, "s1"},
        {"deleteSwitchMask", {"0"}, "s1"},
        {"addSwitchMask", {"'01'", "0"}, "s1"},
        // light point palette
        {"setCurrentLightPointAppearanceIndex", {"0"}},
        {"changeLightPointAppearanceIndex", {"0", "1"}},
        {"newLightPointAnimation", {}},
        {"removeLightPointAppearanceFromPalette", {"0"}},
        {"removeUnusedLightPointAnimationsFromPalette", {}},
        {"addLightPointSequenceState", {"0"}},
        {"removeLightPointSequenceState", {"0", "0"}},
        {"applyLightPointAppearanceAttributes", {"0", "'Front Intensity'", "0.5"}},
        {"applyLightPointAnimationAttributes", {"0", "'Period'", "2", "'Duration (SEQUENCE 0)'", "1"}},
        // transformation matrices
        {"addTransformationMatrix", {"'TRANSLATE'", "0", "0", "0", "1", "2", "3"}},
        {"addTransformationMatrix", {"'SCALE'", "0", "0", "0", "2", "2", "2", "0"}},
        {"removeTransformationMatrix", {"0"}},
        {"moveTransformationMatrix", {"0", "1"}},
        {"clearTransformationMatrices", {}},
        {"eliminateTransformationMatrices", {}},
        // the grid and the tolerance that the modelling tools use
        {"setGridSpacing", {"1"}},
        {"addGridOffset", {"1"}},
        {"setTolerance", {"0.01"}},
    };
    return table;
}

const char* const HOSTILE[] = {"nil",     "{}",   "'x'",    "true",         "0/0",         "1/0",
                               "-1/0",    "1e308", "-1e308", "-0.0",         "2^53",        "-2^31 - 1",
                               "-1",      "1e39",  "'a\\0b'", "string.rep('n', 70000)"};

enum class State
{
    SELECTED,
    NOTHING_SELECTED,
    NO_DOCUMENT
};

class HostileArgumentsScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 (a DOF and an object o1 under it, with a face of normals and one of
    /// texture coordinates and a Matrix record), a switch s1 with two children and a
    /// level of detail.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        fltapi::PrimNodeRecord* dof = b.node(g1, 14);
        dof->setName("d1", true);
        fltapi::PrimNodeRecord* o1 = b.node(dof, 4);
        o1->setName("o1", true);
        b.translate(o1, {1, 2, 3});
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})->setName("f1", true);
        b.uvFace(o1, {{2, 0, 0}, {3, 0, 0}, {3, 1, 1}}, {{0, 0}, {1, 0}, {1, 1}})->setName("f2", true);
        fltapi::PrimNodeRecord* s1 = b.node(b.header, 96);
        s1->setName("s1", true);
        for (const char* child : {"o2", "o3"})
        {
            fltapi::PrimNodeRecord* o = b.node(s1, 4);
            o->setName(child, true);
            b.face(o, {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}});
        }
        fltapi::PrimNodeRecord* lod = b.node(b.header, 73);
        lod->setName("l1", true);
        b.face(b.node(lod, 4), {{0, 0, 9}, {1, 0, 9}, {0, 1, 9}});
        writeTree(b);
    }

    /// Opens the fixture with a light point appearance and an animation of two
    /// states, in `state`, selecting `select` when something is to be selected.
    void prepare(State state, const char* select)
    {
        run("zelk.closeAllModels()\nzelk.openModel('" + tree + "')\n"
            "zelk.newLightPointAnimation()\nzelk.addLightPointSequenceState(0)\nzelk.addLightPointSequenceState(0)\n" +
            (state == State::SELECTED ? "zelk.selectByName('" + std::string(select) + "')\n" : std::string()) +
            (state == State::NO_DOCUMENT ? "zelk.closeAllModels()\n" : ""));
        ASSERT_TRUE(succeeded) << error;
    }
};

} // namespace

TEST_F(HostileArgumentsScriptTest, NoCallCrashesWritesANumberThatIsNotFiniteOrFailsWithoutAMessage)
{
    const size_t hostile = sizeof(HOSTILE) / sizeof(HOSTILE[0]);
    for (State state : {State::SELECTED, State::NOTHING_SELECTED, State::NO_DOCUMENT})
        for (const Function& f : functions())
        {
            if (f.skip) continue;
            // Each position in turn takes each hostile value; one more position after the last.
            for (size_t position = 0; position <= f.arguments.size(); ++position)
                // The values of a position in one run, checked after it; one run each when
                // a call that works grows what the next one works on.
                for (size_t first = 0; first < hostile; first += f.fresh ? 1 : hostile)
                {
                    prepare(state, f.select);
                    std::ostringstream script;
                    for (size_t v = first; v < (f.fresh ? first + 1 : hostile); ++v)
                    {
                        std::vector<std::string> arguments = f.arguments;
                        if (position < arguments.size()) arguments[position] = HOSTILE[v];
                        else arguments.push_back(HOSTILE[v]);
                        std::string call;
                        for (size_t k = 0; k < arguments.size(); ++k) call += (k ? ", " : "") + arguments[k];
                        script << "do local ok, message = pcall(zelk." << f.name << ", " << call << ")\n"
                               << "if not ok and (type(message) ~= 'string' or message == '') then print('SILENT: "
                               << f.name << " " << position << " ' .. [[" << HOSTILE[v] << "]]) end end\n";
                    }
                    const std::string where = std::string(f.name) + " argument " + std::to_string(position + 1) +
                                              " state " + std::to_string(static_cast<int>(state)) +
                                              (f.fresh ? std::string(" value ") + HOSTILE[first] : std::string());
                    const std::string out = run(script.str());
                    ASSERT_TRUE(succeeded) << where << ": " << error;
                    EXPECT_EQ(out.find("SILENT:"), std::string::npos) << where << ": " << out;
                    Model* model = gui->getCurrentModel();
                    if (!model || !model->getFltFile()) continue;
                    NonFiniteVisitor visitor;
                    model->getFltFile()->getHeader()->accept(visitor);
                    EXPECT_TRUE(visitor.found.empty()) << where << ": " << visitor.found.front();
                }
        }
}

} // namespace scripttest
