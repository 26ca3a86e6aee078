// -*- c++ -*-
#ifndef ZELK_SCRIPTING_SCRIPTRUNNER
#define ZELK_SCRIPTING_SCRIPTRUNNER 1

#include <framework/MacroCommand.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class ModelBase;
class SelectionSet;
struct lua_State;
namespace fltapi {
class Record;
class VertexListRecord;
}

/// One run of a Lua script file: a fresh Lua state with `print` and the `zelk`
/// table, the documents the script may switch between, and where its output
/// goes. The callers of a run (the command line, the Script Editor, the macro
/// runner) construct it, make it the running runner (`setScriptRunner`), call
/// `runScriptFile` once, put the previous runner back and delete it. Script
/// mode begins with the outermost runner and ends with it. GUI thread only.
class ScriptRunner
{
public:
    /// Runs a macro (the macro list's runner installs itself here): its name, its
    /// script file, its parameters and the batch flag of the calling run; false
    /// when the macro failed.
    using MacroRunner = std::function<bool(const std::string& macroName, const std::string& scriptFile,
                                           const std::vector<MacroParameter>& parameters, bool batch)>;

    /// `batch`: a command-line run (no Script Editor, the documents of the run are
    /// closed without saving at its end, selection changes are not recorded).
    explicit ScriptRunner(bool batch);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    /// Runs the file in a fresh Lua state with the parameters as globals (and, in
    /// batch mode, `arg`). True when it loaded and ran without error; else
    /// `errorText` holds Lua's message (also logged as "ERROR: " when a log is set).
    bool runScriptFile(const std::string& scriptFile, std::string& errorText,
                       const std::vector<MacroParameter>& parameters, const std::vector<std::string>& arguments,
                       const std::string& programName);
    /// One line of script output: the Script Editor's output when it exists, else
    /// standard output; and the log file when one is set. False once output of
    /// this run could not be written (`getOutputError` says why): the run then fails.
    bool writeLog(const std::string& text);
    /// A warning or information line of the run: on a line of its own, right after
    /// what was written before it, also when prints write no line feeds.
    bool writeMessageLine(const std::string& line);
    const std::string& getOutputError() const { return outputError; }

    /// The runner of the script now running, or null.
    static ScriptRunner* getScriptRunner();
    static void setScriptRunner(ScriptRunner* runner);
    /// Installs the runner of `executeMacro` (empty: the macro runs in a plain nested run).
    static void setMacroRunner(MacroRunner runner);

    /// The document the script functions act on; null when there is none (or it
    /// was closed by other means meanwhile).
    ModelBase* getCurrentModel() const;
    const std::string& getCurrentFileName() const { return currentFileName; }
    /// The current document's selection set; null without a document.
    SelectionSet* getSelectionSet() const;
    bool isBatch() const { return batch; }
    /// True in the editor, false in batch mode: the record flag of selection and tool entry points.
    bool recordFlag() const { return !batch; }

    // Model files (zelk.newModel ... zelk.closeAllModels)
    bool newModel(const std::string& fileName);
    bool openModel(const std::string& fileName);
    bool revertModel();
    bool saveModel(int revision);
    bool saveModelAs(const std::string& fileName, int revision);
    bool isModelUnsaved() const;
    bool importModel(const std::string& source, const std::string& target, const std::string& textureOutputPath,
                     const std::string& shaderOutputPath, const std::string& shaderOutputBaseName,
                     const std::string& externalOutputPath);
    bool exportModel(const std::string& fileName);
    void closeModel();
    bool setCurrentModel(const std::string& fileName);
    std::string getCurrentModelFilename() const;
    void saveAllModels();
    void closeAllModels();

    // Traversal and core (zelk.getNumChildren, zelk.getNumVertices, zelk.traverse, zelk.executeMacro)
    int getNumChildren();
    int getNumVertices();
    /// Walks the selected records calling the Lua functions stored in the registry
    /// under `preReference` and `postReference` (LUA_NOREF for none); false with
    /// `errorText` set when the walk stopped.
    bool traverse(int preReference, int postReference, lua_State* state, std::string& errorText);
    /// Runs a script file as a macro; false when it failed, with `refusal` set when
    /// it was not run at all (too many runs inside one another).
    bool executeMacro(const std::string& scriptFile, const std::vector<MacroParameter>& parameters,
                      std::string& refusal);
    /// The most scripts running inside one another (a script and the macros it runs).
    static const int kMaxNestedRuns = 32;
    /// The single selected primitive's record (a vertex's list for a vertex), or null.
    fltapi::Record* getSingleSelectedRecord() const;

    /// The revisions the record library writes: 15.7, 15.8, 16.0, 16.1 and 16.2.
    static bool isWritableRevision(int revision);

private:
    struct Traversal;
    /// True once the walk's document is no longer the run's current one.
    bool modelChanged(const Traversal& walk) const;
    bool traverseRecord(fltapi::Record* record, Traversal& walk);
    bool callTraverseFunction(fltapi::Record* record, fltapi::VertexListRecord* list, int reference, bool select,
                              bool wantResult, Traversal& walk, bool* result);
    void forgetClosedModels();
    /// Keeps the first failure to write output, with the system's reason.
    void noteOutputError(const std::string& target);
    /// Makes the controller's current document the run's (after it made a new one current).
    bool takeCurrentModel(const std::string& fileName);

    /// The documents of the run by file name, as their serials: a document closed
    /// behind the run's back is then never mistaken for a new one at its address.
    std::map<std::string, unsigned long long> models;
    unsigned long long currentSerial = 0;
    std::string currentFileName;
    bool batch = false;
    bool nested = false;
    bool wasInScriptMode = false;
    bool noLineFeed = false;
    /// The standard output and the log stand at the start of a line.
    bool atLineStart = true;
    std::string logFileName;
    std::string outputError;
};

#endif
