// What the report says of the attempts read: the totals, the attempts per day, the success rate by
// model, image, bench and port, the upload's pace against the line's, where failures happen, and
// the failed and stopped attempts themselves. Everything is counted here, so that the page carries
// only the counts however long the history is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/history_reader.h"

namespace report {

// The days to report, "YYYY-MM-DD" (UTC), both included; empty: no bound.
struct DateRange {
    std::string since, until;
    bool holds(std::string_view start) const;
};

// A valid calendar day written "YYYY-MM-DD".
bool isDateText(std::string_view text);

struct Tally {
    std::int64_t attempts = 0, success = 0, refused = 0, failed = 0, stopped = 0;
    void add(Outcome outcome);
};

// The upload against the time its bytes need on the line, for one bench and port.
struct Pace {
    std::string bench, port;
    double medianRatio = 0;  // the attempt's duration over the line's time for its bytes
    std::int64_t attempts = 0;
};

// A failed or stopped attempt, as the page's table shows it.
struct Failure {
    Attempt attempt;
    std::filesystem::path folder;  // the history's
};

struct HistoryReport {
    Tally totals;
    std::string first, last;  // the earliest and the latest start
    std::map<std::string, Tally> byDay, byModel, byImage, byBench, byPort;
    std::vector<Pace> pace;                                           // the slowest first
    std::vector<std::pair<std::string, std::int64_t>> decidingLines;  // the most frequent first
    std::vector<Failure> failures;                                    // the newest first
    std::vector<Unreadable> unreadable;
    std::vector<std::filesystem::path> files;  // what was read
};

// The line's speed: bits a second, ten bits a byte.
constexpr double kLineBaud = 115200;

// "image.bin 1a2b3c4d": the name and the first 8 hex digits of the SHA-256.
std::string imageKey(const Attempt& attempt);

class ReportBuilder {
public:
    explicit ReportBuilder(DateRange range) : range_(std::move(range)) {}
    void add(Attempt&& attempt);
    HistoryReport finish(std::vector<std::filesystem::path> files, std::vector<Unreadable> unreadable);

private:
    DateRange range_;
    HistoryReport report_;
    std::map<std::pair<std::string, std::string>, std::vector<double>> ratios_;
    std::map<std::string, std::int64_t> deciding_;
};

// Reads the files and counts what they hold.
HistoryReport buildReport(const std::vector<std::filesystem::path>& files, const DateRange& range);

}  // namespace report
