#include "cartridge/NoMemoryMapper.h"

#include "cartridge/Cartridge.h"
#include "system/Memory.h"
#include "system/System.h"

bool CNoMemoryMapper::Install() {
    auto* cpuBus = GetComponentAs<CBus>(m_system, SLOT_CPU_BUS);
    auto* ppuBus = GetComponentAs<CBus>(m_system, SLOT_PPU_BUS);
    auto* nametableRam = GetComponentAs<CMemory>(m_system, SLOT_NAMETABLE_RAM);
    auto* prgRam = GetComponentAs<CMemory>(m_system, SLOT_PRG_RAM);
    auto* prgRom = GetComponentAs<CMemory>(m_system, SLOT_PRG_ROM);
    auto* chrRam = GetComponentAs<CMemory>(m_system, SLOT_CHR_RAM);
    auto* chrRom = GetComponentAs<CMemory>(m_system, SLOT_CHR_ROM);
    const CCartridge* cartridge = m_system->m_cartridge;
    if (cpuBus == nullptr || ppuBus == nullptr || prgRom == nullptr) return false;

    if (cartridge->m_prgRamBanks > 0 && prgRam != nullptr) {
        cpuBus->MapRange(prgRam, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
    }
    if (cartridge->m_prgRomBanks >= 2) {
        // Only the first 32 KB are reachable without bank switching.
        prgRom->m_bankShift = 15;
        prgRom->m_offsetMask = 0x7FFF;
        cpuBus->MapRange(prgRom, 0, 0x7FFF, MAP_READ, 0x8000, 0xFFFF);
    } else {
        cpuBus->MapRange(prgRom, 0, 0x3FFF, MAP_READ, 0xC000, 0xFFFF);
    }
    if (chrRom != nullptr) {
        ppuBus->MapRange(chrRom, 0, 0xFFFF, MAP_READ, 0x0000, 0x1FFF);
    } else if (chrRam != nullptr) {
        ppuBus->MapRange(chrRam, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x0000, 0x1FFF);
    }

    if (nametableRam == nullptr) return false;
    switch (cartridge->m_mirroring) {
    case MIRROR_HORIZONTAL:
        MapNametables(ppuBus, nametableRam, NametableArrangement::HORIZONTAL);
        return true;
    case MIRROR_VERTICAL:
        MapNametables(ppuBus, nametableRam, NametableArrangement::VERTICAL);
        return true;
    default:
        // Four-screen needs 4 KB of nametable RAM on the cartridge and a
        // mapping mapper 0 does not have.
        return false;
    }
}
