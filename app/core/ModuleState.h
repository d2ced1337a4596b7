// What a connect needs and finds out, without the channel: the connect
// settings, the module's identity and reply mode kept between connects, and
// the rules that turn them into the channel's format and the labels' texts.
#pragma once

#include "platform/SecretPin.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The identity record of the connected module. Texts are kept within the
// widths of the fixed-size fields other code expects (see IdentifyParse.h).
struct ModuleIdentity {
    std::string m_szImei;
    std::string m_szImsi;
    std::string m_szMccMnc;
    std::string m_szIccid;
    std::string m_szSupportedBands;
    std::string m_szCurrentBands;
    std::string m_szFwRelease;
    std::string m_szDeviceAddress;
};

// The texts one connect obtained; an absent one leaves its label as it was.
struct IdentityTexts {
    std::optional<std::string> imei;
    std::optional<std::string> address;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::optional<std::string> firmware;
    // The texts the module's answers did not give: the field as the main
    // window names it ("IMEI", "Manufacturer", "Model", "Fw Release") and
    // why ("AT+CGSN answered OK without a value").
    struct Missing {
        std::string field;
        std::string why;
    };
    std::vector<Missing> missing;
};

// The port and connect settings the sequence reads.
struct ConnectSettings {
    std::string m_strComPort;
    std::string m_strComSpeed = "115200";
    int m_nComParity = 0;      // 0 none, 1 even, 2 odd, 3 mark, 4 space
    int m_nComDataBits = 0;    // 0 eight, 1 seven
    int m_nComStopBits = 0;    // 0 one, 1 two
    int m_nComFlowControl = 1; // 2 hardware handshaking
    int m_bSendInitialATCommands = 1;
    // This connect shows no box when the module does not answer (ZQ##CONNECT:
    // the script goes on); the terminal still says so. Set for the one
    // connect it is given to, never left behind for a later one.
    bool m_bQuietTimeout = false;
    int m_bAutoEnterPIN = 0;
    secret::LockedPin m_strSimPin;
    // The settings file keeps an older refusal of m_strSimPin (or a mark
    // it cannot read): it counts as a refusal by an unknown SIM.
    int m_bSimPinRefused = 0;
    // Why the stored PIN cannot be read (its key file is missing); "" when
    // it can. The SIM is still asked whether it waits for its PIN.
    std::string m_strSimPinUnreadable;
    // The bridge entry for the port "FTDI(SPI)": its 1-based number in the
    // bridge list, or -1 for the last entry.
    int m_nFtdiDevice = 2;
};

// What connects find out about the module. Kept by the main dialog between
// connects: a value a connect does not obtain keeps what an earlier one
// stored.
struct ModuleState {
    std::uint8_t m_bEchoRefused = 0;      // the module refused "ATE1" and does not echo
    std::uint8_t m_bNumericResponses = 0; // numeric result codes
    std::uint8_t m_bBluetoothModule = 0;
    std::uint8_t m_bWifiModule = 0;
    std::uint8_t m_bDorvaneModule = 0;
    std::string m_strManufacturer;
    std::string m_strModel;
    int m_bSwPkgvSupported = 0; // AT#SWPKGV was answered
    ModuleIdentity identity;
    // The description of the bridge entry the last bridge connect opened.
    std::string m_strFtdiDescription;
    // A cancelled connect left a command unanswered on this port: the module
    // may answer it until then. The next connect to the port first reads
    // that reply (shown in the terminal, never taken for an answer).
    std::string m_strLateReplyPort;
    std::chrono::steady_clock::time_point m_lateReplyUntil{};
};

// Format letters "N81" and so on, and the flow letter, from the settings.
std::string ChannelFormat(int parity, int dataBits, int stopBits);
std::string ChannelFlow(int flowControl);
// Takes the identity texts into the state: trimmed manufacturer (and whether
// it is "Dorvane"), model. Absent texts leave the state as it was.
void ApplyIdentityTexts(const IdentityTexts& texts, ModuleState& state);

// Caption and value of the identity label: "BT Address:" / "MAC Address:" /
// "IMEI:", or nothing when no such text was obtained.
struct IdentityLabel {
    std::string caption;
    std::string value;
};
std::optional<IdentityLabel> IdentityLabelFor(const IdentityTexts& texts, const ModuleState& state);
