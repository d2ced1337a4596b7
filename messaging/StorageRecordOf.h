// The main window's record of what the messaging dialogs change on the
// module (see Storages.h): the dialogs hand it to their flows, Disconnect
// gives the settings back and empties it.
#pragma once

#include "terminal/AppServices.h"
#include "messaging/core/Storages.h"

inline storage::Record StorageRecordOf(AppServices& main) {
    return {&main.m_saved, &main.m_storageLock};
}
