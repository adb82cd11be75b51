// The operator's files written on a Korean Windows (code page 949), under Wine started with that
// code page: their texts shown in UTF-8 in the log and the boxes, the file names they give opened
// exactly as written, and the image held without sharing while it is sent.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "current/downloader.h"
#include "current/modes.h"
#include "current_test_files.h"
#include "on_desk.h"
#include "watched_box.h"
#include "keywords.h"
#include "legacy/legacy_downloader.h"
#include "runtime/run_error.h"
#include "sim/current_box.h"
#include "sim/legacy_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "transfer/image_file.h"

namespace {

using namespace current_test;

// The same texts in code page 949 (as the files hold them) and in UTF-8 (as they are shown).
const std::string kImageName949 = "\xC6\xDF\xBF\xFE\xBE\xEE" ".bin";  // 펌웨어.bin
const std::wstring kImageNameWide = L"\uD38C\uC6E8\uC5B4.bin";
const std::string kMissing949 = "\xBE\xF8\xB4\xC2" ".bin";  // 없는.bin
const std::string kMissingShown = "\xEC\x97\x86\xEB\x8A\x94.bin";
const std::string kDate949 = "\xB3\xAF\xC2\xA5" "1";  // 날짜1
const std::string kDateShown = "\xEB\x82\xA0\xEC\xA7\x9C" "1";
const std::string kModel949 = "\xBC\xC2\xC5\xE9\xB9\xDA\xBD\xBA";  // 셋톱박스
const std::string kModelShown = "\xEC\x85\x8B\xED\x86\xB1\xEB\xB0\x95\xEC\x8A\xA4";
const std::string kGa949 = "\xB0\xA1";  // 가
const std::string kGaShown = "\xEA\xB0\x80";

bool logHas(const sim::VirtualDesk& desk, const std::string& line) {
    return std::find(desk.log.begin(), desk.log.end(), line) != desk.log.end();
}

class KoreanFiles : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::GetACP(), 949u) << "Wine must be started with the Korean code page (LC_ALL=ko_KR.UTF-8)";
    }
    WorkingDir dir{"stb-code-page"};
};

TEST_F(KoreanFiles, TheImageNamedInCodePage949IsFoundAndItsTextsShownInUtf8) {
    IncludeLines lines;
    lines.image = kImageName949;
    lines.date = kDate949;
    writeFile(std::string(current::modeInfo(2).includeFile), lines.text());
    Bytes image(5 * 1024 + 3);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    // Written by its wide name, as Explorer would.
    const HANDLE file = ::CreateFileW(kImageNameWide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError() << " in " << std::filesystem::current_path().string();
    DWORD written = 0;
    ::WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr);
    ::CloseHandle(file);
    ASSERT_EQ(written, image.size());

    OnDesk<WatchedBox, current::Downloader> run;
    auto& [box, link, desk, downloader] = run;
    desk.type(config::kModeKeywords[1]);
    // During the upload the image is shared with readers only: no writer, but a second upload.
    bool tried = false;
    box.actAfter(6 + 8 + 2 * 1025, [&] {
        tried = true;
        const HANDLE writer = ::CreateFileW(kImageNameWide.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
        try {
            transfer::ImageFile second(kImageName949);
        } catch (const shell::RunError& e) {
            ADD_FAILURE() << "a second upload could not open the image: " << e.what();
        }
    });
    ASSERT_TRUE(desk.runUntilClosed(60'000)) << testing::PrintToString(desk.log) << testing::PrintToString(desk.dialogs);

    EXPECT_TRUE(tried);
    EXPECT_TRUE(logHas(desk, "  -. Start DATE : " + kDateShown + " ."));
    EXPECT_EQ(desk.dialogs.back(), (sim::Dialog{"message", "Congraturation! Software Upgrade OK !!!!"}));
    Bytes sent = box.inner.record().image;
    sent.resize(image.size());
    EXPECT_EQ(sent, image);
    EXPECT_EQ(box.inner.record().startDate, kDate949);  // the box gets the date as the file holds it
    // Once the upload is over, the image is free again.
    const HANDLE writer = ::CreateFileW(kImageNameWide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
}

TEST_F(KoreanFiles, AMissingImageIsNamedInUtf8) {
    IncludeLines lines;
    lines.image = kMissing949;
    writeFile(std::string(current::modeInfo(2).includeFile), lines.text());
    OnDesk<sim::CurrentBox, current::Downloader> run;
    auto& [box, link, desk, downloader] = run;
    desk.type(config::kModeKeywords[1]);
    desk.runFor(3'000);
    EXPECT_EQ(desk.dialogs, (std::vector<sim::Dialog>{{"error", "Cannot open file " + kMissingShown + "."}}));
    EXPECT_EQ(desk.log.back(), "  - The image file " + kMissingShown + ": there is no such file.");
}

TEST_F(KoreanFiles, ALegacyModelNameAndAConversionErrorAreShownInUtf8) {
    writeFile("install.inc", "001A2B\r\n" + kModel949 + "\r\n01.05\r\n01.05\r\n");
    writeFile("rom.bin", std::string(65'536 + 3 * 1024, 'r'));
    sim::LegacyBoxSettings settings;
    settings.modelName = kModel949;
    OnDesk<sim::LegacyBox, legacy::LegacyDownloader> run(settings);
    auto& [box, link, desk, downloader] = run;
    ASSERT_TRUE(desk.runUntilClosed(60'000));
    EXPECT_TRUE(logHas(desk, "  - Model : " + kModelShown));
    EXPECT_EQ(box.image.size(), 3u * 1024);

    writeFile("install.inc", "001A2B\r\n" + kModel949 + "\r\n" + kGa949 + ".05\r\n01.05\r\n");
    sim::LegacyBox again(settings);
    sim::VirtualLink link2(&again);
    sim::VirtualDesk desk2(link2);
    legacy::LegacyDownloader downloader2(desk2, link2);
    desk2.attach(downloader2);
    desk2.create();
    desk2.runFor(2'000);
    EXPECT_EQ(desk2.dialogs, (std::vector<sim::Dialog>{{"error", "'" + kGaShown + "' is not a valid integer value."}}));
}

}  // namespace
