// CChannelConfig: the record a CChannel is built from.
//
// The connect sequence creates one per connection attempt, lets the
// constructor fill the defaults, sets the port settings, builds the channel
// and drops the record: the channel copies what it keeps in its constructor.
#pragma once

#include <cstdint>
#include <string>

// Channel type codes (CChannelConfig::m_nChnlType). Any other value is
// handled like CHNLTYPE_NONE.
enum : int32_t {
    CHNLTYPE_SERIAL = 0, // CSerial on m_szChnlPort with m_nSerialBufferSize
    CHNLTYPE_CMUX = 5,   // CCmuxChnl, the multiplexer placeholder
    CHNLTYPE_USB = 7,    // CUsb on the device path m_szChnlPort
    CHNLTYPE_DISK = 8,   // CDisk on m_szDiskFile with m_nDiskMode
    CHNLTYPE_SPI = 9,    // CIMCSpi on the bridge entry m_szChnlBridgeKey (described by m_szChnlPort)
    CHNLTYPE_NONE = 10,  // nothing: the channel does not open
};

// CDisk modes (CChannelConfig::m_nDiskMode).
enum : int32_t {
    DISKMODE_REPLAY = 0, // the file's bytes arrive as if the module sent them
    DISKMODE_RECORD = 1, // everything written is stored in the file
};

class CChannelConfig {
public:
    // Runs SetDefaults().
    CChannelConfig();
    // Writes every default: type CHNLTYPE_NONE, buffer size 0x8000, disk mode
    // 2 (refused by CDisk), every other text empty and every other number 0.
    void SetDefaults();

    std::string m_szATLNWriteTerminator; // replaces the write terminator "\r" when not empty
    std::string m_szATLNReadTerminator;  // replaces the read terminator "\r\n" when not empty
    int32_t m_nChnlType = CHNLTYPE_NONE;
    int32_t m_nChnlRxQueLimit = 0; // > 0: cap of what RxCount reports
    uint8_t m_bChnlServerMode = 0; // set: SetDtr/SetRts refuse
    std::string m_szChnlPort;      // port name, device path or bridge description; "unknown": no device
    // CIMCSpi: the key of the bridge entry to open (bridge::Entry::key). The
    // bridge is opened by it, not by its description, which two boards of
    // one model share; empty: the one entry described by m_szChnlPort.
    std::string m_szChnlBridgeKey;
    int32_t m_nSerialBufferSize = 0x8000; // CSerial: bound of the queue sizes
    std::string m_szChnlSpeed;            // decimal baud rate, such as "115200"
    std::string m_szChnlFormat;           // parity letter, data digit, stop digit, such as "N81"
    std::string m_szChnlFlow;             // "H", "C", "S" or anything else for none
    int32_t m_nChnlTimeoutModifier = 0;   // ms added to every wait of the channel
    std::string m_szDiskFile;             // CDisk: file to replay or record
    int32_t m_nDiskMode = 2;              // CDisk: DISKMODE_REPLAY or DISKMODE_RECORD
};
