#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSystem;

// Save states: the whole emulated machine (CPU, PPU, APU, the clock's
// phase, the mapper and every RAM) at the end of a pass. The file:
//   "VRNXSTAT", the format version (32 bits), the cartridge's hash (64
//   bits), the length of the machine's part (32 bits), that part, and an
//   FNV-1a hash (64 bits) of everything before it as the checksum.
// Numbers are little-endian. The cartridge's ROM is not in the state: the
// hash makes sure it is the same.

// 2: the CPU's held interrupt line, the MMC1's last write cycle, the MMC3's
// reload request. 3: the delta-modulation channel's fetch countdown, the
// CPU's current opcode and sprite copy. 4: the sound channels as the
// console's, the band-limited output's pending steps and filters; the PPU's
// vertical-blank race and I/O latch; the ticks of the next frame the units
// have run already (the clock); the CPU's pending interrupt in place of its
// poll countdowns; the MMC2/MMC4, Action 53, Namco 175/340 and the MMC3's
// program RAM control ($A001), the Sunsoft FME-7's registers, counter and
// 5B sound; the Namco 163's registers, counter and sound; NES 2.0 RAM sizes
// as the header gives them; the discrete and register boards' registers and
// cycle counters; the MMC5's registers, ExRAM, line detector and sound.
// 5: the MMC5's PCM request; the cycles since the APU's frame-interrupt
// flag rose (its IRQ line follows a cycle late); the PPU's odd-frame skip
// decision. 6: the PPU's fetches on the dots their pattern reads start
// (the first sprite fetch, the pre-render line's tiles, the next line's two
// tiles): a position saved between the old dot and the new one would
// fetch twice or not at all.
constexpr uint32_t SAVE_STATE_VERSION = 6;
// Far more than any supported cartridge's RAM and the rest of the machine.
constexpr size_t SAVE_STATE_MAX_BYTES = 1u << 20;

enum class StateRefusal { None, NothingLoaded, Missing, Damaged, OtherVersion, OtherCartridge };

// Why a state was refused, as the window shows it.
const char* StateRefusalText(StateRefusal refusal);
// The same in English, for the command line: "the file does not exist".
const char* StateRefusalReason(StateRefusal refusal);

// What identifies the cartridge: its header's sizes and mapper bytes (4-7)
// and its program and character ROM.
uint64_t CartridgeHash(const CSystem& system);

// The state file's bytes for the machine as it is now.
std::vector<uint8_t> EncodeState(const CSystem& system);
// Brings the machine to the state in `bytes`. Any refusal leaves the
// machine exactly as it was.
StateRefusal DecodeState(CSystem& system, const uint8_t* bytes, size_t size);

// The state file beside the cartridge (or in the fallback folder): slot N
// of "game.nes" is "game.stateN".
std::string StateSlotPath(const std::string& cartridgePath, int slot);

// Writes the machine's state to `path`, whole or not at all; false with
// the reason.
bool SaveStateFile(const CSystem& system, const std::string& path, std::string& error);
// Loads a state file; a refusal (a missing, damaged, foreign or other
// version's file) changes nothing. A file that cannot be read (no regular
// file, no right to read it) is Damaged, with the reason in `readError`
// where given.
StateRefusal LoadStateFile(CSystem& system, const std::string& path, std::string* readError = nullptr);
