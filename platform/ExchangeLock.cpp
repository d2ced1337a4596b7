#include "ExchangeLock.h"

CCriticalSection g_csATExchange;
