// What the module had set before a window of the tool first changed it in
// this connection, so that Disconnect can set it back: the phonebook and
// message storages, the character set and the message format. Each value is
// kept as the module's question answered it ("\"SM\"", "\"IRA\"", "1"); ""
// when it is not known (not asked, or the answer named none). Each group is
// asked once per connection, before the first change of one of its
// settings; Disconnect sends back what it holds and empties the record.
// Qt-free.
#pragma once

#include <string>

struct SavedSettings {
    std::string pbStorage;  // AT+CPBS?
    std::string msgStorage; // AT+CPMS?
    std::string charset;    // AT+CSCS?
    std::string msgFormat;  // AT+CMGF?
    // The groups asked in this connection.
    bool storagesAsked = false; // pbStorage and msgStorage
    bool charsetAsked = false;
    bool formatAsked = false;

    // Nothing to give back.
    bool Empty() const { return pbStorage.empty() && msgStorage.empty() && charset.empty() && msgFormat.empty(); }
};
