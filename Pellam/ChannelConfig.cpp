#include "Pellam/ChannelConfig.h"

#include <climits>
#include <cstdlib>

namespace {
std::string FullPathOfHere() {
    char buf[PATH_MAX];
    if (realpath(".", buf) == nullptr) return "./";
    std::string s(buf);
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}
} // namespace

CChannelConfig::CChannelConfig() {
    SetDefaults();
}

void CChannelConfig::SetDefaults() {
    m_szATLNWriteTerminator.clear();
    m_szATLNReadTerminator.clear();
    m_nChnlType = CHNLTYPE_NONE;
    m_nChnlRxQueLimit = 0;
    m_bChnlServerMode = 0;
    m_szChnlPort.clear();
    m_szChnlBridgeKey.clear();
    m_nSerialBufferSize = 0x8000;
    m_szChnlIPSerialDll.clear();
    m_szChnlHost.clear();
    m_szChnlSpeed.clear();
    m_szChnlFormat.clear();
    m_szChnlFlow.clear();
    m_szChnlMaxSpeed.clear();
    m_nChnlTimeoutModifier = 0;
    m_szDiskFile.clear();
    m_nDiskMode = 2;
    m_szName.clear();
    m_nDebugLevel = 1;
    m_nReportVerboseLevel = 0;
    m_szWorkingPath = FullPathOfHere();
    m_szServerPath = m_szWorkingPath;
    m_szExternalLogFileName.clear();
    m_szMonitorServerAddress.clear();
    m_szMonitorServerPort.clear();
    m_szMonitorClientName.clear();
    m_szMonitorClientPort.clear();
}
