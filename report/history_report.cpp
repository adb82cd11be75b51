/*
 * Counts attempts into a HistoryReport. ReportBuilder::add drops attempts outside the DateRange
 * and adds the rest to the totals and to the day, model, image, bench and port tallies, keeping
 * pace ratios and deciding-line counts in side maps. finish turns those maps into sorted medians
 * and counts, fills the gaps between days, gives each failure its history folder and resets the
 * builder. buildReport feeds the reader's attempts to a builder and finishes it.
 */
#include "report/history_report.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace report {

namespace {

// Fills the days between the first and the last with empty tallies, so that the plot's days run on.
void fillDays(std::map<std::string, Tally>& tallies) {
    // With fewer than two days there is no gap to fill.
    if (tallies.size() < 2) return;
    using namespace std::chrono;
    // Keys are the first ten characters of a start, "YYYY-MM-DD", so the fields sit at fixed
    // offsets 0, 5 and 8.
    const auto dayOf = [](const std::string& text) {
        return sys_days{year{std::stoi(text.substr(0, 4))} / month{unsigned(std::stoi(text.substr(5, 2)))} /
                        day{unsigned(std::stoi(text.substr(8, 2)))}};
    };
    const sys_days last = dayOf(tallies.rbegin()->first);
    // try_emplace adds only missing days and leaves existing tallies alone, so keys for the 30th
    // of a month and the 2nd of the next gain the 31st and the 1st across the month's end.
    for (sys_days d = dayOf(tallies.begin()->first); d < last; d += days{1}) {
        const year_month_day ymd{d};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
        tallies.try_emplace(text);
    }
}

}  // namespace

bool isDateText(std::string_view text) {
    // The shape and digits are checked first, so the stoi calls below see only digits; ok() then
    // rejects days the calendar lacks, such as a 13th month or 29 February outside a leap year.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    using namespace std::chrono;
    const year_month_day day{year{std::stoi(std::string(text.substr(0, 4)))},
                             month{unsigned(std::stoi(std::string(text.substr(5, 2))))},
                             std::chrono::day{unsigned(std::stoi(std::string(text.substr(8, 2))))}};
    return day.ok();
}

bool DateRange::holds(std::string_view start) const {
    // Starts and bounds are both zero-padded "YYYY-MM-DD", so comparing the first ten characters
    // as text orders them as days, with both bounds included.
    const std::string_view day = start.substr(0, 10);
    return (since.empty() || day >= since) && (until.empty() || day <= until);
}

void Tally::add(Outcome outcome) {
    // Every outcome counts here, so attempts always equals the sum of the four kinds below.
    ++attempts;
    switch (outcome) {
    case Outcome::Success: ++success; break;
    case Outcome::Refused:
    case Outcome::AlreadyNewer: ++refused; break;
    case Outcome::Failed: ++failed; break;
    case Outcome::Stopped:
    case Outcome::PortLost: ++stopped; break;
    }
}

std::string imageKey(const Attempt& attempt) {
    std::string key = attempt.image.empty() ? "(no image)" : attempt.image;
    // Two images with one name but different hashes get separate keys.
    if (!attempt.imageSha256.empty()) key += ' ' + attempt.imageSha256.substr(0, 8);
    return key;
}

void ReportBuilder::add(Attempt&& attempt) {
    // An attempt outside the range touches nothing, not even first and last.
    if (!range_.holds(attempt.start)) return;
    HistoryReport& r = report_;
    r.totals.add(attempt.outcome);
    // first starts empty and must be set by the first attempt; last needs no such case, since any
    // start is greater than the empty string.
    if (r.first.empty() || attempt.start < r.first) r.first = attempt.start;
    if (attempt.start > r.last) r.last = attempt.start;
    r.byDay[attempt.start.substr(0, 10)].add(attempt.outcome);
    r.byModel[attempt.model].add(attempt.outcome);
    r.byImage[imageKey(attempt)].add(attempt.outcome);
    r.byBench[attempt.bench].add(attempt.outcome);
    r.byPort[attempt.port].add(attempt.outcome);
    if (attempt.outcome == Outcome::Success) {
        // The bytes that went over the line (the older generation leaves the image's first part out).
        const std::int64_t bytes = attempt.bytesSent > 0 ? attempt.bytesSent : attempt.imageBytes;
        if (bytes > 0 && attempt.duration > 0)
            ratios_[{attempt.bench, attempt.port}].push_back(attempt.duration /
                                                             (static_cast<double>(bytes) * 10 / kLineBaud));
    }
    // PortLost counts as stopped in the tallies but is not listed here. The attempt is moved into
    // failures only after its other fields have been read.
    if (attempt.outcome == Outcome::Failed || attempt.outcome == Outcome::Stopped) {
        ++deciding_[attempt.decidingLine];
        r.failures.push_back({std::move(attempt), {}});
    }
}

HistoryReport ReportBuilder::finish(std::vector<std::filesystem::path> files, std::vector<Unreadable> unreadable) {
    // Resetting report_ here, and clearing the side maps below, lets the same builder count again.
    HistoryReport r = std::move(report_);
    report_ = {};
    fillDays(r.byDay);
    for (auto& [key, ratios] : ratios_) {
        // nth_element leaves only values no greater than the upper middle before it, so for an
        // even count the lower middle is their largest: ratios 1, 2, 3, 4 give 3 and 2, median
        // 2.5.
        const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
        std::nth_element(ratios.begin(), middle, ratios.end());
        double median = *middle;
        if (ratios.size() % 2 == 0) median = (median + *std::max_element(ratios.begin(), middle)) / 2;
        r.pace.push_back({key.first, key.second, median, static_cast<std::int64_t>(ratios.size())});
    }
    ratios_.clear();
    // Stable sorts keep map order among ties: bench then port here, text order for deciding lines
    // below.
    std::stable_sort(r.pace.begin(), r.pace.end(),
                     [](const Pace& a, const Pace& b) { return a.medianRatio > b.medianRatio; });
    r.decidingLines.assign(deciding_.begin(), deciding_.end());
    deciding_.clear();
    std::stable_sort(r.decidingLines.begin(), r.decidingLines.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Attempt::file indexes the list given to the reader, so files must be that same list in that
    // order.
    for (Failure& failure : r.failures) failure.folder = files[failure.attempt.file].parent_path();
    std::stable_sort(r.failures.begin(), r.failures.end(),
                     [](const Failure& a, const Failure& b) { return a.attempt.start > b.attempt.start; });
    r.files = std::move(files);
    r.unreadable = std::move(unreadable);
    return r;
}

HistoryReport buildReport(const std::vector<std::filesystem::path>& files, const DateRange& range) {
    ReportBuilder builder(range);
    std::vector<Unreadable> unreadable;
    readHistoryFiles(
        files, [&](Attempt&& attempt) { builder.add(std::move(attempt)); }, unreadable);
    return builder.finish(files, std::move(unreadable));
}

}  // namespace report
