// downloader-legacy: the older generation's upgrade program.
#include "legacy/legacy_downloader.h"
#include "app/run_program.h"

int main(int argc, char** argv) {
    // The Program gives the command-line name, the legacy generation, a display string and the
    // version, plus a factory that builds the legacy downloader on the window, link and notes it
    // is handed.
    return shell::platformMain(argc, argv,
                             {"downloader-legacy", shell::Generation::Legacy,
                              "::::: Veltora STB  Serial DownLoader v1.10 :::::", "1.10",
                              [](shell::Window& window, shell::SerialLink& link, shell::UpgradeNotes& notes) {
                                  return std::make_unique<legacy::LegacyDownloader>(window, link, notes);
                              }});
}
