// Identification of the connected module over its channel: the one
// exchange every command of a connect goes through, the family checks
// (Bluetooth, Wi-Fi) and the identification of each family.
//
// Runs on the connect worker, which holds the exchange lock for the whole
// sequence; nothing here touches a window: printing and progress go through
// the hooks it is given.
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

// One exchange: write the command, read its reply up to the final result
// code, decide whether it holds the awaited text, print it.
//
// Reading to the final result code (not only to the awaited text) keeps a
// slow module's reply, or its last bytes, out of the next command's reply;
// NUL bytes are dropped before parsing. A Disconnect (the cancel hook) or
// the port's loss ends an exchange at once, and every later one returns
// unanswered without writing: the sequence then runs out in no time.
class AtExchange {
public:
    AtExchange(CChannel& channel, TerminalPrinter print) : m_channel(channel), m_print(std::move(print)) {}

    // True: stop now (checked between reads, about every 10 ms).
    void SetCancel(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    // Told each command (SIM PIN masked, without its CR) as it is written.
    void SetProgress(std::function<void(const std::string&)> progress) { m_progress = std::move(progress); }
    // The result codes that end a reply; Either (the default) while the
    // module's reply mode is not known.
    void SetResultCodes(ident::ResultCodes codes) { m_codes = codes; }

    struct Reply {
        bool answered = false; // the awaited text (or the second one) came
        bool second = false;   // it was the second text
        bool complete = false; // the reply ended with its final result code
        std::string data;      // for the parsers (ident::ReplyForParsing); empty when not answered
        std::string raw;       // as read, for printing; empty when not answered
    };
    // Writes `command` and reads its reply up to the final result code, at
    // most kReplyBufferSize bytes and `timeoutMs`. It answers when it holds
    // `text1`, or `text2` when that is not empty (text1 wins when both are
    // there); an empty `text1` takes the final result code itself as the
    // answer. An unanswered reply is dropped unprinted (the receive buffer
    // is flushed); an answered one is printed when `print`. The receive
    // buffer is not flushed after an answer (see Flush).
    Reply Ask(std::string_view command, std::string_view text1, std::string_view text2, unsigned timeoutMs,
              bool print = true);
    // Ask, then empty the receive buffer: the usual form of an exchange.
    Reply AskAndFlush(std::string_view command, std::string_view text1, std::string_view text2,
                      unsigned timeoutMs, bool print = true);
    // Reads on (no write) up to the final result code, at most `timeoutMs`:
    // the rest of a reply longer than one buffer. Returns what came, as read.
    std::string ReadMore(unsigned timeoutMs);
    void Flush();
    void Print(std::string_view bytes);
    // Waits `ms`, or less when cancelled or the port is lost.
    void Pause(unsigned ms);
    // Cancelled or the port lost: nothing more is written.
    bool Stopped();
    bool Cancelled() const { return m_cancelled && m_cancelled(); }
    CChannel& Channel() { return m_channel; }

    static constexpr int kReplyBufferSize = 1024;

private:
    struct Collected {
        std::string raw;
        bool complete = false;
    };
    // Reads until the final result code, `timeoutMs`, `limit` bytes, a
    // cancel or the loss of the port (once nothing unread is left).
    Collected Collect(unsigned timeoutMs, std::size_t limit);

    CChannel& m_channel;
    TerminalPrinter m_print;
    std::function<bool()> m_cancelled;
    std::function<void(const std::string&)> m_progress;
    ident::ResultCodes m_codes = ident::ResultCodes::Either;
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
