/*
 * Holds the script language's iteration variables and runs the counters of its directive loop. A
 * variable is a name and a value at the same index of two arrays. StartIterations copies the count
 * into g_nIterationsLeft, so changing the variable later does not alter a running loop;
 * NextIteration then counts down once per round. The two Problem functions only test a text and
 * change nothing, so they can be called before the function that acts on it.
 */
#include "terminal/core/ScriptState.h"

#include "platform/StrUtil.h"

#include <algorithm>
#include <limits>

std::string g_strIterVarNames[kIterVarCount];
int g_nIterVarValues[kIterVarCount] = {};
std::string g_strIterVarName;
int g_nIterVarValue = 0;
int g_nIterationsLeft = 0;
int g_nIteration = 0;
std::atomic<int> g_nMyT{kMyTAtStart};
bool g_bCommentBlock = false;
bool g_bDirectiveEcho = false;
bool g_bRestartWithoutConnect = false;

void ResetScriptGlobals() {
    script::ClearIterVars();
    g_nIterationsLeft = 0;
    g_nIteration = 0;
    g_nMyT = kMyTAtStart;
    g_bCommentBlock = false;
    g_bDirectiveEcho = false;
    g_bRestartWithoutConnect = false;
}

namespace script {

int FindIterVar(const std::string& name) {
    // Free slots are skipped, so an empty name gives -1 and never a free slot.
    for (int i = 0; i < kIterVarCount; ++i)
        if (!g_strIterVarNames[i].empty() && g_strIterVarNames[i] == name) return i;
    return -1;
}

bool SetIterVar(const std::string& args) {
    long pos = 0;
    std::string name = str::Trim(str::Tokenize(args, " ", pos));
    std::string value = str::Trim(str::Tokenize(args, " ", pos));

    // Slots fill from the front and are emptied all together, so a free slot met first means the
    // name is not stored further on.
    int slot = -1;
    for (int i = 0; i < kIterVarCount && slot < 0; ++i)
        if (g_strIterVarNames[i].empty() || g_strIterVarNames[i] == name) slot = i;
    if (slot < 0) return false;

    g_strIterVarName = name;
    // Without a value the last one set is used, whichever variable it was for: after "a 5" and "b
    // 7", a plain "a" sets a to 7.
    if (!value.empty()) g_nIterVarValue = str::ToInt(value);
    g_strIterVarNames[slot] = name;
    for (int i = 0; i < kIterVarCount; ++i) {
        if (g_strIterVarNames[i] == name) {
            g_nIterVarValues[i] = g_nIterVarValue;
            break;
        }
    }
    return true;
}

void ClearIterVars() {
    g_strIterVarName.clear();
    g_nIterVarValue = 0;
    for (int i = 0; i < kIterVarCount; ++i) {
        g_strIterVarNames[i].clear();
        g_nIterVarValues[i] = 0;
    }
}

std::string ListIterVars() {
    std::string out;
    for (int i = 0; i < kIterVarCount; ++i)
        out += str::Format("#%d: %s = %d\r\n", i, g_strIterVarNames[i].c_str(), g_nIterVarValues[i]);
    return out;
}

bool ReadsAsInt(const std::string& text) {
    const std::string first = str::Trim(text);
    const size_t digits = !first.empty() && (first[0] == '-' || first[0] == '+') ? 1 : 0;
    // At most ten digits, so stoll cannot overflow and throw; the range test below then refuses
    // 2147483648. Leading zeros count as digits too.
    bool number = first.size() > digits && first.size() - digits <= 10;
    for (size_t i = digits; i < first.size() && number; ++i)
        number = first[i] >= '0' && first[i] <= '9';
    if (!number) return false;
    const long long value = std::stoll(first);
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

std::string CountProblem(const std::string& countText) {
    const std::string first = str::Trim(countText);
    if (first.empty()) return "the count is missing";
    // The variable is looked up before the number, as in StartIterations: a variable named "3"
    // wins over the number 3.
    if (FindIterVar(first) >= 0 || ReadsAsInt(first)) return "";
    return "the count \"" + first + "\" is neither a number nor an iteration variable";
}

std::string IterVarValueProblem(const std::string& args) {
    long pos = 0;
    const std::string name = str::Trim(str::Tokenize(args, " ", pos));
    const std::string value = str::Trim(str::Tokenize(args, " ", pos));
    if (value.empty() || ReadsAsInt(value)) return "";
    return "the value \"" + value + "\" of \"" + name + "\" is no whole number";
}

std::string StartIterations(const std::string& countText) {
    const std::string first = str::Trim(countText);
    const int slot = FindIterVar(first);
    const int count = slot >= 0 ? g_nIterVarValues[slot] : str::ToInt(first);
    // The rounds left include the one now starting, so 1 means that no other follows.
    g_nIterationsLeft = count == 0 ? -1 : count;
    g_nIteration = 1;
    if (g_nIterationsLeft == -1)
        return std::string(kSelfMark) + str::Format("start iteration: %d/---\r\n", 1);
    return std::string(kSelfMark) + str::Format("start iteration: %d/%d\r\n", 1, count);
}

bool NextIteration(std::string& announce) {
    announce.clear();
    // Counts come from the engineer (up to the largest int): the round
    // number stops at the largest int instead of wrapping, and the total is
    // summed wide.
    const auto nextRound = [] {
        if (g_nIteration < std::numeric_limits<int>::max()) ++g_nIteration;
    };
    if (g_nIterationsLeft == -1) {
        nextRound();
        announce = std::string(kSelfMark) + str::Format("iteration: %d/---\r\n", g_nIteration);
        return true;
    }
    // With a count of 3, the calls go from 3 left to 2 ("2/3") and to 1 ("3/3"); the next returns
    // false and leaves the counters alone. Round plus rounds left minus 1 stays the total, which
    // is why the count itself is not stored.
    if (g_nIterationsLeft < 2) return false;
    --g_nIterationsLeft;
    nextRound();
    const long long total = static_cast<long long>(g_nIteration) + g_nIterationsLeft - 1;
    announce =
        std::string(kSelfMark) + str::Format("iteration: %d/%lld\r\n", g_nIteration,
                                             std::min<long long>(total, std::numeric_limits<int>::max()));
    return true;
}

} // namespace script
