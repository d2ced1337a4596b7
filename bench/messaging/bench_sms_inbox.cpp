// Reading a full inbox list: 255 entries of 160-character messages (about
// 95 KB), as "AT+CMGL=4" answers for a full storage. The list reader of the
// inbox page next to the list's regular expressions run by std::regex, and
// the whole reading with every PDU decoded.
#include "SmsInbox.h"

#include <benchmark/benchmark.h>

#include <regex>
#include <string>

namespace {

std::string FullList() {
    // A 160-character GSM text from +4917612345678.
    const std::string pdu = "00040D91947116325476F8000042305141037040A0" + std::string(280, 'A');
    std::string reply = "AT+CMGL=4\r\r\n";
    for (int i = 1; i <= 255; ++i)
        reply += "+CMGL: " + std::to_string(i) + ",1,\"\",158\r\n" + pdu + "\r\n";
    return reply + "\r\nOK\r\n";
}

const std::string& List() {
    static const std::string list = FullList();
    return list;
}

void BM_ParseCmgl(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(ParseCmgl(List()));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(List().size()));
}
BENCHMARK(BM_ParseCmgl);

void BM_ParseCmglStdRegex(benchmark::State& st) {
    const std::regex entry("\\+CMGL: \\d{1,3},\\d{1},\"[a-zA-Z0-9_ .,;/]*\",\\d{1,3}\r\n[0-9a-fA-F]+");
    for (auto _ : st) {
        int n = 0;
        for (auto it = std::sregex_iterator(List().begin(), List().end(), entry);
             it != std::sregex_iterator(); ++it)
            ++n;
        benchmark::DoNotOptimize(n);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(List().size()));
}
BENCHMARK(BM_ParseCmglStdRegex);

void BM_SmsListFromReply(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(SmsListFromReply(List()));
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 255);
}
BENCHMARK(BM_SmsListFromReply);

} // namespace

BENCHMARK_MAIN();
