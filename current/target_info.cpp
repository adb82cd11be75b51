/*
 * Decodes the box's fixed-layout handshake blocks and turns its identification into text for the
 * session notes. fromBytes reads the 32-byte block at fixed offsets: two OUI bytes, six
 * major/minor pairs at offsets 2 to 13, five date bytes and thirteen reserved bytes. The address
 * block is read as four big-endian words. describe and noteBox print the version pairs in decimal,
 * and noteBox also gives the OUI as hex digits.
 */
#include "current/target_info.h"

#include <algorithm>
#include <cstdio>

namespace current {
namespace {

// Major comes from i and minor from i+1, so the caller must keep i+1 below 32.
VersionPair pairAt(const std::array<std::uint8_t, 32>& raw, std::size_t i) { return {raw[i], raw[i + 1]}; }

std::uint32_t bigEndianAt(const std::array<std::uint8_t, 16>& raw, std::size_t i) {
    // Bytes 12 34 56 78 at i give 0x12345678.
    return static_cast<std::uint32_t>(raw[i]) << 24 | static_cast<std::uint32_t>(raw[i + 1]) << 16 |
           static_cast<std::uint32_t>(raw[i + 2]) << 8 | raw[i + 3];
}

}  // namespace

TargetInfo TargetInfo::fromBytes(const std::array<std::uint8_t, 32>& raw) {
    TargetInfo info;
    info.Oui = {raw[0], raw[1]};
    info.ModelCode = pairAt(raw, 2);
    info.HardwareVersion = pairAt(raw, 4);
    info.BootloaderVersion = pairAt(raw, 6);
    info.NativeVersion = pairAt(raw, 8);
    info.App1Version = pairAt(raw, 10);
    info.App2Version = pairAt(raw, 12);
    // Offsets 14-18 are the date and 19-31 are reserved, so together with the pairs all 32 bytes
    // are used.
    std::copy_n(raw.begin() + 14, 5, info.StartDate.begin());
    std::copy_n(raw.begin() + 19, 13, info.Reserved.begin());
    return info;
}

std::string describe(const TargetInfo& info) {
    const auto pair = [](const VersionPair& v) { return std::to_string(v.Major) + "." + std::to_string(v.Minor); };
    return "OUI " + std::to_string(info.Oui[0]) + " " + std::to_string(info.Oui[1]) + "; model " + pair(info.ModelCode) +
           "; hardware " + pair(info.HardwareVersion) + "; bootloader " + pair(info.BootloaderVersion) + "; native " +
           pair(info.NativeVersion) + "; application 1 " + pair(info.App1Version) + "; application 2 " +
           pair(info.App2Version);
}

void noteBox(shell::UpgradeNotes& notes, const TargetInfo& info, std::uint8_t includeOuiFirst) {
    notes.boxSaid(describe(info));
    char oui[8];
    // Eight bytes hold the six hex digits and the terminator, e.g. an include byte 0x00 with box
    // bytes 0xAA 0xBB gives "00AABB".
    std::snprintf(oui, sizeof oui, "%02X%02X%02X", includeOuiFirst, info.Oui[0], info.Oui[1]);
    notes.boxField("oui", oui);
    const auto pair = [](const VersionPair& v) { return std::to_string(v.Major) + "." + std::to_string(v.Minor); };
    notes.boxField("model", pair(info.ModelCode));
    notes.boxField("hardware", pair(info.HardwareVersion));
    notes.boxField("bootloader", pair(info.BootloaderVersion));
    notes.boxField("native", pair(info.NativeVersion));
    notes.boxField("application_1", pair(info.App1Version));
    notes.boxField("application_2", pair(info.App2Version));
    std::string date;
    for (const std::uint8_t b : info.StartDate)
        date += b < 10 ? static_cast<char>('0' + b) : (b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?');
    notes.boxField("start_date", date);
}

TargetAddressBlock TargetAddressBlock::fromBytes(const std::array<std::uint8_t, 16>& raw) {
    // The first word is the box's download address, and the other three fill Further in order.
    return {bigEndianAt(raw, 0), {bigEndianAt(raw, 4), bigEndianAt(raw, 8), bigEndianAt(raw, 12)}};
}

}  // namespace current
