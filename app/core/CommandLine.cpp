#include "CommandLine.h"

#include "StrUtil.h"

static bool IsConnectWord(const std::string& a) {
    std::string w = str::Upper(a);
    return w == "CONNECT" || w == "CONNECT_NO_AT";
}

CommandLine ParseCommandLineArgs(const std::vector<std::string>& args) {
    CommandLine c;
    switch (args.size()) {
    case 0:
        break;
    case 1:
        if (IsConnectWord(args[0]))
            c.autoConnect = str::Upper(args[0]);
        else
            c.port = args[0];
        c.speed = "115200";
        break;
    case 2:
        c.port = args[0];
        if (IsConnectWord(args[1]))
            c.autoConnect = str::Upper(args[1]);
        else
            c.speed = args[1];
        break;
    case 3:
        c.port = args[0];
        c.speed = args[1];
        if (IsConnectWord(args[2])) c.autoConnect = str::Upper(args[2]);
        break;
    default:
        c.ok = false;
        break;
    }
    return c;
}
