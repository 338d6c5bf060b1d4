/*
 * Gives fuzz targets a scratch folder created on first request, plain file access and a fixed
 * set-up of the text functions. Failures to create the folder or write a file abort the run.
 */
#include "fuzz/FuzzSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "gamedata/du7ze.h"
#include "gamedata/ff7edit.h"
#include "tests/fixtures/FieldBuilder.h"

namespace fuzzsupport {

namespace {

void RemoveScratch()
{
    std::error_code ec;
    std::filesystem::remove_all(ScratchFolder(), ec);
}

} // namespace

const std::string& ScratchFolder()
{
    // Never destroyed: the removal at exit still needs it.
    static const std::string* const folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        // A TMPDIR that is unset, empty or relative is ignored.
        std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
        if (base.back() != '/')
            base += '/';
        std::string pattern = base + "vellfuzz-XXXXXX";
        // mkdtemp replaces the X characters in pattern itself, so pattern holds the real name
        // afterwards.
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        auto* path = new std::string(pattern + "/");
        // Registered inside the one-time initialiser, so the removal is set up once.
        std::atexit(RemoveScratch);
        return path;
    }();
    return *folder;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, not an abort.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void UseInProcessFunctions()
{
    UseInProcessTextFunctions();
    TextFactor = 13;
    BackSeek = 6;
}

} // namespace fuzzsupport
