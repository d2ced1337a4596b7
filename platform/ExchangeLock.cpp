#include "platform/ExchangeLock.h"

CCriticalSection g_csATExchange;
