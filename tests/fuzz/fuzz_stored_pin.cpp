// The stored SIM PIN ("CPIN_pin" of the settings file) as the decoder reads
// it: any text a hand edit or a damaged file may hold, under a real key.
//
// Input: the stored text.
// Properties: a text without the "sbx1:" prefix is a plain PIN, taken as it
// is (or refused whole when too long, giving an empty PIN); a text with the
// prefix either decrypts or gives ok = false and an empty PIN, never a part
// of one; the input taken as a PIN and protected reads back the same, and a
// protected value with any one byte changed does not read back at all.
#include "platform/SecretPin.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stored(fuzz::Bytes(data, size));
    const std::string key = fuzz::RunFolder("pin") + "Tidewell.key";
    std::string out;
    FUZZ_CHECK(secret::ProtectPin("0000", key, out)); // the key exists from here on

    const secret::Unprotected u = secret::UnprotectPin(stored, key);
    const bool prefixed = stored.compare(0, std::strlen(secret::kPrefix), secret::kPrefix) == 0;
    if (stored.empty()) {
        FUZZ_CHECK(u.ok && u.pin.empty() && !u.legacyPlain);
    } else if (!prefixed) {
        FUZZ_CHECK(u.legacyPlain);
        FUZZ_CHECK(u.ok ? u.pin == stored : u.pin.empty());
    } else {
        FUZZ_CHECK(!u.legacyPlain);
        if (!u.ok) FUZZ_CHECK(u.pin.empty());
    }

    // The input as a PIN: protected, it reads back the same.
    std::string sealed;
    FUZZ_CHECK(secret::ProtectPin(stored, key, sealed));
    const secret::Unprotected back = secret::UnprotectPin(sealed, key);
    if (stored.empty()) {
        FUZZ_CHECK(sealed.empty() && back.pin.empty());
        return 0;
    }
    FUZZ_CHECK(sealed.compare(0, std::strlen(secret::kPrefix), secret::kPrefix) == 0);
    FUZZ_CHECK(!back.legacyPlain);
    FUZZ_CHECK(back.ok ? back.pin == stored : back.pin.empty());

    // One byte of the protected text changed: never a PIN, never a part of one.
    // (Within the first 40 characters: every bit of a group of four that is
    // not the last one counts, so the change always changes the box.)
    std::string damaged = sealed;
    const size_t at = std::strlen(secret::kPrefix) + size % 40;
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    const secret::Unprotected broken = secret::UnprotectPin(damaged, key);
    FUZZ_CHECK(!broken.ok && broken.pin.empty());
    return 0;
}
