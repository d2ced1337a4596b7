// Entry point. Until the main dialog exists, the tool only reads its command
// line and says what it would open.
#include "StrUtil.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const char* usage = "Usage : [port] [speed]  - Wrong parameter number";
    if (argc - 1 > 3) {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    std::string port = argc > 1 ? argv[1] : "";
    std::string speed = argc > 2 ? argv[2] : (argc > 1 ? "115200" : "");
    std::string mode = argc > 3 ? argv[3] : "";
    if (port.empty()) {
        std::printf("quva: no port given; the main window is not built yet.\n");
    } else {
        std::printf("quva: would open %s at %s%s%s\n", port.c_str(), speed.c_str(), mode.empty() ? "" : ", ",
                    str::Upper(mode).c_str());
    }
    return 0;
}
