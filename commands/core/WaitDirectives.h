// The waiting directives of the script language, as line rewriters. None of
// them talks to the module: each turns its parameters into a "ZQ##IIF" line
// of the conditional exchange (IfDirective.h) with the settings that line
// needs, and the terminal runs that line through Send/Execute.
//
//   ZQ##WAIT_FOR_OK <command>~<timeout>~<on OK>[~<on timeout>]
//   ZQ##WAIT_4_OK            rows "ATCommand:", "Timeout:", "OnOK:", "OnTimeout:"
//   ZQ##WAIT_FOR_STRING <command>~<timeout>~<prefix>~<how many>~<condition>~
//                       <on found>~<on not found>[~<on ERROR>[~<on TIMEOUT>]]
//   ZQ##WAIT_4_STRING        the same nine as rows ("OnStringFound:", ...)
//   ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_OK     the four WAIT_FOR_OK fields
//   ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_STRING <command>~<string>~<timeout>~
//                       <on found>~<on timeout>    (waits for the string itself)
//
// Qt-free.
#pragma once

#include "platform/SecretPin.h"
#include "urc/core/IfDirective.h"

#include <string>
#include <string_view>
#include <vector>

namespace script {

inline constexpr std::string_view kWaitForOk = "ZQ##WAIT_FOR_OK";
inline constexpr std::string_view kWait4Ok = "ZQ##WAIT_4_OK";
inline constexpr std::string_view kWaitForString = "ZQ##WAIT_FOR_STRING";
inline constexpr std::string_view kWait4String = "ZQ##WAIT_4_STRING";
inline constexpr std::string_view kStopwatchWaitOk = "ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_OK";
inline constexpr std::string_view kStopwatchWaitString = "ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_STRING";

inline constexpr const char* kCallingWaitForOk = "Calling WAIT-FOR-OK Result Code\r\n"; // after the mark
inline constexpr const char* kCallingWaitForString =
    "Calling WAIT-FOR-STRING Result Code\r\n"; // after the mark
// The names their parameter issues are told under.
inline constexpr const char* kWaitForOkName = "WAIT-FOR-OK";
inline constexpr const char* kWaitForStringName = "WAIT-FOR-STRING";

// The text after a directive's keyword and its one separating character (a
// part of `line`).
std::string_view ParamText(std::string_view line, std::string_view keyword);

// A line to run through Send/Execute with the settings of its exchange.
struct RewrittenLine {
    secret::Text line; // it may hold a PIN, PUK or password
    IfRunFlags flags;
};

// --- wait for OK ----------------------------------------------------------------
// A field missing or empty (where the exchange needs it) leaves `issue`
// saying which and why (see FieldIssue); the directive then sends nothing.
// The fields may hold a PIN, PUK or password: each wipes itself.
struct WaitOkFields {
    secret::Text command, timeout, onOk, onTimeout;
    std::string issue;
};
inline constexpr const char* kWaitOkRowKeys[4] = {"ATCommand:", "Timeout:", "OnOK:", "OnTimeout:"};
WaitOkFields ReadWaitOkInline(std::string_view paramText);
// From the rows; all empty unless the first three rows are there.
WaitOkFields ReadWaitOkRows(const std::vector<std::string>& siblings);
// ZQ##IIF "<command>"~<timeout>~""~0~"(TRUE)"~"<on OK>"~"at"~""~"<on timeout>"
RewrittenLine WaitOkLine(const WaitOkFields& f);

// --- wait for a string ---------------------------------------------------------
struct WaitStringFields {
    secret::Text command, timeout, prefix, howMany, condition, onFound, onNotFound, onError, onTimeout;
    std::string issue;
};
inline constexpr const char* kWaitStringRowKeys[9] = {
    "ATCommand:",     "Timeout:",          "Prefix:",  "HowManyValues:", "Condition:",
    "OnStringFound:", "OnStringNotFound:", "OnERROR:", "OnTIMEOUT:"};
WaitStringFields ReadWaitStringInline(std::string_view paramText);
WaitStringFields ReadWaitStringRows(const std::vector<std::string>& siblings);
// The long forms: the OK reply's text after the prefix is one value the
// condition tests.
RewrittenLine WaitStringLine(const WaitStringFields& f);

struct WaitStringShortFields {
    secret::Text command, string, timeout, onFound, onTimeout;
    std::string issue;
};
inline constexpr const char* kWaitStringShortKeys[5] = {"Command:", "String:", "Timeout:", "OnFound:",
                                                        "OnTimeout:"};
WaitStringShortFields ReadWaitStringShort(std::string_view paramText);
// The short form: the exchange waits for the string itself instead of OK.
RewrittenLine WaitStringShortLine(const WaitStringShortFields& f);

// --- the stopwatch-and-wait directives' own echo --------------------------------
// What "ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_OK" prints of its parameters:
// the command as it stands, or nothing.
std::string StopwatchWaitOkEcho(std::string_view paramText);
// What "ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_STRING" prints: "Command:" and
// the command, then "\r\nString:", the string and "\r\n" (each printed on its
// own; nothing without a command).
std::vector<std::string> StopwatchWaitStringEcho(std::string_view paramText);

} // namespace script
