// Consumption settings: the readers of the module's answers, the rule and
// action forms, the commands a save writes (and the inputs it refuses
// before writing anything), the General page's mode state, the rule matrix
// and the support probe.
#include "tools/core/Consume.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace consume;

namespace {

// Puts the lines in the frame of a modem answer, a line break before them and a blank line with OK
// after. The parsers get the whole reply, so they have to find their label inside it, and the last
// line of values is closed by a carriage return, without which ParseEnaConsume gives -7.
std::string Reply(const std::string& lines) {
    return "\r\n" + lines + "\r\n\r\nOK\r\n";
}

// A rule as the page holds one that was not read from the module.
ConsumeRule Rule(int id, int type, int enabled, std::string duration, std::string trigger, int action) {
    // Sets these six fields and leaves the others at their defaults, so LoadRule has only plain
    // numbers and no text from a module to go by.
    ConsumeRule r;
    r.id = id;
    r.type = type;
    r.enabled = enabled;
    r.duration = std::move(duration);
    r.trigger = std::move(trigger);
    r.action = action;
    return r;
}

// The rule of one "#CONSUMECFG:" line.
ConsumeRule Read(const std::string& fields) {
    ConsumeRule r;
    // EXPECT and not ASSERT, because the fatal assertions of GoogleTest work only in functions
    // returning void. When a line fails to parse, the test is marked failed but runs on with
    // whatever r holds.
    EXPECT_TRUE(ParseConsumeCfgLine("#CONSUMECFG: " + fields, r)) << fields;
    return r;
}

// Ten rule lines; rule 3 is the one the tests look at.
std::string TenRules(int skip = 0) {
    // The fields are id, type, enabled, duration, trigger, action. Row 3 therefore reads type 8,
    // enabled, duration 60, trigger 1000, action 2. The ids run from 1, so the rule with id n ends
    // up at index n - 1 once parsed.
    const char* rows[kRules] = {"1,1,1,0,10,1",   "2,2,0,0,0,0",  "3,8,1,60,1000,2", "4,4,1,0,5,3",
                                "5,5,0,0,0,0",    "6,6,0,0,0,0",  "7,7,0,0,0,0",     "8,9,1,0,7,5",
                                "9,11,0,30,40,4", "10,12,0,0,0,0"};
    std::string out;
    for (int i = 0; i < kRules; ++i) {
        // skip is the id of the rule to leave out. The default 0 matches no row, since i + 1
        // starts at 1, and gives all ten.
        if (i + 1 == skip) continue;
        // The separator goes in front of every line but the first one written, so leaving out rule
        // 1 does not start the list with an empty line.
        if (!out.empty()) out += "\r\n";
        out += std::string("#CONSUMECFG: ") + rows[i];
    }
    return Reply(out);
}

const std::string kEvMoni =
    Reply("#EVMONI: \"CONSUME1\",1,0,\"AT#BLOCKCONSUME=7,1\"\r\n"
          "#EVMONI: \"CONSUME2\",1,0,\"AT+CMGF=1;#CMGS=+15550100,\"Limit reached\"\"\r\n"
          "#EVMONI: \"CONSUME3\",0,0,\"AT#SGACT=1,1;#SSENDLINE=\"quota\"\"\r\n"
          "#EVMONI: \"CONSUME4\",0,0,\"\"\r\n"
          "#EVMONI: \"CONSUME5\",0,0,\"\"");

// The result is 1 for a reply that was read, else a negative number for the point where reading
// stopped: -4 the label with its colon is not there, -5 and -6 the first or second comma is
// missing, -7 no carriage return follows the values, -8 a field is empty. Spaces around a value
// are dropped, and the line's own carriage return is enough, as the row without an OK shows.
TEST(Consume, ModeReplies) {
    struct Case {
        std::string reply;
        int result, mode, storing;
        std::string period;
    } cases[] = {
        {Reply("#ENACONSUME: 2,1,12"), 1, 2, 1, "12"},
        {Reply("#ENACONSUME: 7,0,0"), 1, 7, 0, "0"},
        // A mode of three digits is read like any other.
        {Reply("#ENACONSUME: 123,1,12"), 1, 123, 1, "12"},
        {Reply("#ENACONSUME: 2, 1 , 8 "), 1, 2, 1, "8"},
        {"#ENACONSUME: 2,1,12\r\n0\r", 1, 2, 1, "12"},
        {Reply("#ENACONSUMEX"), -4, 0, 0, ""},
        {Reply("#ENACONSUME: 2"), -5, 0, 0, ""},
        {Reply("#ENACONSUME: 2,1"), -6, 0, 0, ""},
        {"#ENACONSUME: 2,1,12", -7, 0, 0, ""},
        {Reply("#ENACONSUME: 2,,12"), -8, 0, 0, ""},
        {Reply("#ENACONSUME: 2,1,"), -8, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ModeValues v;
        // ASSERT leaves the whole test at the first wrong result, so the fields below are compared
        // only when the parser gave the expected code.
        ASSERT_EQ(ParseEnaConsume(c.reply, v), c.result);
        // For a refused reply only the code is checked; what v holds then is not part of this
        // test.
        if (c.result != 1) continue;
        EXPECT_EQ(v.mode, c.mode);
        EXPECT_EQ(v.storing, c.storing);
        EXPECT_EQ(v.periodText, c.period);
    }
}

// ParseConsumeCfg is all or nothing. It needs each of the ten ids once it is given a reply, and
// changes the caller's rules only when every one could be read.
TEST(Consume, RuleReplies) {
    Rules rules{};
    ASSERT_TRUE(ParseConsumeCfg(TenRules(), rules));
    const ConsumeRule r3 = rules[2];
    EXPECT_EQ(r3.id, 3);
    EXPECT_EQ(r3.type, 8);
    EXPECT_EQ(r3.enabled, 1);
    EXPECT_EQ(r3.duration, "60");
    EXPECT_EQ(r3.trigger, "1000");
    EXPECT_EQ(r3.action, 2);
    EXPECT_EQ(rules[9].type, 12);

    // Whatever fails, nothing changes.
    const Rules before = rules;
    // Two replies lack a rule, one has a line with a field too few (four commas where five are
    // needed), and one holds no rule line at all.
    for (const std::string& bad :
         {TenRules(7), TenRules(1),
          Reply("#CONSUMECFG: 1,1,1,0,10\r\n#CONSUMECFG: 2,2,0,0,0,0"), // four commas
          std::string("\r\nOK\r\n")}) {
        Rules r = before;
        // A value that no reply contains makes a partial write visible. TenRules(7) has a good
        // line for rule 1 with trigger 10, so a parser that stored rules as it went would leave
        // "10" here before it noticed that rule 7 is missing.
        r[0].trigger = "4242";
        const Rules marked = r;
        EXPECT_FALSE(ParseConsumeCfg(bad, r)) << bad;
        EXPECT_EQ(r[0].trigger, marked[0].trigger);
    }

    // Lines are taken by their id, wherever they stand: rule 10 first, an
    // unsolicited line between them, an empty field read as 0 in its place.
    std::string shuffled = TenRules();
    // Finds rule 10 only: the line of rule 1 has a comma after the 1, so it does not match.
    // Everything from here on, the old rule 10 and the closing OK, is cut off by the substr below.
    const std::size_t ten = shuffled.find("#CONSUMECFG: 10");
    // The new line for rule 10 has action 5 where the old one had 0, so the check of s[9] proves
    // that this line was read. The reply now has no OK at its end and must still parse.
    shuffled = "\r\n#CONSUMECFG: 10,12,1,0,0,5\r\n+CREG: 1\r\n" + shuffled.substr(0, ten);
    // 15 is the length of the replaced text. Only the type is taken out and its comma stays, so
    // enabled and duration must still be found in their own places and not move up by one.
    shuffled.replace(shuffled.find("3,8,1,60,1000,2"), 15, "3,,1,60,1000,2");
    Rules s{};
    ASSERT_TRUE(ParseConsumeCfg(shuffled, s));
    EXPECT_EQ(s[9].action, 5);
    EXPECT_EQ(s[0].trigger, "10");
    EXPECT_EQ(s[2].type, 0);
    EXPECT_EQ(s[2].enabled, 1);
    EXPECT_EQ(s[2].duration, "60");
}

// Sorts a stored command by the parts found in it and takes out the values the form can show. A
// quote counts in both spellings, as itself and as \22, and a text without quotes is taken too, up
// to the next semicolon. A command with a needed part missing, such as an SMS without a number, is
// of no kind rather than half filled.
TEST(Consume, StoredCommands) {
    struct Case {
        const char* stored;
        int kind, service, block;
        std::string number, text;
    } cases[] = {
        {"AT#BLOCKCONSUME=7,1", kKindBlock, 7, 1, "", ""},
        {"AT#BLOCKCONSUME=3,0", kKindBlock, 3, 0, "", ""},
        {"AT+CMGF=1;#CMGS=+15550100,\"Limit reached\"", kKindSms, 0, 0, "+15550100", "Limit reached"},
        {"AT+CMGF=1;#CMGS=+15550100,\\22Limit reached\\22", kKindSms, 0, 0, "+15550100", "Limit reached"},
        {"AT+CMGF=1;#CMGS=5550100,bare", kKindSms, 0, 0, "5550100", "bare"},
        {"AT+CMGF=1;#CMGS", kKindNone, 0, 0, "", ""},
        {"AT+CMGF=1;#CMGS=5550100", kKindNone, 0, 0, "", ""},
        {"AT+CMGF=1;#CMGS=,\"x\"", kKindNone, 0, 0, "", ""},
        {"AT#SGACT=1,1;#SSENDLINE=\"quota\"", kKindTcp, 0, 0, "", "quota"},
        {"AT#SGACT=1,1;#SSENDLINE=\\22quota\\22", kKindTcp, 0, 0, "", "quota"},
        {"AT#SGACT=1,1;#SSENDLINE=quota", kKindTcp, 0, 0, "", "quota"},
        {"AT#SGACT=1,1", kKindNone, 0, 0, "", ""},
        // Both: a block when its block part reads, else a TCP alert.
        {"AT#SGACT=1,1;#BLOCKCONSUME=7,1", kKindBlock, 7, 1, "", ""},
        {"AT#SGACT=1,1;#SSENDLINE=\\22x\\22;#BLOCKCONSUME=", kKindTcp, 0, 0, "", "x"},
        {"", kKindNone, 0, 0, "", ""},
        {"AT+CFUN=1", kKindNone, 0, 0, "", ""},
        // Beside further commands.
        {"AT#GPIO=1,1,1;#BLOCKCONSUME=2,0", kKindBlock, 2, 0, "", ""},
        {"AT#SGACT=1,1;#SSENDLINE=\"quota\";#SGACT=1,0", kKindTcp, 0, 0, "", "quota"},
        {"AT#SGACT=1,1;#SSENDLINE=quota;#SGACT=1,0", kKindTcp, 0, 0, "", "quota"},
        {"AT+CMGF=1;#CMGS=+15550100,\"Limit\";#GPIO=1,0,1", kKindSms, 0, 0, "+15550100", "Limit"},
        // A block the list has no entry or flag for is no block the form shows.
        {"AT#BLOCKCONSUME=8,0", kKindNone, 0, 0, "", ""},
        {"AT#BLOCKCONSUME=2,10", kKindNone, 0, 0, "", ""},
    };
    // The rows for 8,0 and 2,10 fix the limits of a block: services go from 1 to 7, and the flag
    // must be 0 or 1 as a whole, so "10" is not read as a 1 with something behind it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ConsumeAction a;
        ParseStoredCommand(c.stored, a);
        EXPECT_EQ(a.kind, c.kind);
        // Only the fields that belong to the kind are compared. The zeros and empty strings in the
        // other columns are fillers and promise nothing about what those fields hold.
        if (c.kind == kKindBlock) {
            EXPECT_EQ(a.service, c.service);
            EXPECT_EQ(a.block, c.block);
        }
        if (c.kind == kKindSms) {
            EXPECT_EQ(a.telNumber, c.number);
            EXPECT_EQ(a.smsText, c.text);
        }
        if (c.kind == kKindTcp) {
            EXPECT_EQ(a.tcpText, c.text);
        }
    }
}

// ParseEvMoni fills all five actions from one reply and, like the rule reader, leaves them alone
// when one is missing. The TCP destination comes from a different command, so it has to survive
// this reading.
TEST(Consume, ActionReplies) {
    Actions actions{};
    // Set before parsing to show that an action which is read in afterwards does not clear its
    // destination.
    actions[0].ipAddress = "192.0.2.10";
    ASSERT_TRUE(ParseEvMoni(kEvMoni, actions));
    EXPECT_EQ(actions[0].number, 1);
    EXPECT_EQ(actions[0].enabled, 1);
    EXPECT_EQ(actions[0].kind, kKindBlock);
    EXPECT_EQ(actions[0].service, 7);
    EXPECT_EQ(actions[0].ipAddress, "192.0.2.10"); // the destination is not the action's
    EXPECT_EQ(actions[1].kind, kKindSms);
    EXPECT_EQ(actions[1].telNumber, "+15550100");
    EXPECT_EQ(actions[1].smsText, "Limit reached");
    EXPECT_EQ(actions[2].kind, kKindTcp);
    EXPECT_EQ(actions[2].enabled, 0);
    EXPECT_EQ(actions[2].tcpText, "quota");
    EXPECT_EQ(actions[3].kind, kKindNone);
    EXPECT_EQ(actions[4].number, 5);
    // Each as the module wrote it.
    EXPECT_EQ(actions[1].stored, "AT+CMGF=1;#CMGS=+15550100,\"Limit reached\"");
    EXPECT_EQ(actions[1].enabledText, "1");
    EXPECT_EQ(actions[1].paramText, "0");
    // An empty command that was read is kept as an empty text. That differs from a command not
    // read at all, for which stored holds no value.
    EXPECT_EQ(actions[3].stored, "");

    std::string missing = kEvMoni;
    // The new name is as long as the old, so only the lookup of action 4 can fail. Actions 1 to 3
    // still read well, which is why the check that actions[0] has no kind matters: action 1 is a
    // block in this reply and must not get through alone.
    missing.replace(missing.find("CONSUME4"), 8, "CONSUMEX");
    Actions unchanged{};
    unchanged[3].smsText = "kept";
    EXPECT_FALSE(ParseEvMoni(missing, unchanged));
    EXPECT_EQ(unchanged[3].smsText, "kept");
    EXPECT_EQ(unchanged[0].kind, kKindNone);
}

// Takes the address from between the quotes and the port from the field after it. What stands
// before the address is kept as raw text in lead, here "1,0," or "2,1,", so that a later save can
// send those fields back without knowing their meaning. A further field after the port is
// optional.
TEST(Consume, TcpDestination) {
    struct Case {
        std::string reply;
        bool ok;
        std::string lead, address, port;
    } cases[] = {
        {Reply("#IPCONSUMECFG: 1,0,\"192.0.2.10\",5000,0"), true, "1,0,", "192.0.2.10", "5000"},
        {Reply("#IPCONSUMECFG: 2,1,\"192.0.2.10\",5000"), true, "2,1,", "192.0.2.10", "5000"},
        {Reply("#IPCONSUMECFG: 1,0,\"\",0,0"), true, "1,0,", "", "0"},
        {Reply("#IPCONSUMECFG: 1,0,192.0.2.10,5000,0"), false, "", "", ""},
        {Reply("#IPCONSUMECFG: 1,0,\"192.0.2.10\""), false, "", "", ""},
        {Reply("#IPCONSUMECFG: 1,0,\"192.0.2.10"), false, "", "", ""},
        {Reply("OK"), false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // A fresh destination for each row. The refused rows expect three empty fields, so a reply
        // that has an address but no port must not leave the address behind.
        IpDestination d;
        ASSERT_EQ(ParseIpConsumeCfg(c.reply, d), c.ok);
        EXPECT_EQ(d.lead, c.lead);
        EXPECT_EQ(d.address, c.address);
        EXPECT_EQ(d.port, c.port);
    }
}

// Types 1 to 9 follow (service - 1) * 3 + item, and service 3 with the header box ticked adds 3
// more. Type 11 shows as service 3, item 2, header on, and goes back as 2 * 3 + 2 + 3 = 11. For
// services 1 and 2 the box has no effect on the type: service 1, item 1 with the box ticked is
// still 1.
TEST(Consume, RuleTypesShowAndSave) {
    // type read, header box before -> the choices shown and the type saved
    struct Case {
        int type;
        bool headerBefore;
        int service, item;
        bool header;
        int saved;
    } cases[] = {
        {1, true, 1, 1, true, 1},    {2, false, 1, 2, false, 2},  {3, false, 1, 3, false, 3},
        {4, false, 2, 1, false, 4},  {6, true, 2, 3, true, 6},    {7, true, 3, 1, false, 7},
        {8, false, 3, 2, false, 8},  {9, true, 3, 3, false, 9},   {10, false, 3, 1, true, 10},
        {11, false, 3, 2, true, 11}, {12, false, 3, 3, true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        RuleForm f;
        // Set before loading because a type of service 1 or 2 says nothing about the header and
        // must leave the box as it was, while types 7 to 12 set it either way. Type 7 starts with
        // true and has to end with false.
        f.header = c.headerBefore;
        LoadRule(Rule(1, c.type, 1, "0", "0", 1), f);
        EXPECT_FALSE(f.keptType.has_value());
        EXPECT_EQ(f.service, c.service);
        EXPECT_EQ(f.item, c.item);
        EXPECT_EQ(f.header, c.header);
        EXPECT_EQ(RuleTypeOf(f.service, f.item, f.header), c.saved);
    }
}

// Values the module reports that no choice of the form stands for are shown
// as they came and written back unchanged; a choice made in their place
// counts instead.
TEST(Consume, RuleValuesTheFormCannotChooseAreKept) {
    // A value is kept as text in two cases: no choice stands for it (type 13, enabled 2, action
    // 7), or the form would write it differently. "08" means 8, which has a choice, but saving
    // that choice would send 8, so the text is kept. Action 0 is not kept, as the form can say it
    // by having no action chosen, whereas type 0 has no choice and is kept.
    struct Case {
        const char* fields;  // the module's line after the label
        const char* type;    // kept type (nullptr none)
        const char* enabled; // kept enabled value (nullptr none)
        const char* action;  // kept action (nullptr none)
        const char* saved;   // the command of an unchanged save ("" refused)
    } cases[] = {
        {"3,13,2,60,1000,7", "13", "2", "7", "AT#CONSUMECFG=3,13,2,60,1000,7\r"},
        {"3,0,1,60,1000,2", "0", nullptr, nullptr, "AT#CONSUMECFG=3,0,1,60,1000,2\r"},
        {"3,-4,0,60,1000,-1", "-4", nullptr, "-1", "AT#CONSUMECFG=3,-4,0,60,1000,-1\r"},
        // No int holds it: never clamped to 2147483647.
        {"3,99999999999,1,60,1000,2", "99999999999", nullptr, nullptr,
         "AT#CONSUMECFG=3,99999999999,1,60,1000,2\r"},
        {"3,08,01,60,1000,02", "08", "01", "02", "AT#CONSUMECFG=3,08,01,60,1000,02\r"},
        // Empty fields go back empty.
        {"3,,1,60,1000,", "", nullptr, "", "AT#CONSUMECFG=3,,1,60,1000,\r"},
        {"3,8,1,60,1000,0", nullptr, nullptr, nullptr, "AT#CONSUMECFG=3,8,1,60,1000,0\r"},
        // Shown, but no number to write back: a choice must be made first.
        {"3,8x,1,60,1000,2", "8x", nullptr, nullptr, ""},
        {"3,8,on,60,1000,2", nullptr, "on", nullptr, ""},
    };
    // Both helpers put quotes around a value, so a kept empty field prints as "" and stays
    // distinct from nothing kept, which prints as (none). Comparing plain strings would mix the
    // two up.
    auto keptOf = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "(none)"; };
    auto want = [](const char* v) { return v ? "\"" + std::string(v) + "\"" : "(none)"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const ConsumeRule rule = Read(c.fields);
        RuleForm f;
        f.ruleId = 3;
        LoadRule(rule, f);
        EXPECT_EQ(keptOf(f.keptType), want(c.type));
        EXPECT_EQ(keptOf(f.keptEnabled), want(c.enabled));
        EXPECT_EQ(keptOf(f.keptAction), want(c.action));
        if (c.action != nullptr) {
            // A kept action needs an entry of its own in the list. Its index is what tells
            // BuildRuleSave to send the kept text and not a numbered action.
            EXPECT_EQ(f.actionIndex, kKeptAction);
        }
        const CommandPlan p = BuildRuleSave(f);
        // An empty expected command marks a value that is shown but is no number. The save must
        // then give an error and no command, and the rest of the row does not apply.
        if (*c.saved == '\0') {
            EXPECT_TRUE(p.commands.empty());
            EXPECT_NE(p.error.find("the module reported is no whole number: choose one; nothing was saved"),
                      std::string::npos)
                << p.error;
            continue;
        }
        ASSERT_TRUE(p.Ok()) << p.error;
        EXPECT_EQ(p.commands, std::vector<std::string>{c.saved});
        // The page's copy holds what was written, and shows it the same.
        ConsumeRule copy = Rule(3, 1, 1, "0", "0", 0);
        StoreRule(f, copy);
        RuleForm again;
        again.ruleId = 3;
        LoadRule(copy, again);
        EXPECT_EQ(BuildRuleSave(again).commands, p.commands);
    }
    // The loop looks only for the common end of the message. Here the whole text is compared, with
    // the name of the field and the value in quotes.
    EXPECT_EQ(BuildRuleSave([] {
                  RuleForm f;
                  LoadRule(Read("3,8,on,60,1000,2"), f);
                  return f;
              }())
                  .error,
              "The enabled value \"on\" the module reported is no whole number: choose one; nothing was saved");

    // The choices made in their place count, each for its own field.
    RuleForm f;
    f.ruleId = 3;
    LoadRule(Read("3,13,2,60,1000,7"), f);
    // While keptType is set it wins over service and item, so whoever makes a choice has to reset
    // it. Service 1, item 2 then gives type 2, and the other two fields still go back as 2 and 7.
    f.keptType.reset();
    f.service = 1;
    f.item = 2;
    EXPECT_EQ(BuildRuleSave(f).commands, std::vector<std::string>{"AT#CONSUMECFG=3,2,2,60,1000,7\r"});
    f.keptEnabled.reset();
    f.enabled = true;
    // For the action, moving the index is enough: keptAction is still set here, yet the command
    // sends 1. The index counts from 0 and the action from 1.
    f.actionIndex = 0;
    EXPECT_EQ(BuildRuleSave(f).commands, std::vector<std::string>{"AT#CONSUMECFG=3,2,1,60,1000,1\r"});
    ConsumeRule kept = Read("3,13,2,60,1000,7");
    // The rule still holds the raw 13, 2 and 7 that were read. StoreRule must drop these texts
    // along with the old numbers, otherwise the next LoadRule would show them as kept again in
    // place of the choices just saved.
    StoreRule(f, kept);
    EXPECT_EQ(kept.type, 2);
    EXPECT_EQ(kept.enabled, 1);
    EXPECT_EQ(kept.action, 1);
    RuleForm again;
    LoadRule(kept, again);
    EXPECT_FALSE(again.keptType || again.keptEnabled || again.keptAction);
}

// Follows a plain rule through load, save and store, then changes it to the empty and the refused
// inputs.
TEST(Consume, RuleSaves) {
    RuleForm f;
    f.ruleId = 3;
    LoadRule(Rule(3, 8, 1, "60", "1000", 2), f);
    EXPECT_EQ(f.duration, "60");
    EXPECT_EQ(f.trigger, "1000");
    CommandPlan p = BuildRuleSave(f);
    ASSERT_TRUE(p.Ok());
    EXPECT_EQ(p.commands, std::vector<std::string>{"AT#CONSUMECFG=3,8,1,60,1000,2\r"});

    // Empty thresholds go as typed and are kept so; no action chosen sends
    // 0 and keeps the rule's action.
    f.duration.clear();
    f.trigger.clear();
    // -1 stands for no entry chosen in the list of actions.
    f.actionIndex = -1;
    p = BuildRuleSave(f);
    EXPECT_EQ(p.commands, std::vector<std::string>{"AT#CONSUMECFG=3,8,1,,,0\r"});
    ConsumeRule kept = Rule(3, 8, 1, "60", "1000", 2);
    StoreRule(f, kept);
    EXPECT_EQ(kept.duration, "");
    EXPECT_EQ(kept.trigger, "");
    EXPECT_EQ(kept.action, 2);

    // The duration is still empty, which is allowed, so the trigger alone causes each refusal.
    // 18446744073709551616 is 2^64, one above the largest value. "-5" and " 5" are in the list
    // because strtoull and its like accept a sign and leading spaces, and "1\r" because the
    // carriage return would end the command early.
    for (const char* bad :
         {"12a", "1,2", "18446744073709551616", "99999999999999999999", "-5", " 5", "1\r"}) {
        f.trigger = bad;
        EXPECT_FALSE(BuildRuleSave(f).Ok()) << bad;
    }
}

TEST(Consume, ThresholdsAreCarriedWholeAndWhatCannotBeReadIsNotSaved) {
    // The module's thresholds as they came, through the form and back: a
    // quota of 5 GiB, the largest 64-bit values; never cut to 32 bits.
    struct Case {
        const char* line;
        const char* duration;
        const char* trigger;
        const char* command; // "" refused
    } cases[] = {
        {"7,8,1,3600,5368709120,4", "3600", "5368709120", "AT#CONSUMECFG=7,8,1,3600,5368709120,4\r"},
        {"7,8,1,4294967296,2147483648,4", "4294967296", "2147483648",
         "AT#CONSUMECFG=7,8,1,4294967296,2147483648,4\r"},
        {"7,8,1,0,18446744073709551615,4", "0", "18446744073709551615",
         "AT#CONSUMECFG=7,8,1,0,18446744073709551615,4\r"},
        {"7,8,1,0,000018446744073709551615,4", "0", "000018446744073709551615",
         "AT#CONSUMECFG=7,8,1,0,000018446744073709551615,4\r"},
        {"7,8,1,,,4", "", "", "AT#CONSUMECFG=7,8,1,,,4\r"},
        // Values this page cannot read back are shown as they came and not
        // saved: above 64 bits, negative, not a number.
        {"7,8,1,3600,18446744073709551616,4", "3600", "18446744073709551616", ""},
        {"7,8,1,-1,100,4", "-1", "100", ""},
        {"7,8,1,60,5 GB,4", "60", "5 GB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ConsumeRule rule;
        // Reading succeeds for the bad thresholds as well, since they are only carried as text.
        // The refusal comes from BuildRuleSave, after the user could see the value.
        ASSERT_TRUE(ParseConsumeCfgLine(std::string("#CONSUMECFG: ") + c.line, rule));
        EXPECT_EQ(rule.duration, c.duration);
        EXPECT_EQ(rule.trigger, c.trigger);
        RuleForm f;
        f.ruleId = 7;
        LoadRule(rule, f);
        EXPECT_EQ(f.duration, c.duration);
        EXPECT_EQ(f.trigger, c.trigger);
        const CommandPlan p = BuildRuleSave(f);
        if (*c.command == '\0') {
            EXPECT_FALSE(p.Ok());
            EXPECT_TRUE(p.commands.empty());
            EXPECT_NE(p.error.find("is no whole number from 0 to 18446744073709551615"), std::string::npos)
                << p.error;
            continue;
        }
        ASSERT_TRUE(p.Ok()) << p.error;
        EXPECT_EQ(p.commands, std::vector<std::string>{c.command});
        // An empty rule, so both thresholds compared below can only come from StoreRule.
        ConsumeRule kept;
        StoreRule(f, kept);
        EXPECT_EQ(kept.duration, c.duration);
        EXPECT_EQ(kept.trigger, c.trigger);
    }
    // The same refusal for a typed value, with no rule loaded. The message must name the right one
    // of the two thresholds and quote what was typed.
    RuleForm f;
    f.ruleId = 7;
    f.duration = "-1";
    EXPECT_EQ(
        BuildRuleSave(f).error,
        "The Threshold Value Duration \"-1\" is no whole number from 0 to 18446744073709551615: nothing was "
        "saved");
}

// Saves forms for which no action was read, so every command is built from the form alone. The
// order is fixed: a TCP destination first if one is needed, then the action itself, then
// AT#ENAEVMONI=1, which is sent for a disabled action as well.
TEST(Consume, ActionSaves) {
    auto form = [](ActionChoice choice, int number = 2) {
        ActionForm f;
        f.number = number;
        f.enabled = true;
        f.choice = choice;
        return f;
    };
    ActionForm sms = form(ActionChoice::Sms);
    sms.telNumber = "+15550100";
    sms.text = "Limit reached";
    ActionForm block = form(ActionChoice::Block, 1);
    // The index counts from 0 and the services from 1, so 6 is sent as service 7 and the 0 of the
    // next form as service 1.
    block.serviceIndex = 6;
    ActionForm unblock = form(ActionChoice::Unblock, 3);
    unblock.enabled = false;
    unblock.serviceIndex = 0;
    ActionForm tcp = form(ActionChoice::Tcp, 4);
    tcp.text = "quota";
    tcp.ipAddress = "192.0.2.10";
    tcp.port = "5000";
    // The same alert, only switched off and without address and port. With enabled left on, the
    // empty address would be refused.
    ActionForm tcpOff = tcp;
    tcpOff.enabled = false;
    tcpOff.ipAddress.clear();
    tcpOff.port.clear();

    struct Case {
        const char* what;
        ActionForm f;
        std::vector<std::string> commands;
        std::string error;
    } cases[] = {
        {"SMS alert",
         sms,
         {"AT#EVMONI=\"CONSUME2\",1,0,\"AT+CMGF=1;#CMGS=+15550100,\\22Limit reached\\22\"\r",
          "AT#ENAEVMONI=1\r"},
         ""},
        {"block", block, {"AT#EVMONI=\"CONSUME1\",1,0,\"AT#BLOCKCONSUME=7,1\"\r", "AT#ENAEVMONI=1\r"}, ""},
        {"unblock, not enabled",
         unblock,
         {"AT#EVMONI=\"CONSUME3\",0,0,\"AT#BLOCKCONSUME=1,0\"\r", "AT#ENAEVMONI=1\r"},
         ""},
        {"TCP alert: the destination first",
         tcp,
         {"AT#IPCONSUMECFG=1,0,\"192.0.2.10\",5000\r",
          "AT#EVMONI=\"CONSUME4\",1,0,\"AT#SGACT=1,1;#SSENDLINE=\\22quota\\22\"\r", "AT#ENAEVMONI=1\r"},
         ""},
        // Disabled, it uses no destination: none is asked for or written
        // (a module without TCP alerts has none to show).
        {"TCP alert, not enabled, without a destination",
         tcpOff,
         {"AT#EVMONI=\"CONSUME4\",0,0,\"AT#SGACT=1,1;#SSENDLINE=\\22quota\\22\"\r", "AT#ENAEVMONI=1\r"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stored command stands in quotes inside AT#EVMONI, so its own quotes are written as
        // \22: the text Limit reached goes out as \22Limit reached\22. With no action read there
        // is no lead to reuse either, and the destination starts with 1,0.
        const ActionPlan p = BuildActionSave(c.f);
        EXPECT_EQ(p.commands, c.commands);
        EXPECT_EQ(p.error, c.error);
    }

    // Refused: the message, and not one command (so nothing is written).
    struct Bad {
        const char* what;
        ActionForm f;
        std::string error;
    };
    std::vector<Bad> bad;
    // Takes the form by value and returns the changed copy. The base forms stay valid, so each
    // entry has a single fault and its message cannot come from another check.
    auto with = [](ActionForm f, auto change) {
        change(f);
        return f;
    };
    bad.push_back({"no kind", form(ActionChoice::None),
                   "Action 2 holds no command: choose Block Service, Unblock Service, Alert via SMS or Alert "
                   "via TCP."});
    bad.push_back({"action 6", with(block, [](ActionForm& f) { f.number = 6; }),
                   "There is no action 6 (the module keeps actions 1 to 5). Nothing was saved."});
    bad.push_back({"nothing kept to keep", form(ActionChoice::Kept),
                   "Action 2 holds no command to keep: choose what it does."});
    bad.push_back(
        {"no service", with(block, [](ActionForm& f) { f.serviceIndex = -1; }), "Error blockconsume"});
    bad.push_back({"no number", with(sms, [](ActionForm& f) { f.telNumber.clear(); }),
                   "Error zero length for tel nbr"});
    // A plus sign is taken as the first character, as in the SMS form above, but spaces, a minus,
    // a star and # are refused with the same message as letters.
    for (const char* n : {"12a", "a12", "*31#1", "+49 30", "-123"})
        bad.push_back({n, with(sms, [n](ActionForm& f) { f.telNumber = n; }),
                       "The telephone number must not have letters"});
    bad.push_back({"no SMS text", with(sms, [](ActionForm& f) { f.text.clear(); }), "No text for the SMS"});
    // A quote would end the text inside the stored command, a backslash could start a \22 that
    // reads back as a quote, and control characters such as a carriage return would break the
    // command line. Both kinds of alert are tried, as both put their text into the command.
    for (const char* t : {"say \"hi\"", "a\\22b", "line\rend", "line\nend", "tab\there", "del\x7f"}) {
        bad.push_back({t, with(sms, [t](ActionForm& f) { f.text = t; }), kAlertTextRefused});
        bad.push_back({t, with(tcp, [t](ActionForm& f) { f.text = t; }), kAlertTextRefused});
    }
    bad.push_back({"no TCP text", with(tcp, [](ActionForm& f) { f.text.clear(); }), "No text for the TCP"});
    // The text is part of the stored command, enabled or not.
    bad.push_back({"disabled, text with a quote", with(tcpOff, [](ActionForm& f) { f.text = "a\"b"; }),
                   kAlertTextRefused});
    // Four decimal parts from 0 to 255 are needed, without leading zeros or anything around them.
    // The address with a quote behind it would otherwise close the quoted parameter early.
    for (const char* ip :
         {"", "256.1.1.1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "a.b.c.d", "1.2.3.4\"", " 1.2.3.4"})
        bad.push_back({ip, with(tcp, [ip](ActionForm& f) { f.ipAddress = ip; }), kIpAddressRefused});
    // The range is 1 to 65535. "5000,1" would add one more field to the command if it were only
    // checked for how it begins.
    for (const char* port : {"", "0", "65536", "80a", "5000,1"})
        bad.push_back({port, with(tcp, [port](ActionForm& f) { f.port = port; }), kPortRefused});
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        const ActionPlan p = BuildActionSave(b.f);
        EXPECT_EQ(p.error, b.error);
        // An error and commands must not come together: one command left in the plan would mean a
        // save that is refused and yet partly written.
        EXPECT_TRUE(p.commands.empty());
    }
}

// The same form object takes one action after the other, so each load must also replace what the
// action before it left there.
TEST(Consume, ActionForms) {
    ConsumeAction a;
    a.number = 4;
    a.enabled = 1;
    a.kind = kKindTcp;
    a.tcpText = "quota";
    a.ipAddress = "192.0.2.10";
    a.port = "5000";
    ActionForm f;
    LoadAction(a, f);
    EXPECT_EQ(f.choice, ActionChoice::Tcp);
    EXPECT_EQ(f.text, "quota");
    EXPECT_EQ(f.ipAddress, "192.0.2.10");

    ConsumeAction b;
    b.kind = kKindBlock;
    // The list ends at service 7, so 8 has no entry and the index becomes -1. The choice still
    // follows the block flag. Saving this form as a new action gives the error for a missing
    // service.
    b.service = 8;
    b.block = 0;
    LoadAction(b, f);
    EXPECT_EQ(f.choice, ActionChoice::Unblock);
    EXPECT_EQ(f.serviceIndex, -1);

    ConsumeAction none;
    // A number that is no known kind, and no stored command beside it, so there is nothing to keep
    // and the choice is None.
    none.kind = 9;
    LoadAction(none, f);
    EXPECT_EQ(f.choice, ActionChoice::None);

    // A stored command no form stands for is kept; an empty one is none.
    ConsumeAction other;
    other.stored = "AT#SHDN";
    LoadAction(other, f);
    EXPECT_EQ(f.choice, ActionChoice::Kept);
    other.stored = "";
    LoadAction(other, f);
    EXPECT_EQ(f.choice, ActionChoice::None);
}

// The action of one "#EVMONI:" line, with the TCP destination read as
// "2,1,"192.0.2.10",5000,0".
ConsumeAction ReadAction(const std::string& line) {
    Actions actions{};
    // Every action gets the same destination, with a lead other than the 1,0 used for a new one. A
    // save that writes the destination thus shows whether it reused the fields that were read.
    for (ConsumeAction& a : actions) {
        a.ipAddress = "192.0.2.10";
        a.port = "5000";
        a.destinationLead = "2,1,";
    }
    std::string reply;
    // The line starts with a quote and the seven letters of CONSUME, so the digit of the action is
    // at index 8.
    const int n = line[8] - '0';
    // ParseEvMoni refuses a reply in which an action is missing, so the other four are filled in
    // as disabled and empty.
    for (int i = 1; i <= kActions; ++i)
        reply += i == n ? "#EVMONI: " + line + "\r\n"
                        : "#EVMONI: \"CONSUME" + std::to_string(i) + "\",0,0,\"\"\r\n";
    EXPECT_TRUE(ParseEvMoni(Reply(reply), actions)) << line;
    return actions[static_cast<std::size_t>(n - 1)];
}

// The save of the action of `line` (see ReadAction) with the form changed
// by `change`.
ActionPlan SaveChanged(const std::string& line, const std::function<void(ActionForm&)>& change,
                       ConsumeAction* read = nullptr) {
    // The form is loaded from the action, changed, and then saved together with that same action.
    // BuildActionSave needs both to see which values the user changed and which are to go back as
    // they were read.
    const ConsumeAction action = ReadAction(line);
    ActionForm f;
    LoadAction(action, f);
    change(f);
    // Hands out the action as it was before the save, so that the caller can build the same form
    // again.
    if (read != nullptr) *read = action;
    return BuildActionSave(f, action);
}

// What the user did not change goes back as the module wrote it: the
// flags, commands beside the one the form shows, a command the form has no
// choice for; a change puts only the changed value in its place.
TEST(Consume, ActionsGoBackAsTheModuleWroteThem) {
    struct Case {
        const char* what;
        std::string line; // as read: "CONSUMEn",<enabled>,<field>,"<stored command>"
        std::function<void(ActionForm&)> change;
        std::vector<std::string> commands;
    };
    // A save without any change, which has to give back the module's own values.
    auto none = [](ActionForm&) {};
    const Case cases[] = {
        {"block, the field 1 kept",
         "\"CONSUME1\",1,1,\"AT#BLOCKCONSUME=2,0\"",
         none,
         {"AT#EVMONI=\"CONSUME1\",1,1,\"AT#BLOCKCONSUME=2,0\"\r"}},
        {"block behind a GPIO command",
         "\"CONSUME2\",1,0,\"AT#GPIO=1,1,1;#BLOCKCONSUME=2,0\"",
         none,
         {"AT#EVMONI=\"CONSUME2\",1,0,\"AT#GPIO=1,1,1;#BLOCKCONSUME=2,0\"\r"}},
        {"block behind a GPIO command, service and flag changed",
         "\"CONSUME2\",1,0,\"AT#GPIO=1,1,1;#BLOCKCONSUME=2,0\"",
         [](ActionForm& f) {
             // Index 6 is service 7, and Block in place of Unblock turns the flag from 0 to 1.
             // Only 2,0 becomes 7,1; the GPIO command in front of it stays.
             f.serviceIndex = 6;
             f.choice = ActionChoice::Block;
         },
         {"AT#EVMONI=\"CONSUME2\",1,0,\"AT#GPIO=1,1,1;#BLOCKCONSUME=7,1\"\r"}},
        {"TCP alert with its closing deactivation",
         "\"CONSUME3\",0,0,\"AT#SGACT=1,1;#SSENDLINE=\"quota\";#SGACT=1,0\"",
         none,
         {"AT#EVMONI=\"CONSUME3\",0,0,\"AT#SGACT=1,1;#SSENDLINE=\\22quota\\22;#SGACT=1,0\"\r"}},
        {"TCP alert, text changed and enabled: the destination read is not written again",
         "\"CONSUME3\",0,0,\"AT#SGACT=1,1;#SSENDLINE=\"quota\";#SGACT=1,0\"",
         [](ActionForm& f) {
             // Address and port are still those that were read, so no AT#IPCONSUMECFG is expected
             // even though the alert is now switched on.
             f.text = "over quota";
             f.enabled = true;
         },
         {"AT#EVMONI=\"CONSUME3\",1,0,\"AT#SGACT=1,1;#SSENDLINE=\\22over quota\\22;#SGACT=1,0\"\r"}},
        {"TCP alert to a new address: the destination's other fields as read",
         "\"CONSUME3\",1,0,\"AT#SGACT=1,1;#SSENDLINE=\"quota\"\"",
         [](ActionForm& f) { f.ipAddress = "198.51.100.7"; },
         {"AT#IPCONSUMECFG=2,1,\"198.51.100.7\",5000\r",
          "AT#EVMONI=\"CONSUME3\",1,0,\"AT#SGACT=1,1;#SSENDLINE=\\22quota\\22\"\r"}},
        {"SMS alert, number changed, the command after it kept",
         "\"CONSUME2\",1,0,\"AT+CMGF=1;#CMGS=+15550100,\"Limit\";#GPIO=1,0,1\"",
         [](ActionForm& f) { f.telNumber = "+15550199"; },
         {"AT#EVMONI=\"CONSUME2\",1,0,\"AT+CMGF=1;#CMGS=+15550199,\\22Limit\\22;#GPIO=1,0,1\"\r"}},
        {"SMS alert to a number the form would refuse, unchanged",
         "\"CONSUME2\",1,0,\"AT+CMGF=1;#CMGS=*31#5550100,\"Limit\"\"",
         none,
         {"AT#EVMONI=\"CONSUME2\",1,0,\"AT+CMGF=1;#CMGS=*31#5550100,\\22Limit\\22\"\r"}},
        {"TCP alert with a bare text: a typed one goes in quotes",
         "\"CONSUME3\",0,0,\"AT#SGACT=1,1;#SSENDLINE=quota;#SGACT=1,0\"",
         [](ActionForm& f) { f.text = "a;+CFUN=0"; },
         {"AT#EVMONI=\"CONSUME3\",0,0,\"AT#SGACT=1,1;#SSENDLINE=\\22a;+CFUN=0\\22;#SGACT=1,0\"\r"}},
        {"a command the form has no choice for",
         "\"CONSUME4\",1,0,\"AT#SHDN\"",
         none,
         {"AT#EVMONI=\"CONSUME4\",1,0,\"AT#SHDN\"\r"}},
        {"a command the form has no choice for, disabled",
         "\"CONSUME4\",1,0,\"AT#SHDN\"",
         [](ActionForm& f) { f.enabled = false; },
         {"AT#EVMONI=\"CONSUME4\",0,0,\"AT#SHDN\"\r"}},
        {"a block of a service the list does not hold is such a command",
         "\"CONSUME4\",1,0,\"AT#BLOCKCONSUME=9,1\"",
         none,
         {"AT#EVMONI=\"CONSUME4\",1,0,\"AT#BLOCKCONSUME=9,1\"\r"}},
        {"an enabled value the form shows as enabled, unchanged",
         "\"CONSUME1\",2,0,\"AT#BLOCKCONSUME=7,1\"",
         none,
         {"AT#EVMONI=\"CONSUME1\",2,0,\"AT#BLOCKCONSUME=7,1\"\r"}},
        {"another kind chosen: a new command",
         "\"CONSUME4\",1,0,\"AT#SHDN\"",
         [](ActionForm& f) {
             // A change of kind leaves nothing of the old command to keep: AT#SHDN is replaced as
             // a whole by the block command for service 1 with flag 0.
             f.choice = ActionChoice::Unblock;
             f.serviceIndex = 0;
         },
         {"AT#EVMONI=\"CONSUME4\",1,0,\"AT#BLOCKCONSUME=1,0\"\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsumeAction read;
        const ActionPlan p = SaveChanged(c.line, c.change, &read);
        ASSERT_EQ(p.error, "");
        std::vector<std::string> expected = c.commands;
        // Every successful save ends with this command, so the table leaves it out.
        expected.push_back("AT#ENAEVMONI=1\r");
        EXPECT_EQ(p.commands, expected);
        // Saved, it reads as the module will report it, and shows as the
        // form that saved it.
        ActionForm f;
        // Repeats the steps of SaveChanged to get the form as it was when saved; the form loaded
        // from p.saved must show the same choice, service, text and number.
        LoadAction(read, f);
        c.change(f);
        ActionForm again;
        LoadAction(p.saved, again);
        EXPECT_EQ(again.choice, f.choice);
        EXPECT_EQ(again.serviceIndex, f.serviceIndex);
        EXPECT_EQ(again.text, f.text);
        EXPECT_EQ(again.telNumber, f.telNumber);
        // A second save without changes must give exactly the stored command again. If it did not,
        // each save would alter the command a little further.
        EXPECT_EQ(StoredCommandFor(again, p.saved).command, *p.saved.stored);
    }
}

// An unchanged value from the module is let through even where the form would refuse it, but a
// typed one is always checked. The last two rows are the limits of that: a flag that is no number
// and a command with control characters cannot be sent back at all, so the save stops and says
// which action is meant.
TEST(Consume, ActionsThatCannotBeSavedSayWhich) {
    struct Case {
        std::string line;
        std::function<void(ActionForm&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"\"CONSUME5\",0,0,\"\"", [](ActionForm& f) { f.enabled = true; },
         "Action 5 holds no command: choose Block Service, Unblock Service, Alert via SMS or Alert via TCP."},
        // A typed value is checked even where the module's was not.
        {"\"CONSUME2\",1,0,\"AT+CMGF=1;#CMGS=*31#5550100,\"Limit\"\"",
         [](ActionForm& f) { f.telNumber = "12a"; }, "The telephone number must not have letters"},
        {"\"CONSUME3\",1,0,\"AT#SGACT=1,1;#SSENDLINE=\"quota\";#SGACT=1,0\"",
         [](ActionForm& f) { f.text = "a\"b"; }, kAlertTextRefused},
        {"\"CONSUME1\",x,0,\"AT#BLOCKCONSUME=7,1\"", [](ActionForm&) {},
         "Action 1: the enabled value \"x\" before the command, as the module reported it, is no whole "
         "number and cannot be written back. Nothing was saved."},
        {"\"CONSUME4\",1,0,\"AT#SHDN\x01\"", [](ActionForm&) {},
         "Action 4: the command the module stores holds control characters that cannot be written back; "
         "choose what the action does."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ActionPlan p = SaveChanged(c.line, c.change);
        EXPECT_EQ(p.error, c.error);
        EXPECT_TRUE(p.commands.empty());
    }
}

// ModeState holds the values last read or written beside those now chosen. Dirty compares the two,
// Cancel goes back to the first, and Written makes the present choice the new base. The Choose
// calls return whether anything changed.
TEST(Consume, ModeState) {
    ModeState s;
    s.Loaded(ModeValues{2, 1, 12, "12"});
    EXPECT_FALSE(s.Dirty());
    EXPECT_FALSE(s.ChooseMode(2)); // the same choice changes nothing
    EXPECT_FALSE(s.Dirty());

    EXPECT_TRUE(s.ChooseMode(0));
    // Mode 0 is sent alone, without storing and period.
    EXPECT_EQ(s.Command(), "AT#ENACONSUME=0\r");
    EXPECT_TRUE(s.Dirty());
    s.Cancel();
    EXPECT_EQ(s.Mode(), 2);
    EXPECT_FALSE(s.Dirty());

    // The return value is the text the period field should show after the edit. An accepted period
    // comes back as typed.
    EXPECT_EQ(s.PeriodEdited("16"), "16");
    EXPECT_EQ(s.Command(), "AT#ENACONSUME=2,1,16\r");
    EXPECT_TRUE(s.ChooseStoring(0));
    EXPECT_EQ(s.Command(), "AT#ENACONSUME=2,0,16\r");
    s.Cancel();
    EXPECT_TRUE(s.ChooseStoring(0));
    // The period was not edited after the Cancel, so with storing off it is left out. Above, the
    // edited 16 was sent although storing was 0.
    EXPECT_EQ(s.Command(), "AT#ENACONSUME=2,0\r");

    // Above 24 the read period comes back.
    s.Cancel();
    // The refused 30 is replaced by the 12 that was read, so there is nothing to save afterwards.
    EXPECT_EQ(s.PeriodEdited("30"), "12");
    EXPECT_FALSE(s.Dirty());

    // After a write, Cancel keeps what the module took.
    EXPECT_TRUE(s.ChooseMode(1));
    // Without this call the Cancel below would go back to mode 2, which the module no longer has.
    s.Written();
    EXPECT_FALSE(s.Dirty());
    s.Cancel();
    EXPECT_EQ(s.Mode(), 1);

    // A module that reports a period above 24 does not send the edit round
    // in circles: its own text is taken.
    s.Loaded(ModeValues{2, 1, 30, "30"});
    EXPECT_EQ(s.PeriodEdited("31"), "30");
    // Putting the returned text into the field can count as another edit. 30 must therefore give
    // 30 again, although it is above the limit.
    EXPECT_EQ(s.PeriodEdited("30"), "30");
}

// The row comes from the rule's id and the column from its action, both less 1; the place in the
// array does not count. Rule 1 with action 2 is therefore m[0][1]. An id or action outside the
// matrix must be skipped and not used as an index.
TEST(Consume, Matrix) {
    Rules rules{};
    rules[0] = Rule(1, 1, 1, "0", "0", 2);  // enabled: ticked
    rules[1] = Rule(2, 1, 0, "0", "0", 5);  // disabled: indeterminate
    rules[2] = Rule(3, 1, 1, "0", "0", 0);  // no action: empty row
    rules[3] = Rule(11, 1, 1, "0", "0", 1); // no such row
    rules[4] = Rule(5, 1, 1, "0", "0", 6);  // no such column
    rules[5] = Rule(6, 1, 1, "0", "0", 3);
    rules[6] = Rule(6, 1, 0, "0", "0", 3); // the later decides
    const Matrix m = RuleMatrix(rules);
    EXPECT_EQ(m[0][1], Cell::Ticked);
    EXPECT_EQ(m[1][4], Cell::Indeterminate);
    // Two rules share id 6 and action 3. The first is enabled and would tick the cell, but the
    // later one is disabled and overwrites it.
    EXPECT_EQ(m[5][2], Cell::Indeterminate);
    int marked = 0;
    for (const auto& row : m)
        for (Cell c : row)
            marked += c != Cell::Clear;
    // Three cells for the rules that count, rule 6 being one cell for its two entries. Any other
    // mark would come from a rule that should have been skipped, or from the entries left at their
    // defaults.
    EXPECT_EQ(marked, 3);
}

// The probe asks for the consumption settings first and repeats that question once if no answer
// comes; an error or a second silence ends it as not supported. Only after an OK does it ask for
// the TCP destination, and there a single silence already counts as no.
TEST(Consume, Probe) {
    using A = Probe::Answer;
    struct Case {
        std::vector<A> answers;
        std::vector<std::string> asked;
        bool supported, ip;
    } cases[] = {
        {{A::Ok, A::Ok}, {"AT#ENACONSUME?\r", "AT#IPCONSUMECFG?\r"}, true, true},
        {{A::Error}, {"AT#ENACONSUME?\r"}, false, false},
        {{A::Silent, A::Ok, A::Ok},
         {"AT#ENACONSUME?\r", "AT#ENACONSUME?\r", "AT#IPCONSUMECFG?\r"},
         true,
         true},
        {{A::Silent, A::Silent}, {"AT#ENACONSUME?\r", "AT#ENACONSUME?\r"}, false, false},
        {{A::Silent, A::Error}, {"AT#ENACONSUME?\r", "AT#ENACONSUME?\r"}, false, false},
        {{A::Ok, A::Error}, {"AT#ENACONSUME?\r", "AT#IPCONSUMECFG?\r"}, true, false},
        {{A::Ok, A::Silent}, {"AT#ENACONSUME?\r", "AT#IPCONSUMECFG?\r"}, true, false},
    };
    for (const Case& c : cases) {
        Probe p;
        std::vector<std::string> asked;
        for (A a : c.answers) {
            // Checked before each answer, so a probe that gives up too early fails here. One that
            // asks too much is caught by the check of Done after the loop.
            ASSERT_FALSE(p.Done());
            asked.push_back(p.Command());
            p.Advance(a);
        }
        EXPECT_TRUE(p.Done());
        // Once done it has no further command, so a caller that still asks for one gets an empty
        // text.
        EXPECT_EQ(p.Command(), "");
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(p.Supported(), c.supported);
        EXPECT_EQ(p.IpSupported(), c.ip);
    }
}

} // namespace
