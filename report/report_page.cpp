/*
 * Builds the whole report as one HTML page: a header whose security policy allows only inline
 * script and style, the totals, a frame for each chart, the chart data as JSON, the chart library
 * and the drawing script inline, then the failures table, the unreadable lines and the files read.
 * chartFrame makes the canvases that kScript draws into, so their ids and the conditions under
 * which each appears must stay in step. chartData is the only path from HistoryReport to the
 * script. SessionFiles supplies the table's links to session files.
 */
#include "report/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "record/record_files.h"
#include "report/session_files.h"

namespace report {

namespace {

using Json = nlohmann::ordered_json;

// A comma goes before each digit whose count of digits after it is a multiple of three: for
// 1234567 (seven digits) commas fall before index 1 and index 4, giving "1,234,567".
std::string number(std::int64_t n) {
    // 100000 as "100,000".
    std::string digits = std::to_string(n), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// Rounds to a number of decimal places: 66.666 at one place becomes round(666.66) / 10, which is
// 66.7.
double rounded(double value, int places) {
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale;
}

// With no attempts the page shows a dash instead of dividing by zero. Otherwise one decimal place,
// as in 1 of 3 giving "33.3 %".
std::string percent(std::int64_t part, std::int64_t whole) {
    if (whole == 0) return "–";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// The word shown in the failures table. Any value outside the four cases gives empty text.
const char* outcomeWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::Success: return "success";
    case Outcome::Refused: return "refused";
    case Outcome::Failed: return "failed";
    case Outcome::Stopped: return "stopped";
    }
    return "";
}

// A group's bars: those with the most attempts, at most kGroupsShown, and how many were left out.
Json groupData(const std::map<std::string, Tally>& tallies) {
    // Copied out of the map, which is ordered by name, to sort by attempts. stable_sort keeps
    // groups with equal attempts in name order.
    std::vector<std::pair<std::string, Tally>> groups(tallies.begin(), tallies.end());
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.second.attempts > b.second.attempts; });
    Json bars = Json::array();
    // At most kGroupsShown bars. reportPage sizes the canvas with the same cap.
    for (std::size_t i = 0; i < groups.size() && i < kGroupsShown; ++i) {
        const Tally& t = groups[i].second;
        bars.push_back(
            {{"name", groups[i].first},
             {"attempts", t.attempts},
             {"success", t.success},
             {"rate", rounded(100.0 * static_cast<double>(t.success) / static_cast<double>(t.attempts), 1)}});
    }
    // How many groups had no bar: 45 groups with 40 shown gives 5.
    return {{"bars", bars}, {"more", groups.size() > kGroupsShown ? groups.size() - kGroupsShown : 0}};
}

// The numbers the charts draw, as JSON that can stand inside a script element.
std::string chartData(const HistoryReport& r) {
    // The label array and all four series exist even when byDay is empty. The script indexes them
    // by the same four words and colours.
    Json days = {{"labels", Json::array()}};
    for (const char* word : {"success", "refused", "failed", "stopped"}) days[word] = Json::array();
    // One label per key of byDay, in the map's key order. The four series stay aligned with the
    // labels index by index.
    for (const auto& [day, t] : r.byDay) {
        days["labels"].push_back(day);
        days["success"].push_back(t.success);
        days["refused"].push_back(t.refused);
        days["failed"].push_back(t.failed);
        days["stopped"].push_back(t.stopped);
    }
    Json pace = Json::array();
    // Takes the first kGroupsShown entries in r.pace's own order. Each bar is named "bench ·
    // port", and its ratio is rounded to three places.
    for (std::size_t i = 0; i < r.pace.size() && i < kGroupsShown; ++i)
        pace.push_back({{"name", r.pace[i].bench + " · " + r.pace[i].port},
                        {"ratio", rounded(r.pace[i].medianRatio, 3)},
                        {"attempts", r.pace[i].attempts}});
    Json deciding = Json::array();
    // A deciding line that is empty is labelled "(none)" so the bar still has a name.
    for (std::size_t i = 0; i < r.decidingLines.size() && i < kDecidingShown; ++i)
        deciding.push_back({{"name", r.decidingLines[i].first.empty() ? "(none)" : r.decidingLines[i].first},
                            {"count", r.decidingLines[i].second}});
    // Divides by totals.attempts. reportPage calls chartData only when attempts is above zero.
    const Json data = {
        {"overall", rounded(100.0 * static_cast<double>(r.totals.success) / static_cast<double>(r.totals.attempts), 1)},
        {"days", days},
        {"model", groupData(r.byModel)},
        {"image", groupData(r.byImage)},
        {"bench", groupData(r.byBench)},
        {"port", groupData(r.byPort)},
        {"pace", pace},
        {"deciding", deciding}};
    // No indentation, and non-ASCII is kept as UTF-8. The replace handler substitutes invalid
    // UTF-8 instead of throwing, so odd bytes in a record cannot stop the page.
    std::string text = data.dump(-1, ' ', false, Json::error_handler_t::replace);
    // "</script>" inside the data would end the element: "<\/" means the same to JSON.
    for (std::size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3) text.replace(at, 2, "<\\/");
    return text;
}

// The class names here (total plus an outcome, chart, frame, note, and the col classes) are the
// ones total(), chartFrame() and the failures table write.
constexpr const char* kStyle = R"(
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; margin: 1.5em 2em; color: #1d2733; background: #fff; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; margin-top: 2em; border-bottom: 1px solid #d5dbe3; padding-bottom: 0.2em; }
p.note, .sources { color: #56606b; font-size: 0.9em; }
.totals { display: flex; flex-wrap: wrap; gap: 0.8em; margin: 1em 0; }
.total { border: 1px solid #d5dbe3; border-radius: 6px; padding: 0.5em 1em; min-width: 7em; }
.total .value { font-size: 1.6em; font-weight: bold; }
.total .label { color: #56606b; font-size: 0.85em; }
.success .value { color: #2e7d32; } .refused .value { color: #b26a00; }
.failed .value { color: #c62828; } .stopped .value { color: #6d4c41; }
.charts { display: grid; grid-template-columns: repeat(auto-fit, minmax(30em, 1fr)); gap: 1.5em; }
.chart h3 { font-size: 1em; margin: 0.4em 0; }
.chart .frame { position: relative; width: 100%; }
table { border-collapse: collapse; font-size: 0.85em; width: 100%; table-layout: fixed; }
col.start { width: 8.5em; } col.outcome { width: 5.5em; } col.bench { width: 6.5em; } col.port { width: 7em; }
col.image { width: 8em; } col.deciding { width: 22%; } col.session { width: 12em; }
td { overflow-wrap: anywhere; }
th, td { border: 1px solid #d5dbe3; padding: 0.25em 0.5em; text-align: left; vertical-align: top; }
th { background: #eef2f6; }
tr:nth-child(even) td { background: #f8fafc; }
)";

// Reads the JSON from the report-data element. It always draws the days chart and the four rate
// charts, and draws the pace and deciding charts only when their arrays are non-empty, as
// reportPage only makes those canvases then. A rate bar is green within 2 points of the overall
// rate, amber within 10, red below. The pace axis starts at the lower of 1 and the smallest ratio
// floored to a tenth (0.97 gives 0.9). Last it stores the count of charts drawn on the body and
// sets a performance mark.
constexpr const char* kScript = R"(
(function () {
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var colours = { success: '#2e7d32', refused: '#f9a825', failed: '#c62828', stopped: '#6d4c41' };
  Chart.defaults.animation = false;
  Chart.defaults.font.family = getComputedStyle(document.body).fontFamily;
  var drawn = 0;
  function chart(id, config) {
    config.options = Object.assign({ responsive: true, maintainAspectRatio: false }, config.options || {});
    new Chart(document.getElementById(id), config);
    drawn += 1;
  }
  chart('chart-days', {
    type: 'bar',
    data: {
      labels: data.days.labels,
      datasets: ['success', 'refused', 'failed', 'stopped'].map(function (word) {
        return { label: word, data: data.days[word], backgroundColor: colours[word] };
      })
    },
    options: { scales: { x: { stacked: true }, y: { stacked: true, beginAtZero: true, ticks: { precision: 0 } } } }
  });
  function rate(id, group) {
    chart(id, {
      type: 'bar',
      data: {
        labels: group.bars.map(function (b) { return b.name; }),
        datasets: [{ label: 'success rate (%)', data: group.bars.map(function (b) { return b.rate; }),
                     // Green as good as the centre as a whole, amber a little below, red well below.
                     backgroundColor: group.bars.map(function (b) {
                       return b.rate >= data.overall - 2 ? '#2e7d32' : b.rate >= data.overall - 10 ? '#f9a825' : '#c62828';
                     }) }]
      },
      options: {
        indexAxis: 'y',
        scales: { x: { min: 0, max: 100 } },
        plugins: { legend: { display: false }, tooltip: { callbacks: { label: function (c) {
          var b = group.bars[c.dataIndex];
          return b.rate + ' %: ' + b.success + ' of ' + b.attempts + ' attempts upgraded';
        } } } }
      }
    });
  }
  rate('chart-model', data.model);
  rate('chart-image', data.image);
  rate('chart-bench', data.bench);
  rate('chart-port', data.port);
  if (data.pace.length > 0) {
    chart('chart-pace', {
      type: 'bar',
      data: {
        labels: data.pace.map(function (p) { return p.name; }),
        datasets: [{ label: 'time over the line\'s time', data: data.pace.map(function (p) { return p.ratio; }),
                     backgroundColor: data.pace.map(function (p) { return p.ratio > 1.1 ? '#c62828' : '#1565c0'; }) }]
      },
      options: {
        indexAxis: 'y',
        // From the line's own time (1.00), so that what an adapter adds shows.
        scales: { x: { min: Math.min(1, Math.floor(Math.min.apply(null, data.pace.map(function (p) { return p.ratio; })) * 10) / 10) } },
        plugins: { legend: { display: false }, tooltip: { callbacks: { label: function (c) {
          var p = data.pace[c.dataIndex];
          return p.ratio + ' (median of ' + p.attempts + ' upgrades)';
        } } } }
      }
    });
  }
  if (data.deciding.length > 0) {
    chart('chart-deciding', {
      type: 'bar',
      data: {
        labels: data.deciding.map(function (d) { return d.name; }),
        datasets: [{ label: 'failed and stopped attempts', data: data.deciding.map(function (d) { return d.count; }),
                     backgroundColor: '#c62828' }]
      },
      options: { indexAxis: 'y', scales: { x: { beginAtZero: true, ticks: { precision: 0 } } },
                 plugins: { legend: { display: false } } }
    });
  }
  document.body.setAttribute('data-charts-drawn', String(drawn));
  if (window.performance && performance.mark) performance.mark('charts-drawn');
})();
)";

// A chart's place: its title, a canvas as tall as its bars need, and a note under it.
std::string chartFrame(const std::string& id, const std::string& title, std::size_t bars, const std::string& note) {
    // Zero bars means a chart not sized by bars (the days chart) and gets 300 px. Otherwise 60 px
    // plus 24 per bar, at least 160: 4 bars give 156, so 160; 40 bars give 1020.
    const std::size_t height = bars == 0 ? 300 : std::max<std::size_t>(160, 60 + 24 * bars);
    // The id is written as given and must match one the script looks up; the title and note are
    // escaped.
    std::string html = "<div class=\"chart\"><h3>" + htmlText(title) +
                       "</h3><div class=\"frame\" style=\"height: " + std::to_string(height) + "px\"><canvas id=\"" +
                       id + "\"></canvas></div>";
    if (!note.empty()) html += "<p class=\"note\">" + htmlText(note) + "</p>";
    return html + "</div>\n";
}

// Empty when no group was left out, so chartFrame adds no note paragraph.
std::string moreNote(std::size_t more, const char* what) {
    if (more == 0) return {};
    return "The " + std::to_string(kGroupsShown) + " " + what + " with the most attempts; " + std::to_string(more) +
           " more are in the totals.";
}

// cls selects the colour rule in kStyle; the id names the element holding the value. The value is
// escaped, the label is written as given.
std::string total(const char* cls, const char* id, const std::string& value, const char* label) {
    return std::string("<div class=\"total ") + cls + "\"><div class=\"value\" id=\"" + id + "\">" + htmlText(value) +
           "</div><div class=\"label\">" + label + "</div></div>\n";
}

}  // namespace

// Escaping both quote kinds as well as &, < and > lets the result go into element text and into
// quoted attribute values alike.
std::string htmlText(std::string_view text) {
    std::string html;
    html.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        case '\'': html += "&#39;"; break;
        default: html += c;
        }
    }
    return html;
}

// The chart library text is put into the page unchanged.
std::string reportPage(const HistoryReport& r, std::string_view chartLibrary) {
    const Tally& t = r.totals;
    // The policy forbids loading anything: only inline script and style run, and images only from
    // data: addresses.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
        "style-src 'unsafe-inline'; img-src data:\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Upgrade "
        "report</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1>Upgrade report</h1>\n";

    // The benches named; lines from before the bench was recorded are "unknown".
    std::size_t benches = r.byBench.size();
    const bool unnamed = r.byBench.contains("unknown");
    // The "unknown" key is not counted as a bench: keys A, B and "unknown" give "2 benches and
    // lines that do not name theirs".
    if (unnamed) --benches;
    // An empty history says whether any line was read at all. When only unreadable lines were
    // found it says so.
    if (t.attempts == 0) {
        html += "<p id=\"nothing\">Nothing recorded yet: no attempt in the history read";
        html += r.unreadable.empty() ? ".</p>\n" : " (only lines that cannot be read).</p>\n";
    } else {
        html += "<p>From <span id=\"first\">" + htmlText(r.first) + "</span> to <span id=\"last\">" + htmlText(r.last) +
                "</span> (UTC), <span id=\"benches\">" + std::to_string(benches) + "</span> " +
                (benches == 1 ? "bench" : "benches") + (unnamed ? " and lines that do not name theirs" : "") +
                ".</p>\n";
    }
    html += "<div class=\"totals\">\n";
    html += total("attempts", "total-attempts", number(t.attempts), "attempts");
    html += total("success", "total-success", number(t.success), "upgraded");
    html += total("refused", "total-refused", number(t.refused), "refused");
    html += total("failed", "total-failed", number(t.failed), "failed");
    html += total("stopped", "total-stopped", number(t.stopped), "stopped");
    // Uses percent, so an empty history shows a dash rather than a rate.
    html += total("rate", "total-rate", percent(t.success, t.attempts), "upgraded of all");
    html += total("unreadable", "total-unreadable", number(static_cast<std::int64_t>(r.unreadable.size())),
                  "lines not readable");
    html += "</div>\n";

    // Charts need at least one attempt. This also keeps chartData's division by the total from
    // seeing zero.
    const bool charts = t.attempts > 0;
    if (charts) {
        html += "<h2>Attempts per day</h2>\n<div class=\"charts\">\n";
        html += chartFrame("chart-days", "Attempts per day (UTC), by outcome", 0, "");
        html += "</div>\n<h2>Success rate</h2>\n<div class=\"charts\">\n";
        // The same cap and remainder as groupData, so each canvas is as tall as the bars the
        // script draws into it.
        const auto bars = [](const std::map<std::string, Tally>& m) { return std::min(m.size(), kGroupsShown); };
        const auto more = [](const std::map<std::string, Tally>& m) {
            return m.size() > kGroupsShown ? m.size() - kGroupsShown : 0;
        };
        html += chartFrame("chart-model", "By model", bars(r.byModel), moreNote(more(r.byModel), "models"));
        html += chartFrame("chart-image", "By image (name, first 8 hex digits of its SHA-256)", bars(r.byImage),
                           moreNote(more(r.byImage), "images"));
        html += chartFrame("chart-bench", "By bench", bars(r.byBench), moreNote(more(r.byBench), "benches"));
        html += chartFrame("chart-port", "By port", bars(r.byPort), moreNote(more(r.byPort), "ports"));
        html += "</div>\n<h2>Upload time against the line's</h2>\n";
        // The pace canvas is made only when pace has entries, matching the script's own length
        // check.
        if (r.pace.empty()) {
            html += "<p class=\"note\">No upgrade with a known size and duration.</p>\n";
        } else {
            html += "<div class=\"charts\">\n";
            html += chartFrame(
                "chart-pace", "Median time of an upgrade over the time its bytes need on the line, by bench and port",
                std::min(r.pace.size(), kGroupsShown),
                "1.00 is the line's own time for the bytes sent, at 115200 baud and ten bits a byte; an upgrade also "
                "spends a second or so on the box's checks. A slow adapter stands out at the top, in red above 1.10." +
                    (r.pace.size() > kGroupsShown
                         ? " The " + std::to_string(kGroupsShown) + " slowest of " + std::to_string(r.pace.size()) + "."
                         : std::string()));
            html += "</div>\n";
        }
        html += "<h2>Where failures happen</h2>\n";
        if (r.decidingLines.empty()) {
            html += "<p class=\"note\">No attempt failed or was stopped.</p>\n";
        } else {
            // The count of deciding lines beyond kDecidingShown, given in the chart's note.
            const std::size_t more =
                r.decidingLines.size() > kDecidingShown ? r.decidingLines.size() - kDecidingShown : 0;
            html += "<div class=\"charts\">\n";
            html += chartFrame("chart-deciding", "The deciding lines of failed and stopped attempts",
                               std::min(r.decidingLines.size(), kDecidingShown),
                               more == 0 ? "" : std::to_string(more) + " less frequent lines are not shown.");
            html += "</div>\n";
        }
    }

    // The charts are drawn before the long table below is read: a chart measures its place as it is
    // made, which would lay the whole table out again for each.
    if (charts) {
        // Data first, then the library, then kScript: kScript parses the data element and calls
        // Chart, so both must already exist when it runs.
        html += "<script type=\"application/json\" id=\"report-data\">" + chartData(r) + "</script>\n<script>\n";
        html.append(chartLibrary);
        html += "\n</script>\n<script>";
        html += kScript;
        html += "</script>\n";
    }

    html += "<h2>Failed and stopped attempts</h2>\n";
    if (r.failures.empty()) {
        html += "<p class=\"note\">None.</p>\n";
    } else {
        html +=
            "<table id=\"failures\">\n<colgroup><col class=\"start\"><col class=\"outcome\"><col class=\"bench\">"
            "<col class=\"port\"><col><col class=\"image\"><col class=\"deciding\"><col class=\"session\"></colgroup>\n"
            "<thead><tr><th>start (UTC)</th><th>outcome</th><th>bench</th><th>port</th>"
            "<th>box</th><th>image</th><th>deciding line</th><th>session</th></tr></thead>\n<tbody>\n";
        // One SessionFiles for all rows, so each record folder is listed once, however many
        // failures came from it.
        SessionFiles sessions;
        // Lists at most the first kFailuresShown entries of r.failures, in that vector's order.
        for (std::size_t i = 0; i < r.failures.size() && i < kFailuresShown; ++i) {
            const Attempt& a = r.failures[i].attempt;
            html += "<tr><td>" + htmlText(a.start) + "</td><td>" + outcomeWord(a.outcome) + "</td><td>" +
                    htmlText(a.bench) + "</td><td>" + htmlText(a.port) + "</td><td>" + htmlText(a.box) + "</td><td>" +
                    htmlText(imageKey(a)) + "</td><td>" + htmlText(a.decidingLine) + "</td><td>";
            if (const std::optional<std::filesystem::path> session = sessions.of(r.failures[i]))
                html += "<a href=\"" + htmlText(fileUrl(*session)) + "\">" +
                        htmlText(shell::pathText(session->filename())) + "</a>";
            html += "</td></tr>\n";
        }
        html += "</tbody>\n</table>\n";
        // The count of failures beyond kFailuresShown. They are still counted in the totals above.
        if (r.failures.size() > kFailuresShown)
            html += "<p class=\"note\" id=\"failures-more\">The newest " + number(kFailuresShown) + "; " +
                    number(static_cast<std::int64_t>(r.failures.size() - kFailuresShown)) +
                    " older ones are in the totals.</p>\n";
    }

    if (!r.unreadable.empty()) {
        html +=
            "<h2>Lines that cannot be read</h2>\n<p class=\"note\">Left out of everything above.</p>\n<ul "
            "id=\"unreadable\">\n";
        // At most kUnreadableShown entries. A line number of 0 means the fault is the whole file,
        // so only the file and the reason are shown.
        for (std::size_t i = 0; i < r.unreadable.size() && i < kUnreadableShown; ++i) {
            const Unreadable& u = r.unreadable[i];
            html += "<li>" + htmlText(u.file) + (u.line > 0 ? ", line " + std::to_string(u.line) : std::string()) +
                    ": " + htmlText(u.why) + "</li>\n";
        }
        html += "</ul>\n";
        if (r.unreadable.size() > kUnreadableShown)
            html += "<p class=\"note\">And " +
                    number(static_cast<std::int64_t>(r.unreadable.size() - kUnreadableShown)) + " more.</p>\n";
    }

    html += "<h2>Read from</h2>\n<ul class=\"sources\">\n";
    // Every file the report was read from, with no cap.
    for (const std::filesystem::path& file : r.files) html += "<li>" + htmlText(shell::pathText(file)) + "</li>\n";
    html += "</ul>\n";

    html += "</body>\n</html>\n";
    return html;
}

}  // namespace report
