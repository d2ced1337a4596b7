// Protection of the stored SIM PIN.
//
// The PIN is kept in the settings only in encrypted form: libsodium's
// secretbox (XSalsa20-Poly1305) under a random 32-byte key that lives in a
// file of its own, readable by the user alone (0600, folder 0700), beside the
// settings file. The stored text is "sbx1:" followed by base64 of the nonce
// and the box. An empty PIN is stored as an empty text.
//
// A stored text without the prefix is an older plain PIN: it is accepted, and
// the caller rewrites it protected at once.
//
// Nothing here prints, logs or shows the PIN.
#pragma once

#include <string>

namespace secret {

constexpr const char* kPrefix = "sbx1:";

// "<folder of the settings file>/Tidewell.key".
std::string KeyFileFor(const std::string& settingsFile);

struct Unprotected {
    std::string pin;
    bool legacyPlain = false; // the stored text was a plain PIN
    bool ok = true;           // false: could not decrypt (pin is then empty)
};

// Decrypts a stored value. A wrong or missing key file gives ok = false and
// an empty PIN.
Unprotected UnprotectPin(const std::string& stored, const std::string& keyFile);

// Encrypts for storage; creates the key file when missing, and replaces one
// that is not a valid key (what it protected is unreadable anyway). False
// when no key can be had; `out` is then untouched.
bool ProtectPin(const std::string& pin, const std::string& keyFile, std::string& out);

} // namespace secret
