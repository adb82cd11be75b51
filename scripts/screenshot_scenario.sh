# The scenario both screenshot scripts play, scripts/screenshots.sh on Linux and
# scripts/screenshots-windows.sh under Wine: each program against stb-sim at four moments, waiting
# for the box, in the middle of the transfer, the success box, and a refusal. The pictures go to
# docs/images/ as PREFIX-NAME.png.
# Sourced after scripts/common.sh. The sourcing script sets
#   scratch        a scratch folder (the operator's folders go below it)
#   SHOT_PREFIX    what goes before each picture's name ("" or "windows-")
# and defines
#   run NAME PROGRAM [stb-sim arguments...]   starts stb-sim and the program in $scratch/NAME (prepared
#                                             here), and leaves the program's window in RUN_WINDOW
#   finish                                    answers the box and waits for the program to end
#   snap_transfer WINDOW NAME                 the picture in the middle of the transfer

SHOTS_DIR=$STB_ROOT/docs/images
mkdir -p "$SHOTS_DIR"

# Saves the window (its frame and a box over it included) as docs/images/PREFIX-NAME.png.
#   snap WINDOW NAME
snap() {
    snap_window "$1" "$SHOTS_DIR/$SHOT_PREFIX$2.png"
    echo "  $SHOT_PREFIX$2.png"
}

# Both programs, four pictures each.
#   play_screenshot_scenario BUILD_DIR PROGRAM_SUFFIX   (the build whose mode word is typed; "" or ".exe")
play_screenshot_scenario() {
    local build=$1 suffix=$2 name word
    say "downloader$suffix"
    for name in current-ok current-refused; do make_current_folder "$scratch/$name" $((160 * 1024 + 123)); done
    word=$(hidden_word "$build" STB_MODE_KEYWORD_3)
    # The box is switched on 8 s after stb-sim starts, and writes its flash slowly enough to watch.
    run current-ok downloader --box current --set power-on-ms=8000 --set mark-ms=120
    type_into_window "$RUN_WINDOW" "$word"
    snap "$RUN_WINDOW" downloader-1-waiting
    grown_past "$scratch/current-ok/heard.bin" $((75 * 1025))
    snap_transfer "$RUN_WINDOW" downloader-2-transfer
    box_shown "$scratch/current-ok/log.err"
    snap "$RUN_WINDOW" downloader-3-success
    finish
    # A box of another model.
    run current-refused downloader --box current --set model=1.3
    type_into_window "$RUN_WINDOW" "$word"
    box_shown "$scratch/current-refused/log.err"
    snap "$RUN_WINDOW" downloader-4-refusal
    finish

    say "downloader-legacy$suffix"
    for name in legacy-ok legacy-refused; do make_legacy_folder "$scratch/$name" $((65536 + 120 * 1024 + 7)); done
    run legacy-ok downloader-legacy "${LEGACY_BOX[@]}" --set software=1.4 --set power-on-ms=4000
    snap "$RUN_WINDOW" legacy-1-waiting
    grown_past "$scratch/legacy-ok/heard.bin" $((60 * 1025))
    snap_transfer "$RUN_WINDOW" legacy-2-transfer
    box_shown "$scratch/legacy-ok/log.err"
    snap "$RUN_WINDOW" legacy-3-success
    finish
    # A box whose software is newer than the image.
    run legacy-refused downloader-legacy "${LEGACY_BOX[@]}" --set software=1.9
    box_shown "$scratch/legacy-refused/log.err"
    snap "$RUN_WINDOW" legacy-4-refusal
    finish

    say "Pictures in $SHOTS_DIR"
}
