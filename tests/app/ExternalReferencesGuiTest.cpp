// File > Revert Externals and the External References window on a display, with the
// nested set of the shared reference files: master.flt refers to ../shared/a.flt,
// which refers to ./b.flt.
#include "MainWindowFixture.h"

#include <app/ExternalReferences.h>
#include <app/Model.h>

#include <attributes/AttributeTool.h>

#include <framework/CommandHistory.h>
#include <framework/Command.h>

#include <display/DisplaySync.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Geode>
#include <osg/NodeVisitor>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/fl_draw.H>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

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

Fl_Button* findButton(Fl_Window* window, const char* label)
{
    return static_cast<Fl_Button*>(findWidget(window, [label](Fl_Widget* w) {
        return w->label() && std::strcmp(w->label(), label) == 0 && dynamic_cast<Fl_Button*>(w);
    }));
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

class Edit : public Command
{
public:
    Edit() { name = "Edit"; }
    void undo() override {}
    void redo() override {}
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
};

/// The External Reference records of `file` itself (not those of the files it shows).
std::vector<fltapi::ExternalRecord*> ownReferences(fltapi::FltFile* file)
{
    std::vector<fltapi::ExternalRecord*> references;
    for (fltapi::Record* record : file->getHeader()->findDescendants(fltapi::ExternalRecord::OPCODE, false))
        if (record->getFltFile() == file) references.push_back(static_cast<fltapi::ExternalRecord*>(record));
    return references;
}

/// Faces of the files the database's external references show, nested ones included.
int externalFaces(fltapi::FltFile* file)
{
    int count = 0;
    for (fltapi::ExternalRecord* reference : ownReferences(file))
    {
        fltapi::FltFile* shown = reference->getExternalFile();
        if (!shown || !shown->getHeader()) continue;
        for (fltapi::Record* face : shown->getHeader()->findDescendants(fltapi::FaceRecord::OPCODE, false))
            count += face->getFltFile() == shown ? 1 : 0;
        count += externalFaces(shown);
    }
    return count;
}

class ExternalReferencesTest : public MainWindowFixture
{
protected:
    /// A screenshot once the window is on screen and drawn.
    void shoot(Fl_Window* window, const char* name)
    {
        window->wait_for_expose();
        runFor(0.3, [] { return false; });
        zelktest::screenshot(window, name);
    }
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        const std::string flt = zelktest::sharedFltDir();
        if (flt.empty()) GTEST_SKIP() << "no shared reference data";
        ::mkdir(dir.file("master").c_str(), 0700);
        ::mkdir(dir.file("shared").c_str(), 0700);
        for (const char* name : {"master/master.flt", "shared/a.flt", "shared/b.flt"})
            ASSERT_TRUE(copyFile(flt + "/nested/" + name, dir.file(name))) << name;
        Fl::add_timeout(0.05, answerDialogs, this);
        gui->getDocuments().openCB(dir.file("master/master.flt"), false);
        model = gui->getCurrentModel();
        ASSERT_NE(model, nullptr);
        messages.clear();
    }
    void TearDown() override
    {
        Fl::remove_timeout(answerDialogs, this);
        MainWindowFixture::TearDown();
    }
    /// Answers every message (OK) and question (Yes) while the loop runs.
    static void answerDialogs(void* data)
    {
        auto* test = static_cast<ExternalReferencesTest*>(data);
        std::vector<Fl_Window*> windows;
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) windows.push_back(w);
        for (Fl_Window* w : windows)
        {
            if (w == test->gui->getMainWindow()->window || !w->shown() || !w->visible()) continue;
            auto* text = dynamic_cast<Fl_Multiline_Output*>(
                findWidget(w, [](Fl_Widget* c) { return dynamic_cast<Fl_Multiline_Output*>(c) != nullptr; }));
            if (!text) continue;
            if (Fl_Button* ok = findButton(w, "OK"))
            {
                test->messages.push_back(text->value());
                ok->do_callback();
            }
            else if (Fl_Button* yes = findButton(w, "&Yes"))
            {
                test->questions.push_back(text->value());
                yes->do_callback();
            }
        }
        Fl::repeat_timeout(0.05, answerDialogs, data);
    }
    void choose(const char* label)
    {
        Fl_Menu_Item* item = gui->getMainWindow()->findMenuItem(label);
        ASSERT_NE(item, nullptr) << label;
        ASSERT_TRUE(item->active()) << label;
        item->do_callback(gui->getMainWindow()->menuBar);
    }
    /// File > Revert Externals, answered Yes, until it ended.
    void revertExternals()
    {
        choose("Re&vert Externals");
        runFor(20, [&] { return !gui->getExternals().isReverting(); });
        ASSERT_FALSE(gui->getExternals().isReverting());
    }
    /// The list's lines, each with its box ("[x] ", "[ ] ") or none ("    ").
    std::vector<std::string> listed()
    {
        std::vector<std::string> lines;
        ExternalsList* list = gui->getExternals().getDialog()->list;
        for (int i = 1; i <= list->nitems(); ++i)
            lines.push_back(std::string(!list->hasBox(i) ? "    " : list->checked(i) ? "[x] " : "[ ] ") + list->text(i));
        return lines;
    }
    /// A click on the list's line `line` (from 1), near its left end where a box is drawn.
    void clickLine(int line)
    {
        ExternalsList* list = gui->getExternals().getDialog()->list;
        // The browser places its lines when it is first drawn.
        list->window()->wait_for_expose();
        Fl::flush();
        const int height = list->textsize() + 2;
        zelktest::click(list->window(), list->x() + Fl::box_dx(list->box()) + 6,
                        list->y() + Fl::box_dy(list->box()) + (line - 1) * height + height / 2);
    }
    /// Whether anything darker than the list's background is drawn where line `line`'s
    /// box would be.
    bool drawsBox(int line)
    {
        ExternalsList* list = gui->getExternals().getDialog()->list;
        Fl_Window* window = list->window();
        window->redraw();
        Fl::flush();
        window->make_current();
        const int height = list->textsize() + 2;
        const int x = list->x() + Fl::box_dx(list->box()) + 2;
        const int y = list->y() + Fl::box_dy(list->box()) + (line - 1) * height;
        uchar* pixels = fl_read_image(nullptr, x, y, height, height);
        bool dark = false;
        for (int i = 0; pixels && i < height * height * 3; ++i) dark = dark || pixels[i] < 128;
        delete[] pixels;
        return dark;
    }
    void closeWindow()
    {
        gui->getExternals().getDialog()->closeButton->do_callback();
        EXPECT_FALSE(gui->getExternals().getDialog()->window->shown());
    }

    Model* model = nullptr;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
};

} // namespace

TEST_F(ExternalReferencesTest, WindowListsEveryExternalWithItsState)
{
    choose("External Re&ferences...");
    ExternalReferencesDialog* dialog = gui->getExternals().getDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->window->label(), "External References");
    EXPECT_EQ(dialog->window->w(), 285);
    EXPECT_EQ(dialog->window->h(), 412);
    EXPECT_TRUE(dialog->window->modal());
    EXPECT_EQ(listed(), (std::vector<std::string>{"[x] ../shared/a.flt", "        ./b.flt  (in a.flt)  - loaded"}));
    shoot(dialog->window, "externals-loaded");
    // The nested file is told of, not chosen: its line has no box, and a click on it
    // changes nothing.
    EXPECT_TRUE(drawsBox(1));
    EXPECT_FALSE(drawsBox(2));
    clickLine(2);
    EXPECT_EQ(listed()[1], "        ./b.flt  (in a.flt)  - loaded");
    EXPECT_FALSE(Fl::has_timeout(flashWidget, dialog->applyButton));
    // A click on the document's own file is the first change: Apply flashes.
    clickLine(1);
    EXPECT_EQ(listed()[0], "[ ] ../shared/a.flt");
    EXPECT_TRUE(Fl::has_timeout(flashWidget, dialog->applyButton));
    closeWindow();
    EXPECT_FALSE(Fl::has_timeout(flashWidget, dialog->applyButton));
    EXPECT_EQ(dialog->applyButton->color(), dialog->applyColour);
}

TEST_F(ExternalReferencesTest, RevertShowsTheFilesAsTheyAreOnDisk)
{
    const int before = externalFaces(model->getFltFile());
    ASSERT_GT(before, 0);
    model->getCommandHistory().add(std::make_unique<Edit>());
    shoot(gui->getMainWindow()->window, "externals-before-revert");

    // The nested file is replaced by another model on disk.
    const std::string other = zelktest::sharedFltDir() + "/switch.flt";
    ASSERT_TRUE(copyFile(other, dir.file("shared/b.flt")));
    revertExternals();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Do you want to revert externals? Note that the selection will be cleared and the "
                            "command list will be erased.");
    EXPECT_TRUE(model->getCommandHistory().getUndoList().empty());
    EXPECT_FALSE(gui->getMainWindow()->menu.undoItem->active());
    EXPECT_TRUE(gui->getMainWindow()->modelGroup->visible());
    const int after = externalFaces(model->getFltFile());
    EXPECT_NE(after, before);
    // Read again, the files bring their notices again (revision conversions), no failure.
    for (const std::string& message : messages) EXPECT_EQ(message.find("Fail"), std::string::npos) << message;
    runFor(0.3, [] { return false; });
    shoot(gui->getMainWindow()->window, "externals-after-revert");

    // A file gone from disk keeps its record and is listed as missing.
    ASSERT_EQ(std::remove(dir.file("shared/b.flt").c_str()), 0);
    messages.clear();
    revertExternals();
    const size_t failures = std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("Failed reading external reference ./b.flt.") != std::string::npos;
    });
    EXPECT_EQ(failures, 1u);
    // a.flt is shown still, with its reference to b.flt, which shows nothing.
    std::vector<fltapi::ExternalRecord*> references = ownReferences(model->getFltFile());
    ASSERT_EQ(references.size(), 1u);
    fltapi::FltFile* a = references[0]->getExternalFile();
    ASSERT_TRUE(a && a->getHeader());
    std::vector<fltapi::ExternalRecord*> nested = ownReferences(a);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0]->getNumPrimaryChildren(), 0u);
    choose("External Re&ferences...");
    EXPECT_EQ(listed(), (std::vector<std::string>{"[x] ../shared/a.flt", "        ./b.flt  (in a.flt)  - missing"}));
    shoot(gui->getExternals().getDialog()->window, "externals-missing");
    closeWindow();
}

TEST_F(ExternalReferencesTest, ApplyUnloadsAndLoadsWhateverThePreference)
{
    Preferences::instance()->loadExternalReferences = false;
    choose("External Re&ferences...");
    ExternalReferencesDialog* dialog = gui->getExternals().getDialog();
    std::vector<fltapi::ExternalRecord*> references = ownReferences(model->getFltFile());
    ASSERT_EQ(references.size(), 1u);
    fltapi::ExternalRecord* reference = references[0];
    ASSERT_GT(reference->getNumPrimaryChildren(), 0u);

    dialog->list->checked(1, 0);
    dialog->list->do_callback();
    model->getCommandHistory().add(std::make_unique<Edit>());
    dialog->applyButton->do_callback();
    EXPECT_EQ(reference->getNumPrimaryChildren(), 0u);
    EXPECT_TRUE(model->getCommandHistory().getUndoList().empty());
    EXPECT_EQ(listed(), std::vector<std::string>{"[ ] ../shared/a.flt"});

    dialog->list->checked(1, 1);
    dialog->list->do_callback();
    dialog->applyButton->do_callback();
    EXPECT_GT(reference->getNumPrimaryChildren(), 0u);
    EXPECT_FALSE(Preferences::instance()->loadExternalReferences);
    EXPECT_EQ(listed(), (std::vector<std::string>{"[x] ../shared/a.flt", "        ./b.flt  (in a.flt)  - loaded"}));
    EXPECT_EQ(questions.size(), 2u);
    closeWindow();
}

TEST_F(ExternalReferencesTest, LoadingTheChainAgainShowsOneBox)
{
    choose("External Re&ferences...");
    ExternalReferencesDialog* dialog = gui->getExternals().getDialog();
    clickLine(1);
    dialog->applyButton->do_callback();
    ASSERT_EQ(listed(), std::vector<std::string>{"[ ] ../shared/a.flt"});
    EXPECT_TRUE(messages.empty());

    // a.flt and the b.flt it refers to are read: what they bring up is one box.
    clickLine(1);
    dialog->applyButton->do_callback();
    EXPECT_EQ(listed(), (std::vector<std::string>{"[x] ../shared/a.flt", "        ./b.flt  (in a.flt)  - loaded"}));
    EXPECT_EQ(messages, std::vector<std::string>{"Converted a.flt from version 15.7 to version 16.2.\n"
                                                 "Converted b.flt from version 15.7 to version 16.2."});
    EXPECT_EQ(questions.size(), 2u);
    closeWindow();
}

TEST_F(ExternalReferencesTest, AnUnreadableFileSaysWhyInLinesThatFitTheList)
{
    // Half of b.flt: its records end in the middle.
    std::string bytes;
    {
        std::ifstream in(dir.file("shared/b.flt"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        bytes = s.str();
    }
    std::ofstream(dir.file("shared/b.flt"), std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    revertExternals();
    choose("External Re&ferences...");
    ExternalsList* list = gui->getExternals().getDialog()->list;
    std::string whole;
    fl_font(list->textfont(), list->textsize());
    for (int i = 1; i <= list->nitems(); ++i)
    {
        const std::string text = list->text(i);
        SCOPED_TRACE(text);
        EXPECT_LE(fl_width(text.c_str()), list->textWidth());
        EXPECT_EQ(list->hasBox(i), i == 1);
        // A piece broken at a space keeps the space.
        whole += text.substr(text.find_first_not_of(' '));
    }
    shoot(gui->getExternals().getDialog()->window, "externals-unreadable");
    const auto table = ownReferences(model->getFltFile())[0]->getExternalFile()->externals().getStatuses();
    ASSERT_EQ(table.count(".\\b.flt"), 1u);
    const std::string problem = table.at(".\\b.flt").problem;
    ASSERT_FALSE(problem.empty());
    EXPECT_GT(list->nitems(), 2);
    EXPECT_NE(whole.find("./b.flt  (in a.flt)  - unreadable: " + problem.substr(0, problem.find('\n'))), std::string::npos)
        << whole;
    closeWindow();
}

TEST_F(ExternalReferencesTest, AMissingFileTickedAgainIsReadOnceItIsBack)
{
    ASSERT_EQ(std::rename(dir.file("shared/a.flt").c_str(), dir.file("a.away").c_str()), 0);
    revertExternals();
    choose("External Re&ferences...");
    EXPECT_EQ(listed(), std::vector<std::string>{"[ ] ../shared/a.flt  - missing"});
    ExternalReferencesDialog* dialog = gui->getExternals().getDialog();
    // Still missing: asked for again, it stays missing.
    dialog->list->checked(1, 1);
    dialog->applyButton->do_callback();
    EXPECT_EQ(listed(), std::vector<std::string>{"[ ] ../shared/a.flt  - missing"});

    ASSERT_EQ(std::rename(dir.file("a.away").c_str(), dir.file("shared/a.flt").c_str()), 0);
    dialog->list->checked(1, 1);
    dialog->applyButton->do_callback();
    EXPECT_EQ(listed(), (std::vector<std::string>{"[x] ../shared/a.flt", "        ./b.flt  (in a.flt)  - loaded"}));
    EXPECT_GT(externalFaces(model->getFltFile()), 0);
    closeWindow();
}

namespace {

/// A database of `faces` triangles at height `z`, with a group of references to `references`.
bool writeSetFile(const std::string& path, int faces, double z, const std::vector<std::string>& references)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    db->getColorPalette()->setDefaultColors();
    osg::ref_ptr<fltapi::Record> object = db->createRecord(fltapi::ObjectRecord::OPCODE);
    db->getHeader()->addChild(object.get(), true);
    for (int i = 0; i < faces; ++i)
    {
        osg::ref_ptr<fltapi::FaceRecord> face =
            static_cast<fltapi::FaceRecord*>(db->createRecord(fltapi::FaceRecord::OPCODE));
        object->asPrimNode()->addChild(face.get(), true);
        osg::ref_ptr<fltapi::VertexListRecord> list = static_cast<fltapi::VertexListRecord*>(db->createRecord(72));
        face->addChild(list.get(), true);
        for (const osg::Vec3d& c : {osg::Vec3d(i, 0, z), osg::Vec3d(i + 1, 0, z), osg::Vec3d(i, 1, z)})
        {
            auto* v = static_cast<fltapi::TextureVertexRecord*>(db->createRecord(fltapi::TextureVertexRecord::OPCODE));
            v->setCoordinates(c);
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

/// Every record below `record` with its bytes, vertex coordinates and owner, the loaded
/// files of references with their tables: equal dumps, equal documents.
void dumpTree(const fltapi::Record* record, int depth, std::ostringstream& out)
{
    out << std::string(static_cast<size_t>(depth), ' ') << record->getOpcode() << " "
        << std::hash<std::string>()(std::string(reinterpret_cast<const char*>(record->getData()),
                                                static_cast<size_t>(record->getDataLength())));
    if (const auto* list = dynamic_cast<const fltapi::VertexListRecord*>(record))
        for (int32_t i = 0; i < list->getNumVertices(); ++i)
        {
            const osg::Vec3d c = list->getVertexCoordinates(i);
            out << " (" << c.x() << "," << c.y() << "," << c.z() << ")";
        }
    if (const auto* reference = dynamic_cast<const fltapi::ExternalRecord*>(record))
    {
        fltapi::FltFile* shown = reference->getExternalFile();
        out << " shows " << (shown ? (shown->getHeader() ? "a file" : "an unread file") : "nothing");
        // Not the use counts of nested files: an open and a revert that reads a file
        // afresh already count those differently.
        if (shown)
            for (const auto& entry : shown->externals().getStatuses())
                out << " [" << entry.first << " load " << entry.second.load << " missing " << entry.second.missing
                    << " " << entry.second.problem << "]";
    }
    out << "\n";
    if (const fltapi::PrimNodeRecord* node = record->asPrimNode())
        for (unsigned i = 0; i < node->getNumChildren(); ++i) dumpTree(node->getChild(static_cast<int>(i)), depth + 1, out);
}

struct NodeCounter : osg::NodeVisitor
{
    NodeCounter() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Node& node) override
    {
        ++nodes;
        traverse(node);
    }
    void apply(osg::Geode& geode) override
    {
        drawables += geode.getNumDrawables();
        apply(static_cast<osg::Node&>(geode));
    }
    unsigned nodes = 0, drawables = 0;
};

/// The document's records, its external tables and the size of its display.
std::string describe(Model* model)
{
    std::ostringstream out;
    fltapi::FltFile* file = model->getFltFile();
    for (const auto& entry : file->externals().getStatuses())
        out << "[" << entry.first << " load " << entry.second.load << " uses " << entry.second.useCount
            << " missing " << entry.second.missing << " " << entry.second.problem << "]\n";
    dumpTree(file->getHeader(), 0, out);
    NodeCounter counter;
    model->getSync()->getRootNode()->accept(counter);
    const osg::BoundingSphere bound = model->getSync()->getRootNode()->getBound();
    out << "display: " << counter.nodes << " nodes, " << counter.drawables << " drawables, bound " << bound.center().z()
        << " " << bound.radius() << "\n";
    return out.str();
}

off_t fileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

/// master.flt -> a.flt -> b.flt, and master.flt -> c.flt, written by the program.
class RevertChangedExternalsTest : public ExternalReferencesTest
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(writeSet("set"));
        // Files written within the file system's clock tick before a read are read again
        // on every revert until they are older: these are not.
        settle();
        Fl::add_timeout(0.05, answerDialogs, this);
        gui->getDocuments().openCB(dir.file("set/master.flt"), false);
        model = gui->getCurrentModel();
        ASSERT_NE(model, nullptr);
        messages.clear();
    }
    bool writeSet(const std::string& folder)
    {
        ::mkdir(dir.file(folder).c_str(), 0700);
        const std::string at = dir.file(folder) + "/";
        return writeSetFile(at + "b.flt", 5, 0, {}) && writeSetFile(at + "c.flt", 6, 0, {}) &&
               writeSetFile(at + "a.flt", 4, 0, {"b.flt"}) && writeSetFile(at + "master.flt", 3, 0, {"a.flt", "c.flt"});
    }
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
    /// The set as it is on disk now, opened as a document of its own and closed again.
    std::string freshOpen(const std::string& folder)
    {
        ::mkdir(dir.file(folder).c_str(), 0700);
        for (const char* name : {"master.flt", "a.flt", "b.flt", "c.flt"})
            if (fileSize(dir.file(std::string("set/") + name)) >= 0)
                EXPECT_TRUE(copyFile(dir.file(std::string("set/") + name), dir.file(folder + "/" + name)));
        gui->getDocuments().openCB(dir.file(folder + "/master.flt"), false);
        Model* fresh = gui->getCurrentModel();
        EXPECT_NE(fresh, model);
        if (!fresh || fresh == model) return std::string();
        const std::string described = describe(fresh);
        EXPECT_TRUE(gui->getDocuments().closeModel());
        EXPECT_EQ(gui->getCurrentModel(), model);
        return described;
    }
};

} // namespace

TEST_F(RevertChangedExternalsTest, ReadsAgainOnlyWhatChangedAndEndsAsAFreshOpen)
{
    const std::string set = dir.file("set") + "/";
    struct Step
    {
        const char* what;
        std::function<void()> change;
        uint64_t reads;
        size_t failures;
    };
    const std::vector<Step> steps = {
        {"nothing changed", [] {}, 0, 0},
        // a.flt stays; its own reference to b.flt is read again.
        {"a nested file grew", [&] { ASSERT_TRUE(writeSetFile(set + "b.flt", 7, 0, {})); }, 1, 0},
        {"same size, other content",
         [&] {
             const off_t size = fileSize(set + "c.flt");
             ASSERT_TRUE(writeSetFile(set + "c.flt", 6, 2.5, {}));
             ASSERT_EQ(fileSize(set + "c.flt"), size);
         },
         1, 0},
        // Another file with a.flt's very times: a new inode and change time. Read again,
        // a.flt reads its b.flt afresh too.
        {"replaced, times kept",
         [&] {
             struct stat old;
             ASSERT_EQ(::stat((set + "a.flt").c_str(), &old), 0);
             ASSERT_TRUE(writeSetFile(set + "new.flt", 4, 1, {"b.flt"}));
             ASSERT_EQ(fileSize(set + "new.flt"), old.st_size);
             const timespec times[2] = {old.st_atim, old.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, (set + "new.flt").c_str(), times, 0), 0);
             ASSERT_EQ(std::rename((set + "new.flt").c_str(), (set + "a.flt").c_str()), 0);
         },
         2, 0},
        {"deleted", [&] { ASSERT_EQ(std::remove((set + "c.flt").c_str()), 0); }, 0, 1},
        {"back again", [&] { ASSERT_TRUE(writeSetFile(set + "c.flt", 2, 0, {})); }, 1, 0},
    };
    int fresh = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        settle();
        model->getCommandHistory().add(std::make_unique<Edit>());
        messages.clear();
        const uint64_t before = fltapi::FltFile::getReadCount();
        revertExternals();
        EXPECT_EQ(fltapi::FltFile::getReadCount() - before, step.reads);
        EXPECT_TRUE(model->getCommandHistory().getUndoList().empty());
        const size_t failures = std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("Failed reading external reference c.flt.") != std::string::npos;
        });
        EXPECT_EQ(failures, step.failures);
        const std::string reverted = describe(model);
        EXPECT_EQ(reverted, freshOpen("fresh" + std::to_string(++fresh)));
    }
}

TEST(ExternalReferencesList, LongTextsAreBrokenIntoLinesThatFit)
{
    REQUIRE_DISPLAY();
    fl_open_display();
    fl_font(FL_HELVETICA, 11);
    const int width = 120;
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"fits", "a.flt"},
        {"words", "b.flt  - unreadable: Failed reading records in the file"},
        {"a path", "../../terrain/north-east/tiles/hangar_row_3.flt"},
        {"one long word", std::string(80, 'x') + ".flt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> pieces = ExternalReferences::wrapText(c.text, width, "  ");
        ASSERT_FALSE(pieces.empty());
        std::string joined = pieces[0];
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            EXPECT_LE(fl_width(pieces[i].c_str()), width) << pieces[i];
            if (i == 0) continue;
            EXPECT_EQ(pieces[i].substr(0, 2), "  ");
            joined += pieces[i].substr(2);
        }
        // Nothing is lost but the spaces a break falls on.
        std::string squeezed = c.text;
        squeezed.erase(std::unique(squeezed.begin(), squeezed.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
                       squeezed.end());
        joined.erase(std::unique(joined.begin(), joined.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
                     joined.end());
        EXPECT_EQ(joined, squeezed);
        EXPECT_EQ(pieces.size() == 1, fl_width(c.text.c_str()) <= width);
    }
}
