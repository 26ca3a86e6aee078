#include <palettes/ShaderPalette.h>
#include <palettes/PaletteRecordFile.h>
#include <palettes/ShaderPaletteUi.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/PathResolver.h>
#include <framework/base/Preferences.h>
#include <framework/base/RegularFile.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/Output.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>

#include <osgDB/FileUtils>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fltapi::ShaderPaletteRecord;

const int CONTINUATION_OPCODE = 23;
/// Record type codes of a shader palette record: none chosen yet, Cg, CgFX and GLSL.
const int32_t RECORD_NONE = -1;
const int32_t RECORD_CG = 0;
const int32_t RECORD_GLSL = 2;

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

int32_t be32(const unsigned char* p)
{
    const uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    return static_cast<int32_t>(v);
}

/// The shader records of a ".rsp" file as raw bytes in file order, each with its
/// continuation records joined, in file order. Records of other kinds are left out.
/// False, with `problem` set, when the file is damaged: a record cut off or shorter
/// than its header, a shader record whose length does not hold its fields, or one of
/// a negative index or an unknown type, which no script can make.
bool parsePaletteFile(const std::string& bytes, std::vector<std::string>& shaders, std::string& problem)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    bool afterShader = false;
    size_t at = 0;
    while (at < size)
    {
        if (size - at < 4)
        {
            problem = "a record is cut off at byte " + std::to_string(at);
            return false;
        }
        const uint16_t opcode = be16(data + at);
        const uint16_t length = be16(data + at + 2);
        if (length < 4 || length > size - at)
        {
            problem = "the record at byte " + std::to_string(at) + " is cut off or has a bad length";
            return false;
        }
        if (opcode == CONTINUATION_OPCODE)
        {
            if (afterShader) shaders.back().append(bytes, at + 4, length - 4u);
        }
        else
        {
            afterShader = opcode == ShaderPaletteRecord::OPCODE;
            if (afterShader) shaders.push_back(bytes.substr(at, length));
        }
        at += length;
    }
    std::vector<std::string> accepted;
    for (std::string& shader : shaders)
    {
        const unsigned char* r = reinterpret_cast<const unsigned char*>(shader.data());
        const uint64_t length = shader.size();
        if (length < ShaderPaletteRecord::COMMON_SIZE)
        {
            problem = "a shader record of " + std::to_string(length) + " bytes is too short";
            return false;
        }
        const int32_t index = be32(r + 4);
        const int32_t type = be32(r + 8);
        if (index < 0)
        {
            problem = "a shader has the negative index " + std::to_string(index);
            return false;
        }
        if (type < RECORD_NONE || type > RECORD_GLSL)
        {
            problem = "shader " + std::to_string(index) + " has the unknown type " + std::to_string(type);
            return false;
        }
        if (type == RECORD_GLSL)
        {
            const int64_t vertices = length >= ShaderPaletteRecord::GLSL_SIZE ? be32(r + 1036) : -1;
            const int64_t fragments = length >= ShaderPaletteRecord::GLSL_SIZE ? be32(r + 1040) : -1;
            if (vertices < 0 || fragments < 0 ||
                ShaderPaletteRecord::GLSL_SIZE + ShaderPaletteRecord::FILE_NAME_WIDTH * uint64_t(vertices + fragments) >
                    length)
            {
                problem = "the program file names of shader " + std::to_string(index) + " do not fit its record";
                return false;
            }
        }
        else if (type == RECORD_CG && length < ShaderPaletteRecord::CG_SIZE)
        {
            problem = "the Cg fields of shader " + std::to_string(index) + " do not fit its record";
            return false;
        }
        accepted.push_back(std::move(shader));
    }
    shaders.swap(accepted);
    return true;
}

std::string shaderLabel(const ShaderPaletteRecord& record)
{
    return std::to_string(record.getIndex()) + " (" + record.getShaderName() + ")";
}

int64_t modificationTime(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_mtime);
}

void pollCallback(void* data)
{
    static_cast<ShaderPalette*>(data)->poll();
    Fl::repeat_timeout(1.0, pollCallback, data);
}

} // namespace

// ---------------------------------------------------------------------------
// ShaderProgram

ShaderProgram::ShaderProgram(const std::string& label) : label(label) {}

ShaderProgram::~ShaderProgram() = default;

void ShaderProgram::sourcesChanged()
{
    failed = false;
    ++generation;
}

void ShaderProgram::apply(osg::State& state) const
{
    osg::Program::apply(state);
    if (!getNumShaders()) return;
    // The link may also have been made outside `apply` (a compile pass over the scene).
    const PerContextProgram* pcp = getPCP(state);
    if (!pcp || pcp->needsLink()) return;
    failed = !pcp->isLinked();
    if (!failed) return;
    // One report per state of the sources, whichever context links first.
    const unsigned current = generation.load();
    if (reportedGeneration.exchange(current) == current) return;
    std::string broken;
    std::string all;
    // The compiler's own words tell the modeller what to mend.
    std::string logs;
    const auto addLog = [&logs](std::string log) {
        while (!log.empty() && std::isspace(static_cast<unsigned char>(log.back()))) log.pop_back();
        if (!log.empty()) logs += "\n" + log;
    };
    for (unsigned int i = 0; i < getNumShaders(); ++i)
    {
        const osg::Shader* shader = getShader(i);
        const std::string file = shader->getFileName().empty() ? shader->getName() : shader->getFileName();
        all += (all.empty() ? "" : ", ") + file;
        const osg::Shader::PerContextShader* pcs = shader->getPCS(state);
        if (pcs && !pcs->isCompiled())
        {
            broken += (broken.empty() ? "" : ", ") + file;
            std::string log;
            if (pcs->getInfoLog(log)) addLog(log);
        }
    }
    if (!broken.empty())
        Messenger::instance()->warning("Shader program file failed to compile: " + broken + ". Shader " + label +
                                           " is shown without its program." + logs,
                                       true);
    else
    {
        std::string log;
        if (pcp->getInfoLog(log)) addLog(log);
        Messenger::instance()->warning("The programs of shader " + label + " failed to link: " + all +
                                           ". The shader is shown without its program." + logs,
                                       true);
    }
}

// ---------------------------------------------------------------------------
// FindShaderVisitor

FindShaderVisitor::FindShaderVisitor(std::set<int>* found)
    : fltapi::RecordVisitor(fltapi::RecordVisitor::TRAVERSE_LOCAL), found(found)
{
}

void FindShaderVisitor::apply(fltapi::FaceRecord& face)
{
    if (found && face.getShaderIndex() != -1) found->insert(face.getShaderIndex());
    traverse(face);
}

void FindShaderVisitor::apply(fltapi::MeshRecord& mesh)
{
    if (found && mesh.getShaderIndex() != -1) found->insert(mesh.getShaderIndex());
    traverse(mesh);
}

// ---------------------------------------------------------------------------
// ShaderPalette

ShaderPalette::ShaderPalette(ModelBase* model, bool startPolling) : Palette(model), ui(new ShaderPaletteUi)
{
    // The window is built when first shown: an opened document's palettes are made by
    // the worker that read the file, and widgets belong to the GUI thread.
    ui->owner = this;
    extension = "rsp";
    kindName = "Shader";
    refresh();
    if (startPolling) startPoll();
}

ShaderPalette::~ShaderPalette()
{
    // Only this palette's poll: those of other documents go on.
    if (polling) Fl::remove_timeout(pollCallback, this);
    if (ui && ui->window) zelk::frameworkHooks().removeUndoWindow(ui->window);
    if (ui) ui->owner = nullptr;
    ui.reset();
    programs.clear();
}

void ShaderPalette::startPoll()
{
    if (polling || zelk::appHooks().isScriptMode()) return;
    Fl::add_timeout(1.0, pollCallback, this);
    polling = true;
}

void ShaderPalette::poll()
{
    if (zelk::appHooks().isScriptMode() || !model || model->isClosing()) return;
    if (Preferences::instance()->autoShaderReload) reloadChangedShaders();
}

fltapi::FltFile* ShaderPalette::getFile() const { return model ? model->getFltFile() : nullptr; }

fltapi::HeaderRecord* ShaderPalette::getHeader() const
{
    fltapi::FltFile* file = getFile();
    return file ? file->getHeader() : nullptr;
}

std::vector<ShaderPaletteRecord*> ShaderPalette::shaderRecords() const
{
    std::vector<ShaderPaletteRecord*> records;
    fltapi::HeaderRecord* header = getHeader();
    if (!header) return records;
    for (fltapi::Record* child : header->getChildrenWithOpcode(ShaderPaletteRecord::OPCODE))
        if (ShaderPaletteRecord* shader = dynamic_cast<ShaderPaletteRecord*>(child)) records.push_back(shader);
    return records;
}

ShaderPaletteRecord* ShaderPalette::findRecord(int index) const
{
    for (ShaderPaletteRecord* record : shaderRecords())
        if (record->getIndex() == index) return record;
    return nullptr;
}

void ShaderPalette::insertRecord(ShaderPaletteRecord* record, fltapi::Record* after)
{
    fltapi::HeaderRecord* header = getHeader();
    if (!after) after = header->getLastChildWithOpcode(ShaderPaletteRecord::OPCODE);
    if (after)
        header->insertChildAfter(record, after);
    else if (fltapi::Record* primary = header->getFirstPrimaryChild())
        header->insertChildBefore(record, primary);
    else
        header->addChild(record, true);
}

int ShaderPalette::getMaxIndex() const
{
    int largest = -1;
    for (ShaderPaletteRecord* record : shaderRecords()) largest = std::max<int>(largest, record->getIndex());
    return largest;
}

osg::Program* ShaderPalette::getProgram(int index) const
{
    ProgramMap::const_iterator it = programs.find(index);
    if (it == programs.end() || !it->second.program || it->second.program->hasFailed()) return nullptr;
    return it->second.program.get();
}

void ShaderPalette::selectIndex(const int& index)
{
    currentIndex = index;
    refresh();
}

int ShaderPalette::getCurrentIndex(const int&) { return model ? model->getCurrentEntries().getCurrentShader() : -1; }

void ShaderPalette::setCurrentIndex(const int& index, const int&)
{
    if (!model) return;
    model->getCurrentEntries().setCurrentShader(index);
    currentIndex = index;
    refresh();
}

// ---- Programs ----

std::string ShaderPalette::findProgramFile(const std::string& name) const
{
    // Program files have a search order of their own: the name as stored (and
    // OpenSceneGraph's data path), then ZELKON_FILE_PATH, and the document's folder
    // only last. A name spelt on Windows is tried with '/' too, and ignoring case
    // as the final resort.
    if (name.empty() || name.find("://") != std::string::npos) return std::string();
    const std::string forward = zelk::normalizeSeparators(name);
    for (const std::string& spelling : {name, forward})
    {
        const std::string path = osgDB::findDataFile(spelling, osgDB::CASE_SENSITIVE);
        if (zelk::isRegularFile(path)) return path;
    }
    const bool absolute = Util::isAbsolutePath(forward);
    const std::string bare = Util::getFileName(forward);
    const std::vector<std::string> folders = zelk::fileSearchFolders();
    auto inFolders = [&folders](const std::string& what) -> std::string {
        for (const std::string& folder : folders)
            if (zelk::isRegularFile(zelk::joinPath(folder, what))) return zelk::joinPath(folder, what);
        return std::string();
    };
    std::string path;
    if (!absolute && !(path = inFolders(forward)).empty()) return path;
    if (!bare.empty() && !(path = inFolders(bare)).empty()) return path;
    fltapi::FltFile* file = getFile();
    const std::string documentFolder =
        zelk::normalizeSeparators(Util::getDirectory(file ? file->getFileName() : std::string()));
    if (!documentFolder.empty() && !absolute && zelk::isRegularFile(path = zelk::joinPath(documentFolder, forward)))
        return path;
    std::vector<std::string> anyCase = folders;
    if (!documentFolder.empty()) anyCase.push_back(documentFolder);
    for (const std::string& folder : anyCase)
        if (!(path = zelk::findIgnoringCase(folder, bare)).empty()) return path;
    return std::string();
}

void ShaderPalette::warnOnce(const std::string& key, const std::string& state, const std::string& text)
{
    std::string& reported = reportedFiles[key];
    if (reported == state) return;
    reported = state;
    Messenger::instance()->warning(text, true);
}

bool ShaderPalette::readProgramSource(const std::string& path, std::string& source, int64_t& modified)
{
    modified = modificationTime(path);
    std::string problem;
    if (!zelk::readRegularFile(path, MAX_PROGRAM_FILE_SIZE, source, problem))
    {
        warnOnce(path, "unreadable " + std::to_string(modified),
                 "Couldn't read shader program file " + path + ": " + problem + ".");
        return false;
    }
    reportedFiles.erase(path);
    return true;
}

osg::ref_ptr<osg::Shader> ShaderPalette::readProgramFile(osg::Shader::Type type, const std::string& path)
{
    std::string source, problem;
    if (path.empty() || !zelk::readRegularFile(path, MAX_PROGRAM_FILE_SIZE, source, problem)) return nullptr;
    osg::ref_ptr<osg::Shader> shader = new osg::Shader(type, source);
    shader->setFileName(path);
    return shader;
}

bool ShaderPalette::addProgramFile(ProgramEntry& entry, osg::Shader::Type type, const std::string& name)
{
    const std::string path = findProgramFile(name);
    if (path.empty())
    {
        warnOnce(name, "missing", "Shader program file not found: " + name);
        return false;
    }
    reportedFiles.erase(name);
    std::string source;
    int64_t modified = -1;
    if (!readProgramSource(path, source, modified)) return false;
    osg::ref_ptr<osg::Shader> shader = new osg::Shader(type, source);
    shader->setFileName(path);
    entry.program->addShader(shader.get());
    entry.latestModification = std::max(entry.latestModification, modified);
    (type == osg::Shader::VERTEX ? entry.vertexShaders : entry.fragmentShaders)[shader] = path;
    return true;
}

ShaderPalette::ProgramEntry ShaderPalette::buildProgram(ShaderPaletteRecord& record)
{
    ProgramEntry entry;
    entry.program = new ShaderProgram(shaderLabel(record));
    entry.program->setName(record.getShaderName());
    for (const std::string& name : record.getOpenGLVertexPrograms())
        addProgramFile(entry, osg::Shader::VERTEX, name);
    for (const std::string& name : record.getOpenGLFragmentPrograms())
        addProgramFile(entry, osg::Shader::FRAGMENT, name);
    return entry;
}

void ShaderPalette::syncProgram(ShaderPaletteRecord& record, ProgramEntry& entry)
{
    std::set<osg::ref_ptr<osg::Shader>> candidates;
    bool changed = false;
    for (const auto& item : entry.vertexShaders) candidates.insert(item.first);
    for (const auto& item : entry.fragmentShaders) candidates.insert(item.first);
    const auto keep = [&](const std::vector<std::string>& names, osg::Shader::Type type,
                          std::map<osg::ref_ptr<osg::Shader>, std::string>& shaders) {
        for (const std::string& name : names)
        {
            const std::string path = findProgramFile(name);
            if (path.empty())
            {
                warnOnce(name, "missing", "Shader program file not found: " + name);
                continue;
            }
            const auto same = std::find_if(shaders.begin(), shaders.end(),
                                           [&](const auto& item) { return item.second == path; });
            if (same != shaders.end())
                candidates.erase(same->first);
            else if (addProgramFile(entry, type, name))
                changed = true;
        }
    };
    keep(record.getOpenGLVertexPrograms(), osg::Shader::VERTEX, entry.vertexShaders);
    keep(record.getOpenGLFragmentPrograms(), osg::Shader::FRAGMENT, entry.fragmentShaders);
    for (const osg::ref_ptr<osg::Shader>& shader : candidates)
    {
        entry.program->removeShader(shader.get());
        entry.vertexShaders.erase(shader);
        entry.fragmentShaders.erase(shader);
    }
    if (changed || !candidates.empty()) entry.program->sourcesChanged();
}

void ShaderPalette::refresh()
{
    if (!model || !getHeader()) return;
    std::set<int> stale;
    for (const auto& item : programs) stale.insert(item.first);
    bool currentDone = false;
    for (ShaderPaletteRecord* record : shaderRecords())
    {
        const int index = record->getIndex();
        ProgramMap::iterator it = programs.find(index);
        if (it == programs.end())
            it = programs.emplace(index, buildProgram(*record)).first;
        else
            stale.erase(index);
        if (currentIndex != -1 && index == currentIndex && !currentDone)
        {
            currentDone = true;
            if (record->getShaderType() == RECORD_GLSL) syncProgram(*record, it->second);
        }
    }
    for (int index : stale) programs.erase(index);
    refreshWindow();
}

void ShaderPalette::reload()
{
    programs.clear();
    refresh();
}

void ShaderPalette::reloadChangedShaders()
{
    bool changed = false;
    bool failedChanged = false;
    for (auto& item : programs)
    {
        ProgramEntry& entry = item.second;
        bool entryChanged = false;
        for (auto* shaders : {&entry.vertexShaders, &entry.fragmentShaders})
            for (const auto& shader : *shaders)
            {
                const int64_t time = modificationTime(shader.second);
                if (time <= entry.latestModification) continue;
                entry.latestModification = time;
                std::string source;
                int64_t modified = -1;
                if (!readProgramSource(shader.second, source, modified)) continue;
                shader.first->setShaderSource(source);
                entryChanged = true;
            }
        if (!entryChanged) continue;
        changed = true;
        if (entry.program->hasFailed()) failedChanged = true;
        entry.program->sourcesChanged();
    }
    if (!changed || !model) return;
    // A program that failed was left out of the display: it must be asked for again.
    if (failedChanged)
        updateDisplay();
    else
        model->redrawViewports();
}

// ---- Commands ----

std::unique_ptr<PaletteCommand> ShaderPalette::makeCommand(const std::string& label, const std::string& script,
                                                           const std::string& call,
                                                           const std::vector<std::string>& help, bool keepsCurrent)
{
    auto command = std::make_unique<PaletteCommand>(this, label, 0);
    command->script = script;
    command->description = "--\n-- " + call + "\n";
    for (const std::string& line : help) command->description += "-- " + line + "\n";
    if (keepsCurrent) command->beforeIndex = command->afterIndex = -1;
    return command;
}

void ShaderPalette::addToHistory(std::unique_ptr<PaletteCommand> command)
{
    if (command && model) model->getCommandHistory().add(std::move(command));
}

void ShaderPalette::updateDisplay()
{
    if (!model) return;
    model->clearShaderPrograms();
    model->updateRecord(getHeader());
}

bool ShaderPalette::changeIndex(const int& oldIndex, const int& newIndex, const bool& record, const int&)
{
    if (newIndex == oldIndex) return false;
    if (newIndex < 0)
    {
        Messenger::instance()->warning("Invalid shader index.");
        return false;
    }
    fltapi::FltFile* file = getFile();
    if (!file || !getHeader() || oldIndex == -1) return false;
    file->resetShaderPalettes();
    ShaderPaletteRecord* renumbered = nullptr;
    for (ShaderPaletteRecord* shader : shaderRecords())
    {
        if (shader->getIndex() == newIndex)
        {
            Messenger::instance()->warning("Shader index is already occupied.");
            return false;
        }
        if (shader->getIndex() == oldIndex) renumbered = shader;
    }
    if (!renumbered) return false;
    std::unique_ptr<PaletteCommand> command;
    if (record) command = makeIndexedEditCommand(IndexedEdit::ChangeIndex, "Shader", oldIndex, newIndex);
    renumbered->setIndex(newIndex);
    currentIndex = newIndex;
    refresh();
    updateDisplay();
    model->setModified(true);
    if (command) command->afterIndex = currentIndex;
    addToHistory(std::move(command));
    return true;
}

bool ShaderPalette::remove(const int& index, const bool& record, const int&)
{
    fltapi::FltFile* file = getFile();
    if (!model || index < 0 || !file || !getHeader()) return false;
    file->resetShaderPalettes();
    ShaderPaletteRecord* shader = findRecord(index);
    if (!shader) return false;
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        zelk::ostringstream line;
        line << "zelk.removeShaderFromPalette(" << index << ")";
        command = makeCommand("Remove Shader From Palette", line.str(), "zelk.removeShaderFromPalette(index)",
                              {"Removes the shader at the specified index from the palette.",
                               "index: The zero-based palette index of the shader that is to be removed.",
                               "returns: true if a shader was removed."},
                              false);
    }
    getHeader()->removeChild(shader);
    file->resetShaderPalettes();
    if (index == currentIndex) currentIndex = -1;
    accepted = true;
    refresh();
    updateDisplay();
    if (command) command->afterIndex = currentIndex;
    addToHistory(std::move(command));
    model->setModified(true);
    return true;
}

std::set<int> ShaderPalette::findUnusedIndexes()
{
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!model || !file || !header) return {};
    file->resetShaderPalettes();
    std::set<int> used;
    FindShaderVisitor visitor(&used);
    header->accept(visitor);
    std::set<int> unused;
    for (ShaderPaletteRecord* shader : shaderRecords())
        if (!used.count(shader->getIndex())) unused.insert(shader->getIndex());
    return unused;
}

void ShaderPalette::dropIndex(int index)
{
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return;
    for (ShaderPaletteRecord* shader : shaderRecords())
        if (shader->getIndex() == index) header->removeChild(shader);
    file->resetShaderPalettes();
}

void ShaderPalette::finishRemoval(std::unique_ptr<PaletteCommand> command, const std::set<int>& removed)
{
    if (removed.count(currentIndex)) currentIndex = -1;
    accepted = true;
    model->setModified(true);
    refresh();
    if (command) command->afterIndex = currentIndex;
    addToHistory(std::move(command));
}

bool ShaderPalette::save(const std::string& fileName, const bool& record)
{
    fltapi::FltFile* file = getFile();
    if (!model || !file || !getHeader() || fileName.empty()) return false;
    struct stat info;
    if (record && ::stat(fileName.c_str(), &info) == 0 &&
        Messenger::instance()->question("Overwrite file " + fileName + "?") != 0)
        return false;
    zelk::AtomicFile atomic(fileName);
    fltapi::FileOutput output(file, 1620);
    if (!atomic.valid() || !output.open(atomic.tempPath()))
    {
        Messenger::instance()->warning("Failed to open shader palette file: " + fileName);
        return false;
    }
    bool written = true;
    for (ShaderPaletteRecord* shader : shaderRecords()) written = output.writeRecord(*shader) && written;
    written = output.close() && written;
    if (!written || !atomic.commit())
    {
        Messenger::instance()->warning("Failed to save shader palette file: " + fileName);
        return false;
    }
    if (record) addSaveCommand("Shader", fileName);
    return true;
}

bool ShaderPalette::open(const std::string& fileName, const bool& record, const bool& resetCurrent)
{
    if (!model || fileName.empty()) return false;
    const std::string tail = fileName.size() >= 4 ? fileName.substr(fileName.size() - 4) : std::string();
    if (fileName.size() < 5 || (tail != ".rsp" && tail != ".RSP"))
    {
        Messenger::instance()->warning("Invalid shader palette file.");
        return false;
    }
    std::string bytes;
    std::string problem;
    if (!zelk::readRegularFile(fileName, MAX_PALETTE_FILE_SIZE, bytes, problem))
    {
        Messenger::instance()->warning("Failed to open shader palette file: " + fileName + " (" + problem + ")");
        return false;
    }
    std::vector<std::string> shaders;
    if (!parsePaletteFile(bytes, shaders, problem))
    {
        zelk::warnInvalidPaletteFile("shader palette", fileName, problem);
        return false;
    }
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return false;
    // Every record is made before the palette changes.
    std::vector<osg::ref_ptr<ShaderPaletteRecord>> records;
    for (const std::string& shader : shaders)
    {
        unsigned char* buffer = fltapi::allocateRecordData(ShaderPaletteRecord::OPCODE, shader.size());
        std::memcpy(buffer + 4, shader.data() + 4, shader.size() - 4);
        osg::ref_ptr<fltapi::Record> made = file->createRecordFromData(buffer);
        made->setFileOrder(true);
        made->byteSwap();
        osg::ref_ptr<ShaderPaletteRecord> shaderRecord = dynamic_cast<ShaderPaletteRecord*>(made.get());
        if (shaderRecord) records.push_back(shaderRecord);
    }
    std::unique_ptr<PaletteCommand> command;
    if (record)
        command = makeCommand("Open Shader Palette", "zelk.openShaderPalette(" + Util::quoteLuaString(fileName) + ")",
                              "zelk.openShaderPalette(filename)",
                              {"Opens a palette of shaders from disk.",
                               "filename: The filename of the shaders palette on disk.",
                               "returns: true if the palette was opened correctly."},
                              !resetCurrent);
    programs.clear();
    file->resetShaderPalettes();
    header->removeChildRefs(header->getChildrenWithOpcode(ShaderPaletteRecord::OPCODE));
    file->resetShaderPalettes();
    if (resetCurrent) currentIndex = -1;
    fltapi::Record* after = nullptr;
    for (const osg::ref_ptr<ShaderPaletteRecord>& shader : records)
    {
        insertRecord(shader.get(), after);
        after = shader.get();
    }
    showRecords();
    if (command && resetCurrent) command->afterIndex = currentIndex;
    addToHistory(std::move(command));
    model->setModified(true);
    return true;
}

bool ShaderPalette::holdsOpcode(int opcode) const { return opcode == ShaderPaletteRecord::OPCODE; }

void ShaderPalette::recordsRestored()
{
    if (!model || !getFile()) return;
    // A program of an index whose record came back changed is built anew.
    programs.clear();
    showRecords();
    model->setModified(true);
}

void ShaderPalette::showRecords()
{
    if (fltapi::FltFile* file = getFile()) file->resetShaderPalettes();
    refresh();
    updateDisplay();
}

// ---- Editing ----

int ShaderPalette::newShader(const std::string& name)
{
    fltapi::FltFile* file = getFile();
    if (!model || !file || !getHeader()) return -1;
    file->resetShaderPalettes();
    const int largest = getMaxIndex();
    if (largest == INT32_MAX)
    {
        Messenger::instance()->warning("Shader palette is full.");
        return -1;
    }
    const int index = largest + 1;
    osg::ref_ptr<ShaderPaletteRecord> shader =
        dynamic_cast<ShaderPaletteRecord*>(file->createRecord(ShaderPaletteRecord::OPCODE));
    if (!shader) return -1;
    auto command = makeCommand("New Shader", "zelk.newShader(" + Util::quoteLuaString(name) + ")",
                               "zelk.newShader(name)",
                               {"Creates a new shader in the palette.", "name: The name of the new shader.",
                                "returns: The palette index of the new shader."},
                               false);
    // A new shader has no type yet: the common part only.
    shader->setData(fltapi::allocateRecordData(ShaderPaletteRecord::OPCODE, ShaderPaletteRecord::COMMON_SIZE));
    shader->setIndex(index);
    shader->setField<int32_t>(8, -1);
    shader->setTextField(12, ShaderPaletteRecord::FILE_NAME_WIDTH, name);
    insertRecord(shader.get(), nullptr);
    file->resetShaderPalettes();
    currentIndex = index;
    accepted = true;
    refresh();
    updateDisplay();
    command->afterIndex = currentIndex;
    addToHistory(std::move(command));
    model->setModified(true);
    return index;
}

void ShaderPalette::setShaderType(const int& index, const int& type, const bool& record)
{
    fltapi::FltFile* file = getFile();
    if (!model || !file || !getHeader()) return;
    file->resetShaderPalettes();
    const int i = index == -1 ? currentIndex : index;
    ShaderPaletteRecord* shader = i == -1 ? nullptr : findRecord(i);
    if (!shader)
    {
        refresh();
        return;
    }
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        zelk::ostringstream line;
        line << "zelk.setShaderType(" << i << ", " << Util::quoteLuaString(type == GLSL ? "GLSL" : "Cg") << ")";
        command = makeCommand(
            "Set Shader Type", line.str(), "zelk.setShaderType(index, type)",
            {"Sets the shader type.",
             "index: The zero-based palette index of the shader to set the shader type for.",
             "type: A case-insensitive string with the type of the shader, can be either \"GLSL\" or \"Cg\"."},
            true);
    }
    if (type == GLSL) shader->setShaderType(RECORD_GLSL);
    if (type == CG) shader->setShaderType(RECORD_CG);
    addToHistory(std::move(command));
    refresh();
    updateDisplay();
    model->setModified(true);
}

void ShaderPalette::addGlslVertexProgram(const int& index, const std::string& fileName, const bool& record)
{
    if (fileName.empty())
        addGlslProgramsFromDialog(index, true, record);
    else
        editGlslList(index, true, fileName, -1, record);
}

void ShaderPalette::addGlslFragmentProgram(const int& index, const std::string& fileName, const bool& record)
{
    if (fileName.empty())
        addGlslProgramsFromDialog(index, false, record);
    else
        editGlslList(index, false, fileName, -1, record);
}

void ShaderPalette::removeGlslVertexProgram(const int& index, const int& programIndex, const bool& record)
{
    editGlslList(index, true, std::string(), programIndex, record);
}

void ShaderPalette::removeGlslFragmentProgram(const int& index, const int& programIndex, const bool& record)
{
    editGlslList(index, false, std::string(), programIndex, record);
}

/// Adds `fileName` to (or, when empty, removes entry `programIndex` from) the vertex
/// or fragment list of a GLSL shader.
void ShaderPalette::editGlslList(const int& index, bool vertex, const std::string& fileName, int programIndex,
                                 const bool& record)
{
    fltapi::FltFile* file = getFile();
    if (!model || !file || !getHeader()) return;
    file->resetShaderPalettes();
    const bool adding = !fileName.empty();
    const int i = index == -1 ? currentIndex : index;
    if (i == -1) return;
    ShaderPaletteRecord* shader = findRecord(i);
    if (!adding && programIndex == -1)
    {
        // The window's Remove: the selected line's file, nothing without a selection.
        int& line = vertex ? selectedVertexLine : selectedFragmentLine;
        programIndex = line - 1;
        line = 0;
        if (programIndex < 0)
        {
            refresh();
            return;
        }
    }
    if (!adding)
    {
        (vertex ? selectedVertexLine : selectedFragmentLine) = 0;
        const size_t count = !shader ? 0
                             : vertex ? shader->getOpenGLVertexPrograms().size()
                                      : shader->getOpenGLFragmentPrograms().size();
        if (!shader || programIndex < 0 || size_t(programIndex) >= count)
        {
            Messenger::instance()->warning("Invalid shader program index.");
            return;
        }
    }
    const std::string kind = vertex ? "Vertex" : "Fragment";
    std::unique_ptr<PaletteCommand> command;
    if (shader && record)
    {
        zelk::ostringstream line;
        if (adding)
            line << "zelk.addOpenGLShader" << kind << "Program(" << i << ", " << Util::quoteLuaString(fileName) << ")";
        else
            line << "zelk.removeOpenGLShader" << kind << "Program(" << i << ", " << programIndex << ")";
        const std::string lower = vertex ? "vertex" : "fragment";
        std::vector<std::string> help;
        if (adding)
            help = {"Adds an OpenGL shader " + lower + " program to a shader with a specified index.",
                    "index: The zero-based palette index of the shader to add the " + lower + " program to.",
                    "filename: The filename of the " + lower + " program."};
        else
            help = {"Removes an OpenGL shader " + lower + " program from " + (vertex ? "a" : "the") +
                        " shader with a specified index.",
                    "index: The zero-based palette index of the shader to remove the " + lower + " program from.",
                    lower + "ProgramIndex: The index of the " + lower + " program to remove."};
        const std::string call = adding ? "zelk.addOpenGLShader" + kind + "Program(index, filename)"
                                        : "zelk.removeOpenGLShader" + kind + "Program(index, " + lower +
                                              "ProgramIndex)";
        command = makeCommand((adding ? "Add OpenGL Shader " : "Remove OpenGL Shader ") + kind + " Program",
                              line.str(), call, help, true);
    }
    if (shader)
    {
        if (adding && vertex) shader->addOpenGLVertexProgram(fileName);
        if (adding && !vertex) shader->addOpenGLFragmentProgram(fileName);
        if (!adding && vertex) shader->removeOpenGLVertexProgram(programIndex);
        if (!adding && !vertex) shader->removeOpenGLFragmentProgram(programIndex);
    }
    addToHistory(std::move(command));
    model->setModified(true);
    refresh();
    if (shader) updateDisplay();
}

// ---- Names, Cg fields and paths ----

bool ShaderPalette::setShaderName(const int& index, const std::string& name, const bool& record)
{
    if (!model) return false;
    std::string value = name;
    if (value.empty()) value = Messenger::instance()->input("New Shader Name:", "");
    fltapi::FltFile* file = getFile();
    if (!file || !getHeader()) return false;
    file->resetShaderPalettes();
    const int i = index == -1 ? currentIndex : index;
    ShaderPaletteRecord* shader = i == -1 ? nullptr : findRecord(i);
    if (!shader) return false;
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        zelk::ostringstream line;
        line << "zelk.setShaderName(" << i << ", " << Util::quoteLuaString(value) << ")";
        command = makeCommand("Change Shader Name", line.str(), "zelk.setShaderName(index, name)",
                              {"Changes the name of a given shader.", "index: The zero-based index of the shader.",
                               "name: The new name of the shader.",
                               "returns: true if the name change was successful."},
                              true);
    }
    shader->setTextField(12, ShaderPaletteRecord::FILE_NAME_WIDTH, value);
    addToHistory(std::move(command));
    refresh();
    model->setModified(true);
    return true;
}

/// One Cg field: where it lives in the record and how its command reads.
struct ShaderPalette::CgField
{
    bool vertex;
    enum Kind
    {
        PROGRAM,
        PROFILE,
        ENTRY_POINT
    } kind;
    uint64_t offset;
    uint64_t width; ///< 0 for the 32-bit profiles

    std::string lower() const { return vertex ? "vertex" : "fragment"; }
    std::string upper() const { return vertex ? "Vertex" : "Fragment"; }
    std::string what() const
    {
        return kind == PROGRAM ? "Program" : kind == PROFILE ? "Program Profile" : "Program Entry Point";
    }
    std::string function() const
    {
        return "setCgShader" + upper() + (kind == PROGRAM ? "Program" : kind == PROFILE ? "ProgramProfile" : "ProgramEntryPoint");
    }
    std::string parameter() const { return kind == PROGRAM ? "filename" : kind == PROFILE ? "profile" : "entryPoint"; }
    std::vector<std::string> help() const
    {
        const std::string l = lower();
        if (kind == PROGRAM)
            return {"Sets the Cg shader " + l + " program for a shader with a specified index.",
                    "index: The zero-based palette index of the shader to set the " + l + " program for.",
                    "filename: The filename of the " + l + " program."};
        if (kind == PROFILE)
            return {"Sets the Cg shader " + l + " program profile for a shader with a specified index.",
                    "index: The zero-based palette index of the shader to set the " + l + " program profile for.",
                    "profile: The profile of the " + l + " program as an integer."};
        return {"Sets the Cg shader " + l + " program entry point for a shader with a specified index.",
                "index: The zero-based palette index of the shader to set the " + l + " program entry point for.",
                "entryPoint: The entry point of the " + l + " program as a string."};
    }
};

void ShaderPalette::setCgField(const CgField& field, const int& index, const std::string& given, const bool& record)
{
    fltapi::FltFile* file = getFile();
    if (!model || !file || !getHeader()) return;
    file->resetShaderPalettes();
    const int i = index == -1 ? currentIndex : index;
    const std::string value = given.empty() ? cgFieldText(field) : given;
    if (i == -1) return;
    if (ShaderPaletteRecord* shader = findRecord(i))
    {
        std::unique_ptr<PaletteCommand> command;
        if (record)
        {
            zelk::ostringstream line;
            line << "zelk." << field.function() << "(" << i << ", ";
            if (field.kind == CgField::PROFILE)
            {
                int profile = 0;
                Util::parseInt(value, profile);
                zelk::ostringstream number;
                number << profile;
                line << Util::quoteLuaString(number.str());
            }
            else
                line << Util::quoteLuaString(value);
            line << ")";
            command = makeCommand("Set Cg Shader " + field.upper() + " " + field.what(), line.str(),
                                  "zelk." + field.function() + "(index, " + field.parameter() + ")", field.help(),
                                  true);
        }
        if (shader->getShaderType() == RECORD_CG)
        {
            // A Cg record read without its Cg fields gets them before one is written.
            if (!shader->hasCgFields()) shader->setShaderType(RECORD_CG);
            if (field.kind == CgField::PROFILE)
            {
                int profile = 0;
                Util::parseInt(value, profile);
                if (field.vertex)
                    shader->setCgVertexProgramProfile(profile);
                else
                    shader->setCgFragmentProgramProfile(profile);
            }
            else
                shader->setTextField(field.offset, field.width, value);
        }
        addToHistory(std::move(command));
    }
    model->setModified(true);
    refresh();
}

namespace {

const ShaderPalette::CgField CG_FIELDS[2][3] = {
    {{false, ShaderPalette::CgField::PROGRAM, 2060, 1024},
     {false, ShaderPalette::CgField::PROFILE, 3088, 0},
     {false, ShaderPalette::CgField::ENTRY_POINT, 3348, 256}},
    {{true, ShaderPalette::CgField::PROGRAM, 1036, 1024},
     {true, ShaderPalette::CgField::PROFILE, 3084, 0},
     {true, ShaderPalette::CgField::ENTRY_POINT, 3092, 256}}};

const ShaderPalette::CgField* cgFieldOf(bool vertex, int kind) { return &CG_FIELDS[vertex ? 1 : 0][kind]; }

std::string shaderProfileText(int profile)
{
    zelk::ostringstream text;
    text << profile;
    return text.str();
}

} // namespace

/// The text of the window's field for `field`; empty while there is no window.
std::string ShaderPalette::cgFieldText(const CgField& field) const
{
    if (!ui || !ui->window) return std::string();
    const Fl_Input* input = nullptr;
    switch (field.kind)
    {
    case CgField::PROGRAM: input = field.vertex ? ui->vertexProgramInput : ui->fragmentProgramInput; break;
    case CgField::PROFILE: input = field.vertex ? ui->vertexProfileInput : ui->fragmentProfileInput; break;
    case CgField::ENTRY_POINT: input = field.vertex ? ui->vertexEntryPointInput : ui->fragmentEntryPointInput; break;
    }
    return input && input->value() ? std::string(input->value()) : std::string();
}

void ShaderPalette::setCgVertexProgram(const int& index, const std::string& fileName, const bool& record)
{
    setCgField(*cgFieldOf(true, CgField::PROGRAM), index, fileName, record);
}

void ShaderPalette::setCgFragmentProgram(const int& index, const std::string& fileName, const bool& record)
{
    setCgField(*cgFieldOf(false, CgField::PROGRAM), index, fileName, record);
}

void ShaderPalette::setCgVertexProfile(const int& index, const int& profile, const bool& record)
{
    setCgField(*cgFieldOf(true, CgField::PROFILE), index, profile == -1 ? std::string() : shaderProfileText(profile), record);
}

void ShaderPalette::setCgFragmentProfile(const int& index, const int& profile, const bool& record)
{
    setCgField(*cgFieldOf(false, CgField::PROFILE), index, profile == -1 ? std::string() : shaderProfileText(profile),
               record);
}

void ShaderPalette::setCgVertexEntryPoint(const int& index, const std::string& entryPoint, const bool& record)
{
    setCgField(*cgFieldOf(true, CgField::ENTRY_POINT), index, entryPoint, record);
}

void ShaderPalette::setCgFragmentEntryPoint(const int& index, const std::string& entryPoint, const bool& record)
{
    setCgField(*cgFieldOf(false, CgField::ENTRY_POINT), index, entryPoint, record);
}

void ShaderPalette::removeShaderPaths(const int& index, const bool& record)
{
    fltapi::FltFile* file = getFile();
    if (!model || !file || !getHeader()) return;
    file->resetShaderPalettes();
    const int i = index == -1 ? currentIndex : index;
    ShaderPaletteRecord* shader = i == -1 ? nullptr : findRecord(i);
    if (!shader) return;
    std::unique_ptr<PaletteCommand> command;
    if (record)
    {
        zelk::ostringstream line;
        line << "zelk.removeShaderPaths(" << i << ")";
        command = makeCommand("Remove Shader Paths", line.str(), "zelk.removeShaderPaths(index)",
                              {"Removes the paths for a given shader, leaving only the shader source file names.",
                               "index: The zero-based index of the shader."},
                              true);
    }
    if (shader->getShaderType() == RECORD_CG && shader->hasCgFields())
    {
        shader->setTextField(1036, ShaderPaletteRecord::FILE_NAME_WIDTH, Util::getFileName(shader->getCgVertexProgram()));
        shader->setTextField(2060, ShaderPaletteRecord::FILE_NAME_WIDTH,
                             Util::getFileName(shader->getCgFragmentProgram()));
    }
    else if (shader->getShaderType() == RECORD_GLSL)
    {
        const std::vector<std::string> vertices = shader->getOpenGLVertexPrograms();
        const std::vector<std::string> fragments = shader->getOpenGLFragmentPrograms();
        for (size_t n = 0; n < vertices.size(); ++n) shader->removeOpenGLVertexProgram(0);
        for (size_t n = 0; n < fragments.size(); ++n) shader->removeOpenGLFragmentProgram(0);
        for (const std::string& name : vertices) shader->addOpenGLVertexProgram(Util::getFileName(name));
        for (const std::string& name : fragments) shader->addOpenGLFragmentProgram(Util::getFileName(name));
    }
    addToHistory(std::move(command));
    refresh();
    updateDisplay();
    model->setModified(true);
}

// ---- Getters ----

std::string ShaderPalette::getShaderName(const int& index) const
{
    const ShaderPaletteRecord* shader = index == -1 || !model ? nullptr : findRecord(index);
    return shader ? shader->getShaderName() : std::string();
}

int ShaderPalette::getShaderType(const int& index) const
{
    const ShaderPaletteRecord* shader = index == -1 || !model ? nullptr : findRecord(index);
    if (!shader) return -1;
    if (shader->getShaderType() == RECORD_GLSL) return GLSL;
    if (shader->getShaderType() == RECORD_CG) return CG;
    return -1;
}

std::string ShaderPalette::getCgVertexProgram(const int& index) const
{
    const ShaderPaletteRecord* shader = index == -1 || !model ? nullptr : findRecord(index);
    return shader ? shader->getCgVertexProgram() : std::string();
}

std::string ShaderPalette::getCgFragmentProgram(const int& index) const
{
    const ShaderPaletteRecord* shader = index == -1 || !model ? nullptr : findRecord(index);
    return shader ? shader->getCgFragmentProgram() : std::string();
}

int ShaderPalette::getCgVertexProfile(const int& index) const
{
    const ShaderPaletteRecord* shader = index == -1 || !model ? nullptr : findRecord(index);
    return shader ? shader->getCgVertexProgramProfile() : -1;
}

int ShaderPalette::getCgFragmentProfile(const int& index) const
{
    const ShaderPaletteRecord* shader = index == -1 || !model ? nullptr : findRecord(index);
    return shader ? shader->getCgFragmentProgramProfile() : -1;
}

std::string ShaderPalette::getCgVertexEntryPoint(const int& index) const
{
    const ShaderPaletteRecord* shader = index == -1 || !model ? nullptr : findRecord(index);
    return shader ? shader->getCgVertexProgramEntryPoint() : std::string();
}

std::string ShaderPalette::getCgFragmentEntryPoint(const int& index) const
{
    const ShaderPaletteRecord* shader = index == -1 || !model ? nullptr : findRecord(index);
    return shader ? shader->getCgFragmentProgramEntryPoint() : std::string();
}

std::vector<std::string> ShaderPalette::getGlslVertexPrograms(const int& index) const
{
    const ShaderPaletteRecord* shader = index == -1 || !model ? nullptr : findRecord(index);
    return shader ? shader->getOpenGLVertexPrograms() : std::vector<std::string>();
}

std::vector<std::string> ShaderPalette::getGlslFragmentPrograms(const int& index) const
{
    const ShaderPaletteRecord* shader = index == -1 || !model ? nullptr : findRecord(index);
    return shader ? shader->getOpenGLFragmentPrograms() : std::vector<std::string>();
}
