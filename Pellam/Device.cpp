/*
 * Gives every back-end its ring block, lock and text storage, plus fallback answers for operations
 * it does not override. Most int fallbacks refuse with -1, which the channel turns into a failure
 * for its caller.
 */
#include "Pellam/Device.h"

#include "platform/StrUtil.h"

#include <cstdarg>
#include <cstdio>

CDevice::CDevice() : m_pBlock(std::make_unique<DeviceBlock>()) {
    // The block borrows the device's own mutex, so it must not be used after the device is gone.
    m_pBlock->m_pLock = &m_cs;
}

CDevice::~CDevice() {
    m_bInited = 0;
}

int CDevice::Connect() {
    return -1;
}
int CDevice::Disconnect() {
    return -1;
}
bool CDevice::IsInited() {
    return true;
}
bool CDevice::IsReady() {
    return true;
}
int CDevice::SetSpeed(const char*) {
    // A back-end that keeps this makes CChannel::Configure fail for any non-empty speed.
    return -1;
}
int CDevice::GetSpeed(char*, int) {
    return -1;
}
int CDevice::SetFormat(const char*) {
    return -1;
}
int CDevice::SetFlow(const char*) {
    return -1;
}
int CDevice::SetLines(int) {
    return -1;
}
int CDevice::ClearLines(int) {
    return -1;
}
bool CDevice::WatchLines(std::function<void(bool)>) {
    return false;
}

int CDevice::GetLines(int*) {
    return -1;
}
int CDevice::DrainTx(int) {
    return -1;
}
void CDevice::TxQueued() {
    // The wake pointer may be null, in which case queued bytes cause no signal.
    if (m_pBlock->m_pTxWake != nullptr) m_pBlock->m_pTxWake->Signal();
}

int CDevice::DropOutput() {
    // Nothing held by a driver, so FlushTx counts the ring alone.
    return 0;
}
int CDevice::SetInited(int) {
    return -1;
}
bool CDevice::IsConnected() {
    return false;
}
bool CDevice::SetReady() {
    return false;
}
int CDevice::OrLineWord(int) {
    return -1;
}
int CDevice::AndNotLineWord(int) {
    return -1;
}
int CDevice::GetLineWord(int*) {
    return -1;
}
int CDevice::Reserved(int) {
    return -1;
}
int CDevice::GetRates(int*, int*) {
    return -1;
}

void CDevice::SetLastError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = str::FormatV(fmt, ap);
    va_end(ap);
    std::snprintf(m_szLastError, sizeof m_szLastError, "%s - %s", "", msg.c_str());
}

void CDevice::SetLastReason(const std::string& reason) {
    str::CopyBounded(m_szLastReason, sizeof m_szLastReason, reason);
}

void CDevice::StoreSpeed(const char* text) {
    // A null text is stored as an empty one.
    str::CopyBounded(m_szSpeed, sizeof m_szSpeed, text ? text : "");
}
