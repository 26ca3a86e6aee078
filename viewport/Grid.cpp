#include <viewport/Grid.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/ScriptCommand.h>
#include <framework/base/ostringstream.h>

#include <osg/Depth>
#include <osg/LineWidth>
#include <osg/PolygonMode>
#include <osg/PolygonOffset>
#include <osg/Program>
#include <osg/Quat>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>

namespace {

osg::Vec3d normalised(const osg::Vec3d& v)
{
    osg::Vec3d result = v;
    const double length = result.length();
    if (length > 0.0) result /= length;
    return result;
}

/// Puts a script-only command with the comment lines and the script line into the
/// current model's history, while the Script Editor records.
void record(const std::string& label, std::initializer_list<const char*> comments, const std::string& line)
{
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    if (!hooks.isRecording()) return;
    ModelBase* model = hooks.currentDocument();
    if (!model) return;
    auto command = std::make_unique<ScriptCommand>(label);
    zelk::ostringstream text;
    for (const char* comment : comments) text << comment << '\n';
    command->descriptionText = text.str();
    command->scriptText = line;
    model->getCommandHistory().add(std::move(command));
}

std::string pointCall(const char* function, const osg::Vec3d& p)
{
    zelk::ostringstream line;
    line << function << "(" << p.x() << ", " << p.y() << ", " << p.z() << ")";
    return line.str();
}

/// Halves rounded away from zero.
double roundHalfAway(double a) { return std::round(a); }

} // namespace

Grid::Grid()
    : origin(0, 0, 0), pointOnAxis(1, 0, 0), thirdPoint(0, 1, 0), color(0.3f, 0.3f, 0.3f, 1.0f),
      axisColor(0.8f, 0.8f, 0.8f, 1.0f), group(new osg::Group), thinGeode(new osg::Geode),
      thickGeode(new osg::Geode), thinGeometry(new osg::Geometry), thickGeometry(new osg::Geometry),
      thinStateSet(new osg::StateSet), thickStateSet(new osg::StateSet)
{
    setPoints(osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0), osg::Vec3d(0, 1, 0));
    thinGeode->addDrawable(thinGeometry.get());
    thickGeode->addDrawable(thickGeometry.get());
    thinGeode->setStateSet(thinStateSet.get());
    thickGeode->setStateSet(thickStateSet.get());
    const auto onOverride = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
    const auto offOverride = osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE;
    osg::ref_ptr<osg::PolygonOffset> offset = new osg::PolygonOffset(-2.0f, -2.0f);
    osg::ref_ptr<osg::PolygonMode> lines =
        new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE);
    for (osg::StateSet* state : {thinStateSet.get(), thickStateSet.get()})
    {
        state->setAttributeAndModes(offset.get(), onOverride);
        state->setAttributeAndModes(lines.get(), onOverride);
        for (unsigned unit = 0; unit < 8; ++unit) state->setTextureMode(unit, GL_TEXTURE_2D, offOverride);
        // An empty program: no shader of the model applies to the grid.
        state->setAttributeAndModes(new osg::Program, osg::StateAttribute::OVERRIDE);
        for (GLenum mode : {GLenum(GL_LIGHTING), GLenum(GL_CULL_FACE), GLenum(GL_BLEND), GLenum(GL_ALPHA_TEST)})
            state->setMode(mode, offOverride);
    }
    thinStateSet->setAttributeAndModes(new osg::LineWidth(1.0f), onOverride);
    thickStateSet->setAttributeAndModes(new osg::LineWidth(2.0f), onOverride);
    setZBuffer();
}

Grid::~Grid() = default;

void Grid::axes(osg::Vec3d& u, osg::Vec3d& v, osg::Vec3d& n) const
{
    u = normalised(pointOnAxis - origin);
    const osg::Vec3d w = normalised(thirdPoint - origin);
    n = u ^ w;
    v = normalised(n ^ u);
}

osg::Vec3d Grid::getNormal() const
{
    osg::Vec3d u, v, n;
    axes(u, v, n);
    return normalised(n);
}

bool Grid::spansPlane() const
{
    for (const osg::Vec3d* p : {&origin, &pointOnAxis, &thirdPoint})
        if (!std::isfinite(p->x()) || !std::isfinite(p->y()) || !std::isfinite(p->z())) return false;
    // Axes a billionth of a radian apart give a normal that rounding decides.
    const osg::Vec3d u = normalised(pointOnAxis - origin);
    const osg::Vec3d w = normalised(thirdPoint - origin);
    return (u ^ w).length() > 1e-9;
}

void Grid::updateGeometry()
{
    thinGeode->removeDrawable(thinGeometry.get());
    thickGeode->removeDrawable(thickGeometry.get());
    thinGeometry = new osg::Geometry;
    thickGeometry = new osg::Geometry;
    thinGeode->addDrawable(thinGeometry.get());
    thickGeode->addDrawable(thickGeometry.get());

    osg::ref_ptr<osg::Vec3Array> thinVertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> thickVertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> thinColours = new osg::Vec4Array;
    thinColours->push_back(color);
    osg::ref_ptr<osg::Vec4Array> thickColours = new osg::Vec4Array;
    thinGeometry->setVertexArray(thinVertices.get());
    thickGeometry->setVertexArray(thickVertices.get());
    thinGeometry->setColorArray(thinColours.get(), osg::Array::BIND_OVERALL);
    thickGeometry->setColorArray(thickColours.get(), osg::Array::BIND_PER_PRIMITIVE_SET);

    osg::Vec3d u, v, n;
    axes(u, v, n);
    const double s = spacing;
    // Bounded, so that a huge line count cannot exhaust memory or stall the frame.
    const int count = std::min(lineCount, MAX_LINE_COUNT);
    const double half = count * s;
    auto addLine = [&](int i, const osg::Vec3d& from, const osg::Vec3d& to) {
        const bool thick = i % thickLineNumber == 0;
        osg::Geometry* geometry = thick ? thickGeometry.get() : thinGeometry.get();
        osg::Vec3Array* vertices = thick ? thickVertices.get() : thinVertices.get();
        const GLint first = static_cast<GLint>(vertices->size());
        vertices->push_back(osg::Vec3f(from));
        vertices->push_back(osg::Vec3f(to));
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, first, 2));
        if (thick) thickColours->push_back(i == 0 ? axisColor : color);
    };
    for (int i = -count; i <= count; ++i)
        addLine(i, origin + u * (i * s) - v * half, origin + u * (i * s) + v * half);
    for (int j = -count; j <= count; ++j)
        addLine(j, origin + v * (j * s) - u * half, origin + v * (j * s) + u * half);
    // Drawn at once after a rebuild, without a display list to compile.
    for (osg::Geometry* geometry : {thinGeometry.get(), thickGeometry.get()})
    {
        geometry->setUseDisplayList(false);
        geometry->setSupportsDisplayList(false);
    }
}

void Grid::show()
{
    if (!group->containsNode(thinGeode.get())) group->addChild(thinGeode.get());
    if (!group->containsNode(thickGeode.get())) group->addChild(thickGeode.get());
    shown = true;
}

void Grid::hide()
{
    group->removeChild(thinGeode.get());
    group->removeChild(thickGeode.get());
    shown = false;
}

bool Grid::setSpacing(double value, bool recorded)
{
    if (!std::isfinite(value) || !(value > 0.0)) return false;
    spacing = value;
    if (!recorded) return true;
    zelk::ostringstream line;
    line << "zelk.setGridSpacing(" << value << ")";
    record("Set Grid Spacing",
           {"--", "-- zelk.setGridSpacing(spacing)", "-- Changes the spacing between the grid lines.",
            "-- spacing: The spacing between the grid lines."},
           line.str());
    return true;
}

void Grid::setThickLineNumber(const int& number)
{
    if (number > 0) thickLineNumber = number;
}

void Grid::setPoints(const osg::Vec3d& o, const osg::Vec3d& a, const osg::Vec3d& t)
{
    origin = o;
    pointOnAxis = a;
    thirdPoint = t;
}

void Grid::setXY()
{
    setPoints(osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0), osg::Vec3d(0, 1, 0));
    record("Set XY Grid",
           {"--", "-- zelk.setXYGrid()", "-- Sets the grid to be aligned to the XY plane with the origin at (0,0,0)."},
           "zelk.setXYGrid()");
}

void Grid::setXZ()
{
    setPoints(osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0), osg::Vec3d(0, 0, 1));
    record("Set XZ Grid",
           {"--", "-- zelk.setXZGrid()", "-- Sets the grid to be aligned to the XZ plane with the origin at (0,0,0)."},
           "zelk.setXZGrid()");
}

void Grid::setYZ()
{
    setPoints(osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0), osg::Vec3d(0, 0, 1));
    record("Set YZ Grid",
           {"--", "-- zelk.setYZGrid()", "-- Sets the grid to be aligned to the YZ plane with the origin at (0,0,0)."},
           "zelk.setYZGrid()");
}

void Grid::setOriginInternal(const osg::Vec3d& point)
{
    const osg::Vec3d d = point - origin;
    origin = point;
    pointOnAxis += d;
    thirdPoint += d;
}

void Grid::setOrigin(const osg::Vec3d& point, const bool& doRecord)
{
    setOriginInternal(point);
    if (!doRecord) return;
    record("Set Grid Origin",
           {"--", "-- zelk.setGridOrigin(originX, originY, originZ)",
            "-- Changes the grid origin, the grid will still be aligned as before but translated so that the grid "
            "origin is at the new origin position.",
            "-- originX, originY, originZ: The new origin position."},
           pointCall("zelk.setGridOrigin", origin));
}

void Grid::setPointOnAxis(const osg::Vec3d& point, const bool& doRecord)
{
    osg::Quat q;
    q.makeRotate(normalised(pointOnAxis - origin), normalised(point - origin));
    pointOnAxis = point;
    thirdPoint = origin + q * (thirdPoint - origin);
    if (!doRecord) return;
    record("Set Grid Point On Axis",
           {"--", "-- zelk.setGridPointOnAxis(pointOnAxisX, pointOnAxisY, pointOnAxisZ)",
            "-- Changes the grid point on axis, the grid will be rotated around the axis from the origin to the third "
            "point so that the point on axis lies on one of the grid axes.",
            "-- pointOnAxisX, pointOnAxisY, pointOnAxisZ: The new point on axis position."},
           pointCall("zelk.setGridPointOnAxis", pointOnAxis));
}

void Grid::setThirdPoint(const osg::Vec3d& point, const bool& doRecord)
{
    thirdPoint = point;
    if (!doRecord) return;
    record("Set Grid Third Point",
           {"--", "-- zelk.setGridThirdPoint(thirdPointX, thirdPointY, thirdPointZ)",
            "-- Changes the grid third point, the grid will be rotated around the axis from the origin to the point "
            "on axis so that the third point lies on the grid plane.",
            "-- thirdPointX, thirdPointY, thirdPointZ: The new third point position."},
           pointCall("zelk.setGridThirdPoint", thirdPoint));
}

void Grid::addOffset(const double& offset)
{
    const osg::Vec3d g = getNormal();
    if (g.length() != 0.0)
    {
        origin += g * offset;
        pointOnAxis += g * offset;
        thirdPoint += g * offset;
    }
    zelk::ostringstream line;
    line << "zelk.addGridOffset(" << offset << ")";
    record("Add Grid Offset",
           {"--", "-- zelk.addGridOffset(offset)", "-- Offsets the grid in the direction of the grid normal.",
            "-- offset: The offset distance."},
           line.str());
}

void Grid::setDepth(int function, double nearValue, double farValue, int bin)
{
    osg::Depth* depth = dynamic_cast<osg::Depth*>(thinStateSet->getAttribute(osg::StateAttribute::DEPTH));
    if (!depth)
    {
        depth = new osg::Depth(osg::Depth::LESS, 0.0, 1.0, true);
    }
    depth->setFunction(static_cast<osg::Depth::Function>(function));
    depth->setRange(nearValue, farValue);
    const auto onOverride = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
    for (osg::StateSet* state : {thinStateSet.get(), thickStateSet.get()})
    {
        state->setAttributeAndModes(depth, onOverride);
        state->setRenderBinDetails(bin, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    }
}

void Grid::setZBuffer() { setDepth(osg::Depth::LESS, 0.0, 1.0, 0); }
void Grid::setAlwaysOnTop() { setDepth(osg::Depth::LESS, 0.0, 0.0, 0); }
void Grid::setNeverOnTop() { setDepth(osg::Depth::ALWAYS, 1.0, 1.0, -1); }

bool Grid::intersect(const osg::Vec3d& p1, const osg::Vec3d& p2, osg::Vec3d& out) const
{
    osg::Vec3d u, v, n;
    axes(u, v, n);
    const double d = (p2 - p1) * n;
    if (d == 0.0) return false;
    const double t = ((origin - p1) * n) / d;
    out = p1 + (p2 - p1) * t;
    return true;
}

bool Grid::snap(const osg::Vec3d& p1, const osg::Vec3d& p2, osg::Vec3d& out) const
{
    osg::Vec3d point;
    if (!intersect(p1, p2, point)) return false;
    osg::Vec3d u, v, n;
    axes(u, v, n);
    const double a = ((point - origin) * u) / spacing;
    const double ra = roundHalfAway(a);
    if (std::abs(a - ra) > snapTolerance) return false;
    const double b = ((point - origin) * v) / spacing;
    const double rb = roundHalfAway(b);
    if (std::abs(b - rb) > snapTolerance) return false;
    out = origin + u * (spacing * ra) + v * (spacing * rb);
    return true;
}
