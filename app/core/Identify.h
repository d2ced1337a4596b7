// Identification of the connected module over its channel: the one
// exchange every command of a connect goes through, the family checks
// (Bluetooth, Wi-Fi) and the identification of each family.
//
// Runs on the connect worker, which holds the exchange lock for the whole
// sequence; nothing here touches a window: printing and progress go through
// the hooks it is given.
#pragma once

#include "app/core/ModuleState.h"
#include "exchange/core/AtExchange.h"
#include "exchange/core/IdentifyParse.h"

#include <cstdint>
#include <optional>
#include <string>

// Every command of a connect goes through the one exchange helper
// (AtExchange, exchange/core/AtExchange.h), whose reply the port's one
// reader sorts: the reply ends at its final result code (not at the awaited
// text), so a slow module's reply, or its last bytes, never reach the next
// command; whatever else the module sends meanwhile (a start-up indication,
// the late reply of an earlier command) is shown and logged, never thrown
// away. A Disconnect (the cancel hook) or the port's loss ends an exchange
// at once, and every later one returns unanswered without writing: the
// sequence then runs out in no time.

// The reply of one command of a connect, as the identification takes it.
struct ConnectReply {
    bool answered = false; // the awaited text (or the second one) came
    bool second = false;   // it was the second text
    bool complete = false; // the reply ended with its final result code
    std::string data;      // for the parsers (atreply::ReplyForParsing); empty when not answered
    // How the command ended, for a message: "AT+CGSN answered ERROR",
    // "AT+CGSN: no answer within 3 s" ("" when cancelled or the port was lost).
    std::string ended;
};
// Why an identity text is missing: the reply that should have given it
// ("AT+CGMI answered OK without a value").
std::string NoValueReason(const ConnectReply& reply, std::string_view command);
// Writes `command` and waits for its final result code within `timeoutMs`.
// It answers when the reply holds `text1`, or `text2` when that is not empty
// (text1 wins when both are there); an empty `text1` takes the final result
// code itself as the answer. Once the module is known to echo, only what
// follows the command's echo is its reply, and of it only the lines of the
// forms ident::AnswerFormsOf declares for the command. `secret`: the command
// holds a SIM PIN (every copy is wiped; the caller wipes `data`).
ConnectReply Ask(AtExchange& io, std::string_view command, std::string_view text1, std::string_view text2,
                 unsigned timeoutMs, bool secret = false);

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
