#include <fltapi/FltFile>
#include <plugins/FilePlugins>

#include <clocale>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (std::getenv("ZELKON_DEBUG_STRUCT_SIZES"))
    {
        fltapi::FltFile::printDefaultSizes();
        return 0;
    }
    zelk::registerFilePlugins();
    std::setlocale(LC_NUMERIC, "C");

    std::fprintf(stderr, "zelkon: the editor window is not available in this build yet.\n");
    return 0;
}
