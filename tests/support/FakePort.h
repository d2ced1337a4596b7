// Opening a channel on the fake module's port the way the tests all do:
// 115200 baud, 8N1, no flow control unless asked.
#pragma once

#include "Pellam/Channel.h"
#include "Pellam/ChannelConfig.h"

#include <memory>
#include <string>

inline CChannelConfig FakePortConfig(const std::string& port, int type = CHNLTYPE_SERIAL,
                                     const char* flow = "N") {
    CChannelConfig cfg;
    cfg.m_nChnlType = type;
    cfg.m_szChnlPort = port;
    cfg.m_szChnlSpeed = "115200";
    cfg.m_szChnlFormat = "N81";
    cfg.m_szChnlFlow = flow;
    return cfg;
}

inline std::unique_ptr<CChannel> OpenFakePort(const std::string& port, int type = CHNLTYPE_SERIAL,
                                              const char* flow = "N") {
    const CChannelConfig cfg = FakePortConfig(port, type, flow);
    return std::make_unique<CChannel>(&cfg);
}
