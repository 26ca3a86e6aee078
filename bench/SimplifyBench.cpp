// Simplifying a closed torus of triangles to a tenth of its faces as
// `zelk.simplify(0.9, 0, 0, 0, true)` runs it in the program (a document without a
// display, the header selected), against Blender's Decimate modifier (collapse, ratio
// 0.1) on the same torus in the same run: time, and the mean and largest distance of
// each result from the torus, sampled here the same way for both. Then the preview's
// time per slider step: the Simplify tool on the same selection, its level slider
// released at 10 %, 50 % and 90 % each round, then in steps of 2 % down and up. A
// step to a level no step reached before is told apart from one back to a level
// below the highest reached, and the first simplification of a process (ours and
// Blender's) from the later ones.
//
//   simplify_bench [faces] [folder] [rounds] [plain|normals]
//                  262144 faces, 3 rounds, plain vertices unless given
//
// "normals" writes every corner as a vertex with its normal (the torus's own there),
// so that the mesh's vertices carry and blend a normal; Blender's torus is the same.
// ZELKON_BENCH_NO_BLENDER=1 leaves Blender out (as when it is not installed).
#include "PeerRuns.h"
#include "QuadDatabase.h"

#include <app/Gui.h>
#include <app/Model.h>

#include <tools/mesh/SimplifyTool.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>

using namespace bench;

#ifndef ZELKON_BLENDER_SCRIPT
#define ZELKON_BLENDER_SCRIPT "bench/blender/simplify_bench.py"
#endif

namespace {

using Triangle = std::array<osg::Vec3d, 3>;

/// The torus of major radius 3 and minor radius 1 as the Blender script makes it.
std::vector<Triangle> torus(long faces)
{
    const int across = std::max(3, static_cast<int>(std::lround(std::sqrt(faces / 4.0))));
    const int around = 2 * across;
    auto at = [&](int i, int j) {
        const double u = 2 * M_PI * (i % around) / around, v = 2 * M_PI * (j % across) / across;
        return osg::Vec3d((3 + std::cos(v)) * std::cos(u), (3 + std::cos(v)) * std::sin(u), std::sin(v));
    };
    std::vector<Triangle> triangles;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j)
        {
            triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return triangles;
}

/// The torus's outward normal at a point on it.
osg::Vec3f torusNormal(const osg::Vec3d& p)
{
    const double ring = std::sqrt(p.x() * p.x() + p.y() * p.y());
    osg::Vec3d n(p.x() - 3.0 * p.x() / ring, p.y() - 3.0 * p.y() / ring, p.z());
    n.normalize();
    return osg::Vec3f(n);
}

bool writeTorus(const std::string& path, const std::vector<Triangle>& triangles, bool normals)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    db->getColorPalette()->setDefaultColors();
    db->setNameRegistryOn(false);
    osg::ref_ptr<fltapi::Record> object = db->createRecord(fltapi::ObjectRecord::OPCODE);
    db->getHeader()->addChild(object.get(), true);
    auto* parent = static_cast<fltapi::PrimNodeRecord*>(object.get());
    for (const Triangle& t : triangles)
    {
        osg::ref_ptr<fltapi::Record> face = db->createRecord(fltapi::FaceRecord::OPCODE);
        parent->addChild(face.get(), true);
        osg::ref_ptr<fltapi::Record> list = db->createRecord(72);
        static_cast<fltapi::PrimNodeRecord*>(face.get())->addChild(list.get(), true);
        for (const osg::Vec3d& p : t)
        {
            if (normals)
            {
                auto* v = static_cast<fltapi::NormalVertexRecord*>(
                    db->createRecord(fltapi::NormalVertexRecord::OPCODE));
                v->setCoordinates(p);
                v->setNormal(torusNormal(p));
                static_cast<fltapi::VertexListRecord*>(list.get())->addVertex(v);
                continue;
            }
            auto* v = static_cast<fltapi::VertexRecord*>(db->createRecord(fltapi::VertexRecord::OPCODE));
            v->setCoordinates(p);
            static_cast<fltapi::VertexListRecord*>(list.get())->addVertex(v);
        }
    }
    return db->write(path, 1620);
}

/// The processor time of the calling thread so far.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

/// Distance from the torus surface.
double fromTorus(const osg::Vec3d& p)
{
    const double ring = std::sqrt(p.x() * p.x() + p.y() * p.y()) - 3.0;
    return std::fabs(std::sqrt(ring * ring + p.z() * p.z()) - 1.0);
}

struct Distance
{
    double mean = -1.0;
    double largest = -1.0;
};

/// The mean distance over points spread evenly by area (a fixed seed, so both results
/// get the same sampler), and the largest over those points and every corner.
Distance measure(const std::vector<Triangle>& triangles)
{
    Distance d;
    if (triangles.empty()) return d;
    std::vector<double> cumulative;
    double total = 0.0;
    for (const Triangle& t : triangles)
    {
        total += ((t[1] - t[0]) ^ (t[2] - t[0])).length() / 2.0;
        cumulative.push_back(total);
    }
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int samples = 500000;
    double sum = 0.0, largest = 0.0;
    for (int k = 0; k < samples; ++k)
    {
        const size_t i = static_cast<size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), unit(random) * total) -
                                             cumulative.begin());
        const Triangle& t = triangles[std::min(i, triangles.size() - 1)];
        double a = unit(random), b = unit(random);
        if (a + b > 1.0)
        {
            a = 1.0 - a;
            b = 1.0 - b;
        }
        const double e = fromTorus(t[0] + (t[1] - t[0]) * a + (t[2] - t[0]) * b);
        sum += e;
        largest = std::max(largest, e);
    }
    for (const Triangle& t : triangles)
        for (const osg::Vec3d& p : t) largest = std::max(largest, fromTorus(p));
    d.mean = sum / samples;
    d.largest = largest;
    return d;
}

std::vector<Triangle> trianglesOf(Model* model)
{
    std::vector<Triangle> found;
    for (fltapi::Record* record : model->getFltFile()->getHeader()->findDescendants(5, false))
    {
        const std::vector<osg::Vec3d> c = static_cast<fltapi::FaceRecord*>(record)->getAllVertexCoordinates();
        if (c.size() == 3) found.push_back({c[0], c[1], c[2]});
    }
    return found;
}

std::vector<Triangle> readResult(const std::string& path)
{
    std::vector<osg::Vec3d> points;
    std::vector<Triangle> found;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        char kind = 0;
        fields >> kind;
        if (kind == 'v')
        {
            osg::Vec3d p;
            fields >> p.x() >> p.y() >> p.z();
            points.push_back(p);
        }
        else if (kind == 'f')
        {
            size_t a = 0, b = 0, c = 0;
            fields >> a >> b >> c;
            if (a < points.size() && b < points.size() && c < points.size()) found.push_back({points[a], points[b], points[c]});
        }
    }
    return found;
}

/// A digest of the result's corners in record order, to tell a change of speed that
/// keeps the result from one that does not.
uint64_t digestOf(const std::vector<Triangle>& triangles)
{
    uint64_t h = 1469598103934665603ull;
    for (const Triangle& t : triangles)
        for (const osg::Vec3d& p : t)
            for (int k = 0; k < 3; ++k)
            {
                uint64_t bits = 0;
                const double value = p[k];
                std::memcpy(&bits, &value, sizeof bits);
                h = (h ^ bits) * 1099511628211ull;
            }
    return h;
}

void selectHeader(Model* model)
{
    HeaderSelection::Records records;
    records.insert(model->getFltFile()->getHeader());
    HeaderSelection selection(model->getSync(), records);
    model->getSelectionSet()->setSelection(&selection, false);
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc > 3 ? 3 : argc, argv, faces, dir)) return 2;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::string vertices = argc > 4 ? argv[4] : "plain";
    if (rounds < 1 || (vertices != "plain" && vertices != "normals"))
    {
        std::fprintf(stderr, "rounds must be at least 1 and the vertices plain or normals\n");
        return 2;
    }
    const bool normals = vertices == "normals";
    unsetenv("DISPLAY");
    const std::string path = dir + "/simplify-bench.flt";
    const std::string script = dir + "/simplify-bench.lua";
    const std::string blenderOut = dir + "/simplify-bench-blender.txt";
    const std::vector<Triangle> original = torus(faces);

    // Blender first, in a process of its own, before this one holds the document.
    setenv("ZELKON_SIMPLIFY_BENCH_OUT", blenderOut.c_str(), 1);
    bool blenderAbsent = false;
    const std::map<std::string, std::vector<double>> blender =
        runBlender(ZELKON_BLENDER_SCRIPT, faces, rounds, blenderAbsent);
    const std::vector<Triangle> blenderResult = blenderAbsent ? std::vector<Triangle>() : readResult(blenderOut);

    Gui* gui = Gui::instance();
    gui->getScriptSession().setConsoleScript(true);
    if (!inChild([&] { return writeTorus(path, original, normals); })) return 1;
    gui->getDocuments().openCB(path, false);
    Model* model = gui->getCurrentModel();
    if (!model)
    {
        std::printf("the database did not open\n");
        return 1;
    }
    const size_t before = trianglesOf(model).size();
    std::printf("faces: %zu (torus, %s vertices), to a tenth, %d rounds (medians)\n", before, vertices.c_str(),
                rounds);
    if (blenderAbsent) std::printf("blender: not found, its column is left out\n");
    else if (blender.empty() || blenderResult.empty()) std::printf("blender: its run FAILED\n");

    bool measured = before == original.size() && (blenderAbsent || (!blender.empty() && !blenderResult.empty()));
    std::vector<double> done;
    // The same runs in this thread's processor time: less swayed by a loaded host.
    std::vector<double> doneCpu;
    std::vector<Triangle> ours;
    std::string error;
    CommandHistory& history = model->getCommandHistory();
    for (int round = 0; round < rounds && measured; ++round)
    {
        selectHeader(model);
        const double cpuBefore = threadCpuSeconds();
        const char* args = std::getenv("ZELKON_SIMPLIFY_ARGS");
        const std::string call = std::string("assert(zelk.simplify(") + (args ? args : "0.9, 0, 0, 0, true") + "))\n";
        const double took = runScript(script, call, error);
        const double cpuTook = threadCpuSeconds() - cpuBefore;
        ours = trianglesOf(model);
        if (took < 0.0 || ours.size() >= before)
        {
            std::printf("simplify: FAILED (%s; %zu faces after)\n", took < 0.0 ? error.c_str() : "ran", ours.size());
            measured = false;
            break;
        }
        history.undo();
        if (trianglesOf(model).size() != before)
        {
            std::printf("undo: FAILED\n");
            measured = false;
            break;
        }
        history.clear();
        done.push_back(took);
        doneCpu.push_back(cpuTook);
    }

    // The preview: what one release of the level slider costs.
    std::vector<double> steps;
    std::vector<double> previewFaces;
    std::vector<double> higher, within, small, afterIdle;
    double firstStep = 0.0, idleTime = 0.0;
    // Opening the tool on the selection: building its mesh and whatever it prepares.
    std::vector<double> opened;
    if (measured)
    {
        selectHeader(model);
        Clock::time_point opening = Clock::now();
        SimplifyTool* tool = new SimplifyTool;
        model->setTool(tool);
        opened.push_back(seconds(opening));
        double highest = 0.0;
        bool tally = true;
        auto step = [&](double level) {
            tool->getUi()->level->value(level);
            const Clock::time_point start = Clock::now();
            tool->execute();
            const double took = seconds(start);
            if (tally) (level > highest ? higher : within).push_back(took);
            highest = std::max(highest, level);
            return took;
        };
        for (int round = 0; round < rounds; ++round)
            for (double level : {10.0, 50.0, 90.0})
            {
                steps.push_back(step(level));
                if (round == 0) previewFaces.push_back(tool->getUi()->faceCount->value());
            }
        for (double level : {88.0, 86.0, 84.0, 82.0, 84.0, 86.0, 88.0, 90.0}) small.push_back(step(level));
        model->setTool(nullptr);

        // The same with the time a user leaves between steps: the panel carries its
        // pass on while it waits (here called as its idle handler would be).
        selectHeader(model);
        opening = Clock::now();
        tool = new SimplifyTool;
        model->setTool(tool);
        opened.push_back(seconds(opening));
        tally = false;
        firstStep = step(10.0);
        const Clock::time_point start = Clock::now();
        while (tool->continueLog()) {}
        idleTime = seconds(start);
        for (double level : {50.0, 90.0, 30.0, 95.0, 60.0, 100.0, 5.0}) afterIdle.push_back(step(level));
        model->setTool(nullptr);
    }
    auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    auto later = [](const std::vector<double>& v) {
        return v.size() > 1 ? median(std::vector<double>(v.begin() + 1, v.end())) : -1.0;
    };

    bool met = true;
    if (measured)
    {
        const double time = median(done);
        const Distance distance = measure(ours);
        const double step = median(steps);
        std::printf("ours: simplify s %.4f, %zu faces, distance mean %.6f max %.6f; preview step s %.4f (max %.4f)\n",
                    time, ours.size(), distance.mean, distance.largest, step,
                    *std::max_element(steps.begin(), steps.end()));
        std::printf("ours: result digest %016llx, preview faces", static_cast<unsigned long long>(digestOf(ours)));
        for (double count : previewFaces) std::printf(" %.0f", count);
        std::printf("\n");
        std::printf("ours: simplify first s %.4f, later s %.4f (median)\n", done.front(), later(done));
        std::printf("ours: simplify in the thread's CPU time first s %.4f, later s %.4f (median)\n", doneCpu.front(),
                    later(doneCpu));
        std::printf("ours: preview to a level higher than any before s %.4f (max %.4f, %zu steps), back within "
                    "s %.4f (max %.4f, %zu steps); steps of 2 %% s %.4f (max %.4f)\n",
                    higher.empty() ? 0.0 : median(higher), worst(higher), higher.size(),
                    within.empty() ? 0.0 : median(within), worst(within), within.size(), median(small), worst(small));
        std::printf("ours: preview with idle time: first step s %.4f, the pass carried on while idle s %.4f, then "
                    "steps s %.4f (max %.4f)\n",
                    firstStep, idleTime, median(afterIdle), worst(afterIdle));
        std::printf("ours: opening the tool s %.4f, again s %.4f (its mesh built, its level log's pass made)\n",
                    opened.front(), opened.back());
        if (!blenderAbsent)
        {
            const double theirs = median(blender.at("simplify"));
            const Distance reference = measure(blenderResult);
            std::printf("blender: decimate s %.4f, %zu faces, distance mean %.6f max %.6f\n", theirs,
                        blenderResult.size(), reference.mean, reference.largest);
            std::printf("blender: decimate first s %.4f, later s %.4f (median); ratios first %.2f, later %.2f\n",
                        blender.at("simplify").front(), later(blender.at("simplify")),
                        blender.at("simplify").front() / done.front(),
                        done.size() > 1 ? later(blender.at("simplify")) / later(done) : 0.0);
            std::printf("ratios: Blender's time / ours %.2f (target 3), our mean distance / Blender's %.2f, "
                        "our max / Blender's %.2f (targets 1.5)\n",
                        theirs / time, distance.mean / reference.mean, distance.largest / reference.largest);
            met = theirs / time >= 3.0 && distance.mean <= 1.5 * reference.mean &&
                  distance.largest <= 1.5 * reference.largest;
        }
        met = met && step < 0.1 && worst(higher) < 0.1;
    }
    std::printf("%s\n", !measured ? "MEASUREMENT FAILED" : met ? "measured, targets met" : "measured, TARGETS MISSED");

    for (Model* open : std::vector<Model*>(gui->getModels())) delete open;
    Gui::destroy();
    std::remove(path.c_str());
    std::remove(script.c_str());
    std::remove(blenderOut.c_str());
    return measured ? (met ? 0 : 1) : 1;
}
