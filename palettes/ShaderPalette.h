// -*- c++ -*-
#ifndef ZELK_PALETTES_SHADERPALETTE
#define ZELK_PALETTES_SHADERPALETTE 1

#include <palettes/Palette.h>

#include <fltapi/RecordVisitor.h>

#include <osg/Program>
#include <osg/Shader>
#include <osg/ref_ptr>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fltapi {
class FltFile;
class HeaderRecord;
class ShaderPaletteRecord;
} // namespace fltapi

struct ShaderPaletteUi;

/// The display program of one GLSL shader. OpenGL compiles and links it on its
/// first use in a context; a failure is reported once for each state of its
/// sources (the files named), and a program that failed draws as if it had none.
class ShaderProgram : public osg::Program
{
public:
    /// `label` names the shader in messages ("3 (water)").
    explicit ShaderProgram(const std::string& label);

    void apply(osg::State& state) const override;

    /// True when the last link of the current sources failed.
    bool hasFailed() const { return failed.load(); }
    /// The sources changed: a failure of the next link is reported again.
    void sourcesChanged();

protected:
    ~ShaderProgram() override;

private:
    std::string label;
    mutable std::atomic<bool> failed{false};
    std::atomic<unsigned> generation{1};
    mutable std::atomic<unsigned> reportedGeneration{0};
};

/// Collects the shader index of every face and mesh below the start record (not
/// into external references); -1 (no shader) is left out.
class FindShaderVisitor : public fltapi::RecordVisitor
{
public:
    explicit FindShaderVisitor(std::set<int>* found);
    void apply(fltapi::FaceRecord& face) override;
    void apply(fltapi::MeshRecord& mesh) override;
    using fltapi::RecordVisitor::apply;

private:
    std::set<int>* found;
};

/// The document's palette of shaders: the shader palette records (opcode 133)
/// under the database's header are the palette itself, looked up by their index.
/// Beside them the palette keeps the display programs built from the GLSL program
/// files, its own current shader, and a one-second poll that rereads changed
/// program files when "Automatic Shader Reload" is on.
///
/// The ".rsp" file holds the shader records as OpenFlight records (revision 16.2)
/// and nothing else. It is read whole and checked before anything changes.
class ShaderPalette : public Palette
{
public:
    /// Interface type codes of `setShaderType`.
    enum ShaderKind
    {
        GLSL = 0,
        CG = 1
    };

    struct ProgramEntry
    {
        osg::ref_ptr<ShaderProgram> program;
        /// Latest modification time (seconds) seen among the program's files; -1 before any.
        int64_t latestModification = -1;
        /// Each shader object of the program with the path it was read from.
        std::map<osg::ref_ptr<osg::Shader>, std::string> vertexShaders;
        std::map<osg::ref_ptr<osg::Shader>, std::string> fragmentShaders;
    };
    using ProgramMap = std::map<int, ProgramEntry>;

    /// The largest program file that is read; a larger one is left out with a warning.
    static const uint64_t MAX_PROGRAM_FILE_SIZE = 4u << 20;
    /// The largest ".rsp" file that is read.
    static const uint64_t MAX_PALETTE_FILE_SIZE = 64u << 20;

    /// With `startPoll` the one-second poll is armed here (not in script mode); a
    /// palette made on a worker thread passes false and the document calls
    /// `startPoll` on the GUI thread once the file operation is complete.
    explicit ShaderPalette(ModelBase* model, bool startPolling = true);
    ~ShaderPalette() override;

    bool changeIndex(const int& oldIndex, const int& newIndex, const bool& record, const int& kind) override;
    bool open(const std::string& fileName, const bool& record, const bool& resetCurrent) override;
    bool save(const std::string& fileName, const bool& record) override;
    bool remove(const int& index, const bool& record, const int& kind) override;
    /// The window's Remove and Remove Unused: recorded edits of the palette's current shader.
    bool removeCurrent() { return remove(currentIndex, true, 0); }
    bool removeUnusedShaders() { return removeUnused(true, 0); }
    /// Sets the document's current shader and the palette's own.
    void setCurrentIndex(const int& index, const int& kind) override;
    /// The document's current shader; -1 without a document.
    int getCurrentIndex(const int& kind) override;
    int getDefaultKind() const override { return KIND_SHADER; }

    /// Builds the programs of records that have none and drops those of records
    /// that are gone; keeps the current shader's program in step with its file lists.
    void refresh();
    /// Builds every program anew from the files.
    void reload();
    /// The largest index of any shader record, -1 when there is none.
    int getMaxIndex() const;
    /// The display program of a shader; null when it has none or its link failed.
    osg::Program* getProgram(int index) const;
    /// Rereads the sources of program files changed on disk since they were read.
    void reloadChangedShaders();

    /// Arms the one-second poll (once; never in script mode). GUI thread only.
    void startPoll();
    bool isPolling() const { return polling; }
    /// One tick of the poll: rereads changed program files when the preference is on,
    /// unless a script runs or the document is closing.
    void poll();

    // Editing, with undoable commands and script lines. Index -1 means the palette's
    // current shader; recorded strings go through the Lua quoter.
    /// A new shader without a type; its index (largest + 1), -1 without a database.
    int newShader(const std::string& name);
    /// `type` GLSL or CG; the record is rebuilt empty for the new type.
    /// Without `record` (a batch script) it leaves no command.
    void setShaderType(const int& index, const int& type, const bool& record = true);
    void addGlslVertexProgram(const int& index, const std::string& fileName, const bool& record);
    void addGlslFragmentProgram(const int& index, const std::string& fileName, const bool& record);
    /// `programIndex` must lie within the list (0 to count - 1).
    void removeGlslVertexProgram(const int& index, const int& programIndex, const bool& record);
    void removeGlslFragmentProgram(const int& index, const int& programIndex, const bool& record);

    /// An empty `name` asks for one ("New Shader Name:"). True when a shader took it.
    bool setShaderName(const int& index, const std::string& name, const bool& record);
    /// The Cg fields of a Cg shader. An empty text (a profile of -1) takes the window's
    /// field; the command is recorded also when the shader is not Cg, which then keeps
    /// its bytes.
    void setCgVertexProgram(const int& index, const std::string& fileName, const bool& record);
    void setCgFragmentProgram(const int& index, const std::string& fileName, const bool& record);
    void setCgVertexProfile(const int& index, const int& profile, const bool& record);
    void setCgFragmentProfile(const int& index, const int& profile, const bool& record);
    void setCgVertexEntryPoint(const int& index, const std::string& entryPoint, const bool& record);
    void setCgFragmentEntryPoint(const int& index, const std::string& entryPoint, const bool& record);
    /// Where a Cg field lives and how its command reads (in the source).
    struct CgField;

    /// Cuts every program file name of the shader to its bare file name.
    void removeShaderPaths(const int& index, const bool& record);

    // Getters: index -1 is no shader, not the current one.
    std::string getShaderName(const int& index) const;
    /// GLSL or CG; -1 for other types and unknown shaders.
    int getShaderType(const int& index) const;
    std::string getCgVertexProgram(const int& index) const;
    std::string getCgFragmentProgram(const int& index) const;
    /// 0 unless Cg; -1 for an unknown shader.
    int getCgVertexProfile(const int& index) const;
    int getCgFragmentProfile(const int& index) const;
    std::string getCgVertexEntryPoint(const int& index) const;
    std::string getCgFragmentEntryPoint(const int& index) const;
    std::vector<std::string> getGlslVertexPrograms(const int& index) const;
    std::vector<std::string> getGlslFragmentPrograms(const int& index) const;

    int getSelectedIndex() const { return currentIndex; }
    void selectIndex(const int& index);
    bool isAccepted() const { return accepted; }

    // The window ("Shader Palette"), built on the GUI thread when first shown.
    /// Shows it as a picker over the main window, titled `title`, with `index` current.
    void show(const std::string& title, const int& index);
    bool isShown() const;
    void hide();
    /// "OK": accepted, hidden.
    void accept();
    ShaderPaletteUi* getUi() const { return ui.get(); }
    /// A click in the shader list: its line's shader becomes current and the type
    /// buttons follow its type.
    void shaderListSelected();
    /// A click in a program list: remembers the selected line (0 for none).
    void programLineSelected(bool vertex);
    /// The "..." buttons: a file dialog, then a recorded change of the Cg program file.
    void chooseCgVertexProgram();
    void chooseCgFragmentProgram();
    /// File and Edit menu items that ask first.
    void openDialog();
    void saveAsDialog();
    void newShaderPrompt();
    void changeIndexPrompt();
    int getSelectedVertexLine() const { return selectedVertexLine; }
    int getSelectedFragmentLine() const { return selectedFragmentLine; }
    const ProgramMap& getPrograms() const { return programs; }

    /// The file a program file name stored in a record refers to: the name as
    /// stored (or in OpenSceneGraph's data path), the folders of ZELKON_FILE_PATH
    /// with the name and then its bare file name, the document's folder, and last
    /// the bare name ignoring case; empty when none is found.
    std::string findProgramFile(const std::string& name) const;
    /// The shader of the program file at `path` (a regular file of at most
    /// `MAX_PROGRAM_FILE_SIZE` bytes); null, without a message, when it cannot be read.
    static osg::ref_ptr<osg::Shader> readProgramFile(osg::Shader::Type type, const std::string& path);

protected:
    bool holdsOpcode(int opcode) const override;
    void recordsRestored() override;
    std::set<int> findUnusedIndexes() override;
    void dropIndex(int index) override;
    void finishRemoval(std::unique_ptr<PaletteCommand> command, const std::set<int>& removed) override;

private:
    /// The end of an open or restore: the programs, the window and the display follow the records.
    void showRecords();
    fltapi::FltFile* getFile() const;
    fltapi::HeaderRecord* getHeader() const;
    std::vector<fltapi::ShaderPaletteRecord*> shaderRecords() const;
    /// The first record with `index`, or null.
    fltapi::ShaderPaletteRecord* findRecord(int index) const;
    /// Where a new shader record goes: after `after` (or the last shader record when
    /// null), else before the first primary child, else at the end.
    void insertRecord(fltapi::ShaderPaletteRecord* record, fltapi::Record* after);

    ProgramEntry buildProgram(fltapi::ShaderPaletteRecord& record);
    void syncProgram(fltapi::ShaderPaletteRecord& record, ProgramEntry& entry);
    /// Reads one program file and adds its shader to the entry; false when not found or unreadable.
    bool addProgramFile(ProgramEntry& entry, osg::Shader::Type type, const std::string& name);
    /// Reads a program file's source; false (warned once per file state) when it cannot be read.
    bool readProgramSource(const std::string& path, std::string& source, int64_t& modified);
    void warnOnce(const std::string& key, const std::string& state, const std::string& text);

    /// Drops the display's shader programs and re-synchronises the header.
    void updateDisplay();
    std::unique_ptr<PaletteCommand> makeCommand(const std::string& label, const std::string& script,
                                                const std::string& call, const std::vector<std::string>& help,
                                                bool keepsCurrent);
    void addToHistory(std::unique_ptr<PaletteCommand> command);
    void editGlslList(const int& index, bool vertex, const std::string& fileName, int programIndex,
                      const bool& record);
    /// The multi-file dialog behind an empty file name of the add operations.
    void addGlslProgramsFromDialog(const int& index, bool vertex, const bool& record);
    void setCgField(const CgField& field, const int& index, const std::string& value, const bool& record);
    std::string cgFieldText(const CgField& field) const;
    void chooseCgProgram(bool vertex);
    /// Builds the window (hidden) unless it exists.
    void ensureWindow();
    /// The window's part of `refresh`.
    void refreshWindow();

    int currentIndex = -1;
    bool accepted = false;
    /// The selected lines of the window's program lists, 1-based; 0 for none.
    int selectedVertexLine = 0;
    int selectedFragmentLine = 0;
    std::unique_ptr<ShaderPaletteUi> ui;
    bool polling = false;
    ProgramMap programs;
    /// The state a program file was last warned about, by its name or path.
    std::map<std::string, std::string> reportedFiles;
};

#endif
