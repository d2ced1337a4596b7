// The SMS inbox: reading the messages stored on the SIM in PDU mode,
// decoding each, and deleting one. Qt-free; the inbox page shows it.
//
// Reading is the SIM state check, the record of the storages and the
// message format when this connection has not made it yet (Storages.h),
// then "AT+CPMS=\"SM\"", "AT+CSCA?", "AT+CMGF=0" and "AT+CMGL=4"; a delete
// is the check, "AT+CMGD=<index>" and the same reading again. Each reply is
// read to its final result line, so a list is never cut short by an "OK"
// inside it. Each command declares its answer (its own "+NAME:" lines; for
// the list also the PDU line after each header): a line of none of these
// forms, as a module's own "PB DONE", is shown as unsolicited and never
// read as an entry. The storage and PDU mode stay selected until Disconnect
// sets back what was in use before.
#pragma once

#include "exchange/core/ExchangeFlow.h"
#include "messaging/core/Storages.h"

#include <string>
#include <string_view>
#include <vector>

// One entry of the "+CMGL:" list as the module gives it.
struct CmglItem {
    int index = 0;      // storage index (one to three digits); -1 when not read
    std::string status; // the one-digit status field
    std::string pdu;    // the PDU as hex digits
    // An entry that does not fit the list's form: why, and its lines as
    // they came (the header, and the PDU line when one follows). "" for an
    // entry that fits.
    std::string error = {};
    std::string lines = {};
};

// Every entry of a list reply, in reply order: each "+CMGL:" begins one. An
// entry that fits is a header "+CMGL: <index>,<status>,<alpha>,<length>"
// (index and length one to three digits, status one digit), CR LF and the
// PDU's hex digits. The alpha field may stand in double quotes, or bare
// (the Dorvane family lists it so, and 27.005 lets it be empty): it is what
// stands before the header's last comma, and is not used. An entry that
// does not fit is kept with its reason (`error`), never dropped; what is no
// entry (the echo, "OK", unsolicited lines) is skipped.
std::vector<CmglItem> ParseCmgl(std::string_view reply);

// One listed message.
struct SmsListEntry {
    std::string m_strNumber;   // the originator
    int m_nIndex = 0;          // storage index: what a delete names
    std::string m_strStatus;   // status field of the list entry
    std::string m_strDate;     // "dd-mm-20yy,hh:mm:ss +h"; "PDU error <code>" for an error row
    std::string m_strText;     // 8-bit text
    std::u16string m_wstrText; // what the message view shows
    int m_nDecodeResult = 0;   // 0, or the decoder's negative code: an error row
    std::string m_strPdu;      // the PDU as listed
    std::string m_strListError; // the entry did not fit the list's form: an error row
    bool IsError() const { return m_nDecodeResult != 0 || !m_strListError.empty(); }
};

inline constexpr const char* kListErrorDate = "Entry not read";

// The entry of one list item: the PDU decoded. A PDU that does not decode
// gives an error row: no number, "PDU error <code>" in the date column, and
// the code's meaning and the PDU as its text. An entry that did not fit the
// list's form is an error row too: kListErrorDate in the date column, the
// reason and the entry's lines as its text, its index if that was read.
SmsListEntry MakeSmsListEntry(const CmglItem& item);
std::vector<SmsListEntry> SmsListFromReply(std::string_view reply);

namespace inbox {
inline constexpr const char* kNotInited = "Error serial not inited";
inline constexpr const char* kNoStorage = "Error serial no response to message storage setting";
inline constexpr const char* kNoServiceCentre = "Error serial no response to service centre";
inline constexpr const char* kNoPduMode = "Error setting sms text mode";
inline constexpr const char* kNoList = "Error getting list sms";
inline constexpr const char* kNoDeleteAnswer = "Error serial no response to message delete";
inline constexpr const char* kDeleteRefused = "Error deleting the message";
// The module answered a step with an error result (`finalLine`): what the
// step was, the command and the answer, e.g. "Error reading the service
// centre: AT+CSCA? answered ERROR". The "no response" texts above are for
// no answer at all.
std::string RefusedText(const char* what, std::string_view command, std::string_view finalLine);
inline constexpr const char* kStorageRefused = "Error setting the message storage";
inline constexpr const char* kServiceCentreRefused = "Error reading the service centre";
inline constexpr const char* kNoIndex =
    "The storage index of this entry could not be read from the list: it cannot be deleted from here.";
} // namespace inbox

class InboxFlow : public ExchangeFlow {
public:
    struct Result {
        int simCode = 0;        // the SIM state check (simstate codes)
        std::string message;    // the box for what failed ("" none)
        bool cancelled = false; // a cancel ended it: nothing to show
        bool deleted = false;   // the delete was done
        bool listed = false;    // `entries` is the module's list
        std::string notRecorded; // what Disconnect will not set back (Storages.h), "" all
        std::vector<SmsListEntry> entries;
    };

    // `base`: the reply mode and printing of every request. `deleteIndex`
    // >= 0 deletes that storage index before the reading. `record`: where
    // the storages and the message format in use are kept before the first
    // change.
    explicit InboxFlow(AtRequest base, int deleteIndex = -1, storage::Record record = {});

    std::optional<AtRequest> Start() override;
    std::optional<AtRequest> OnReply(const AtReply& reply) override;
    const Result& Outcome() const { return m_result; }

private:
    enum class Step { Sim, Delete, Record, Storage, ServiceCentre, Format, List, Done };
    // The request of `step`, and the command it sends kept for the messages.
    std::optional<AtRequest> Go(Step step);
    std::optional<AtRequest> Request(Step step);
    // `message` for no answer; `refused` (when given) for an error result.
    std::optional<AtRequest> Fail(const AtReply& reply, const char* message, const char* refused = nullptr);

    AtRequest m_base;
    int m_deleteIndex;
    storage::Recording m_recording;
    Step m_step = Step::Sim;
    std::string m_command; // the command of the step that runs
    Result m_result;
};
