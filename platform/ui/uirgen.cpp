// uirgen: writes the C header of panel, control and menu ids from a panel
// file, so the ids have one source. Usage: uirgen <panel file> <output header>
// The header is rewritten only when its text changes, so builds stay incremental.
#include "panelfile.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: uirgen <panel file> <output header>\n");
        return 2;
    }
    std::string error;
    const auto file = pelkor::ui::parsePanelFile(argv[1], error);
    if (!file) {
        std::fprintf(stderr, "uirgen: %s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path out(argv[2]);
    std::string guard = out.filename().string();
    for (char &ch : guard)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? static_cast<char>(std::toupper(ch)) : '_';
    const std::string text =
        pelkor::ui::generateIdHeader(*file, std::filesystem::path(argv[1]).filename().string(), guard);

    std::ifstream old(out, std::ios::binary);
    if (old) {
        std::ostringstream prev;
        prev << old.rdbuf();
        if (prev.str() == text)
            return 0;
    }
    const std::filesystem::path tmp = out.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f.flush()) {
            std::fprintf(stderr, "uirgen: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, out, ec);
    if (ec) {
        std::fprintf(stderr, "uirgen: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
