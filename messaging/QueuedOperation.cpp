/*
 * Tracks one flow handed to the module exchange: its id is kept from queueing until its end, and
 * the note and the cancelling both look that id up among the exchange's entries.
 */
#include "messaging/QueuedOperation.h"

#include "messaging/core/QueueNote.h"
#include "terminal/ModuleExchange.h"

void QueuedOperation::Run(CModuleExchange& ex, std::shared_ptr<ExchangeFlow> flow, QObject* context,
                          std::function<void()> done, std::string label, std::string action, bool read) {
    m_action = std::move(action);
    m_read = read;
    ExchangeRunner::Id id = 0;
    ex.RunFlow(
        std::move(flow), context,
        [this, done = std::move(done)] {
            // Cleared before `done` runs, so that a note asked for from there is already empty.
            m_id = 0;
            if (done) done();
        },
        std::move(label), &id);
    // Its end always comes later than this.
    m_id = id;
}

std::string QueuedOperation::WaitingNote(const CModuleExchange* ex, const std::string& prefix) const {
    if (ex == nullptr || m_id == 0) return {};
    return queuenote::WaitingNote(ex->Entries(), m_id, prefix + m_action);
}

void QueuedOperation::DropWaitingRead(CModuleExchange* ex) const {
    if (ex == nullptr || !m_read || m_id == 0) return;
    if (queuenote::Waits(ex->Entries(), m_id)) ex->Cancel(m_id);
}
