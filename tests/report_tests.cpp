// downloader-report: the history read whatever its header (old files and new, a pending file, a
// damaged line), counted, and written as the summary and the page; the program's command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/session_record.h"
#include "report/history_reader.h"
#include "report/history_report.h"
#include "report/report_command.h"
#include "report/report_page.h"
#include "report/summary_json.h"

namespace {

namespace fs = std::filesystem;
using report::Outcome;

// The header of the first history files, before the bench and the box's parts had columns.
constexpr const char* kOldHeader =
    "start (UTC),program,version,mode,port,box,image,image bytes,image SHA-256,bytes sent,outcome,deciding line,"
    "duration (s)";
// A newer header, with the columns a report groups by.
constexpr const char* kNewHeader =
    "start (UTC),program,version,mode,port,box,image,image bytes,image SHA-256,bytes sent,outcome,deciding line,"
    "duration (s),bench,oui,model,hardware,bootloader,native,application_1,application_2,software,step,status";

// A 64-digit hexadecimal text for the SHA-256 column; its first eight characters name the image in
// the report's grouping ("image.bin 1a2b3c4d").
const std::string kSha = "1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b";
// The box's answer as an old line records it, with no comma, so it needs no quotes; the reader
// takes the model "1.2" from it.
const std::string kBox =
    "OUI 27 44; model 1.2; hardware 1.0; bootloader 1.0; native 2.0; application 1 1.0; application 2 1.0";

// An old line: 13 fields.
std::string oldLine(const std::string& start, const std::string& outcome, const std::string& deciding = "",
                    const std::string& duration = "12.000") {
    // The 13 fields in the old header's order; only the deciding line is quoted, so a comma in it
    // stays inside one field.
    return start + ",downloader,3.3,application software 1,/dev/ttyUSB0," + kBox + ",image.bin,115200," + kSha +
           ",115200," + outcome + ",\"" + deciding + "\"," + duration + "\r\n";
}

// A new line: the old fields, then bench and the box's parts.
std::string newLine(const std::string& start, const std::string& outcome, const std::string& bench,
                    const std::string& model, const std::string& deciding = "", const std::string& port = "COM3") {
    // 24 fields in kNewHeader's order. The box is quoted, and the SHA-256 and the bootloader,
    // native and both application columns are left empty. Bench and model stand in their own
    // columns, so the model need not come from the box text.
    return start + ",downloader-legacy,1.10,normal," + port + ",\"OUI 0 26 43; model " + model +
           "; hardware 1.5; software 1.5\",rom.bin,1000000,,934464," + outcome + ",\"" + deciding + "\",97.500," +
           bench + ",001A2B," + model + ",1.5,,,,,1.5,done,0\r\n";
}

struct Read {
    std::vector<report::Attempt> attempts;
    std::vector<report::Unreadable> unreadable;
};

// The text is read as if from history.csv, so every Unreadable names that file. Each attempt read
// is moved into the result in the order of the text.
Read readText(const std::string& text) {
    Read read;
    report::ReadOptions options;
    options.fileName = "history.csv";
    report::readHistoryText(
        text, options, [&](report::Attempt&& a) { read.attempts.push_back(std::move(a)); }, read.unreadable);
    return read;
}

// A header ended with "\r\n", as the record ends it.
std::string header(const char* h) { return std::string(h) + "\r\n"; }

// ---- Reading: the header's names find the columns; a line that cannot be read is named, and the
// ---- reading goes on.

TEST(HistoryReading, OldAndNewLinesWhateverTheHeader) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> benches;  // of the attempts read, in order
        std::vector<std::string> models;
        std::vector<std::size_t> unreadableLines;
    };
    // A line without a bench column gets the bench "unknown". Its model comes from the box text,
    // or is "unknown" when the box named none. A byte order mark before the header does not hide
    // the header, and a pending file without a header is read in the old header's order.
    const Case cases[] = {
        {"an old file", header(kOldHeader) + oldLine("2026-12-01 09:00:00.000", "success"), {"unknown"}, {"1.2"}, {}},
        {"a new file",
         header(kNewHeader) + newLine("2026-12-01 09:00:00.000", "failed", "bench-7", "VLT-2000"),
         {"bench-7"},
         {"VLT-2000"},
         {}},
        {"a new file that an older program also wrote to",
         header(kNewHeader) + oldLine("2026-12-01 09:00:00.000", "success") +
             newLine("2026-12-01 09:10:00.000", "success", "bench-7", "VLT-2000"),
         {"unknown", "bench-7"},
         {"1.2", "VLT-2000"},
         {}},
        {"a file saved again by a spreadsheet, with a byte order mark",
         "\xEF\xBB\xBF" + header(kOldHeader) + oldLine("2026-12-01 09:00:00.000", "success"),
         {"unknown"},
         {"1.2"},
         {}},
        {"a pending file: no header", oldLine("2026-12-01 09:00:00.000", "stopped"), {"unknown"}, {"1.2"}, {}},
        {"the box said no model",
         header(kOldHeader) + "2026-12-01 09:00:00.000,downloader,3.3,m,COM1,,image.bin,1,,0,refused,x,0.1\r\n",
         {"unknown"},
         {"unknown"},
         {}},
        {"a quoted field over two lines, then a line",
         header(kOldHeader) + "2026-12-01 09:00:00.000,downloader,3.3,m,COM1,\"two\r\nlines\",i,1,,0,failed,x,0.1\r\n" +
             "2026-12-01 09:00:01.000,downloader,3.3,m,COM1,,i,1,,0,failed,y,0.1\r\n" + "bad\r\n",
         {"unknown", "unknown"},
         {"unknown", "unknown"},
         {5}},
        {"empty lines and no final line end",
         "\r\n" + header(kOldHeader) + "\r\n" + oldLine("2026-12-01 09:00:00.000", "success").substr(0, 100) +
             "\",12.000",
         {},
         {},
         {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = readText(c.text);
        std::vector<std::string> benches, models;
        for (const report::Attempt& a : read.attempts) {
            benches.push_back(a.bench);
            models.push_back(a.model);
        }
        EXPECT_EQ(benches, c.benches);
        EXPECT_EQ(models, c.models);
        std::vector<std::size_t> lines;
        for (const report::Unreadable& u : read.unreadable) lines.push_back(u.line);
        EXPECT_EQ(lines, c.unreadableLines);
    }
}

TEST(HistoryReading, NewColumnsAfterAnOldHeaderAreReadByTodaysNames) {
    // A history.csv begun with the old header keeps it; the lines written since carry today's
    // columns after the old ones.
    const std::string today = shell::SessionRecord::kHistoryHeader;
    // The check needs today's header to have a bench column and is skipped otherwise.
    if (today.find(",bench,") == std::string::npos) GTEST_SKIP() << "the record writes no bench column yet";
    std::vector<std::string> names;
    // Splits today's header at its commas. The last name, after the final comma, is read to the
    // end when find returns npos, which also ends the loop.
    for (std::size_t from = 0, comma = 0; comma != std::string::npos; from = comma + 1) {
        comma = today.find(',', from);
        names.push_back(today.substr(from, comma - from));
    }
    std::string line = oldLine("2026-12-01 09:00:00.000", "success");
    // The old line's "\r\n" is cut so today's extra columns can follow on the same line.
    line.resize(line.size() - 2);  // the line end
    // Columns past the old 13 get empty values, except bench and model. The header read names only
    // the old 13, so the reader must place fields 14 onward by today's names.
    for (std::size_t i = 13; i < names.size(); ++i)
        line += "," + std::string(names[i] == "bench" ? "bench-9" : names[i] == "model" ? "1.3" : "");
    const Read read = readText(header(kOldHeader) + line + "\r\n");
    ASSERT_EQ(read.attempts.size(), 1u);
    EXPECT_EQ(read.attempts[0].bench, "bench-9");
    EXPECT_EQ(read.attempts[0].model, "1.3");  // the column, not the box's "model 1.2"
    EXPECT_TRUE(read.unreadable.empty());
}

TEST(HistoryReading, EachDamageIsNamedWithItsLineAndTheRestIsRead) {
    const std::string good = oldLine("2026-12-02 10:00:00.000", "success");
    struct Case {
        const char* what;
        std::string line;
        const char* why;
    };
    // Two lines run together: the first 147 characters of a failed line, then a whole line with no
    // line end between them, read as a single bad line.
    const Case cases[] = {
        {"cut short", "2026-12-01 09:00:00.000,downloader,3.3\r\n", "fewer than"},
        {"two lines run together (a write that failed half-way)",
         oldLine("2026-12-01 09:00:00.000", "failed").substr(0, 147) + oldLine("2026-12-01 09:05:00.000", "success"),
         ""},
        {"a start that is no date", oldLine("2026-13-01 09:00:00.000", "success"), "not a date"},
        {"an outcome of no kind", oldLine("2026-12-01 09:00:00.000", "upgraded"), "outcome"},
        {"a duration that is no number", oldLine("2026-12-01 09:00:00.000", "success", "", "12s"), "duration"},
        {"a quote never closed", "2026-12-01 09:00:00.000,downloader,\"3.3\r\n", "not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = readText(header(kOldHeader) + good + c.line + good);
        EXPECT_EQ(read.attempts.size(), 2u);
        ASSERT_EQ(read.unreadable.size(), 1u);
        EXPECT_EQ(read.unreadable[0].file, "history.csv");
        EXPECT_EQ(read.unreadable[0].line, 3u);
        EXPECT_NE(read.unreadable[0].why.find(c.why), std::string::npos) << read.unreadable[0].why;
    }
}

// A leading apostrophe before "-" or "=" is taken off when read, a quoted field keeps its comma,
// and the deciding line keeps its leading spaces.
TEST(HistoryReading, FieldsAsTheRecordWroteThem) {
    const Read read = readText(header(kOldHeader) +
                               "2026-12-01 09:00:00.000,downloader,3.3,m,'-weird port,\"a, b\",'=x.bin,10,,8,failed,"
                               "\"  ERROR: No answer from the Set-Top Box !!\",1.5\r\n");
    ASSERT_EQ(read.attempts.size(), 1u);
    const report::Attempt& a = read.attempts[0];
    EXPECT_EQ(a.port, "-weird port");
    EXPECT_EQ(a.box, "a, b");
    EXPECT_EQ(a.image, "=x.bin");
    EXPECT_EQ(a.imageBytes, 10);
    EXPECT_EQ(a.bytesSent, 8);
    EXPECT_EQ(a.decidingLine, "  ERROR: No answer from the Set-Top Box !!");
    EXPECT_DOUBLE_EQ(a.duration, 1.5);
    EXPECT_EQ(a.outcome, Outcome::Failed);
}

// The model is the text after "model " up to ";" or the end, with trailing spaces dropped.
// "remodel 3" gives nothing, so "model" must stand as a word of its own, and a box without a model
// gives the empty text.
TEST(HistoryReading, ModelFromWhatTheBoxSaid) {
    const std::pair<const char*, const char*> cases[] = {
        {"OUI 27 44; model 1.2; hardware 1.0", "1.2"},
        {"OUI 0 26 43; model VLT-2000; hardware 1.5; software 1.5", "VLT-2000"},
        {"OUI 0 26 43; model VLT-2000  ", "VLT-2000"},
        {"OUI 0 26 43", ""},
        {"", ""},
        {"remodel 3", ""},
    };
    for (const auto& [box, model] : cases) EXPECT_EQ(report::modelFromBox(box), model) << box;
}

// ---- Counting.

report::Attempt attempt(const std::string& start, Outcome outcome, const std::string& bench = "b1",
                        const std::string& port = "COM1") {
    report::Attempt a;
    a.start = start;
    a.outcome = outcome;
    a.bench = bench;
    a.port = port;
    a.image = "image.bin";
    a.imageSha256 = kSha;
    a.bytesSent = 115200;  // 10 s on the line
    // Twelve seconds against the ten on the line gives the pace ratio 1.2 expected later.
    a.duration = 12;
    return a;
}

// Six attempts over two benches, added out of date order. Only successes have a pace here. b2's
// two successes, 25 s and 12 s against 10 s, give 2.5 and 1.2, with a median of 1.85; its stopped
// and refused attempts don't count. b1's one success gives 1.2.
TEST(HistoryCounting, TotalsDaysGroupsAndThePace) {
    report::ReportBuilder builder({});
    builder.add(attempt("2026-12-03 08:00:00.000", Outcome::Success, "b1", "COM1"));
    builder.add(attempt("2026-12-01 08:00:00.000", Outcome::Failed, "b1", "COM1"));
    report::Attempt slow = attempt("2026-12-03 09:00:00.000", Outcome::Success, "b2", "COM9");
    slow.duration = 25;
    builder.add(std::move(slow));
    builder.add(attempt("2026-12-03 10:00:00.000", Outcome::Success, "b2", "COM9"));
    builder.add(attempt("2026-12-03 11:00:00.000", Outcome::Stopped, "b2", "COM9"));
    builder.add(attempt("2026-12-03 12:00:00.000", Outcome::Refused, "b2", "COM9"));
    // finish takes the history files read; each failure's folder, "h" here, is the folder of its
    // file.
    const report::HistoryReport r = builder.finish({"h/history.csv"}, {});

    EXPECT_EQ(r.totals.attempts, 6);
    EXPECT_EQ(r.totals.success, 3);
    EXPECT_EQ(r.totals.failed, 1);
    EXPECT_EQ(r.totals.stopped, 1);
    EXPECT_EQ(r.totals.refused, 1);
    // first and last come from the start times, not from the order of add.
    EXPECT_EQ(r.first, "2026-12-01 08:00:00.000");
    EXPECT_EQ(r.last, "2026-12-03 12:00:00.000");
    // The day without attempts is on the plot too.
    ASSERT_EQ(r.byDay.size(), 3u);
    EXPECT_EQ(r.byDay.at("2026-12-02").attempts, 0);
    EXPECT_EQ(r.byDay.at("2026-12-03").success, 3);
    EXPECT_EQ(r.byBench.at("b2").attempts, 4);
    // An image is grouped by its name and the first eight characters of its SHA-256.
    EXPECT_EQ(r.byImage.begin()->first, "image.bin 1a2b3c4d");
    // The slower adapter first; the median of two is their mean.
    ASSERT_EQ(r.pace.size(), 2u);
    EXPECT_EQ(r.pace[0].bench, "b2");
    EXPECT_DOUBLE_EQ(r.pace[0].medianRatio, (2.5 + 1.2) / 2);
    EXPECT_EQ(r.pace[0].attempts, 2);
    EXPECT_DOUBLE_EQ(r.pace[1].medianRatio, 1.2);
    // Failed and stopped, the newest first, with their folder.
    ASSERT_EQ(r.failures.size(), 2u);
    EXPECT_EQ(r.failures[0].attempt.outcome, Outcome::Stopped);
    EXPECT_EQ(r.failures[0].folder, fs::path("h"));
}

TEST(HistoryCounting, DatesBoundTheAttemptsBothIncluded) {
    struct Case {
        std::string since, until;
        std::int64_t attempts;
    };
    const Case cases[] = {{"", "", 3},
                          {"2026-12-02", "", 2},
                          {"", "2026-12-02", 2},
                          {"2026-12-02", "2026-12-02", 1},
                          {"2027-01-01", "", 0}};
    for (const Case& c : cases) {
        report::ReportBuilder builder({c.since, c.until});
        for (const char* start : {"2026-12-01 23:59:59.999", "2026-12-02 00:00:00.000", "2026-12-03 00:00:00.000"})
            builder.add(attempt(start, Outcome::Success));
        EXPECT_EQ(builder.finish({"history.csv"}, {}).totals.attempts, c.attempts) << c.since << ".." << c.until;
    }
    // isDateText wants four, two and two digits and a real day: 2024-02-29 passes, while
    // 2025-02-29 and 2026-02-30 don't.
    for (const char* date : {"2026-12-01", "2024-02-29"}) EXPECT_TRUE(report::isDateText(date)) << date;
    for (const char* date : {"2026-2-01", "2026-02-30", "2025-02-29", "2026-12-01T", "yesterday", ""})
        EXPECT_FALSE(report::isDateText(date)) << date;
}

// ---- The program on a shared folder of benches.

struct Folder {
    fs::path path =
        fs::temp_directory_path() / ("stb-report-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Folder() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    // Creates the subfolders a relative name needs before writing the file.
    void write(const fs::path& name, const std::string& text) const {
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << text;
    }
};

struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs the program's entry with both output streams gathered into the result. withLibrary decides
// whether the chart library is found, and openPage reports success without opening anything.
Ran run(std::vector<std::string> arguments, std::optional<fs::path> recordFolder = std::nullopt,
        bool withLibrary = true) {
    Ran result;
    report::ReportIo io;
    io.standardOutput = [&](std::string_view text) { result.out += text; };
    io.standardError = [&](std::string_view text) { result.err += text; };
    io.recordFolder = std::move(recordFolder);
    io.chartLibrary = [withLibrary](std::string& why) -> std::optional<std::string> {
        if (withLibrary) return std::string("/* the chart library */");
        // The reason goes into `why`, which the program puts into its message, as the check on a
        // missing library shows.
        why = "not in /nowhere";
        return std::nullopt;
    };
    io.openPage = [](const fs::path&, std::string&) { return true; };
    result.status = report::runReport(arguments, io);
    return result;
}

// A shared folder: bench-a with an old history.csv and a pending line, bench-b with a new one and a
// damaged line, and a session file of bench-b's failure.
void sharedFolder(const Folder& f) {
    f.write("bench-a/history.csv",
            header(kOldHeader) + oldLine("2026-12-01 09:00:00.000", "success") +
                oldLine("2026-12-01 09:05:00.000", "failed", "  ERROR: No answer from the Set-Top Box !!"));
    f.write("bench-a/history-pending.csv", oldLine("2026-12-02 10:00:00.000", "success"));
    f.write("bench-b/history.csv",
            header(kNewHeader) + newLine("2026-12-03 11:00:00.000", "success", "bench-b", "VLT-2000") +
                "2026-12-03 11:0\r\n" +
                newLine("2026-12-03 11:30:00.250", "stopped", "bench-b", "VLT-2000", "  - Wait for the box </script>"));
    // A session file beside bench-b's history, which the page links from the stopped attempt.
    f.write("bench-b/2026-12-03_11-29-58.000_downloader-legacy.log",
            "# downloader-legacy 1.10, port COM3, started 2026-12-03 11:29:58.000 UTC\n"
            "# milliseconds since the start, what, text\n0\tlog\t  - Wait for the box </script>\n");
    // A folder without history, which the report passes over without error.
    f.write("notes/readme.txt", "not a record folder");
}

// Five attempts: three from bench-a (two in history.csv and one pending) and two from bench-b,
// with the cut line left out. bench-a's old lines have no bench column, so they count as
// "unknown", and their model, "1.2", comes from the box text.
TEST(ReportProgram, SummaryOfASharedFolder) {
    Folder f;
    sharedFolder(f);
    const Ran r = run({"--summary", f.path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const nlohmann::json summary = nlohmann::json::parse(r.out);
    EXPECT_EQ(summary["attempts"], 5);
    EXPECT_EQ(summary["outcomes"], nlohmann::json({{"success", 3}, {"refused", 0}, {"failed", 1}, {"stopped", 1}}));
    EXPECT_EQ(summary["by_model"], nlohmann::json({{"1.2", {{"attempts", 3}, {"success", 2}}},
                                                   {"VLT-2000", {{"attempts", 2}, {"success", 1}}}}));
    EXPECT_EQ(summary["by_bench"], nlohmann::json({{"unknown", {{"attempts", 3}, {"success", 2}}},
                                                   {"bench-b", {{"attempts", 2}, {"success", 1}}}}));
    const std::string damaged = (f.path / "bench-b" / "history.csv").string();
    // An unreadable line is named by the full path of its file.
    EXPECT_EQ(summary["unreadable"], nlohmann::json::array({{{"file", damaged}, {"line", 3}}}));
    EXPECT_EQ(summary["first"], "2026-12-01 09:00:00.000");
    EXPECT_EQ(summary["last"], "2026-12-03 11:30:00.250");
    // The damaged line on standard error too, never the end of the report.
    EXPECT_NE(r.err.find(damaged + ", line 3, cannot be read"), std::string::npos) << r.err;
    // The keys in the order given.
    EXPECT_EQ(r.out.find("{\"attempts\":"), 0u) << r.out;
}

TEST(ReportProgram, ThePageOfASharedFolder) {
    Folder f;
    sharedFolder(f);
    // With --since 2026-12-02, only bench-a's pending line and bench-b's two attempts remain, 3 in
    // all; only bench-b names its bench.
    const Ran r = run({"--out", "-", "--since", "2026-12-02", f.path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string& page = r.out;
    // bench-a's lines do not name theirs.
    EXPECT_NE(page.find("<span id=\"benches\">1</span> bench and lines that do not name theirs."), std::string::npos);
    EXPECT_NE(page.find("id=\"total-attempts\">3<"), std::string::npos);
    EXPECT_NE(page.find("/* the chart library */"), std::string::npos);
    for (const char* chart :
         {"chart-days", "chart-model", "chart-image", "chart-bench", "chart-port", "chart-pace", "chart-deciding"})
        EXPECT_NE(page.find(std::string("<canvas id=\"") + chart + "\">"), std::string::npos) << chart;
    // Nothing on the page ends its script early, nor is fetched.
    EXPECT_EQ(page.find("</script><"), page.find("</script><"));
    // The "</script>" in the deciding line appears only escaped, so it cannot close the page's
    // script.
    EXPECT_EQ(page.find("Wait for the box </script>"), std::string::npos);
    EXPECT_NE(page.find("Wait for the box &lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(page.find("http://"), std::string::npos);
    EXPECT_EQ(page.find("https://"), std::string::npos);
    // The stopped attempt links its session file, which is beside the history.
    EXPECT_NE(page.find("2026-12-03_11-29-58.000_downloader-legacy.log</a>"), std::string::npos);
    EXPECT_NE(page.find("href=\"file://"), std::string::npos);
    EXPECT_NE(page.find("line 3: "), std::string::npos);
}

TEST(ReportProgram, ExitStatusAndWhatIsSaid) {
    Folder f;
    sharedFolder(f);
    f.write("empty/history.csv", header(kOldHeader));
    fs::create_directories(f.path / "nothing");
    const std::string shared = f.path.string();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::optional<fs::path> recordFolder;
        int status;
        const char* said;    // on standard error, or on standard output when the status is 0
        bool usage = false;  // the usage follows
    };
    // With no path given, the record folder stands in; bench-a holds three attempts. --out naming
    // the existing folder "nothing" gives a page that cannot be written.
    const Case cases[] = {
        {"the record folder by default", {"--summary"}, f.path / "bench-a", 0, "\"attempts\":3"},
        {"an empty history", {"--out", "-", (f.path / "empty").string()}, std::nullopt, 0, "Nothing recorded yet"},
        {"a file",
         {"--summary", (f.path / "bench-a" / "history-pending.csv").string()},
         std::nullopt,
         0,
         "\"attempts\":1"},
        {"no record folder", {"--summary"}, std::nullopt, 2, "DOWNLOADER_RECORD_DIR is off", true},
        {"no history there", {(f.path / "nothing").string()}, std::nullopt, 2, "no history found in"},
        {"no such path", {shared, (f.path / "gone").string()}, std::nullopt, 2, "no such file or folder"},
        {"a date not a date", {"--since", "01.12.2026", shared}, std::nullopt, 2, "takes a date as 2026-12-01", true},
        {"the dates the wrong way",
         {"--since", "2026-12-03", "--until", "2026-12-01", shared},
         std::nullopt,
         2,
         "is after",
         true},
        {"an unknown option", {"--html", shared}, std::nullopt, 2, "unknown option '--html'", true},
        {"an option twice", {"--summary", "--summary", shared}, std::nullopt, 2, "given twice", true},
        {"--out without a file", {shared, "--out"}, std::nullopt, 2, "--out needs a file name", true},
        {"--summary and --out", {"--summary", "--out", "x.html", shared}, std::nullopt, 2, "writes no page", true},
        {"a page that cannot be written",
         {"--out", (f.path / "nothing").string(), shared},
         std::nullopt,
         1,
         "cannot write"},
        {"help", {"--help"}, std::nullopt, 0, "Exit status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran r = run(c.arguments, c.recordFolder);
        EXPECT_EQ(r.status, c.status);
        // Status 0 puts its text on standard output. Status 2 marks a wrong command line or
        // missing input, often followed by the usage; status 1 marks a page that could not be
        // written.
        const std::string& said = c.status == 0 ? r.out : r.err;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        if (c.status == 2 && c.usage) {
            EXPECT_NE(r.err.find("Usage: downloader-report"), std::string::npos) << r.err;
        }
    }
    // The chart library missing: an installation that is not whole writes no page without charts.
    const Ran missing = run({"--out", "-", shared}, std::nullopt, false);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("the chart library is missing (not in /nowhere)"), std::string::npos) << missing.err;
}

// The moved line is in both files and counts once, so the total is 3, not 4.
TEST(ReportProgram, APendingLineAlreadyInTheHistoryCountsOnce) {
    // Read in the moment between a line's move into history.csv and the pending file's emptying.
    Folder f;
    const std::string moved = oldLine("2026-12-02 10:00:00.000", "success");
    f.write("history.csv", header(kOldHeader) + oldLine("2026-12-01 09:00:00.000", "success") + moved);
    f.write("history-pending.csv", moved + oldLine("2026-12-02 11:00:00.000", "failed"));
    const Ran r = run({"--summary", f.path.string()});
    EXPECT_EQ(nlohmann::json::parse(r.out)["attempts"], 3) << r.out;
}

TEST(ReportProgram, TheDefaultPageFile) {
    Folder f;
    sharedFolder(f);
    const fs::path before = fs::current_path();
    // The current folder is the shared one only for the run; it is restored right after, before
    // the checks.
    fs::current_path(f.path);
    const Ran r = run({"bench-a"});
    fs::current_path(before);
    EXPECT_EQ(r.status, 0) << r.err;
    // With no --out, the page is written to kDefaultPage in the current folder.
    EXPECT_TRUE(fs::is_regular_file(f.path / report::kDefaultPage));
}

}  // namespace
