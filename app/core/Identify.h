// Identification of the connected module over its channel: the exchange
// pattern every identification command follows, the family checks
// (Bluetooth, Wi-Fi) and the identification of each family.
//
// Runs on the GUI thread inside the connect sequence, before the receive
// thread reads, so no exchange lock is taken here.
#pragma once

#include "IdentifyParse.h"
#include "ModuleState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class CChannel;

// Prints bytes in the terminal (Text view, Hex view, log).
using TerminalPrinter = std::function<void(std::string_view)>;

// One identification exchange: write the command, wait for the awaited text
// (or for either of two), then take and print what arrived.
class AtExchange {
public:
    AtExchange(CChannel& channel, TerminalPrinter print) : m_channel(channel), m_print(std::move(print)) {}

    struct Reply {
        bool answered = false; // the awaited text (or the second one) came
        bool second = false;   // it was the second text
        std::string data;      // what was read (up to 1024 bytes); may be empty
    };
    // Writes `command`, waits up to `timeoutMs` for `text1` (or `text2` when not
    // empty). On a time-out what arrived is dropped unprinted. Otherwise after
    // 50 ms up to 1024 bytes are read and, when `print`, printed. The receive
    // buffer is not flushed here (see Flush).
    Reply Ask(std::string_view command, std::string_view text1, std::string_view text2, unsigned timeoutMs,
              bool print = true);
    // Ask, then empty the receive buffer: the usual form of an exchange.
    Reply AskAndFlush(std::string_view command, std::string_view text1, std::string_view text2,
                      unsigned timeoutMs, bool print = true);
    void Flush();
    void Print(std::string_view bytes);
    // Reads what is there (up to 1024 bytes), without printing.
    std::string ReadSome();
    CChannel& Channel() { return m_channel; }

private:
    CChannel& m_channel;
    TerminalPrinter m_print;
};

// Bluetooth check ("ati4", "ati6"). `kestrixMade` is written only on true.
bool DetectBluetoothModule(AtExchange& io, std::uint8_t* kestrixMade);
// Address, model and firmware of a Bluetooth module (AT+BOAD, ATI0, ATI3);
// the address also goes into the identity record.
void IdentifyBluetoothModule(AtExchange& io, bool kestrixMade, ModuleIdentity& identity,
                             IdentityTexts& texts);

// Wi-Fi check ("ATI0"). `kestrixMade` is written only on true.
bool DetectWifiModule(AtExchange& io, std::uint8_t* kestrixMade, std::uint8_t numeric);
// MAC address, model and firmware of a Wi-Fi module; each out text is set only
// when obtained; the address also goes into the identity record. Always true.
bool IdentifyWifiModule(AtExchange& io, std::optional<std::string>& firmware,
                        std::optional<std::string>& address, std::optional<std::string>& model,
                        std::uint8_t numeric, ModuleIdentity& identity);

// The cellular identification: IMEI, IMSI with MCC-MNC, ICCID, bands,
// manufacturer, model, firmware. Writes the identity record (a field only
// when its command produced it; the band fields are cleared first) and the
// texts it obtained; `swPkgvSupported` tells whether AT#SWPKGV was answered.
void IdentifyCellularModule(AtExchange& io, ident::ReplyMode mode, ModuleIdentity& identity,
                            IdentityTexts& texts, int& swPkgvSupported);
