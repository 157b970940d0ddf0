#include "cartridge/MemoryMapper.h"

#include "system/StateStream.h"

#include "cartridge/Cartridge.h"
#include "system/Clock.h"
#include "system/Memory.h"
#include "system/System.h"

void MapNametables(CBus* ppuBus, CMemory* nametableRam, NametableArrangement arrangement) {
    constexpr uint8_t readWrite = MAP_READ | MAP_WRITE;
    switch (arrangement) {
    case NametableArrangement::HORIZONTAL:
        ppuBus->MapRange(nametableRam, 0x0000, 0x03FF, readWrite, 0x2000, 0x27FF);
        ppuBus->MapRange(nametableRam, 0x0400, 0x03FF, readWrite, 0x2800, 0x2FFF);
        ppuBus->MapRange(nametableRam, 0x0000, 0x03FF, readWrite, 0x3000, 0x37FF);
        ppuBus->MapRange(nametableRam, 0x0400, 0x03FF, readWrite, 0x3800, 0x3FFF);
        break;
    case NametableArrangement::VERTICAL:
        ppuBus->MapRange(nametableRam, 0x0000, 0x07FF, readWrite, 0x2000, 0x3FFF);
        break;
    case NametableArrangement::SINGLE_SCREEN:
        ppuBus->MapRange(nametableRam, 0x0000, 0x03FF, readWrite, 0x2000, 0x3FFF);
        break;
    case NametableArrangement::SINGLE_SCREEN_UPPER:
        ppuBus->MapRange(nametableRam, 0x0400, 0x03FF, readWrite, 0x2000, 0x3FFF);
        break;
    case NametableArrangement::FOUR_SCREEN:
        ppuBus->MapRange(nametableRam, 0x0000, 0x0FFF, readWrite, 0x2000, 0x3FFF);
        break;
    }
}

void CBankedMemoryMapper::ConfigureCartridge() {
    CCartridge* cartridge = m_system->m_cartridge;
    cartridge->m_mirroring = MIRROR_MAPPER;
    if (cartridge->m_prgRamBanks == 0) cartridge->m_prgRamBanks = 1;
}

bool CBankedMemoryMapper::FindMemory() {
    auto* prgRom = GetComponentAs<CMemory>(m_system, SLOT_PRG_ROM);
    auto* chrRom = GetComponentAs<CMemory>(m_system, SLOT_CHR_ROM);
    auto* chrMemory = chrRom != nullptr ? chrRom : GetComponentAs<CMemory>(m_system, SLOT_CHR_RAM);
    auto* cpuBus = GetComponentAs<CBus>(m_system, SLOT_CPU_BUS);
    auto* ppuBus = GetComponentAs<CBus>(m_system, SLOT_PPU_BUS);
    auto* nametableRam = GetComponentAs<CMemory>(m_system, SLOT_NAMETABLE_RAM);
    if (prgRom == nullptr || chrMemory == nullptr || cpuBus == nullptr || ppuBus == nullptr ||
        nametableRam == nullptr) {
        return false;
    }
    m_prgRom = prgRom;
    m_prgRam = GetComponentAs<CMemory>(m_system, SLOT_PRG_RAM);
    m_chrMemory = chrMemory;
    m_chrWritable = chrRom == nullptr;
    m_cpuBus = cpuBus;
    m_ppuBus = ppuBus;
    m_nametableRam = nametableRam;
    return true;
}

void CBankedMemoryMapper::CatchUpPpu() {
    if (m_system->m_clock != nullptr) m_system->m_clock->CatchUpPpu();
}

void CBankedMemoryMapper::MapWindows() {
    if (m_system->m_cartridge->m_prgRamBanks > 0 && m_prgRam != nullptr) {
        m_cpuBus->MapRange(m_prgRam, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
    }
    m_cpuBus->MapRange(this, 0, 0x7FFF, MAP_READ | MAP_WRITE, 0x8000, 0xFFFF);
    m_ppuBus->MapRange(this, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x0000, 0x1FFF);
}

void CBankedMemoryMapper::ArrangeNametables(NametableArrangement arrangement) {
    if (m_arrangement == arrangement) return;
    MapNametables(m_ppuBus, m_nametableRam, arrangement);
    m_arrangement = arrangement;
}

void CBankedMemoryMapper::SaveArrangement(CStateWriter& state) const {
    state.I32(m_arrangement ? static_cast<int32_t>(*m_arrangement) : -1);
}

void CBankedMemoryMapper::LoadArrangement(CStateReader& state) {
    const int32_t arrangement = state.I32();
    if (arrangement < -1 || arrangement > static_cast<int32_t>(NametableArrangement::SINGLE_SCREEN)) state.Fail();
    if (!state.Ok() || arrangement < 0) return;
    m_arrangement.reset();
    ArrangeNametables(static_cast<NametableArrangement>(arrangement));
}
