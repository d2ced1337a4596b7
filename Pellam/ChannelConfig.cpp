/*
 * Puts a channel configuration into a state that opens no device, through one routine shared by
 * construction and by callers that want to reuse a record.
 */
#include "Pellam/ChannelConfig.h"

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
    m_szChnlSpeed.clear();
    m_szChnlFormat.clear();
    m_szChnlFlow.clear();
    m_nChnlTimeoutModifier = 0;
    m_szDiskFile.clear();
    m_nDiskMode = 2;
}
