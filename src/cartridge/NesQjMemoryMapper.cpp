/*
 * Extends the MMC3 with a one-bit outer bank, written at $6000-$7FFF, that picks which half of the
 * program and character banks the inherited registers reach. The window overrides add that bit to
 * the bank numbers the base class passes them.
 */
#include "cartridge/NesQjMemoryMapper.h"

#include "cartridge/Cartridge.h"
#include "system/Memory.h"
#include "system/StateStream.h"
#include "system/System.h"

void CNesQjMemoryMapper::ConfigureCartridge() { m_system->m_cartridge->m_mirroring = MIRROR_MAPPER; }

void CNesQjMemoryMapper::MapProgramRam(bool readable, bool writable) {
    if (m_prgRam != nullptr) m_cpuBus->MapRange(readable ? m_prgRam : nullptr, 0, 0x1FFF, MAP_READ, 0x6000, 0x7FFF);
    // Writes go to this object at LATCH_BASE, which is how Write tells them from MMC3 register
    // writes.
    m_cpuBus->MapRange(writable ? this : nullptr, LATCH_BASE, 0x1FFF, MAP_WRITE, 0x6000, 0x7FFF);
}

void CNesQjMemoryMapper::Write(CBus* bus, uint16_t address, uint8_t value) {
    if (bus != m_cpuBus || address < LATCH_BASE) {
        CMMC3MemoryMapper::Write(bus, address, value);
        return;
    }
    // The outer bank moves the character windows too.
    m_timeline->CatchUpVideo();
    m_outerBank = value & 1;
    UpdateWindows();
}

void CNesQjMemoryMapper::MapProgramWindow(int window, uint8_t bank) {
    // Each half holds 16 banks of 8 KB: bank $3E becomes $1E with outer bank 1 and $0E with 0.
    CMMC3MemoryMapper::MapProgramWindow(window, static_cast<uint8_t>((m_outerBank << 4) | (bank & 0x0F)));
}

void CNesQjMemoryMapper::MapCharacterWindow(int window, uint8_t bank) {
    CMMC3MemoryMapper::MapCharacterWindow(window, static_cast<uint8_t>((m_outerBank << 7) | (bank & 0x7F)));
}

void CNesQjMemoryMapper::SaveState(CStateWriter& state) const {
    CMMC3MemoryMapper::SaveState(state);
    state.Tag("NEQJ");
    state.U8(m_outerBank);
}

bool CNesQjMemoryMapper::LoadState(CStateReader& state) {
    if (!CMMC3MemoryMapper::LoadState(state) || !state.Tag("NEQJ")) return false;
    const uint8_t outerBank = state.U8();
    if (!state.Ok() || outerBank > 1) return false;
    m_outerBank = outerBank;
    // The base state was loaded before the outer bank was known, so the windows are pointed again.
    UpdateWindows();
    return true;
}
