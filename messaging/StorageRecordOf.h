// The main window's record of the SIM storages in use (see Storages.h): the
// messaging dialogs hand it to their flows, Disconnect gives the storages
// back and empties it.
#pragma once

#include "terminal/AppServices.h"
#include "messaging/core/Storages.h"

inline storage::Record StorageRecordOf(AppServices& main) {
    return {&main.m_strSavedPbStorage, &main.m_strSavedMsgStorage, &main.m_bStoragesRecorded,
            &main.m_storageLock};
}
