// SPDX-License-Identifier: MIT
// The PC's own constants for the C++ tests, written from the machine's definitions
// (the keyboard's scan codes, the colour attribute byte, the BIOS equipment word), not
// from the programs under test. tests/support/pbtest/pc.py holds the same for the
// Python tests; a test of the support checks that the two agree.
#pragma once

#include <cstdint>
#include <string>

namespace pctest {

// Scan codes of the keys without a character (INT 16h: AL = 00h, AH = the code).
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF10 = 0x44;
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanPgUp = 0x49;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanPgDn = 0x51;
constexpr uint8_t kScanIns = 0x52;
constexpr uint8_t kScanDel = 0x53;

// The two bytes a program reading by character gets for such a key.
inline std::string Extended(uint8_t scan) { return std::string{'\0', char(scan)}; }

// The attribute byte: foreground in bits 0-3, background in 4-6, blink in 7.
constexpr uint8_t kIntensity = 0x08;
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t Attribute(uint8_t foreground, uint8_t background, bool blink = false) {
  return uint8_t(foreground | background << 4 | (blink ? kBlink : 0));
}

// The display in the BIOS equipment word, bits 4-5.
constexpr uint16_t kEquipmentDisplayMask = 0x30;
constexpr uint16_t kEquipmentVga = 0x00;
constexpr uint16_t kEquipmentCga40 = 0x10;
constexpr uint16_t kEquipmentCga80 = 0x20;
constexpr uint16_t kEquipmentMono = 0x30;

}  // namespace pctest
