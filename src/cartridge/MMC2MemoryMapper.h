#pragma once

#include <cstdint>

#include "cartridge/Board.h"

// Mappers 9 (MMC2, PNROM) and 10 (MMC4, FxROM). Each 4 KB half of the
// pattern memory has two bank registers and a latch that picks one of them:
// the PPU's read of the second plane of tile $FD or $FE sets the half's latch
// to that tile, so the tile itself still comes from the bank before and
// what follows from the other. The MMC2 watches only row 0 of the tiles in
// the left half ($0FD8, $0FE8) and every row in the right ($1FD8-$1FDF,
// $1FE8-$1FEF); the MMC4 every row in both. Registers, one per 4 KB from
// $A000: program bank, the left half's $FD and $FE banks, the right half's,
// and the nametables (bit 0: 0 vertical, 1 horizontal).
class CMMC2MemoryMapper final : public CBoard {
public:
    enum class Variant {
        // An 8 KB program bank at $8000; $A000-$FFFF hold the last three.
        MMC2,
        // A 16 KB program bank at $8000, the last at $C000; 8 KB of program
        // RAM at $6000.
        MMC4,
    };

    // The latches see every pattern read, so character cells are not handed out.
    explicit CMMC2MemoryMapper(Variant variant) : m_variant(variant) { m_watchesCharacterReads = true; }

    // --- Lifecycle ---

    // The nametables are the mapper's to arrange; the MMC4 has at least
    // 8 KB of program RAM unless a NES 2.0 header says it has none.
    void ConfigureCartridge() override;
    // Maps the board, with every bank register 0, both latches on $FE and
    // vertical nametables.
    bool Install() override;
    // The console's reset does not reach the cartridge: the banks stay.
    void Reset() override {}

    // Save states: the registers, the latches and the nametable arrangement.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // --- Bus accesses ---

    // CPU: the program window. PPU: the character window, after which a
    // read of a watched address moves its half's latch.
    uint8_t Read(CBus* bus, uint16_t address) override;

private:
    static constexpr uint8_t LATCH_FD = 0xFD;
    static constexpr uint8_t LATCH_FE = 0xFE;

    // $A000-$FFFF: the register of the address's 4 KB; $8000-$9FFF nothing.
    void WriteRegister(uint16_t address, uint8_t value) override;
    // Points the windows where the registers and latches say.
    void UpdateWindows();
    // The character windows alone, after a latch moved.
    void UpdateCharacterWindows();

    Variant m_variant;
    uint8_t m_prgBank = 0;
    // [half][0: $FD, 1: $FE]
    uint8_t m_chrBanks[2][2] = {};
    uint8_t m_latches[2] = {LATCH_FE, LATCH_FE};
    uint8_t m_mirroring = 0;
};
