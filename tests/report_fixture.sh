# The history of a service centre's shared folder, written by hand for downloader-report's tests:
# three benches, old lines and new, a pending file, a damaged line and the session file of a
# failure. Sourced by report_browser.sh and win32_report.sh.
#   make_report_fixture DIR    (DIR/shared is the folder; DIR/failed-starts lists the starts of the
#                              failed and stopped attempts, one a line)

REPORT_OLD_HEADER='start (UTC),program,version,mode,port,box,image,image bytes,image SHA-256,bytes sent,outcome,deciding line,duration (s)'
REPORT_NEW_HEADER="$REPORT_OLD_HEADER,bench,oui,model,hardware,bootloader,native,application_1,application_2,software,step,status"
REPORT_SHA=5f2a6c0e9b1d4a7e8c3f2b1a0d9e8f7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f10
REPORT_BOX='OUI 27 44; model 1.2; hardware 1.0; bootloader 1.0; native 2.0; application 1 1.0; application 2 1.0'

# A line of the oldest kind: START OUTCOME DECIDING DURATION
report_old_line() {
    printf '%s,downloader,3.3,application software 1,/dev/ttyUSB0,%s,app1.bin,1048576,%s,1048576,%s,"%s",%s\r\n' \
        "$1" "$REPORT_BOX" "$REPORT_SHA" "$2" "$3" "$4"
}
# A line with the bench and the box's parts: START OUTCOME DECIDING DURATION BENCH PORT MODEL
report_new_line() {
    printf '%s,downloader-legacy,1.10,normal,%s,"OUI 0 26 43; model %s; hardware 1.5; software 1.5",rom.bin,1048576,%s,983040,%s,"%s",%s,%s,001A2B,%s,1.5,,,,,1.5,done,0\r\n' \
        "$1" "$6" "$7" "$REPORT_SHA" "$2" "$3" "$4" "$5" "$7"
}

make_report_fixture() {
    local dir=$1 shared=$1/shared
    mkdir -p "$shared/bench-a" "$shared/bench-b" "$shared/bench-c"
    {
        printf '%s\r\n' "$REPORT_OLD_HEADER"
        report_old_line '2026-12-01 08:00:00.000' success '  - Write Flash Done !!' 92.500
        report_old_line '2026-12-01 08:05:00.000' failed '  ERROR: No answer from the Set-Top Box !!' 14.200
        report_old_line '2026-12-01 08:10:00.000' refused '  - Invalid OUI !!' 0.400
        report_old_line '2026-12-02 09:00:00.000' success '  - Write Flash Done !!' 93.100
    } >"$shared/bench-a/history.csv"
    report_old_line '2026-12-02 09:30:00.000' success '  - Write Flash Done !!' 92.800 >"$shared/bench-a/history-pending.csv"
    printf '# downloader 3.3, port /dev/ttyUSB0, started 2026-12-01 08:04:58.000 UTC\n# milliseconds since the start, what, text\n2000\tlog\t2. Start Software Upgrade\n16200\tlog\t  ERROR: No answer from the Set-Top Box !!\n' \
        >"$shared/bench-a/2026-12-01_08-04-58.000_downloader.log"
    {
        printf '%s\r\n' "$REPORT_NEW_HEADER"
        report_new_line '2026-12-02 10:00:00.000' success 'Please Turn Off and On  !!!' 90.100 bench-b COM3 VLT-2000
        report_new_line '2026-12-02 10:20:00.000' stopped '  - Sending block 12 of 16' 30.000 bench-b COM3 VLT-2000
        printf '2026-12-02 10:3\r\n'
        report_new_line '2026-12-03 11:00:00.000' success 'Please Turn Off and On  !!!' 131.000 bench-b COM4 VLT-2000
    } >"$shared/bench-b/history.csv"
    {
        printf '%s\r\n' "$REPORT_NEW_HEADER"
        report_old_line '2026-12-03 12:00:00.000' success '  - Write Flash Done !!' 92.000
        report_new_line '2026-12-03 12:30:00.000' failed '  ERROR: Verify failed <block 3> & ""more""' 40.500 bench-c COM1 VLT-3000
    } >"$shared/bench-c/history.csv"
    printf '%s\n' '2026-12-01 08:05:00.000' '2026-12-02 10:20:00.000' '2026-12-03 12:30:00.000' >"$dir/failed-starts"
}
