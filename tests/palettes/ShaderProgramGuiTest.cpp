// Shader programs of the palette linked in a real OpenGL context (an off-screen
// surface on the virtual display).
#include <support/GuiTestSupport.h>

#include "PaletteTestSupport.h"

#include <palettes/ShaderPalette.h>

#include <fltapi/MorePaletteRecords.h>

#include <support/TestSupport.h>

#include <osg/GraphicsContext>
#include <osg/State>
#include <osgViewer/GraphicsWindow>

#include <cstdlib>
#include <fstream>
#include <utime.h>

using namespace fltapi;

// Nothing else here uses osgViewer, so the linker would drop it, and with it the X11
// windowing interface that makes graphics contexts: referring to it keeps it.
USE_GRAPHICSWINDOW()

// The GL driver keeps a block of its one-time set-up, in a module it unloads before
// the process ends: not ours to find, so making the context is left out of the leak
// check.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZELK_NO_LEAK_CHECK_HERE __lsan::ScopedDisabler noLeakCheck
#else
#define ZELK_NO_LEAK_CHECK_HERE
#endif

namespace {

class ShaderModel : public TestModel
{
public:
    using TestModel::TestModel;
    int getCurrentShader() const override { return current; }
    void setCurrentShader(int index) override { current = index; }
    int current = -1;
};

/// A small off-screen OpenGL context, current while the object lives; null `gc` when
/// the display offers none.
struct GlContext
{
    osg::ref_ptr<osg::GraphicsContext> gc;

    GlContext()
    {
        ZELK_NO_LEAK_CHECK_HERE;
        osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
        traits->readDISPLAY();
        traits->setUndefinedScreenDetailsToDefaultScreen();
        traits->width = 64;
        traits->height = 64;
        traits->pbuffer = true;
        traits->doubleBuffer = false;
        gc = osg::GraphicsContext::createGraphicsContext(traits.get());
        if (!gc || !gc->realize() || !gc->makeCurrent())
        {
            gc = nullptr;
            return;
        }
        gc->getState()->initializeExtensionProcs();
    }
    ~GlContext()
    {
        if (!gc) return;
        gc->releaseContext();
        gc->close();
    }
};

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

const char* const VERTEX = "void main() { gl_Position = ftransform(); }\n";
const char* const FRAGMENT = "void main() { gl_FragColor = vec4(0.2, 0.4, 0.6, 1.0); }\n";
const char* const BROKEN = "void main() { gl_FragColor = vec4(0.2, 0.4 this is not GLSL }\n";

TEST(ShaderProgramGuiTest, ProgramsLinkAndABrokenSourceGivesOneWarningAndNoProgram)
{
    REQUIRE_DISPLAY();
    zelktest::TempDir dir;
    writeFile(dir.file("a.vert"), VERTEX);
    writeFile(dir.file("a.frag"), FRAGMENT);
    writeFile(dir.file("broken.frag"), BROKEN);
    osg::ref_ptr<FltFile> db = newDatabase(dir.file("m.flt"));
    for (int index : {1, 2})
    {
        osg::ref_ptr<ShaderPaletteRecord> shader =
            static_cast<ShaderPaletteRecord*>(db->createRecord(ShaderPaletteRecord::OPCODE));
        shader->setIndex(index);
        shader->setShaderType(2);
        shader->addOpenGLVertexProgram("a.vert");
        shader->addOpenGLFragmentProgram(index == 1 ? "a.frag" : "broken.frag");
        db->getHeader()->addChild(shader.get(), true);
    }
    db->resetShaderPalettes();
    ShaderModel model(db.get());
    MessageHooks hooks;
    ShaderPalette palette(&model, false);

    GlContext context;
    ASSERT_TRUE(context.gc) << "no OpenGL context on this display";
    osg::State& state = *context.gc->getState();

    osg::Program* good = palette.getProgram(1);
    ASSERT_NE(good, nullptr);
    good->apply(state);
    EXPECT_TRUE(good->getPCP(state)->isLinked());
    EXPECT_EQ(palette.getProgram(1), good);

    osg::Program* broken = palette.getProgram(2);
    ASSERT_NE(broken, nullptr);
    broken->apply(state);
    broken->apply(state);
    EXPECT_FALSE(broken->getPCP(state)->isLinked());
    EXPECT_EQ(palette.getProgram(2), nullptr);
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_NE(hooks.warnings[0].find(dir.file("broken.frag")), std::string::npos) << hooks.warnings[0];
    EXPECT_EQ(hooks.warnings[0].find("a.vert"), std::string::npos) << hooks.warnings[0];
    // The compiler's message comes with it, on lines of its own.
    EXPECT_NE(hooks.warnings[0].find("shown without its program.\n"), std::string::npos) << hooks.warnings[0];

    // Mended on disk, the program is reread, links and is handed out again.
    writeFile(dir.file("broken.frag"), FRAGMENT);
    const time_t later = static_cast<time_t>(palette.getPrograms().at(2).latestModification + 10);
    struct utimbuf times = {later, later};
    ASSERT_EQ(::utime(dir.file("broken.frag").c_str(), &times), 0);
    palette.reloadChangedShaders();
    ASSERT_NE(palette.getProgram(2), nullptr);
    palette.getProgram(2)->apply(state);
    EXPECT_TRUE(palette.getProgram(2)->getPCP(state)->isLinked());
    EXPECT_EQ(hooks.warnings.size(), 1u);
    state.setLastAppliedProgramObject(nullptr);
}

} // namespace
