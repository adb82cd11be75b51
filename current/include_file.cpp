/*
 * Reads a mode's include file line by line into an ImageDescription: a leniently parsed three-byte
 * OUI, six version pairs, the start date, the image file name, the version-table selector and the
 * download address. The strict fields run inside convert, which turns a run-time conversion error
 * into the file's field error naming the line and field, while a FileError passes through
 * unchanged. Each field is written as soon as it converts, so a failure leaves the earlier fields
 * updated.
 */
#include "current/include_file.h"

#include "runtime/file_reading.h"
#include "runtime/number.h"
#include "runtime/text_file.h"

namespace current {
namespace {

// Characters first..last of a line, counted from 1; only those present.
std::string chars(const std::string& line, std::size_t first, std::size_t last) {
    // A line shorter than first gives an empty string, and substr clamps a last beyond the end, so
    // "AB" with 1..3 gives "AB".
    if (first > line.size()) return {};
    return line.substr(first - 1, last - first + 1);
}

// A malformed pair gives 0, without a message.
std::uint8_t hexLenient(const std::string& digits) {
    const auto value = shell::parseInteger("$" + digits);
    return value ? static_cast<std::uint8_t>(*value) : 0;
}

std::uint8_t hexStrict(const std::string& digits) {
    // Only the low byte of the converted value is kept.
    return static_cast<std::uint8_t>(shell::strToInt("0x" + digits));
}

std::uint8_t numberStrict(const std::string& text) { return static_cast<std::uint8_t>(shell::strToInt(text)); }

constexpr const char* kPairExpected = "two hexadecimal digits, a separator and two more, e.g. 01.02";

// A strict conversion of the line read last; a failure names the file, the line and the field.
template <typename Convert>
void convert(const shell::TextFile& file, const char* field, const char* expected, Convert&& conversion) {
    try {
        conversion();
    } catch (const shell::FileError&) {
        throw;
    } catch (const shell::RunError& e) {
        throw file.fieldError(e, field, expected);
    }
}

// "MM.mm": characters 1-2 the major, 4-5 the minor; character 3 is skipped.
void readPair(shell::TextFile& file, const char* field, VersionPair& pair) {
    const std::string line = file.readLine();
    convert(file, field, kPairExpected, [&] {
        // Character 3 is never read, so "01.02", "01-02" and "01 02" all give major 1 and minor 2.
        pair.Major = hexStrict(chars(line, 1, 2));
        pair.Minor = hexStrict(chars(line, 4, 5));
    });
}

}  // namespace

std::string readIncludeFile(const std::string& path, ImageDescription& d) {
    shell::TextFile file(path);

    const std::string oui = file.readLine();
    // The line is read as three adjacent hex pairs, e.g. "AABBCC" gives AA, BB, CC, with no
    // separators.
    d.Oui[0] = hexLenient(chars(oui, 1, 2));
    d.Oui[1] = hexLenient(chars(oui, 3, 4));
    d.Oui[2] = hexLenient(chars(oui, 5, 6));

    readPair(file, "model code", d.ModelCode);
    readPair(file, "hardware version", d.HardwareVersion);
    readPair(file, "bootloader version", d.BootloaderVersion);
    readPair(file, "native software version", d.NativeVersion);
    readPair(file, "application software 1 version", d.App1Version);
    readPair(file, "application software 2 version", d.App2Version);

    // Only the first five characters of the date line are kept, and a shorter line keeps what it
    // has.
    d.StartDate = chars(file.readLine(), 1, 5);
    file.readLine();  // line 9 carries nothing we use
    d.ImageFileName = file.readLine();
    const std::string selector = file.readLine();
    convert(file, "version-table entry", "one decimal digit", [&] {
        d.VersionTableSelector = numberStrict(chars(selector, 1, 1));
    });

    // "0x" and eight hexadecimal digits, most significant first.
    const std::string address = file.readLine();
    convert(file, "download address", "0x and eight hexadecimal digits, e.g. 0x80010000", [&] {
        // The first four characters, "0x80" for 0x80010000, go whole to numberStrict with the
        // prefix included; the remaining pairs fill bytes 2, 1 and 0, so the array is stored least
        // significant first.
        d.DownloadAddress[3] = numberStrict(chars(address, 1, 4));
        d.DownloadAddress[2] = hexStrict(chars(address, 5, 6));
        d.DownloadAddress[1] = hexStrict(chars(address, 7, 8));
        d.DownloadAddress[0] = hexStrict(chars(address, 9, 10));
    });
    // This returns the raw ten characters rather than the converted bytes, so the log shows the
    // address as the file wrote it.
    return chars(address, 1, 10);
}

std::string addressLine(const std::string& downloadAddressText) {
    return "  The Download Address is " + downloadAddressText + " in the include file(./inc/xxxx.inc).";
}

}  // namespace current
