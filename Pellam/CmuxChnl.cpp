/*
 * Stands in for a device without any transport behind it: it only remembers flags, a speed text
 * and a line word. The line word sits in the shared device block and is reached through the
 * holder; the flags are members of the object. Construction alone makes the device usable, whereas
 * the connected, ready and inited answers change only through their own calls.
 */
#include "Pellam/CmuxChnl.h"

#include "platform/StrUtil.h"

// Every access to the line word takes the device lock: the user-interface
// and receive threads reach the lines through the channel at the same time.

CCmuxChnl::CCmuxChnl() : m_pHolder(std::make_unique<Holder>()) {
    // Must come before SetLines, which reaches the line word through the holder.
    m_pHolder->block = m_pBlock.get();
    SetLines(LINE_RTS | LINE_DTR);
    m_nType = DEVTYPE_CMUX;
    SetSpeed("115200");
    // Makes the channel usable; IsInited() reports the separate m_bInitedFlag.
    m_bInited = 1;
}

CCmuxChnl::~CCmuxChnl() = default;

int CCmuxChnl::Connect() {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    m_bConnected = 1;
    // A new connection starts out not ready, so SetReady() has to follow Connect().
    m_bReady = 0;
    return 0;
}

int CCmuxChnl::Disconnect() {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    m_bConnected = 0;
    return 0;
}

bool CCmuxChnl::IsInited() {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    return m_bInitedFlag != 0;
}

bool CCmuxChnl::IsReady() {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    return m_bReady != 0;
}

int CCmuxChnl::SetSpeed(const char* baud) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    StoreSpeed(baud);
    return 0;
}

int CCmuxChnl::GetSpeed(char* buf, int size) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    if (buf != nullptr && size > 0) str::CopyBounded(buf, static_cast<size_t>(size), m_szSpeed);
    return 0;
}

int CCmuxChnl::SetLines(int mask) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    // The mask limits changes to the two output lines: 0x07 sets only 0x03.
    m_pHolder->block->m_dwLines |= static_cast<uint32_t>(mask) & 0x03;
    return 0;
}

int CCmuxChnl::ClearLines(int mask) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    m_pHolder->block->m_dwLines &= ~(static_cast<uint32_t>(mask) & 0x03);
    return 0;
}

int CCmuxChnl::GetLines(int* pWord) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    if (pWord != nullptr) *pWord = static_cast<int>(m_pHolder->block->m_dwLines);
    return 0;
}

int CCmuxChnl::SetInited(int on) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    m_bInitedFlag = on != 0 ? 1 : 0;
    return 0;
}

bool CCmuxChnl::IsConnected() {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    return m_bConnected != 0;
}

bool CCmuxChnl::SetReady() {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    m_bReady = 1;
    return false;
}

int CCmuxChnl::OrLineWord(int bits) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    // Unlike SetLines this is not masked, so any bit of the word can be set, input lines included.
    m_pHolder->block->m_dwLines |= static_cast<uint32_t>(bits);
    return 0;
}

int CCmuxChnl::AndNotLineWord(int bits) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    m_pHolder->block->m_dwLines &= ~static_cast<uint32_t>(bits);
    return 0;
}

int CCmuxChnl::GetLineWord(int* pWord) {
    return GetLines(pWord);
}
