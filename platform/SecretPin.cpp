#include "platform/SecretPin.h"

#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace secret {

namespace {

bool InitSodium() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Reads exactly a key's worth of bytes from the key file.
bool ReadKey(const std::string& keyFile, unsigned char* key) {
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              st.st_size == static_cast<off_t>(crypto_secretbox_KEYBYTES);
    if (ok && (st.st_mode & 077) != 0) ::fchmod(fd, 0600); // keep it private
    if (ok)
        ok = ::read(fd, key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
    ::close(fd);
    return ok;
}

bool CreateKey(const std::string& keyFile, unsigned char* key) {
    size_t slash = keyFile.rfind('/');
    if (slash != std::string::npos) paths::MakeFolders(keyFile.substr(0, slash));
    randombytes_buf(key, crypto_secretbox_KEYBYTES);
    int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
    ok = (::close(fd) == 0) && ok;
    if (!ok) ::unlink(keyFile.c_str());
    return ok;
}

// The key of `keyFile`; with `create`, a missing one is made, and one that is
// not a valid key is replaced (what it protected is unreadable anyway).
bool KeyOf(const std::string& keyFile, bool create, unsigned char* key) {
    if (!InitSodium()) return false;
    if (ReadKey(keyFile, key)) return true;
    if (!create) return false;
    struct stat st {};
    if (::lstat(keyFile.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
        ::unlink(keyFile.c_str()); // not a usable key: what it guarded is lost already
    }
    return CreateKey(keyFile, key);
}

} // namespace

// --- the PIN in memory ----------------------------------------------------------

namespace {
std::size_t PageSize() {
    static const std::size_t size = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    return size;
}
} // namespace

void Wipe(void* bytes, std::size_t size) {
    if (bytes != nullptr && size != 0) sodium_memzero(bytes, size);
}

#if defined(__x86_64__)
namespace {
// The vector registers: a copy of a secret's bytes stays in the ones its last
// copy or comparison used, and is written to the stack when they are saved
// (a signal's frame, a library function bound at its first call). Cleared
// with what the processor has: all 32 wide registers, the 16 of AVX, or the
// 16 of SSE2.
#define QUVA_XMM_0_15                                                                                        \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", \
        "xmm13", "xmm14", "xmm15"
[[gnu::noinline, gnu::target("avx512f")]] void ClearAvx512Registers() {
    asm volatile("vzeroall\n\t"
                 "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                 "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                 "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                 "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                 "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                 "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                 "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                 "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
                 :
                 :
                 : QUVA_XMM_0_15, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
                   "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}
[[gnu::noinline, gnu::target("avx")]] void ClearAvxRegisters() {
    asm volatile("vzeroall" : : : QUVA_XMM_0_15);
}
[[gnu::noinline]] void ClearSseRegisters() {
    asm volatile("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
                 "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
                 "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\t"
                 "pxor %%xmm11, %%xmm11\n\tpxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t"
                 "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
                 :
                 :
                 : QUVA_XMM_0_15);
}
#undef QUVA_XMM_0_15
void ClearVectorRegisters() {
    if (__builtin_cpu_supports("avx512f"))
        ClearAvx512Registers();
    else if (__builtin_cpu_supports("avx"))
        ClearAvxRegisters();
    else
        ClearSseRegisters();
}
} // namespace
#else
namespace {
void ClearVectorRegisters() {}
} // namespace
#endif

[[gnu::noinline]] void WipeStack() {
    unsigned char area[64 * 1024];
    sodium_memzero(area, sizeof area);
    // The area counts as used: the clearing is not left out.
    asm volatile("" : : "r"(area) : "memory");
    ClearVectorRegisters();
}

void Wipe(std::string& s) {
    // The whole buffer: a string that shrank keeps its old bytes past its end.
    s.resize(s.capacity());
    Wipe(s.data(), s.size());
    s.clear();
}

void Replace(std::string& s, std::string_view value) {
    if (value.data() >= s.data() && value.data() < s.data() + s.capacity()) {
        // A part of itself: taken out before the buffer goes.
        std::string part(value);
        Wipe(s);
        s.swap(part);
        return;
    }
    Wipe(s);
    s.assign(value);
}

void KeepFromDumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

LockedPin::~LockedPin() {
    if (m_bytes == nullptr) return;
    if (m_locked)
        sodium_munlock(m_bytes, PageSize()); // wipes, then unlocks
    else
        Wipe(m_bytes, PageSize());
    std::free(m_bytes);
}

LockedPin& LockedPin::operator=(const LockedPin& other) {
    if (this != &other) Assign(other.View());
    return *this;
}

LockedPin& LockedPin::operator=(std::string_view pin) {
    Assign(pin);
    return *this;
}

bool LockedPin::Assign(std::string_view pin) {
    // `pin` may lie in this very page: it is copied only after the old
    // bytes are no longer needed.
    if (pin.data() == m_bytes && pin.size() == m_size) return true;
    if (pin.size() > kCapacity) {
        Clear();
        return false;
    }
    if (pin.empty()) {
        Clear();
        return true;
    }
    if (m_bytes == nullptr) {
        m_bytes = static_cast<char*>(std::aligned_alloc(PageSize(), PageSize()));
        if (m_bytes == nullptr) return false;
        Wipe(m_bytes, PageSize());
        m_locked = sodium_mlock(m_bytes, PageSize()) == 0;
    }
    KeepFromDumps();
    std::memmove(m_bytes, pin.data(), pin.size());
    if (pin.size() < m_size) Wipe(m_bytes + pin.size(), m_size - pin.size());
    m_size = pin.size();
    return true;
}

void LockedPin::Clear() {
    if (m_bytes != nullptr) Wipe(m_bytes, m_size);
    m_size = 0;
}

// --- the PIN in the settings ------------------------------------------------------

std::string KeyFileFor(const std::string& settingsFile) {
    size_t slash = settingsFile.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : settingsFile.substr(0, slash);
    return dir + "/Tidewell.key";
}

Unlocked UnprotectPin(const std::string& stored, const std::string& keyFile, LockedPin& pin) {
    Unlocked r;
    pin.Clear();
    if (stored.empty()) return r;
    if (stored.compare(0, std::strlen(kPrefix), kPrefix) != 0) {
        r.ok = pin.Assign(stored);
        r.legacyPlain = true;
        return r;
    }
    r.ok = false;
    if (!InitSodium()) return r;
    std::string b64 = stored.substr(std::strlen(kPrefix));
    std::vector<unsigned char> raw(b64.size() + 1);
    size_t rawLen = 0;
    if (sodium_base642bin(raw.data(), raw.size(), b64.data(), b64.size(), nullptr, &rawLen, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return r;
    if (rawLen < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return r;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!ReadKey(keyFile, key)) return r;
    size_t boxLen = rawLen - crypto_secretbox_NONCEBYTES;
    std::vector<unsigned char> plain(boxLen - crypto_secretbox_MACBYTES + 1);
    int rc = crypto_secretbox_open_easy(plain.data(), raw.data() + crypto_secretbox_NONCEBYTES, boxLen,
                                        raw.data(), key);
    sodium_memzero(key, sizeof key);
    if (rc == 0)
        r.ok = pin.Assign(std::string_view(reinterpret_cast<const char*>(plain.data()),
                                           boxLen - crypto_secretbox_MACBYTES));
    sodium_memzero(plain.data(), plain.size());
    return r;
}

Unprotected UnprotectPin(const std::string& stored, const std::string& keyFile) {
    LockedPin pin;
    const Unlocked u = UnprotectPin(stored, keyFile, pin);
    Unprotected r;
    r.pin = std::string(pin.View());
    r.legacyPlain = u.legacyPlain;
    r.ok = u.ok;
    return r;
}

bool ProtectPin(std::string_view pin, const std::string& keyFile, std::string& out) {
    if (pin.empty()) {
        out.clear();
        return true;
    }
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!KeyOf(keyFile, true, key)) return false;
    std::vector<unsigned char> raw(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + pin.size());
    randombytes_buf(raw.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(raw.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(pin.data()), pin.size(), raw.data(), key);
    sodium_memzero(key, sizeof key);
    std::vector<char> b64(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(b64.data(), b64.size(), raw.data(), raw.size(), sodium_base64_VARIANT_ORIGINAL);
    out = std::string(kPrefix) + b64.data();
    return true;
}

namespace {

constexpr std::size_t kMarkBytes = 16;
// Keeps the mark's hash apart from any other use of the key.
constexpr std::string_view kMarkContext = "QUVA SIM PIN mark";

// The mark's hash of `pin` under the key of `keyFile` (made when `create`).
bool ComputeMark(std::string_view pin, const std::string& keyFile, bool create, unsigned char (&mac)[kMarkBytes]) {
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!KeyOf(keyFile, create, key)) return false;
    crypto_generichash_state st;
    bool ok = crypto_generichash_init(&st, key, sizeof key, kMarkBytes) == 0;
    sodium_memzero(key, sizeof key);
    if (!ok) return false;
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(kMarkContext.data()),
                              kMarkContext.size());
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(pin.data()), pin.size());
    ok = crypto_generichash_final(&st, mac, kMarkBytes) == 0;
    sodium_memzero(&st, sizeof st);
    return ok;
}

// The hash a text of the mark's form holds.
bool MarkHash(const std::string& text, unsigned char (&mac)[kMarkBytes]) {
    if (text.compare(0, std::strlen(kMarkPrefix), kMarkPrefix) != 0 || !InitSodium()) return false;
    const std::string b64 = text.substr(std::strlen(kMarkPrefix));
    unsigned char bytes[kMarkBytes + 1];
    std::size_t len = 0;
    if (sodium_base642bin(bytes, sizeof bytes, b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len != kMarkBytes)
        return false;
    std::memcpy(mac, bytes, kMarkBytes);
    return true;
}

} // namespace

bool MarkPin(std::string_view pin, const std::string& keyFile, std::string& out) {
    unsigned char mac[kMarkBytes];
    if (!ComputeMark(pin, keyFile, true, mac)) return false;
    char b64[sodium_base64_ENCODED_LEN(kMarkBytes, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, mac, kMarkBytes, sodium_base64_VARIANT_ORIGINAL);
    out = std::string(kMarkPrefix) + b64;
    return true;
}

bool IsMark(const std::string& text) {
    unsigned char mac[kMarkBytes];
    return MarkHash(text, mac);
}

bool PinHasMark(std::string_view pin, const std::string& mark, const std::string& keyFile) {
    unsigned char stored[kMarkBytes], mac[kMarkBytes];
    return !pin.empty() && MarkHash(mark, stored) && ComputeMark(pin, keyFile, false, mac) &&
           sodium_memcmp(stored, mac, kMarkBytes) == 0;
}

} // namespace secret
