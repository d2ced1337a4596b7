#include "terminal/core/TerminalLog.h"

#include <iterator>

TerminalLog::~TerminalLog() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_writer.Close();
}

void TerminalLog::SetFailed(Failed failed) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_failed = std::move(failed);
}

void TerminalLog::Start(const std::string& path) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_line = LogLineState{};
    m_path = path;
    m_on = true;
}

void TerminalLog::Stop() {
    Lock lock(m_mutex);
    std::vector<std::string> lines;
    std::vector<TerminalTime> times;
    TakeTail(lines, times);
    const std::string error = WriteLocked(lines, times, false);
    m_on = false;
    m_writer.Close();
    Report(lock, error);
}

bool TerminalLog::On() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_on;
}

bool TerminalLog::IsOpen() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_writer.IsOpen();
}

int TerminalLog::LostRecords() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_lost;
}

void TerminalLog::TakeTail(std::vector<std::string>& lines, std::vector<TerminalTime>& times) {
    TerminalTime time;
    std::string tail = terminal_output::TakeLogTail(m_line, &time);
    if (tail.empty()) return;
    lines.push_back(std::move(tail));
    times.push_back(time);
}

void TerminalLog::Add(std::string_view block, const TerminalTime& time, LogKind kind, bool own) {
    Lock lock(m_mutex);
    // Nothing is kept while logging is off: the log begins with what
    // arrives after it starts.
    if (!m_on) return;
    std::vector<std::string> lines;
    std::vector<TerminalTime> times;
    // The module's line as far as it came is a record of its own before the
    // tool's lines (the CRs it ended with are its end, not a part of it),
    // unless those begin with their own line break, which ends it.
    const size_t first = block.find_first_not_of('\r');
    if (own && !(first != std::string_view::npos && block[first] == '\n')) {
        TakeTail(lines, times);
        if (!lines.empty()) {
            std::string& tail = lines.back();
            tail.resize(tail.size() - 2); // the record's CR LF
            while (!tail.empty() && tail.back() == '\r')
                tail.pop_back();
            tail += "\r\n";
        }
    }
    // A module line that the tool's lines end is the module's record.
    const bool moduleLineFirst = own && lines.empty() && !m_line.logTail.empty();
    std::string error = WriteLocked(lines, times, false);
    lines.clear();
    times.clear();
    terminal_output::AppendLog(block, time, kind, m_line, lines, times);
    if (own && error.empty() && !lines.empty()) {
        if (moduleLineFirst) {
            std::vector<std::string> head{std::move(lines.front())};
            std::vector<TerminalTime> headTime{times.front()};
            lines.erase(lines.begin());
            times.erase(times.begin());
            error = WriteLocked(head, headTime, false);
        }
        if (error.empty()) error = WriteLocked(lines, times, true);
    } else if (error.empty()) {
        error = WriteLocked(lines, times, false);
    }
    Report(lock, error);
}

void TerminalLog::Write(const std::string& line, const TerminalTime& time) {
    Lock lock(m_mutex);
    std::vector<std::string> lines;
    std::vector<TerminalTime> times;
    TakeTail(lines, times);
    std::string error = WriteLocked(lines, times, false);
    std::vector<std::string> record{line};
    std::vector<TerminalTime> recordTime{time};
    if (error.empty()) error = WriteLocked(record, recordTime, true);
    Report(lock, error);
}

void TerminalLog::Hold() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_holdStarts.push_back(m_heldLines.size());
}

void TerminalLog::Release(const std::string* record, const TerminalTime& time) {
    Lock lock(m_mutex);
    if (m_holdStarts.empty()) {
        lock.unlock();
        if (record != nullptr) Write(*record, time);
        return;
    }
    std::string error;
    if (record != nullptr) {
        // The received line still waiting for its end was received before
        // this record is written: it goes out first.
        std::vector<std::string> lines;
        std::vector<TerminalTime> times;
        TakeTail(lines, times);
        error = WriteLocked(lines, times, false);
        if (m_on) {
            const auto at = static_cast<std::ptrdiff_t>(m_holdStarts.back());
            m_heldLines.insert(m_heldLines.begin() + at, *record);
            m_heldTimes.insert(m_heldTimes.begin() + at, time);
        }
    }
    m_holdStarts.pop_back();
    if (m_holdStarts.empty()) {
        std::vector<std::string> lines = std::move(m_heldLines);
        std::vector<TerminalTime> times = std::move(m_heldTimes);
        m_heldLines.clear();
        m_heldTimes.clear();
        if (error.empty()) error = WriteLocked(lines, times, false);
    }
    Report(lock, error);
}

void TerminalLog::PortClosed() {
    Lock lock(m_mutex);
    std::vector<std::string> lines;
    std::vector<TerminalTime> times;
    TakeTail(lines, times);
    const std::string error = WriteLocked(lines, times, false);
    m_writer.Close();
    Report(lock, error);
}

namespace {

bool SameTime(const TerminalTime& a, const TerminalTime& b) {
    return a.millisecond == b.millisecond && a.second == b.second && a.minute == b.minute && a.hour == b.hour &&
           a.day == b.day && a.month == b.month && a.year == b.year;
}

} // namespace

std::string TerminalLog::WriteLocked(std::vector<std::string>& lines, std::vector<TerminalTime>& times,
                                     bool holdable) {
    if (!m_on || lines.empty()) return std::string();
    if (holdable && !m_holdStarts.empty()) {
        m_heldLines.insert(m_heldLines.end(), std::make_move_iterator(lines.begin()),
                           std::make_move_iterator(lines.end()));
        m_heldTimes.insert(m_heldTimes.end(), times.begin(), times.end());
        return std::string();
    }
    std::vector<std::string> records;
    records.reserve(lines.size());
    // The lines of one read share their time: its stamp is made once.
    std::string stamp;
    const TerminalTime* stamped = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TerminalTime& t = i < times.size() ? times[i] : times.back();
        if (stamped == nullptr || !SameTime(*stamped, t)) {
            stamp = TerminalLogStamp(t);
            stamped = &t;
        }
        std::string& line = lines[i];
        // A line with a line end inside (a tool's record) is written as
        // logfile::FormatRecord writes it; a plain line as it is.
        const size_t lf = line.find('\n');
        if (lf != std::string::npos && lf + 1 == line.size() && lf > 0 && line[lf - 1] == '\r')
            records.push_back(stamp + line);
        else
            records.push_back(logfile::FormatRecord(line, t));
    }
    std::string error;
    size_t whole = 0;
    if (m_writer.Append(m_path, records, error, &whole)) return std::string();
    m_lost += static_cast<int>(records.size() - whole);
    m_on = false;
    m_writer.Close();
    m_heldLines.clear();
    m_heldTimes.clear();
    return error.empty() ? std::string("the file could not be written") : error;
}

void TerminalLog::Report(Lock& lock, const std::string& error) {
    if (error.empty()) return;
    Failed failed = m_failed;
    lock.unlock();
    if (failed) failed(error);
}
