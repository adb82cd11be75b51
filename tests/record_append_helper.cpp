// One program's record for the test of programs appending to one history.csv at once: waits for
// the file GO to appear, then ends one attempt whose deciding line is LENGTH bytes of its INDEX.
// usage: record_append_helper FOLDER INDEX LENGTH GO
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "record/session_record.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string index = argv[2];
    const std::filesystem::path go = argv[4];
    shell::SessionRecord record(std::filesystem::path(argv[1]), {"downloader", "3.3", "COM" + index}, [] { return 0; });
    record.settle();
    while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    record.ledger().attemptStarted();
    record.ledger().attemptEnded(shell::Outcome::Success, std::string(std::stoul(argv[3]), static_cast<char>('A' + std::stoi(index))));
    return 0;
}
