// The display of content defined elsewhere: external references show the records
// of the file loaded below them, instance references the subtree of an instance
// definition. Both show one translated subgraph however often it is referenced.

#include <display/DisplayHelpers.h>
#include <display/Sync.h>
#include <display/TranslateVisitor.h>

#include <framework/ModelBase.h>
#include <framework/TextureImage.h>
#include <framework/base/PathResolver.h>
#include <framework/base/Util.h>

#include <palettes/ShaderPalette.h>
#include <palettes/TexturePalette.h>

#include <fltapi/Attr.h>
#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/Input.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <osg/Program>
#include <osg/Shader>
#include <osgDB/FileUtils>
#include <osgDB/Options>

#include <set>
#include <vector>

osg::ref_ptr<fltapi::Attr> TranslateVisitor::createTextureAttr(const osg::Image* image) const
{
    fltapi::FltFile* owner = texturePaletteFile ? texturePaletteFile : (model ? model->getFltFile() : nullptr);
    if (!owner) return nullptr;
    osg::ref_ptr<fltapi::Attr> attr = new fltapi::Attr(owner);
    if (image) attr->setImageFormat(*image);
    return attr;
}

void TranslateVisitor::loadExternalTextures()
{
    fltapi::FltFile* file = texturePaletteFile;
    if (!sync || !file || !file->externals().isLoadedAsExternal()) return;
    const TextureTable* table = sync->resources().getFileTextureTable(file);
    if (table && !table->empty()) return;
    const TexturePalette* palette = sync->getTexturePalette();
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options(palette && palette->isDdsFlip() ? "dds_flip" : "");
    // Images are sought beside the external file first, where its textures were made.
    const std::string& fileName = file->getFileName();
    struct Wanted
    {
        fltapi::TexturePaletteRecord* entry;
        osg::ref_ptr<osg::Texture2D> texture;
        osg::ref_ptr<osg::TexEnv> environment;
        int load;
    };
    std::vector<Wanted> wanted;
    // The images not in the cache are read together, by one reader helper.
    std::vector<TextureImageRequest> requests;
    for (fltapi::TexturePaletteRecord* entry : file->getTexturePalettes())
    {
        if (!entry) continue;
        Wanted one{entry, nullptr, nullptr, -1};
        const TextureCacheEntry cached = sync->resources().getTextureCache().find(entry->getFilename(), fileName);
        if (!cached.texture.lock(one.texture) || !cached.texEnv.lock(one.environment))
        {
            one.load = static_cast<int>(requests.size());
            requests.push_back(TextureImageRequest{entry->getFilename(), fileName});
        }
        wanted.push_back(one);
    }
    // A missing image comes back as the placeholder, with a warning.
    const std::vector<TextureImageLoad> loads = loadTextureImages(model, requests, options.get(), true);
    for (Wanted& one : wanted)
    {
        // An earlier entry of the same name may have filled the cache meanwhile.
        const TextureCacheEntry cached = sync->resources().getTextureCache().find(one.entry->getFilename(), fileName);
        if (one.load >= 0 && (!cached.texture.lock(one.texture) || !cached.texEnv.lock(one.environment)))
        {
            const TextureImageLoad& load = loads[static_cast<size_t>(one.load)];
            const std::string& found = load.foundPath;
            osg::ref_ptr<fltapi::Attr> attr = createTextureAttr(load.image.get());
            if (attr) attr->read((found.empty() ? one.entry->getFilename() : found) + ".attr");
            one.texture = new osg::Texture2D(load.image.get());
            one.environment = new osg::TexEnv(osg::TexEnv::MODULATE);
            if (attr) applyTextureAttributes(*attr, one.texture.get(), one.environment.get());
            if (!found.empty())
                sync->resources().getTextureCache().add(found, one.texture.get(), one.environment.get());
        }
        sync->resources().setFileTexture(file, one.entry->getPatternIndex(), one.texture.get(), one.environment.get());
    }
}

void TranslateVisitor::loadExternalShaders()
{
    fltapi::FltFile* file = shaderPaletteFile;
    if (!sync || !file || !file->externals().isLoadedAsExternal() || sync->resources().hasShaderPrograms(file)) return;
    const std::string& fileName = file->getFileName();
    const std::string folder = fileName.empty() ? std::string() : Util::getDirectory(fileName);
    const auto findProgram = [&](const std::string& name) {
        // Program names are data: never a URL.
        if (name.empty() || name.find("://") != std::string::npos) return std::string();
        std::string path = osgDB::findDataFile(name, osgDB::CASE_SENSITIVE);
        if (path.empty() && !folder.empty() && zelk::isRegularFile(folder + name)) path = folder + name;
        // Names written on Windows, or in another case.
        if (path.empty()) path = zelk::resolveFilePath(name, fileName);
        return path;
    };
    for (fltapi::ShaderPaletteRecord* entry : file->getShaderPalettes())
    {
        if (!entry) continue;
        osg::ref_ptr<osg::Program> program = new osg::Program;
        program->setName(entry->getShaderName());
        const auto addShaders = [&](const std::vector<std::string>& names, osg::Shader::Type type) {
            // A program file that cannot be found or read is left out.
            for (const std::string& name : names)
                if (osg::ref_ptr<osg::Shader> shader = ShaderPalette::readProgramFile(type, findProgram(name)))
                    program->addShader(shader.get());
        };
        addShaders(entry->getOpenGLVertexPrograms(), osg::Shader::VERTEX);
        addShaders(entry->getOpenGLFragmentPrograms(), osg::Shader::FRAGMENT);
        sync->resources().setShaderProgram(file, entry->getField<int32_t>(4, -1), program.get());
    }
}

void TranslateVisitor::apply(fltapi::ExternalRecord& record)
{
    if (!sync || !sync->getRootNode() || !sync->getRootRecord() || !sync->getTexturePalette()) return;
    {
        GeodeScope scope(*this);
        osg::Group* parent = findParentNode(record);
        if (!parent) return;
        osg::Node* existing = attachNew ? nullptr : sync->maps().externals().getNode(&record);
        osg::ref_ptr<osg::MatrixTransform> node = makeTransformNode(record, existing);
        if (node.valid() && attachNew)
        {
            linkNode(parent, node.get());
            if (associate) sync->maps().externals().associate(node.get(), &record);
        }
        // Only the record's own node can show the file: the file's records find their
        // parent through it.
        const bool shown = node.valid() && sync->maps().externals().getNode(&record) == node.get();

        if (const SharedResources::ExternalContent* content = sync->resources().getExternalContent(record))
        {
            // The file is shown already with these palettes: its nodes are shared.
            if (shown)
                for (const auto& child : *content)
                    if (!node->containsNode(child.get())) node->addChild(child.get());
        }
        else
        {
            fltapi::FltFile* const saved[] = {colorPaletteFile, materialPaletteFile, texturePaletteFile,
                                              lightPointPaletteFile, shaderPaletteFile};
            fltapi::FltFile* loaded = record.getExternalFile();
            if (record.getColorPaletteOverride()) colorPaletteFile = loaded;
            if (record.getMaterialPaletteOverride()) materialPaletteFile = loaded;
            if (record.getTexturePaletteOverride()) texturePaletteFile = loaded;
            if (record.getLightPointPaletteOverride()) lightPointPaletteFile = loaded;
            shaderPaletteFile = record.getShaderPaletteOverride() ? loaded : record.getFltFile();
            loadExternalTextures();
            loadExternalShaders();

            fltapi::ExternalRecord* outer = currentExternal;
            currentExternal = &record;
            traverse(record);
            currentExternal = outer;

            if (shown)
            {
                SharedResources::ExternalContent children;
                for (unsigned i = 0; i < node->getNumChildren(); ++i) children.insert(node->getChild(i));
                sync->resources().setExternalContent(record, children);
            }
            // Every palette comes back, so that the records after the reference use
            // the palettes in force above it.
            colorPaletteFile = saved[0];
            materialPaletteFile = saved[1];
            texturePaletteFile = saved[2];
            lightPointPaletteFile = saved[3];
            shaderPaletteFile = saved[4];
        }
    }
    finishNode(record);
}

namespace {

/// Whether `node` lies on a path from the root down to `start`: linking it below
/// `start` would close a cycle. Each ancestor is looked at once, however many paths
/// shared content makes.
bool isAncestorOf(const osg::Node* node, osg::Node* start)
{
    std::vector<osg::Node*> pending{start};
    std::set<osg::Node*> seen;
    while (!pending.empty())
    {
        osg::Node* current = pending.back();
        pending.pop_back();
        if (current == node) return true;
        if (!seen.insert(current).second) continue;
        for (osg::Group* parent : current->getParents()) pending.push_back(parent);
    }
    return false;
}

/// Takes `node` out of every group that holds it.
void unlinkEverywhere(osg::Node* node)
{
    const osg::Node::ParentList parents = node->getParents();
    for (osg::Group* parent : parents) parent->removeChild(node);
}

} // namespace

void TranslateVisitor::apply(fltapi::InstanceReferenceRecord& record)
{
    if (!sync || !sync->getRootNode() || !sync->getRootRecord()) return;
    fltapi::FltFile* file = record.getFltFile();
    // The definition number lies at bytes 6 and 7; a shorter record refers to nothing.
    if (!file || record.getDataLength() < 8 || file->getInstanceDefinitions().empty()) return;
    fltapi::PrimNodeRecord* definition = file->getInstanceDefinition(record.getField<int16_t>(6));
    if (!definition) return;
    if (associate) sync->maps().addInstanceReference(definition, &record);
    fltapi::Record* first = definition->getChild(0);
    if (!first) return;
    auto* face = first->getOpcode() == 5 ? dynamic_cast<fltapi::FaceRecord*>(first) : nullptr;
    const osg::ref_ptr<osg::Node> nodeBefore = face ? nullptr : sync->getNode(first);
    const osg::ref_ptr<ZelkPolygon> polygonBefore = face ? sync->maps().getFaceNode(face) : nullptr;

    bool built = false;
    if (!_visitedInstanceDefinitions.count(definition))
    {
        // A definition that shows itself, directly or through others, is not entered
        // again, nor are chains deeper than files may nest.
        if (_activeInstanceDefinitions.count(definition) ||
            _activeInstanceDefinitions.size() >= static_cast<size_t>(fltapi::Input::maxNestingDepth))
            return;
        _activeInstanceDefinitions.insert(definition);
        {
            GeodeScope scope(*this);
            // The content hangs below the reference's parent.
            parentOverride = takeParentRecord(record);
            first->accept(*this);
            parentOverride = nullptr;
        }
        _activeInstanceDefinitions.erase(definition);
        _visitedInstanceDefinitions.insert(definition);
        built = true;
    }

    // A rebuilt definition replaces its old display wherever that was linked.
    if (face)
    {
        ZelkPolygon* polygonAfter = sync->maps().getFaceNode(face);
        if (polygonBefore.valid() && polygonAfter && polygonBefore != polygonAfter)
            for (const auto& geode : sync->steps().removal().removePolygon(polygonBefore.get()))
                geodesToSweep.insert(geode);
    }
    else
    {
        osg::Node* nodeAfter = sync->getNode(first);
        if (nodeBefore.valid() && nodeAfter && nodeBefore != nodeAfter) unlinkEverywhere(nodeBefore.get());
    }

    if (built)
    {
        // The other references show the new display too.
        if (!propagatingInstances)
        {
            propagatingInstances = true;
            for (const auto& other : sync->getInstanceReferences(definition))
                if (other.get() != &record) other->accept(*this);
            propagatingInstances = false;
        }
    }
    else if (attachNew)
    {
        osg::Group* group = findParentNode(record);
        osg::ref_ptr<osg::Node> shared;
        if (face)
        {
            ZelkPolygon* polygon = sync->maps().getFaceNode(face);
            auto* data = polygon ? dynamic_cast<FaceUserData*>(polygon->getUserData()) : nullptr;
            osg::ref_ptr<osg::Geometry> geometry;
            if (data && data->geometry.lock(geometry))
                for (osg::Group* holder : geometry->getParents())
                    if (holder->getName() == "facegeode")
                    {
                        shared = holder;
                        break;
                    }
        }
        else
            shared = sync->getNode(first);
        // The shared content joins the parent's children; what the parent shows
        // already stays.
        if (group && shared.valid() && !group->containsNode(shared.get()) && !isAncestorOf(shared.get(), group))
            linkNode(group, shared.get());
        insertIndex = -1;
    }
    finishNode(record);
}
