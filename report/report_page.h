// The report as one HTML page that needs nothing else: its style, its data and the chart library
// are inside it, so that it opens offline in any browser and fetches nothing.
#pragma once

#include <string>
#include <string_view>

#include "report/history_report.h"

namespace report {

// How much of a long history the page lists itself (the counts hold everything).
constexpr std::size_t kFailuresShown = 500;
constexpr std::size_t kUnreadableShown = 200;
constexpr std::size_t kGroupsShown = 40;  // bars of a success-rate or a pace chart
constexpr std::size_t kDecidingShown = 25;

// chartLibrary: the chart library's script, put into the page as it is.
std::string reportPage(const HistoryReport& report, std::string_view chartLibrary);

// Text for HTML: &, <, >, " and ' written as entities.
std::string htmlText(std::string_view text);

}  // namespace report
