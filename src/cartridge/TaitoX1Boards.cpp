/*
 * Serves three chip variants from one register array, with m_chip deciding how addresses reach
 * registers, how RAM is unlocked and how bank values are read. On the CPU bus, addresses from
 * $8000 up stand for the $6000-$7FFF range and are turned back by CpuAddress; lower ones go to the
 * base class. A register write brings the video up to date, stores the value and has Apply rebuild
 * the map, while other accesses go through RamCell, which checks the unlock codes each time.
 */
#include "cartridge/TaitoX1Boards.h"

#include "cartridge/Cartridge.h"
#include "cartridge/LowRange.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

// The order is that of the X1-017's registers, so there the low address digit is the index itself,
// up to PRG_2 at 12.
enum { CHR2K_0, CHR2K_1, CHR1K_0, CHR1K_1, CHR1K_2, CHR1K_3, CONTROL, RAM_ENABLE_0, RAM_ENABLE_1, RAM_ENABLE_2,
       PRG_0, PRG_1, PRG_2 };

constexpr uint8_t X1_005_RAM_CODE = 0xA3;
constexpr uint8_t X1_017_RAM_CODES[3] = {0xCA, 0x69, 0x84};

}  // namespace

void CTaitoX1Board::ConfigureCartridge() {
    ClaimMirroringAndProgramRam();
    CCartridge* cartridge = m_system->m_cartridge;
    // Install fails without program RAM, so a count of zero is raised to one bank.
    if (cartridge->m_prgRamBanks == 0) cartridge->m_prgRamBanks = 1;
}

bool CTaitoX1Board::Install() {
    const bool installed = CBoard::Install();
    if (m_prgRom == nullptr || m_prgRam == nullptr) return false;
    MapLowRange(m_cpuBus, this, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
    // Neither kilobyte 0 nor 1 equals -1, so the first Apply maps both halves.
    m_nametables[0] = m_nametables[1] = -1;
    Apply();
    return installed;
}

int CTaitoX1Board::RegisterIndex(uint16_t cpuAddress) const {
    const int low = cpuAddress & 0x0F;
    // $7EFD-$7EFF have no register, and Write ignores the -1.
    if (m_chip == Chip::X1_017) return low <= 0x0C ? low : -1;
    // X1-005: $7EF6-$7EFF come in pairs.
    static constexpr int pairs[16] = {CHR2K_0, CHR2K_1, CHR1K_0, CHR1K_1, CHR1K_2, CHR1K_3, CONTROL,      CONTROL,
                                      RAM_ENABLE_0, RAM_ENABLE_0, PRG_0, PRG_0, PRG_1, PRG_1, PRG_2, PRG_2};
    // $7EFA and $7EFB both reach PRG_0; only the six character registers have an address each.
    return pairs[low];
}

uint8_t* CTaitoX1Board::RamCell(uint16_t cpuAddress) {
    uint8_t* ram = m_prgRam->Data();
    if (m_chip != Chip::X1_017) {
        if (cpuAddress < 0x7F00 || m_registers[RAM_ENABLE_0] != X1_005_RAM_CODE) return nullptr;
        // 128 bytes seen twice: $7F80 is the same cell as $7F00.
        return ram + (cpuAddress & 0x7F);
    }
    // $6800 gives region 1 and $7000 region 2. $7400 gives 2 as well, hence the extra limit below.
    const int region = (cpuAddress - 0x6000) >> 11;  // 2 KB, 2 KB, then 1 KB at $7000
    if (region > 2 || (region == 2 && cpuAddress >= 0x7400)) return nullptr;
    if (m_registers[RAM_ENABLE_0 + region] != X1_017_RAM_CODES[region]) return nullptr;
    return ram + (cpuAddress - 0x6000);
}

uint8_t CTaitoX1Board::Read(CBus* bus, uint16_t address) {
    if (bus != m_cpuBus || address < 0x8000) return CBoard::Read(bus, address);
    const uint8_t* cell = RamCell(CpuAddress(address));
    // Locked or absent RAM reads as the low byte of the address.
    return cell != nullptr ? *cell : static_cast<uint8_t>(address);
}

void CTaitoX1Board::Write(CBus* bus, uint16_t address, uint8_t value) {
    if (bus != m_cpuBus || address < 0x8000) {
        CBoard::Write(bus, address, value);
        return;
    }
    const uint16_t cpuAddress = CpuAddress(address);
    if (cpuAddress >= 0x7EF0 && cpuAddress <= 0x7EFF) {
        const int index = RegisterIndex(cpuAddress);
        if (index < 0) return;
        // The dots still owed must be drawn with the old banks, so this precedes the store.
        m_timeline->CatchUpVideo();
        m_registers[index] = value;
        Apply();
    } else if (uint8_t* cell = RamCell(cpuAddress)) {
        *cell = value;
    }
}

const uint8_t* CTaitoX1Board::StoredBytes(CBus* bus, uint16_t address) {
    // A pointer handed out would outlast a change of the unlock registers, so each access has to
    // go through Read.
    if (bus == m_cpuBus && address >= 0x8000) return nullptr;
    return CBoard::StoredBytes(bus, address);
}

void CTaitoX1Board::Apply() {
    const uint8_t* r = m_registers;
    const bool x1017 = m_chip == Chip::X1_017;
    const int prgShift = x1017 ? 2 : 0;
    // The X1-017 holds the bank from bit 2 up: $14 selects bank 5.
    MapProgram(0x8000, 8 * KB, r[PRG_0] >> prgShift);
    MapProgram(0xA000, 8 * KB, r[PRG_1] >> prgShift);
    MapProgram(0xC000, 8 * KB, r[PRG_2] >> prgShift);
    MapProgram(0xE000, 8 * KB, LastPrg8());
    const bool swapped = x1017 && (r[CONTROL] & 2);
    const uint16_t twoKilobyteHalf = swapped ? 0x1000 : 0x0000;
    const uint16_t oneKilobyteHalf = swapped ? 0x0000 : 0x1000;
    const uint8_t bankBits = m_chip == Chip::X1_005_NAMETABLES_FROM_BANKS ? 0x7F : 0xFF;
    // The register counts in 1 KB units, so it is halved for a 2 KB window: $07 gives bank 3.
    // Where bit 7 picks a nametable it is masked off first, and $85 gives bank 2.
    MapCharacter(twoKilobyteHalf, 2 * KB, (r[CHR2K_0] & bankBits) >> 1);
    MapCharacter(static_cast<uint16_t>(twoKilobyteHalf + 0x800), 2 * KB, (r[CHR2K_1] & bankBits) >> 1);
    for (int window = 0; window < 4; ++window) {
        MapCharacter(static_cast<uint16_t>(oneKilobyteHalf + window * KB), KB, r[CHR1K_0 + window]);
    }
    if (m_chip != Chip::X1_005_NAMETABLES_FROM_BANKS) {
        ArrangeNametables((r[CONTROL] & 1) ? NametableArrangement::VERTICAL : NametableArrangement::HORIZONTAL);
        return;
    }
    auto* nametableRam = GetComponentAs<CMemory>(m_system, SLOT_NAMETABLE_RAM);
    for (int half = 0; half < 2; ++half) {
        // Bit 7 of each 2 KB character register picks the kilobyte of nametable RAM for its half:
        // $85 in the first shows kilobyte 1 at $2000-$27FF.
        const int kilobyte = r[CHR2K_0 + half] >> 7;
        if (kilobyte == m_nametables[half]) continue;
        m_nametables[half] = kilobyte;
        const auto first = static_cast<uint16_t>(0x2000 + half * 0x800);
        for (uint16_t mirror : {uint16_t{0}, uint16_t{0x1000}}) {
            // The 1 KB mask repeats the kilobyte across the 2 KB half, so both of its nametables
            // are the same; the second pass maps the copy $1000 higher.
            m_ppuBus->MapRange(nametableRam, static_cast<uint16_t>(kilobyte * 0x400), 0x03FF, MAP_READ | MAP_WRITE,
                               static_cast<uint16_t>(first + mirror), static_cast<uint16_t>(first + mirror + 0x7FF));
        }
    }
}
