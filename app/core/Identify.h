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

// The exchange every command of a connect goes through is AtExchange (the
// one exchange helper of the program, exchange/core/AtExchange.h). Its Ask
// form reads to the final result code (not only to the awaited text), which
// keeps a slow module's reply, or its last bytes, out of the next command's
// reply; NUL bytes are dropped before parsing. A Disconnect (the cancel
// hook) or the port's loss ends an exchange at once, and every later one
// returns unanswered without writing: the sequence then runs out in no time.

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
