// downloader: the current generation's upgrade program.
#include "current/downloader.h"
#include "app/run_program.h"

int main(int argc, char** argv) {
    // The Program gives the command-line name, the current generation, a display string and the
    // version, plus a factory that builds the current downloader on the window, link and notes it
    // receives.
    return shell::platformMain(argc, argv,
                             {"downloader", shell::Generation::Current,
                              "::::: Veltora STB  Serial DownLoader v3.3 :::::", "3.3",
                              [](shell::Window& window, shell::SerialLink& link, shell::UpgradeNotes& notes) {
                                  return std::make_unique<current::Downloader>(window, link, notes);
                              }});
}
