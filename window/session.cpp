#include "window/form.h"
#include "window/program.h"

namespace shell {

UpgradeNotes& Desktop::notesFor(SessionRecord& record) { return record.ledger(); }

int runSession(const Program& program, Desktop& desktop) {
    Form& form = desktop.makeWindow(program, desktop.makeLink());
    // The record of the session on disk, from before start-up to the end.
    SessionRecord record(recordFolder(), {program.name, program.version, form.link().portName()},
                         [&form] { return form.link().nowMs(); });
    form.setRecord(&record);
    const std::unique_ptr<FormHandlers> handlers = program.makeHandlers(form, form.link(), desktop.notesFor(record));
    form.attach(*handlers);
    // FormCreate runs before the window shows: its boxes come first.
    form.create();
    if (!form.closed()) desktop.run();
    desktop.ended();
    form.setRecord(nullptr);
    return desktop.exitStatus();
}

}  // namespace shell
