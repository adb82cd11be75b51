/*
 * Turns a HistoryReport into the one-line JSON summary, counting attempts and successes per model
 * and per bench, with empty first or last times written as null.
 */
#include "report/summary_json.h"

#include <nlohmann/json.hpp>

namespace report {

std::string summaryJson(const HistoryReport& report) {
    using Json = nlohmann::ordered_json;
    // Keys keep the map's name order, since ordered_json keeps insertion order.
    const auto groups = [](const std::map<std::string, Tally>& tallies) {
        Json object = Json::object();
        for (const auto& [name, tally] : tallies)
            object[name] = {{"attempts", tally.attempts}, {"success", tally.success}};
        return object;
    };
    Json unreadable = Json::array();
    for (const Unreadable& line : report.unreadable) unreadable.push_back({{"file", line.file}, {"line", line.line}});
    const auto start = [](const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); };
    const Tally& t = report.totals;
    const Json summary = {
        {"attempts", t.attempts},
        {"outcomes", {{"success", t.success}, {"refused", t.refused}, {"failed", t.failed}, {"stopped", t.stopped}}},
        {"by_model", groups(report.byModel)},
        {"by_bench", groups(report.byBench)},
        {"unreadable", unreadable},
        {"first", start(report.first)},
        {"last", start(report.last)},
    };
    // The replace handler substitutes invalid UTF-8 instead of throwing.
    return summary.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace report
