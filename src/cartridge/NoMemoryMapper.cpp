#include "cartridge/NoMemoryMapper.h"

#include "cartridge/Cartridge.h"
#include "system/System.h"

bool CNoMemoryMapper::Install() {
    const bool installed = CBoard::Install();
    // The 16 KB of a small cartridge answer at $C000 only: its address lines
    // leave $8000-$BFFF open.
    if (m_cpuBus != nullptr && m_system->m_cartridge->m_prgRomBanks < 2) {
        m_cpuBus->MapRange(nullptr, 0, 0, MAP_READ | MAP_WRITE, 0x8000, 0xBFFF);
    }
    return installed;
}
