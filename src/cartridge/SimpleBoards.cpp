#include "cartridge/SimpleBoards.h"

#include "cartridge/Cartridge.h"
#include "cartridge/LowRange.h"
#include "system/Memory.h"
#include "system/StateStream.h"
#include "system/System.h"

namespace {

using Arrangement = NametableArrangement;

SimpleBoardBanks Prg32(uint32_t bank) {
    SimpleBoardBanks banks;
    banks.prg8000 = 2 * bank;
    banks.prgC000 = 2 * bank + 1;
    return banks;
}

// A switched bank at $8000, the last one fixed at $C000.
SimpleBoardBanks Prg16(uint32_t bank, uint32_t lastPrg16) {
    SimpleBoardBanks banks;
    banks.prg8000 = bank;
    banks.prgC000 = lastPrg16;
    return banks;
}

SimpleBoardBanks WithChr8(SimpleBoardBanks banks, uint32_t bank) {
    banks.chr[0] = bank;
    return banks;
}

SimpleBoardBanks WithScreen(SimpleBoardBanks banks, bool upper) {
    banks.arranged = true;
    banks.arrangement = upper ? Arrangement::SINGLE_SCREEN_UPPER : Arrangement::SINGLE_SCREEN;
    return banks;
}

// Jaleco's JF-17 and JF-19 load a bank when its bit rises: bit 7 the
// program bank, bit 6 the character bank, both from bits 0-3. Register 0
// holds the last value, 1 the program bank, 2 the character bank.
void StoreOnRisingBits(uint8_t registers[4], uint16_t, uint8_t value, uint8_t) {
    const uint8_t rising = static_cast<uint8_t>(value & ~registers[0]);
    if (rising & 0x80) registers[1] = value & 0x0F;
    if (rising & 0x40) registers[2] = value & 0x0F;
    registers[0] = value;
}

// BF9093: $C000-$FFFF picks the program bank; Fire Hawk's board (submapper
// 1) takes bit 4 at $8000-$9FFF as the one-screen select, and an iNES image
// is read the same way at $9000-$9FFF, where only Fire Hawk writes.
void StoreCamerica(uint8_t registers[4], uint16_t address, uint8_t value, uint8_t submapper) {
    if (address >= 0xC000) {
        registers[0] = value;
    } else if (address < 0xA000 && (submapper == 1 || address >= 0x9000)) {
        registers[1] = static_cast<uint8_t>(0x80 | (value & 0x10));
    }
}

// BF9096: $8000-$BFFF picks the 64 KB block, $C000-$FFFF the 16 KB bank in it.
void StoreQuattro(uint8_t registers[4], uint16_t address, uint8_t value, uint8_t) {
    registers[address >= 0xC000 ? 0 : 1] = value;
}

// Whether the registers hold what the board's writes can leave there: a
// board that stores whole values uses register 0 alone, the others keep
// their power-up 0.
bool RegistersReachable(const SimpleBoardWiring& wiring, const uint8_t registers[4]) {
    if (registers[3] != 0) return false;
    if (wiring.store == StoreOnRisingBits) return registers[1] <= 0x0F && registers[2] <= 0x0F;
    if (registers[2] != 0) return false;
    if (wiring.store == StoreCamerica) return registers[1] == 0 || (registers[1] & ~0x10) == 0x80;
    return wiring.store == StoreQuattro || registers[1] == 0;
}

constexpr uint16_t ANY = 0x0000;

const SimpleBoardWiring WIRINGS[] = {
    // Jaleco JF-05..JF-10, Konami: character bank in bits 0-1, swapped.
    {87, 0x6000, 0x7FFF, ANY, ANY, BusConflicts::NONE, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t) { return WithChr8(Prg32(0), ((r[0] & 1) << 1) | ((r[0] >> 1) & 1)); }},
    // Jaleco JF-13: 32 KB in bits 4-5, character bank bits 0-1 and 6 as bit 2;
    // $7000-$7FFF drives the speech chip.
    {86, 0x6000, 0x6FFF, ANY, ANY, BusConflicts::NONE, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t) {
         return WithChr8(Prg32((r[0] >> 4) & 3), (r[0] & 3) | ((r[0] >> 4) & 4));
     }},
    // Jaleco JF-11/JF-14: 32 KB in bits 4-5, 8 KB character bank in bits 0-3.
    {140, 0x6000, 0x7FFF, ANY, ANY, BusConflicts::NONE, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t) { return WithChr8(Prg32((r[0] >> 4) & 3), r[0] & 0x0F); }},
    // Sunsoft-1: 4 KB at $0000 from bits 0-2, at $1000 from bits 4-6 with
    // the top bank line tied high.
    {184, 0x6000, 0x7FFF, ANY, ANY, BusConflicts::NONE, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t) {
         SimpleBoardBanks banks = Prg32(0);
         banks.chrKilobytes = 4;
         banks.chr[0] = r[0] & 7;
         banks.chr[1] = ((r[0] >> 4) & 7) | 4;
         return banks;
     }},
    // Bandai 74161: 16 KB in bits 4-7, 8 KB character bank in bits 0-3.
    {70, 0x8000, 0xFFFF, ANY, ANY, BusConflicts::ALWAYS, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t last) { return WithChr8(Prg16(r[0] >> 4, last), r[0] & 0x0F); }},
    // Bandai 74161 with one-screen select in bit 7, 16 KB in bits 4-6.
    {152, 0x8000, 0xFFFF, ANY, ANY, BusConflicts::ALWAYS, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t last) {
         return WithScreen(WithChr8(Prg16((r[0] >> 4) & 7, last), r[0] & 0x0F), r[0] & 0x80);
     }},
    // Sunsoft-2 on the Sunsoft-3 board: 16 KB in bits 4-6, character bank
    // bits 0-2 and 7 as bit 3, one-screen select in bit 3.
    {89, 0x8000, 0xFFFF, ANY, ANY, BusConflicts::ALWAYS, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t last) {
         return WithScreen(WithChr8(Prg16((r[0] >> 4) & 7, last), ((r[0] >> 4) & 8) | (r[0] & 7)), r[0] & 0x08);
     }},
    // Sunsoft-2 on the Sunsoft-3R board: 16 KB in bits 4-6; bit 0 enables
    // the character RAM.
    {93, 0x8000, 0xFFFF, ANY, ANY, BusConflicts::ALWAYS, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t last) {
         SimpleBoardBanks banks = Prg16((r[0] >> 4) & 7, last);
         banks.chrEnabled = r[0] & 1;
         return banks;
     },
     false, 0x01},
    // CNROM whose latch feeds the character ROM's enables through a diode:
    // the submapper's value in bits 0-1 enables it (4: 0, 5: 1, 6: 2, 7: 3);
    // otherwise any value with bits 0-1 not both clear but $13 does.
    {185, 0x8000, 0xFFFF, ANY, ANY, BusConflicts::ALWAYS, nullptr,
     [](const uint8_t* r, uint8_t submapper, uint32_t) {
         SimpleBoardBanks banks = Prg32(0);
         banks.chrEnabled = submapper >= 4 && submapper <= 7 ? (r[0] & 3) == (submapper & 3)
                                                              : (r[0] & 3) != 0 && r[0] != 0x13;
         return banks;
     }},
    // Irem TAM-S1 at $8000-$BFFF: the last bank at $8000, 16 KB at $C000 from
    // bits 0-4, bits 6-7 the nametables (one-screen lower, horizontal,
    // vertical, one-screen upper).
    {97, 0x8000, 0xBFFF, ANY, ANY, BusConflicts::NONE, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t last) {
         SimpleBoardBanks banks;
         banks.prg8000 = last;
         banks.prgC000 = r[0] & 0x1F;
         banks.arranged = true;
         constexpr Arrangement arrangements[] = {Arrangement::SINGLE_SCREEN, Arrangement::HORIZONTAL,
                                                 Arrangement::VERTICAL, Arrangement::SINGLE_SCREEN_UPPER};
         banks.arrangement = arrangements[r[0] >> 6];
         return banks;
     }},
    // Jaleco JF-19: the first bank fixed at $8000, the switched one at $C000.
    {92, 0x8000, 0xFFFF, ANY, ANY, BusConflicts::ALWAYS, StoreOnRisingBits,
     [](const uint8_t* r, uint8_t, uint32_t) {
         SimpleBoardBanks banks = WithChr8({}, r[2]);
         banks.prg8000 = 0;
         banks.prgC000 = r[1];
         return banks;
     }},
    // Jaleco JF-17: the switched bank at $8000, the last fixed at $C000.
    {72, 0x8000, 0xFFFF, ANY, ANY, BusConflicts::ALWAYS, StoreOnRisingBits,
     [](const uint8_t* r, uint8_t, uint32_t last) { return WithChr8(Prg16(r[1], last), r[2]); }},
    // Irem's four-screen board (Napoleon Senki): 32 KB in bits 0-3, 2 KB of
    // character ROM at $0000 from bits 4-7, character RAM above.
    {77, 0x8000, 0xFFFF, ANY, ANY, BusConflicts::ALWAYS, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t) {
         SimpleBoardBanks banks = Prg32(r[0] & 0x0F);
         banks.chrKilobytes = 2;
         banks.chr[0] = r[0] >> 4;
         banks.arranged = true;
         banks.arrangement = Arrangement::FOUR_SCREEN;
         return banks;
     },
     true},
    // Camerica BF9093.
    {71, 0x8000, 0xFFFF, ANY, ANY, BusConflicts::NONE, StoreCamerica,
     [](const uint8_t* r, uint8_t, uint32_t last) {
         SimpleBoardBanks banks = Prg16(r[0], last);
         if (r[1] & 0x80) banks = WithScreen(banks, r[1] & 0x10);
         return banks;
     }},
    // Camerica BF9096 (Quattro): the block in bits 3-4 of $8000, its last
    // bank fixed at $C000; the Aladdin Deck Enhancer (submapper 1) swaps the
    // block's two lines.
    {232, 0x8000, 0xFFFF, ANY, ANY, BusConflicts::NONE, StoreQuattro,
     [](const uint8_t* r, uint8_t submapper, uint32_t) {
         const uint32_t block =
             submapper == 1 ? ((r[1] >> 4) & 1) | ((r[1] >> 2) & 2) : static_cast<uint32_t>((r[1] >> 3) & 3);
         SimpleBoardBanks banks;
         banks.prg8000 = 4 * block + (r[0] & 3);
         banks.prgC000 = 4 * block + 3;
         return banks;
     }},
    // AVE NINA-03/06 at $4100-$5FFF with A8 set: 32 KB in bit 3, 8 KB
    // character bank in bits 0-2.
    {79, 0x4100, 0x5FFF, 0xE100, 0x4100, BusConflicts::NONE, nullptr,
     [](const uint8_t* r, uint8_t, uint32_t) { return WithChr8(Prg32((r[0] >> 3) & 1), r[0] & 7); }},
};

}  // namespace

const SimpleBoardWiring* FindSimpleBoardWiring(int mapper) {
    for (const SimpleBoardWiring& wiring : WIRINGS) {
        if (wiring.mapper == mapper) return &wiring;
    }
    return nullptr;
}

bool CSimpleBoard::Install() {
    const bool installed = CBoard::Install();
    if (m_prgRom == nullptr) return false;
    const CCartridge* cartridge = m_system->m_cartridge;
    m_lastPrg16 = cartridge->m_prgRomBanks - 1u;
    m_submapper = cartridge->m_headerFormat == HeaderFormat::NES_2_0 ? cartridge->m_submapper : 0;
    switch (m_wiring.busConflicts) {
    case BusConflicts::NONE: m_busConflicts = false; break;
    case BusConflicts::ALWAYS: m_busConflicts = true; break;
    case BusConflicts::UNLESS_SUBMAPPER_1: m_busConflicts = m_submapper != 1; break;
    case BusConflicts::ONLY_SUBMAPPER_2: m_busConflicts = m_submapper == 2; break;
    }
    // Below $8000 the registers take writes only.
    if (m_wiring.first < 0x8000) MapLowRange(m_cpuBus, this, MAP_WRITE, m_wiring.first, m_wiring.last);
    if (m_wiring.characterRamAbove2k) {
        auto* ram = GetComponentAs<CMemory>(m_system, SLOT_CHR_RAM);
        if (ram == nullptr) {
            ram = new CMemory(8 * KB);
            ram->m_bankShift = 13;
            ram->m_offsetMask = 0x1FFF;
            m_system->SetComponent(SLOT_CHR_RAM, ram);
        }
        m_ppuBus->MapRange(ram, 0x0000, 0x1FFF, MAP_READ | MAP_WRITE, 0x0800, 0x1FFF);
    }
    m_registers[0] = m_wiring.powerUp;
    Apply();
    return installed;
}

void CSimpleBoard::Apply() {
    const SimpleBoardBanks banks = m_wiring.select(m_registers, m_submapper, m_lastPrg16);
    MapProgram(0x8000, 16 * KB, banks.prg8000);
    MapProgram(0xC000, 16 * KB, banks.prgC000);
    const uint32_t chrBytes = banks.chrKilobytes * KB;
    MapCharacter(0x0000, chrBytes, banks.chr[0]);
    if (chrBytes < 8 * KB && !m_wiring.characterRamAbove2k) {
        MapCharacter(static_cast<uint16_t>(chrBytes), chrBytes, banks.chr[1]);
    }
    if (banks.arranged) ArrangeNametables(banks.arrangement);
    if (banks.chrEnabled != m_chrEnabled) {
        m_chrEnabled = banks.chrEnabled;
        m_ppuBus->NoteMapChange();
    }
}

uint8_t CSimpleBoard::Read(CBus* bus, uint16_t address) {
    // The pattern address's low byte is what the PPU's multiplexed lines
    // still hold when no chip answers.
    if (bus != m_cpuBus && !m_chrEnabled) return static_cast<uint8_t>(address);
    return CBoard::Read(bus, address);
}

void CSimpleBoard::Write(CBus* bus, uint16_t address, uint8_t value) {
    if (bus != m_cpuBus) {
        if (m_chrEnabled) CBoard::Write(bus, address, value);
        return;
    }
    const uint16_t cpuAddress = CpuAddress(address);
    if (cpuAddress < m_wiring.first || cpuAddress > m_wiring.last ||
        (cpuAddress & m_wiring.addressMask) != m_wiring.addressMatch) {
        return;
    }
    // Both drivers pull a line low; a 0 from either wins.
    if (m_busConflicts && cpuAddress >= 0x8000) value &= ReadProgram(address);
    m_timeline->CatchUpVideo();
    if (m_wiring.store != nullptr) {
        m_wiring.store(m_registers, cpuAddress, value, m_submapper);
    } else {
        m_registers[0] = value;
    }
    Apply();
}

const uint8_t* CSimpleBoard::StoredBytes(CBus* bus, uint16_t address) {
    if (bus != m_cpuBus && !m_chrEnabled) return nullptr;
    return CBoard::StoredBytes(bus, address);
}

void CSimpleBoard::SaveState(CStateWriter& state) const {
    state.Tag("SMPL");
    state.Bytes(m_registers, sizeof m_registers);
    SaveArrangement(state);
}

bool CSimpleBoard::LoadState(CStateReader& state) {
    if (!state.Tag("SMPL")) return false;
    uint8_t registers[4] = {};
    state.Bytes(registers, sizeof registers);
    // Any value a register can hold selects banks (they wrap).
    if (!state.Ok() || !RegistersReachable(m_wiring, registers)) return false;
    for (int i = 0; i < 4; ++i) m_registers[i] = registers[i];
    Apply();
    LoadArrangement(state);
    return state.Ok();
}
