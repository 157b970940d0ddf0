/*
 * Keeps a select port and eight bank registers, and derives every ROM window from them. A register
 * write changes the select or one register and then runs UpdateWindows, which recomputes all
 * windows, so no window holds state of its own. Install and LoadState end in the same call. The
 * boards differ only in the flags of the variant given to the constructor.
 */
#include "cartridge/Namco108MemoryMapper.h"

#include <array>

#include "cartridge/Cartridge.h"
#include "system/StateStream.h"
#include "system/System.h"

namespace {

// mapper, 2 KB banks from registers 2-5, character A16 from PPU A12,
// nametables from character A15, one screen from bit 6.
constexpr Namco108Variant VARIANTS[] = {
    {206, false, false, false, false},
    {76, true, false, false, false},
    {88, false, true, false, false},
    {95, false, false, true, false},
    {154, false, true, false, true},
};

}  // namespace

const Namco108Variant* CNamco108MemoryMapper::VariantOf(int mapper) {
    // The pointer returned refers to the constant table, so it stays valid for the whole run.
    for (const Namco108Variant& variant : VARIANTS) {
        if (variant.mapper == mapper) return &variant;
    }
    return nullptr;
}

void CNamco108MemoryMapper::ConfigureCartridge() {
    if (m_variant.nametablesFromCharacterA15 || m_variant.oneScreenFromBit6) {
        m_system->m_cartridge->m_mirroring = MIRROR_MAPPER;
    }
}

bool CNamco108MemoryMapper::Install() {
    const bool installed = CBoard::Install();
    // UpdateWindows counts program banks, so it must not run without program ROM. The base result
    // is kept and returned after the registers are set.
    if (m_prgRom == nullptr) return false;
    m_bankSelect = 0;
    for (uint8_t& value : m_registers) value = 0;
    m_registers[7] = 1;
    m_oneScreenUpper = 0;
    UpdateWindows();
    return installed;
}

void CNamco108MemoryMapper::WriteRegister(uint16_t address, uint8_t value) {
    // This stands before the address test because the bit counts at any address: $46 written to
    // $8000 selects register 6 and also shows the upper kilobyte.
    if (m_variant.oneScreenFromBit6) m_oneScreenUpper = (value >> 6) & 1;
    // The chip sees A0 and whether the address lies in $8000-$9FFF.
    if (address < 0x2000) {
        if (address & 1) {
            m_registers[m_bankSelect] = value;
        } else {
            m_bankSelect = value & 7;
        }
    }
    UpdateWindows();
}

void CNamco108MemoryMapper::UpdateWindows() {
    // Two 8 KB banks per 16 KB bank: with 8 of the latter the last is 15, so $C000 shows 14 and
    // $E000 shows 15.
    const auto lastBank = static_cast<uint32_t>(2 * ProgramBanks16k() - 1);
    MapProgram(0x8000, 8 * KB, m_registers[6] & 0x0F);
    MapProgram(0xA000, 8 * KB, m_registers[7] & 0x0F);
    MapProgram(0xC000, 8 * KB, lastBank - 1);
    MapProgram(0xE000, 8 * KB, lastBank);

    if (m_variant.twoKilobyteBanksFromRegisters2To5) {
        for (int i = 0; i < 4; ++i) {
            MapCharacter(static_cast<uint16_t>(i * 2 * KB), 2 * KB, m_registers[2 + i] & 0x3F);
        }
    } else {
        // The six bits the chip puts out, as 1 KB bank numbers.
        const uint8_t bankMask = m_variant.nametablesFromCharacterA15 ? 0x1F : 0x3F;
        // $40 banks of 1 KB are 64 KB, so register value $05 becomes bank $45 in the upper pattern
        // half.
        const uint8_t upperHalf = m_variant.characterHalfFromA12 ? 0x40 : 0x00;
        for (int i = 0; i < 2; ++i) {
            // Clearing bit 0 and setting it again for the second kilobyte makes an aligned pair:
            // value 5 gives banks 4 and 5.
            const auto bank = static_cast<uint8_t>(m_registers[i] & bankMask & 0xFE);
            MapCharacter(static_cast<uint16_t>(i * 2 * KB), KB, bank);
            MapCharacter(static_cast<uint16_t>(i * 2 * KB + KB), KB, bank | 1u);
        }
        for (int i = 0; i < 4; ++i) {
            MapCharacter(static_cast<uint16_t>(0x1000 + i * KB), KB, (m_registers[2 + i] & bankMask) | upperHalf);
        }
    }

    if (m_variant.nametablesFromCharacterA15) {
        // Bit 5 is left out of the bank mask $1F for this variant, so $25 in register 0 gives
        // banks 4 and 5 and the second nametable kilobyte.
        const auto first = static_cast<uint8_t>((m_registers[0] >> 5) & 1);
        const auto second = static_cast<uint8_t>((m_registers[1] >> 5) & 1);
        ArrangeNametableKilobytes({first, first, second, second});
    } else if (m_variant.oneScreenFromBit6) {
        ArrangeNametables(m_oneScreenUpper ? NametableArrangement::SINGLE_SCREEN_UPPER
                                           : NametableArrangement::SINGLE_SCREEN);
    }
}

void CNamco108MemoryMapper::SaveState(CStateWriter& state) const {
    state.Tag("N108");
    state.U8(m_bankSelect);
    state.Bytes(m_registers, sizeof m_registers);
    state.U8(m_oneScreenUpper);
}

bool CNamco108MemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("N108")) return false;
    const uint8_t bankSelect = state.U8();
    // Values go into locals first, so a state refused here leaves the registers as they were.
    uint8_t registers[8] = {};
    state.Bytes(registers, sizeof registers);
    const uint8_t oneScreenUpper = state.U8();
    // A select above 7 would index past the eight registers. The registers need no check, since
    // their masks are applied on use.
    if (!state.Ok() || bankSelect > 7 || oneScreenUpper > 1) return false;
    m_bankSelect = bankSelect;
    for (int i = 0; i < 8; ++i) m_registers[i] = registers[i];
    m_oneScreenUpper = oneScreenUpper;
    UpdateWindows();
    return true;
}
