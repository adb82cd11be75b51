// A procedure against a simulated box on the virtual desk: the box, its link on virtual time, the
// window and the downloader, attached and the window created. A test takes the parts by name:
//   OnDesk<sim::CurrentBox, current::Downloader> run;
//   auto& [box, link, desk, downloader] = run;
#pragma once

#include <utility>

#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"

template <class BoxType, class DownloaderType>
struct OnDesk {
    template <class... BoxArguments>
    explicit OnDesk(BoxArguments&&... boxArguments) : box(std::forward<BoxArguments>(boxArguments)...) {
        desk.attach(downloader);
        desk.create();
    }
    OnDesk(const OnDesk&) = delete;
    OnDesk& operator=(const OnDesk&) = delete;

    BoxType box;
    sim::VirtualLink link{&box};
    sim::VirtualDesk desk{link};
    DownloaderType downloader{desk, link};
};
