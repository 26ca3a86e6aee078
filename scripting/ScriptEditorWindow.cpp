#include <scripting/ScriptEditorWindow>

#include <FL/Fl_Text_Buffer.H>

#include <algorithm>
#include <cstdlib>

namespace {
std::string bufferText(const Fl_Text_Buffer* buffer)
{
    if (!buffer) return std::string();
    char* text = buffer->text();
    std::string r(text ? text : "");
    std::free(text);
    return r;
}
} // namespace

ScriptEditorWindow::ScriptEditorWindow() : scriptBuffer(new Fl_Text_Buffer), outputBuffer(new Fl_Text_Buffer) {}

ScriptEditorWindow::~ScriptEditorWindow()
{
    delete scriptBuffer;
    delete outputBuffer;
}

int ScriptEditorWindow::lineCount() const
{
    if (!scriptBuffer) return 0;
    const std::string text = bufferText(scriptBuffer);
    int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

void ScriptEditorWindow::appendScript(const std::string& text)
{
    if (!scriptBuffer || text.empty()) return;
    const int length = scriptBuffer->length();
    if (length > 0 && scriptBuffer->char_at(length - 1) != '\n') scriptBuffer->append("\n");
    scriptBuffer->append(text.c_str());
}

void ScriptEditorWindow::truncateScript(int lines)
{
    if (!scriptBuffer) return;
    const std::string text = bufferText(scriptBuffer);
    size_t end = 0;
    for (int i = 0; i < std::max(lines, 0) && end < text.size(); ++i)
    {
        const size_t newline = text.find('\n', end);
        end = newline == std::string::npos ? text.size() : newline + 1;
    }
    if (end < text.size()) scriptBuffer->remove(static_cast<int>(end), static_cast<int>(text.size()));
}

std::string ScriptEditorWindow::getScript() const { return bufferText(scriptBuffer); }

void ScriptEditorWindow::appendOutput(const std::string& line)
{
    if (!outputBuffer) return;
    outputBuffer->append(line.c_str());
    outputBuffer->append("\n");
}

std::string ScriptEditorWindow::getOutput() const { return bufferText(outputBuffer); }
