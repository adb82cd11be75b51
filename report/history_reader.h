// Reading the record's history files for the report: history.csv and history-pending.csv, from a
// record folder, a folder of record folders (a shared folder with one folder a bench), or a file.
// Columns are found by the header's names, so that files begun with an older header read as well
// as new ones; a line that cannot be read is named and left out, never the end of the reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/upgrade_notes.h"

namespace report {

using shell::Outcome;

// One attempt, as a history line holds it.
struct Attempt {
    std::string start;  // "2026-12-15 10:45:12.345" (UTC), as written
    std::string program, port, box, image, imageSha256, decidingLine;
    std::string bench = "unknown";  // the bench column, or "unknown" for a line from before it
    std::string model = "unknown";  // the model column, else what the box said of its model
    std::int64_t imageBytes = -1;   // -1: not known
    std::int64_t bytesSent = -1;
    double duration = -1;  // seconds; -1: not known
    Outcome outcome = Outcome::Failed;
    std::size_t file = 0;  // which of the files read (HistoryFiles::files)
};

// A line that could not be read.
struct Unreadable {
    std::string file;      // as named on the page
    std::size_t line = 0;  // 1-based
    std::string why;
};

// The history files to read, in order, and what could not be found.
struct HistoryFiles {
    std::vector<std::filesystem::path> files;
    std::vector<std::string> missing;  // a path that does not exist, said as a sentence
};

// A record folder gives its history.csv and history-pending.csv; a folder without them, those of
// each of its sub-folders (in name order); a file, itself.
HistoryFiles findHistoryFiles(const std::vector<std::filesystem::path>& paths);

// The start of a history line, "YYYY-MM-DD HH:MM:SS" with perhaps ".mmm".
bool isStartText(std::string_view text);

// What the box said of its model ("OUI 27 44; model 1.2; hardware 1.0" gives "1.2"); empty when
// it did not say.
std::string modelFromBox(std::string_view box);

// Reads the lines of one history file's text. `fileIndex` goes into each attempt; `fileName`
// names the file in what is unreadable. `skip`: the hashes of lines to leave out (a pending line
// already in history.csv); `seen`, when given, gets the hash of every line read.
struct ReadOptions {
    std::size_t fileIndex = 0;
    std::string fileName;
    const std::vector<std::size_t>* skip = nullptr;  // sorted
    std::vector<std::size_t>* seen = nullptr;
};
void readHistoryText(std::string_view text, const ReadOptions& options, const std::function<void(Attempt&&)>& take,
                     std::vector<Unreadable>& unreadable);

// Reads every file: history.csv before the history-pending.csv beside it (whose lines already in
// history.csv, moved there while the report read, are left out). A file that cannot be opened is
// unreadable as a whole (line 0).
void readHistoryFiles(const std::vector<std::filesystem::path>& files, const std::function<void(Attempt&&)>& take,
                      std::vector<Unreadable>& unreadable);

}  // namespace report
