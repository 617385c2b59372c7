// Stands in for a game client: writes how it was started (its path, its
// working directory, its argument count) to the file named by
// QUIVEX_START_RECORD, through a rename so a reader never sees half of it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    const char* record = std::getenv("QUIVEX_START_RECORD");
    if (!record) return 2;
    std::error_code error;
    const std::string cwd = std::filesystem::current_path(error).string();
    if (error) return 3;
    const std::string temporary = std::string(record) + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out) return 4;
    std::fprintf(out, "%s\n%s\n%d\n", argv[0], cwd.c_str(), argc);
    if (std::fclose(out) != 0) return 5;
    return std::rename(temporary.c_str(), record) == 0 ? 0 : 6;
}
