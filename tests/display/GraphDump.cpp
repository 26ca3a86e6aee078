#include "GraphDump.h"

#include <display/FaceDisplayClasses.h>
#include <display/DisplaySync.h>

#include <osg/BlendFunc>
#include <osg/CullFace>
#include <osg/Depth>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/PolygonOffset>
#include <osg/Program>
#include <osg/TexEnv>
#include <osg/TexGen>
#include <osg/Texture>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace displaytest {

namespace {

struct Out : std::ostringstream
{
    Out()
    {
        imbue(std::locale::classic());
        setf(std::ios::fixed);
        precision(4);
    }
};

double clean(double v) { return std::fabs(v) < 5e-5 ? 0.0 : v; }

template <class V>
void vec(Out& out, const V& v)
{
    out << '(';
    for (unsigned i = 0; i < V::num_components; ++i) out << (i ? "," : "") << clean(v[i]);
    out << ')';
}

void describeAttribute(Out& out, const osg::StateAttribute& attribute)
{
    out << attribute.className();
    if (const auto* m = dynamic_cast<const osg::Material*>(&attribute))
    {
        const auto face = osg::Material::FRONT;
        out << " mode=" << m->getColorMode();
        vec(out, m->getAmbient(face));
        vec(out, m->getDiffuse(face));
        vec(out, m->getSpecular(face));
        vec(out, m->getEmission(face));
        out << ' ' << clean(m->getShininess(face));
    }
    else if (const auto* b = dynamic_cast<const osg::BlendFunc*>(&attribute))
        out << ' ' << b->getSource() << ' ' << b->getDestination();
    else if (const auto* c = dynamic_cast<const osg::CullFace*>(&attribute))
        out << ' ' << c->getMode();
    else if (const auto* d = dynamic_cast<const osg::Depth*>(&attribute))
        out << ' ' << d->getFunction() << ' ' << d->getZNear() << ' ' << d->getZFar() << ' ' << d->getWriteMask();
    else if (const auto* p = dynamic_cast<const osg::PolygonOffset*>(&attribute))
        out << ' ' << p->getFactor() << ' ' << p->getUnits();
    else if (const auto* e = dynamic_cast<const osg::TexEnv*>(&attribute))
        out << ' ' << e->getMode();
    else if (const auto* g = dynamic_cast<const osg::TexGen*>(&attribute))
        out << ' ' << g->getMode();
    else if (const auto* s = dynamic_cast<const osg::Program*>(&attribute))
        out << " '" << s->getName() << "' " << s->getNumShaders();
    else if (const auto* t = dynamic_cast<const osg::Texture*>(&attribute))
    {
        out << " '" << t->getName() << "'";
        if (t->getImage(0)) out << " '" << t->getImage(0)->getFileName() << "'";
        out << ' ' << t->getWrap(osg::Texture::WRAP_S) << ' ' << t->getWrap(osg::Texture::WRAP_T) << ' '
            << t->getFilter(osg::Texture::MIN_FILTER) << ' ' << t->getFilter(osg::Texture::MAG_FILTER);
    }
}

void describeAttributes(Out& out, const osg::StateSet::AttributeList& list)
{
    for (const auto& entry : list)
    {
        out << " [" << entry.first.first << ':' << entry.first.second << ' ';
        describeAttribute(out, *entry.second.first);
        out << " v" << entry.second.second << ']';
    }
}

void describeModes(Out& out, const osg::StateSet::ModeList& modes)
{
    for (const auto& mode : modes) out << " m" << mode.first << '=' << mode.second;
}

template <class A>
void element(Out& out, const osg::Array* array, unsigned i)
{
    const auto* typed = dynamic_cast<const A*>(array);
    if (!typed) return;
    if (i < typed->size())
        vec(out, (*typed)[i]);
    else
        out << "(-)";
}

/// Element i of a normal or colour array, whatever its format.
template <class Read>
void unpacked(Out& out, const osg::Array* array, unsigned i, Read read)
{
    if (!array) return;
    if (i < array->getNumElements())
        vec(out, read(array, i));
    else
        out << "(-)";
}

/// Every per-vertex value of vertex i.
void vertex(Out& out, const osg::Geometry& g, unsigned i)
{
    element<osg::Vec3Array>(out, g.getVertexArray(), i);
    unpacked(out, g.getNormalArray(), i, normalAt);
    unpacked(out, g.getColorArray(), i, colourAt);
    for (unsigned unit = 0; unit < g.getNumTexCoordArrays(); ++unit)
        if (g.getTexCoordArray(unit))
        {
            out << 't' << unit;
            element<osg::Vec2Array>(out, g.getTexCoordArray(unit), i);
        }
}

/// The user data masks of a polygon, mesh or label.
template <class T>
void masks(Out& out, const T& object)
{
    if (const auto* data = dynamic_cast<const FaceUserData*>(object.getUserData()))
        out << " mask=" << std::hex << data->mask << std::dec << (data->shrunk ? " shrunk" : "");
}

/// A polygon's, read without making user data for it (which would change how later
/// edits treat it): one without shows what fresh user data would.
void masks(Out& out, const ZelkPolygon& polygon)
{
    if (const auto* data = dynamic_cast<const FaceUserData*>(polygon.findUserData()))
        out << " mask=" << std::hex << data->mask << std::dec << (data->shrunk ? " shrunk" : "");
    else if (!polygon.findUserData())
        out << " mask=" << std::hex << 0xFFFFFFFFu << std::dec;
}

/// One line per polygon of a face geometry, one per other drawable.
void geodeLines(const osg::Geode& geode, std::vector<std::string>& lines)
{
    for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
    {
        const osg::Drawable* drawable = geode.getDrawable(d);
        const osg::Geometry* g = drawable->asGeometry();
        if (!g)
        {
            Out out;
            out << drawable->className() << " '" << drawable->getName() << "'";
            masks(out, *drawable);
            lines.push_back(out.str());
            continue;
        }
        const std::string state = describeState(g->getStateSet());
        if (const ZelkPolygonList* list = ZelkPolygonList::of(g))
        {
            for (const auto& polygon : list->polygons())
            {
                // A polygon hidden in place shows nothing.
                if (polygon->isHidden()) continue;
                Out out;
                out << "polygon  mode=" << polygon->getMode() << " state{" << state << "}";
                out << " vmask=" << std::hex << polygon->getMask() << std::dec;
                masks(out, *polygon);
                for (GLint i = 0; i < polygon->getCount(); ++i)
                    vertex(out, *g, static_cast<unsigned>(polygon->getFirst() + i));
                lines.push_back(out.str());
            }
            for (unsigned p = 1; p < g->getNumPrimitiveSets(); ++p)
            {
                const osg::PrimitiveSet* set = g->getPrimitiveSet(p);
                Out out;
                out << "polygon " << set->getName() << " mode=" << set->getMode() << " state{" << state << "}";
                for (unsigned i = 0; i < set->getNumIndices(); ++i) vertex(out, *g, set->index(i));
                lines.push_back(out.str());
            }
            continue;
        }
        Out out;
        out << g->className() << " '" << g->getName() << "' state{" << state << "}";
        masks(out, *g);
        const unsigned n = g->getVertexArray() ? g->getVertexArray()->getNumElements() : 0;
        for (unsigned i = 0; i < n; ++i) vertex(out, *g, i);
        if (g->getColorArray() && g->getColorArray()->getNumElements() != n)
            for (unsigned i = 0; i < g->getColorArray()->getNumElements(); ++i)
                unpacked(out, g->getColorArray(), i, colourAt);
        for (unsigned p = 0; p < g->getNumPrimitiveSets(); ++p)
        {
            const osg::PrimitiveSet* set = g->getPrimitiveSet(p);
            out << " |" << set->className() << ' ' << set->getMode() << ':';
            for (unsigned i = 0; i < set->getNumIndices(); ++i) out << ' ' << set->index(i);
        }
        lines.push_back(out.str());
    }
}

bool isFaceGeode(const osg::Node& node) { return node.asGeode() && node.getName() == "facegeode"; }

void dumpNode(const osg::Node& node, int depth, Out& out)
{
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out << indent << node.className() << " '" << node.getName() << "' mask=" << std::hex << node.getNodeMask()
        << std::dec;
    if (const auto* transform = dynamic_cast<const osg::MatrixTransform*>(&node))
    {
        out << " matrix";
        for (int k = 0; k < 16; ++k) out << ' ' << clean(transform->getMatrix()(k / 4, k % 4));
    }
    if (node.getStateSet()) out << " state{" << describeState(node.getStateSet()) << '}';
    out << '\n';
    std::vector<std::string> faceLines;
    if (const osg::Geode* geode = node.asGeode())
        geodeLines(*geode, faceLines);
    if (const osg::Group* group = node.asGroup())
        for (unsigned i = 0; i < group->getNumChildren(); ++i)
        {
            const osg::Node& child = *group->getChild(i);
            if (isFaceGeode(child))
            {
                // The geode's own state and mask count as its content's.
                std::vector<std::string> lines;
                geodeLines(*child.asGeode(), lines);
                Out prefix;
                prefix << "geode mask=" << std::hex << child.getNodeMask() << std::dec << " state{"
                       << describeState(child.getStateSet()) << "} ";
                for (auto& line : lines) faceLines.push_back(prefix.str() + line);
            }
            else
                dumpNode(child, depth + 1, out);
        }
    std::sort(faceLines.begin(), faceLines.end());
    for (const auto& line : faceLines) out << indent << "  * " << line << '\n';
}

} // namespace

std::string describeState(const osg::StateSet* stateSet)
{
    if (!stateSet) return "";
    Out out;
    describeModes(out, stateSet->getModeList());
    describeAttributes(out, stateSet->getAttributeList());
    for (unsigned unit = 0; unit < stateSet->getTextureModeList().size(); ++unit)
    {
        out << " u" << unit << '{';
        describeModes(out, stateSet->getTextureModeList()[unit]);
        out << '}';
    }
    for (unsigned unit = 0; unit < stateSet->getTextureAttributeList().size(); ++unit)
    {
        out << " U" << unit << '{';
        describeAttributes(out, stateSet->getTextureAttributeList()[unit]);
        out << '}';
    }
    out << " hint=" << stateSet->getRenderingHint() << " bin=" << stateSet->getRenderBinMode() << ':'
        << stateSet->getBinNumber() << ':' << stateSet->getBinName();
    return out.str();
}

std::string dumpGraph(const osg::Node& root)
{
    Out out;
    dumpNode(root, 0, out);
    return out.str();
}

} // namespace displaytest
