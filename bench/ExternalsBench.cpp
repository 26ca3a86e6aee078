// The External References window and File > Revert Externals, on a display (run under
// xvfb-run), in the application as the menu items run them:
//  - the window listing the 1 000 external references of a database (each a small file
//    of its own): showing it, which builds (the first time) and fills its list, and the
//    time until it is drawn;
//  - reverting the externals of a four-level nested set (master -> a -> b -> c, each
//    file a few hundred faces and three references to files of the next level),
//    against opening the same master file in the same run, each up to the call's
//    return and up to the next frame of the document's viewport: once after touching
//    one file on disk (a leaf), once after touching every external file.
//
//   externals_bench [runs] [folder]      (5 runs in the current folder unless given)
#include "QuadDatabase.h"

#include <app/ExternalReferences.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <viewport/Viewport.h>

#include <framework/base/Preferences.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Double_Window.H>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace bench;

namespace {

const int kListed = 1000;
const int kListedFaces = 4;
const int kLevelFaces = 300;
const int kFanOut = 3;

/// A database of `faces` quads in a row at height `z`, and a group of External
/// Reference records naming `references`.
bool writeFile(const std::string& path, int faces, double z, const std::vector<std::string>& references)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    db->getColorPalette()->setDefaultColors();
    db->setNameRegistryOn(false);
    osg::ref_ptr<fltapi::Record> group = db->createRecord(fltapi::GroupRecord::OPCODE);
    db->getHeader()->addChild(group.get(), true);
    osg::ref_ptr<fltapi::Record> object = db->createRecord(fltapi::ObjectRecord::OPCODE);
    group->asPrimNode()->addChild(object.get(), true);
    for (int i = 0; i < faces; ++i)
    {
        osg::ref_ptr<fltapi::FaceRecord> face =
            static_cast<fltapi::FaceRecord*>(db->createRecord(fltapi::FaceRecord::OPCODE));
        face->setPrimaryColorIndex(static_cast<uint32_t>((i % 64 + 1) * 128 + 127));
        object->asPrimNode()->addChild(face.get(), true);
        osg::ref_ptr<fltapi::VertexListRecord> list = static_cast<fltapi::VertexListRecord*>(db->createRecord(72));
        face->addChild(list.get(), true);
        static const double xs[] = {0, 1, 1, 0}, ys[] = {0, 0, 1, 1};
        for (int c = 0; c < 4; ++c)
        {
            auto* v = static_cast<fltapi::TextureVertexRecord*>(db->createRecord(fltapi::TextureVertexRecord::OPCODE));
            v->setCoordinates(osg::Vec3d(i % 20 + xs[c], i / 20 + ys[c], z));
            list->addVertex(v);
        }
    }
    if (!references.empty())
    {
        osg::ref_ptr<fltapi::Record> holder = db->createRecord(fltapi::GroupRecord::OPCODE);
        db->getHeader()->addChild(holder.get(), true);
        for (const std::string& name : references)
        {
            osg::ref_ptr<fltapi::Record> reference = db->createRecord(fltapi::ExternalRecord::OPCODE);
            static_cast<fltapi::ExternalRecord*>(reference.get())->setFilename(name);
            holder->asPrimNode()->addChild(reference.get(), true);
        }
    }
    return db->write(path, 1620);
}

std::string numbered(const char* stem, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d.flt", stem, i);
    return name;
}

/// list.flt referring to 1 000 files of a few faces each.
bool writeListSet(const std::string& dir)
{
    std::vector<std::string> names;
    for (int i = 0; i < kListed; ++i)
    {
        names.push_back(numbered("e", i));
        if (!writeFile(dir + "/" + names.back(), kListedFaces, i * 0.1, {})) return false;
    }
    return writeFile(dir + "/list.flt", kListedFaces, 0.0, names);
}

/// master.flt -> a0..a2 -> b0..b2 -> c0..c2: every file of a level refers to all three
/// files of the next one.
bool writeNestedSet(const std::string& dir)
{
    const char* levels[] = {"master", "a", "b", "c"};
    for (int level = 3; level >= 0; --level)
    {
        std::vector<std::string> next;
        if (level < 3)
            for (int j = 0; j < kFanOut; ++j) next.push_back(numbered(levels[level + 1], j));
        const int files = level == 0 ? 1 : kFanOut;
        for (int j = 0; j < files; ++j)
        {
            const std::string name = level == 0 ? std::string("master.flt") : numbered(levels[level], j);
            if (!writeFile(dir + "/" + name, kLevelFaces, level + j * 0.25, next)) return false;
        }
    }
    return true;
}

/// External Reference records of `file` itself and the faces of the files they show, nested ones included.
void countShown(fltapi::FltFile* file, int& references, int& faces)
{
    for (fltapi::Record* record : file->getHeader()->findDescendants(fltapi::ExternalRecord::OPCODE, false))
    {
        if (record->getFltFile() != file) continue;
        ++references;
        fltapi::FltFile* shown = static_cast<fltapi::ExternalRecord*>(record)->getExternalFile();
        if (!shown || !shown->getHeader()) continue;
        for (fltapi::Record* face : shown->getHeader()->findDescendants(fltapi::FaceRecord::OPCODE, false))
            faces += face->getFltFile() == shown ? 1 : 0;
        countShown(shown, references, faces);
    }
}

Fl_Widget* findWidget(Fl_Group* group, const std::function<bool(Fl_Widget*)>& match)
{
    for (int i = 0; i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        if (match(child)) return child;
        if (Fl_Group* inner = child->as_group())
            if (Fl_Widget* found = findWidget(inner, match)) return found;
    }
    return nullptr;
}

Clock::time_point s_answered;

/// Answers the question of a revert (Yes) as soon as it shows, noting when.
void answerYes(void*)
{
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    {
        if (!w->shown() || w == Gui::instance()->getMainWindow()->window) continue;
        auto* yes = static_cast<Fl_Button*>(findWidget(w, [](Fl_Widget* c) {
            return c->label() && std::strcmp(c->label(), "&Yes") == 0 && dynamic_cast<Fl_Button*>(c);
        }));
        if (!yes) continue;
        s_answered = Clock::now();
        yes->do_callback();
        return;
    }
    Fl::repeat_timeout(0.002, answerYes);
}

Viewport* viewportOf(Model* model)
{
    return model && !model->getPanes().getViewports().empty() ? model->getPanes().getViewports().front() : nullptr;
}

/// Runs the event loop until the current document's viewport has shown a frame after
/// `shownBefore` of them; true when it did within a minute.
bool waitForFrame(unsigned shownBefore)
{
    const Clock::time_point limit = Clock::now() + std::chrono::minutes(1);
    for (;;)
    {
        Viewport* viewport = viewportOf(Gui::instance()->getCurrentModel());
        if (viewport && viewport->getFramesShown() > shownBefore) return true;
        if (Clock::now() > limit) return false;
        Fl::wait(0.001);
    }
}

void settle(double secondsToRun)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<int>(secondsToRun * 1000));
    while (Clock::now() < end) Fl::wait(0.01);
}

double ms(double s) { return s * 1000.0; }

} // namespace

int main(int argc, char** argv)
{
    if (!haveDisplay("externals_bench")) return 1;
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string base = (argc > 2 ? argv[2] : ".") + std::string("/externals_bench");
    if (runs < 1 || runs > 100)
    {
        std::fprintf(stderr, "usage: %s [runs 1..100, 5 unless given] [folder]\n", argv[0]);
        return 1;
    }
    ::mkdir(base.c_str(), 0700);
    ::mkdir((base + "/list").c_str(), 0700);
    ::mkdir((base + "/nested").c_str(), 0700);
    ::mkdir((base + "/config").c_str(), 0700);
    // Settings of its own, as they are by default (external references loaded).
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    Preferences::instance()->resetValues();
    Gui* gui = Gui::instance();
    // Written with the program's hooks of the record library installed.
    if (!writeListSet(base + "/list") || !writeNestedSet(base + "/nested"))
    {
        std::fprintf(stderr, "cannot write the databases in %s\n", base.c_str());
        Gui::destroy();
        return 1;
    }
    gui->buildMainWindow();
    Gui::loadOpenGlDriver();
    gui->getMainWindow()->window->show();
    settle(0.1);
    bool ok = true;

    // The window's list of 1 000 references.
    {
        const Clock::time_point start = Clock::now();
        gui->getDocuments().openCB(base + "/list/list.flt", false);
        const double opening = seconds(start);
        Model* model = gui->getCurrentModel();
        int references = 0, faces = 0;
        if (model) countShown(model->getFltFile(), references, faces);
        std::printf("list.flt: %d references shown (%d faces), opened in %.0f ms\n", references, faces, ms(opening));
        settle(0.3);
        ExternalReferences& externals = gui->getExternals();
        std::vector<double> shows, drawn;
        for (int run = 0; run < runs && model; ++run)
        {
            const Clock::time_point before = Clock::now();
            externals.showExternalReferences();
            shows.push_back(seconds(before));
            Fl::flush();
            drawn.push_back(seconds(before));
            ExternalReferencesDialog* dialog = externals.getDialog();
            int checked = 0;
            for (int i = 1; i <= dialog->list->nitems(); ++i) checked += dialog->list->checked(i);
            std::printf("  run %d: list of %d lines (%d ticked) filled in %.1f ms%s, drawn after %.1f ms\n", run + 1,
                        dialog->list->nitems(), checked, ms(shows.back()), run == 0 ? " (window built)" : "",
                        ms(drawn.back()));
            ok = ok && dialog->list->nitems() == kListed && checked == kListed;
            settle(0.2);
            externals.closeExternalReferences();
            settle(0.1);
        }
        std::printf("External References window, 1 000 references: median %.1f ms to fill, %.1f ms to draw "
                    "(target under 100 ms)\n",
                    ms(median(shows)), ms(median(drawn)));
        ok = ok && model && gui->getDocuments().closeModel();
        settle(0.2);
    }

    // Revert Externals against opening, four nested levels: after touching one file
    // (a leaf, which the three files of the level above each show) and after touching
    // every external file (everything read again). The open returns before its display
    // is built, the revert builds it inside the call: what the modeller waits for in
    // both is the frame that shows the files, and that is what the target compares.
    {
        const std::string nested = base + "/nested/";
        std::vector<std::string> externalFiles;
        for (const char* level : {"a", "b", "c"})
            for (int j = 0; j < kFanOut; ++j) externalFiles.push_back(nested + numbered(level, j));
        struct Case
        {
            const char* name;
            std::vector<std::string> touched;
            std::vector<double> reverts, revertFrames, ratios, frameRatios;
        };
        Case cases[] = {{"one file touched", {nested + numbered("c", 0)}, {}, {}, {}, {}},
                        {"every file touched", externalFiles, {}, {}, {}, {}}};
        std::vector<double> opens, openFrames;
        for (int run = 0; run < runs && ok; ++run)
        {
            Clock::time_point start = Clock::now();
            gui->getDocuments().openCB(nested + "master.flt", false);
            opens.push_back(seconds(start));
            ok = waitForFrame(0);
            openFrames.push_back(seconds(start));
            Model* model = gui->getCurrentModel();
            int openedReferences = 0, openedFaces = 0;
            if (model) countShown(model->getFltFile(), openedReferences, openedFaces);
            settle(0.3);
            std::printf("  run %d: %d references, %d external faces; open %.0f ms (frame %.0f ms)\n", run + 1,
                        openedReferences, openedFaces, ms(opens.back()), ms(openFrames.back()));

            for (Case& c : cases)
            {
                for (const std::string& path : c.touched) ok = ok && ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
                const uint64_t readsBefore = fltapi::FltFile::getReadCount();
                const unsigned shown = viewportOf(model) ? viewportOf(model)->getFramesShown() : 0;
                s_answered = Clock::time_point();
                Fl::add_timeout(0.0, answerYes);
                gui->getExternals().revertExternalsCB(false);
                c.reverts.push_back(seconds(s_answered));
                ok = ok && s_answered != Clock::time_point() && waitForFrame(shown);
                c.revertFrames.push_back(seconds(s_answered));
                Fl::remove_timeout(answerYes);
                const uint64_t reads = fltapi::FltFile::getReadCount() - readsBefore;
                int revertedReferences = 0, revertedFaces = 0;
                if (model) countShown(model->getFltFile(), revertedReferences, revertedFaces);
                ok = ok && model && openedFaces > 0 && revertedFaces == openedFaces &&
                     revertedReferences == openedReferences;
                c.ratios.push_back(c.reverts.back() / opens.back());
                c.frameRatios.push_back(c.revertFrames.back() / openFrames.back());
                std::printf("    %s: %llu files read, revert %.0f ms (frame %.0f ms): revert / open %.2f "
                            "(to frame %.2f)\n",
                            c.name, static_cast<unsigned long long>(reads), ms(c.reverts.back()),
                            ms(c.revertFrames.back()), c.ratios.back(), c.frameRatios.back());
                settle(0.2);
            }
            ok = ok && gui->getDocuments().closeModel();
            settle(0.2);
        }
        std::printf("Revert Externals, 4 levels: median open %.0f ms (to frame %.0f)\n", ms(median(opens)),
                    ms(median(openFrames)));
        for (const Case& c : cases)
            std::printf("  %s: median revert %.0f ms (to frame %.0f); revert / open median %.2f, to frame %.2f "
                        "(target, to the frame shown: at most 1)\n",
                        c.name, ms(median(c.reverts)), ms(median(c.revertFrames)), median(c.ratios),
                        median(c.frameRatios));
    }
    if (!ok) std::printf("FAILED: a step did not give what it should\n");
    Gui::destroy();
    return ok ? 0 : 1;
}
