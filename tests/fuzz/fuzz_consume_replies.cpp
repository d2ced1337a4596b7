// Fuzz target: the readers of the consumption answers ("#ENACONSUME",
// "#CONSUMECFG", "#EVMONI", "#IPCONSUMECFG") and the action save built from
// what they read. Whatever the module answers, reading gives records or a
// refusal, never a crash; a refused answer changes nothing; and a save made
// from any texts is refused or is commands that no text can end or extend.
//
// Input: one answer; its first byte also picks the kind of action saved.
#include "tests/fuzz/FuzzSupport.h"
#include "tools/core/Consume.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply = fuzz::Bytes(data, size);

    consume::ModeValues mode;
    const int r = consume::ParseEnaConsume(reply, mode);
    FUZZ_CHECK(r == 1 || (r <= -4 && r >= -8));

    consume::Rules rules{};
    rules[0].trigger = 4242;
    if (consume::ParseConsumeCfg(reply, rules)) {
        for (int i = 0; i < consume::kRules; ++i)
            FUZZ_CHECK(rules[static_cast<std::size_t>(i)].id == i + 1);
    } else {
        FUZZ_CHECK(rules[0].trigger == 4242);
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

    // Save what was read (the module's own texts and numbers are outside
    // input too), as each kind the form can choose.
    for (int choice = 0; choice < 5; ++choice) {
        consume::ActionForm f;
        consume::LoadAction(actions[size % consume::kActions], f);
        f.choice = static_cast<consume::ActionChoice>(choice);
        f.ipAddress = dest.address;
        f.port = dest.port;
        if (f.text.empty()) f.text = std::string(reply.substr(0, 40));
        if (f.telNumber.empty()) f.telNumber = std::string(reply.substr(0, 12));
        f.serviceIndex = size > 0 ? data[0] % 9 - 1 : -1;
        CheckCommands(consume::BuildActionSave(f));
    }
    consume::RuleForm rf;
    rf.ruleId = 1 + static_cast<int>(size % 10);
    consume::LoadRule(rules[size % consume::kRules], rf);
    rf.trigger = std::string(reply.substr(0, 11));
    CheckCommands(consume::BuildRuleSave(rf));
    return 0;
}
