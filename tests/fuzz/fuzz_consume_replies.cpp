// Fuzz target: the readers of the consumption answers ("#ENACONSUME",
// "#CONSUMECFG", "#EVMONI", "#IPCONSUMECFG") and the rule and action saves
// built from what they read. Whatever the module answers, reading gives
// records or a refusal, never a crash; a refused answer changes nothing; a
// rule saved as read carries its thresholds back unchanged or is refused;
// an action saved unchanged goes back as the module wrote it or is refused;
// and a save made from any texts is refused or is commands that no text can
// end or extend.
//
// Input: one answer; its first byte also picks the kind of action saved.
#include "tests/fuzz/FuzzSupport.h"
#include "tools/core/Consume.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Each command is one line, and its quotes are only the ones the builder
// puts there.
void CheckCommands(const consume::CommandPlan& plan) {
    FUZZ_CHECK(plan.Ok() != plan.commands.empty());
    for (const std::string& c : plan.commands) {
        FUZZ_CHECK(!c.empty() && c.back() == '\r');
        FUZZ_CHECK(std::count(c.begin(), c.end(), '\r') == 1 && c.find('\n') == std::string::npos);
        if (c.rfind("AT#EVMONI=", 0) == 0) FUZZ_CHECK(std::count(c.begin(), c.end(), '"') == 4);
        if (c.rfind("AT#IPCONSUMECFG=", 0) == 0) FUZZ_CHECK(std::count(c.begin(), c.end(), '"') == 2);
    }
}

// A threshold as a plain model reads it: digits only, and a value that
// strtoull takes without overflow.
bool ThresholdModel(const std::string& s) {
    if (s.empty()) return true;
    if (s.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    (void)std::strtoull(s.c_str(), nullptr, 10);
    return errno != ERANGE;
}

// A type, enabled or action field as a plain model takes it back: a choice
// of the form (the plain digits of `lo`..`hi`), or a kept whole number.
bool FieldModel(const std::optional<std::string>& text, int value, int lo, int hi) {
    if (!text) return true;
    if (value >= lo && value <= hi && *text == std::to_string(value)) return true;
    std::string_view s = *text;
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    return s.size() <= 20 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply = fuzz::Bytes(data, size);

    consume::ModeValues mode;
    const int r = consume::ParseEnaConsume(reply, mode);
    FUZZ_CHECK(r == 1 || (r <= -4 && r >= -8));

    consume::Rules rules{};
    rules[0].trigger = "kept";
    if (consume::ParseConsumeCfg(reply, rules)) {
        for (int i = 0; i < consume::kRules; ++i)
            FUZZ_CHECK(rules[static_cast<std::size_t>(i)].id == i + 1);
    } else {
        FUZZ_CHECK(rules[0].trigger == "kept");
    }
    // A rule saved as it was read gives the module its fields back as they
    // came, or is refused: never another value.
    for (const ConsumeRule& rule : rules) {
        consume::RuleForm f;
        f.ruleId = rule.id >= 1 && rule.id <= consume::kRules ? rule.id : 1;
        consume::LoadRule(rule, f);
        FUZZ_CHECK(f.trigger == rule.trigger && f.duration == rule.duration);
        const consume::CommandPlan plan = consume::BuildRuleSave(f);
        CheckCommands(plan);
        FUZZ_CHECK(plan.Ok() == (ThresholdModel(rule.trigger) && ThresholdModel(rule.duration) &&
                                 FieldModel(rule.typeText, rule.type, 1, 12) &&
                                 FieldModel(rule.enabledText, rule.enabled, 0, 1) &&
                                 FieldModel(rule.actionText, rule.action, 0, consume::kActions)));
        if (plan.Ok()) {
            const std::string& c = plan.commands[0];
            FUZZ_CHECK(c.find("," + rule.duration + "," + rule.trigger + ",") != std::string::npos);
            if (rule.typeText && rule.enabledText && rule.actionText)
                FUZZ_CHECK(c == "AT#CONSUMECFG=" + std::to_string(f.ruleId) + "," + *rule.typeText + "," +
                                    *rule.enabledText + "," + rule.duration + "," + rule.trigger + "," +
                                    *rule.actionText + "\r");
        }
        ConsumeRule kept;
        consume::StoreRule(f, kept);
        FUZZ_CHECK(kept.trigger == rule.trigger && kept.duration == rule.duration);
    }
    const consume::Matrix m = consume::RuleMatrix(rules);
    (void)m;

    consume::Actions actions{};
    actions[0].smsText = "kept";
    if (consume::ParseEvMoni(reply, actions)) {
        for (int i = 0; i < consume::kActions; ++i) {
            const ConsumeAction& a = actions[static_cast<std::size_t>(i)];
            FUZZ_CHECK(a.number == i + 1 && a.kind >= consume::kKindNone && a.kind <= consume::kKindTcp);
        }
    } else {
        FUZZ_CHECK(actions[0].smsText == "kept");
    }

    consume::IpDestination dest;
    consume::ParseIpConsumeCfg(reply, dest);

    // An action saved unchanged goes back as the module wrote it: its
    // stored command (quotes as the module's escape) and its fields, or it
    // is refused; never another command.
    for (ConsumeAction read : actions) {
        read.destinationLead = dest.lead;
        read.ipAddress = dest.address;
        read.port = dest.port;
        consume::ActionForm f;
        consume::LoadAction(read, f);
        const consume::ActionPlan plan = consume::BuildActionSave(f, read);
        CheckCommands(plan);
        if (!plan.Ok()) continue;
        FUZZ_CHECK(read.stored.has_value() && plan.saved.stored == read.stored);
        std::string escaped;
        for (char c : *read.stored)
            escaped += c == '"' ? std::string("\\22") : std::string(1, c);
        const std::string evmoni = "AT#EVMONI=\"CONSUME" + std::to_string(read.number) + "\"," +
                                   read.enabledText + "," + read.paramText + ",\"" + escaped + "\"\r";
        FUZZ_CHECK(std::find(plan.commands.begin(), plan.commands.end(), evmoni) != plan.commands.end());
        // The destination the module holds is not written again.
        for (const std::string& c : plan.commands)
            FUZZ_CHECK(c.rfind("AT#IPCONSUMECFG=", 0) != 0);
    }

    // Save what was read (the module's own texts and numbers are outside
    // input too), as each kind the form can choose.
    for (int choice = 0; choice < 6; ++choice) {
        consume::ActionForm f;
        consume::LoadAction(actions[size % consume::kActions], f);
        f.choice = static_cast<consume::ActionChoice>(choice);
        f.ipAddress = dest.address;
        f.port = dest.port;
        if (f.text.empty()) f.text = std::string(reply.substr(0, 40));
        if (f.telNumber.empty()) f.telNumber = std::string(reply.substr(0, 12));
        f.serviceIndex = size > 0 ? data[0] % 9 - 1 : -1;
        CheckCommands(consume::BuildActionSave(f, actions[size % consume::kActions]));
    }
    consume::RuleForm rf;
    rf.ruleId = 1 + static_cast<int>(size % 10);
    consume::LoadRule(rules[size % consume::kRules], rf);
    rf.trigger = std::string(reply.substr(0, 11));
    CheckCommands(consume::BuildRuleSave(rf));
    return 0;
}
