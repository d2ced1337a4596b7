// A stand-in for the external flashing tool: records the arguments it was
// started with and ends. Each argument (argv[1] on) is written to the file
// named by QUVA_STANDIN_RECORD, each followed by a NUL byte, so blanks,
// quotes and line ends in an argument can be seen as they came.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* record = std::getenv("QUVA_STANDIN_RECORD");
    if (record == nullptr || *record == '\0') return 2;
    std::FILE* f = std::fopen(record, "wb");
    if (f == nullptr) return 3;
    for (int i = 1; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
    return std::fclose(f) == 0 ? 0 : 4;
}
