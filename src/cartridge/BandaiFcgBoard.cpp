/*
 * Implements the two register ranges of the chip, its cycle counter and the serial EEPROM port.
 * ConfigureCartridge decides from mapper, submapper and header which ranges answer and whether
 * there is an EEPROM, and Install maps accordingly. Both ranges end in WriteChip, which differs
 * between them only in whether counter writes go through the latch. Bank and nametable values are
 * kept in m_registers and applied by Apply; the counter lives apart, and its changes are framed by
 * CatchUp before and PushNext after.
 */
#include "cartridge/BandaiFcgBoard.h"

#include "cartridge/Cartridge.h"
#include "cartridge/LowRange.h"
#include "system/Memory.h"

namespace {

constexpr uint8_t SUBMAPPER_FCG = 4;
constexpr uint8_t SUBMAPPER_LZ93D50 = 5;
constexpr uint32_t C24C01_BYTES = 128;
constexpr uint32_t C24C02_BYTES = 256;
constexpr uint8_t EEPROM_DATA_BIT = 0x10;
constexpr uint8_t SCL = 0x20;
constexpr uint8_t SDA = 0x40;

}  // namespace

void CBandaiFcgBoard::ConfigureCartridge() {
    CCartridge* cartridge = m_system->m_cartridge;
    cartridge->m_mirroring = MIRROR_MAPPER;
    const uint8_t submapper = cartridge->m_headerFormat == HeaderFormat::NES_2_0 ? cartridge->m_submapper : 0;
    // Mapper 16 answers low only for submapper 4, high only for 5, and at both ranges otherwise;
    // mapper 159 answers high only.
    m_registersLow = m_mapper == 16 && submapper != SUBMAPPER_LZ93D50;
    m_registersHigh = m_mapper == 159 || submapper != SUBMAPPER_FCG;
    // The header's battery RAM nibble names the optional 24C02.
    m_hasEeprom = m_mapper == 159 || (submapper != SUBMAPPER_FCG &&
                                      (submapper != SUBMAPPER_LZ93D50 || (cartridge->m_header[10] >> 4) != 0));
    // With no RAM banks CBoard::Install leaves $6000-$7FFF unmapped, so the block that holds the
    // EEPROM's cells is not exposed as plain RAM.
    cartridge->m_prgRamBanks = 0;
    cartridge->m_prgRamExtraBytes = !m_hasEeprom ? 0 : m_mapper == 159 ? C24C01_BYTES : C24C02_BYTES;
}

bool CBandaiFcgBoard::Install() {
    const bool installed = CBoard::Install();
    // FindMemory sets its pointers together or not at all, so a null m_prgRom means that the base
    // found no complete set of memory.
    if (m_prgRom == nullptr || !JoinCpu()) return false;
    const uint32_t eepromBytes = m_mapper == 159 ? C24C01_BYTES : C24C02_BYTES;
    if (m_hasEeprom && (m_prgRam == nullptr || m_prgRam->m_size != eepromBytes)) return false;
    if (m_hasEeprom) {
        m_eeprom.Attach(m_mapper == 159 ? CSerialEeprom::Chip::C24C01 : CSerialEeprom::Chip::C24C02, m_prgRam->Data());
    }
    // Reads are claimed only for the EEPROM and writes only for the low registers; with neither,
    // the range stays unmapped.
    const uint8_t flags = static_cast<uint8_t>((m_hasEeprom ? MAP_READ : 0) | (m_registersLow ? MAP_WRITE : 0));
    if (flags != 0) MapLowRange(m_cpuBus, this, flags, 0x6000, 0x7FFF);
    m_registers[PRG] = 0;
    m_registers[EEPROM_CONTROL] = SCL | SDA;
    Apply();
    PushNext();
    return installed;
}

bool CBandaiFcgBoard::Counter::Run(int32_t cycles) {
    if (!enabled) return false;
    // Decided before the subtraction wraps. A value of 5 run for 7 cycles requests and becomes
    // 0xFFFE; a value of 0 run for 1 cycle becomes 0xFFFF without a request.
    const bool request = cycles >= CyclesToZero();
    value = static_cast<uint16_t>(value - cycles);
    return request;
}

int64_t CBandaiFcgBoard::TicksUntilRequest() const {
    return m_counter.enabled ? m_counter.CyclesToZero() : CTimeline::NEVER;
}

uint8_t CBandaiFcgBoard::Read(CBus* bus, uint16_t address) {
    // Program addresses arrive as offsets 0-$7FFF, so bit 15 marks an access from $6000-$7FFF.
    if (bus != m_cpuBus || address < 0x8000) return CBoard::Read(bus, address);
    const auto openBus = static_cast<uint8_t>(CpuAddress(address) & ~EEPROM_DATA_BIT);
    return static_cast<uint8_t>(openBus | (m_eeprom.Output() ? EEPROM_DATA_BIT : 0));
}

void CBandaiFcgBoard::Write(CBus* bus, uint16_t address, uint8_t value) {
    if (bus != m_cpuBus || address < 0x8000) {
        // Character writes go to the base in any case; program-range writes are dropped when the
        // chip has no registers there.
        if (bus != m_cpuBus || m_registersHigh) CBoard::Write(bus, address, value);
        return;
    }
    m_timeline->CatchUpVideo();
    WriteChip(address, value, false);
}

const uint8_t* CBandaiFcgBoard::StoredBytes(CBus* bus, uint16_t address) {
    // These reads are put together from the EEPROM's output, so there is no cell to point at.
    if (bus == m_cpuBus && address >= 0x8000) return nullptr;
    return CBoard::StoredBytes(bus, address);
}

void CBandaiFcgBoard::WriteChip(uint16_t address, uint8_t value, bool latched) {
    const int index = address & 0x0F;
    if (index <= MIRRORING) {
        m_registers[index] = value;
        Apply();
        return;
    }
    switch (index) {
    case 0x0A:
        // The cycles already elapsed belong to the old counter settings, so they are run before
        // anything changes.
        CatchUp();
        m_counter.enabled = value & 1;
        if (latched) m_counter.value = m_counter.latch;
        Acknowledge();
        PushNext();
        break;
    case 0x0B:
    case 0x0C: {
        CatchUp();
        // Through the latch, a running counter is undisturbed until the next write to $xA. For a
        // target of 0x1234, writing 0x56 to $xB gives 0x1256, to $xC 0x5634.
        uint16_t& target = latched ? m_counter.latch : m_counter.value;
        target = index == 0x0B ? static_cast<uint16_t>((target & 0xFF00) | value)
                               : static_cast<uint16_t>((target & 0x00FF) | (value << 8));
        PushNext();
        break;
    }
    case 0x0D:
        m_registers[EEPROM_CONTROL] = value;
        if (m_hasEeprom) m_eeprom.SetLines(value & SCL, value & SDA);
        break;
    default: break;
    }
}

void CBandaiFcgBoard::Apply() {
    const uint8_t* r = m_registers;
    for (int window = 0; window < 8; ++window) MapCharacter(static_cast<uint16_t>(window * KB), KB, r[CHR + window]);
    MapProgram(0x8000, 16 * KB, r[PRG] & 0x0F);
    // Banks count from 0: with 8 banks of 16 KB the fixed one is bank 7.
    MapProgram(0xC000, 16 * KB, static_cast<uint32_t>(ProgramBanks16k() - 1));
    static constexpr NametableArrangement ARRANGEMENTS[4] = {
        NametableArrangement::VERTICAL, NametableArrangement::HORIZONTAL, NametableArrangement::SINGLE_SCREEN,
        NametableArrangement::SINGLE_SCREEN_UPPER};
    ArrangeNametables(ARRANGEMENTS[r[MIRRORING] & 3]);
}

void CBandaiFcgBoard::SaveMore(CStateWriter& state) const {
    // A state is saved between slices: the cycles the APU has run since the
    // counter last caught up are counted in, a request they make kept with it.
    Counter counter = m_counter;
    // Run on a copy, so that saving leaves the live counter and its pending cycles untouched.
    const bool request = counter.Run(CyclesOwed());
    state.U16(counter.value);
    state.U16(counter.latch);
    state.Bool(counter.enabled);
    state.Bool(request);
    if (m_hasEeprom) m_eeprom.SaveState(state);
}

bool CBandaiFcgBoard::LoadMore(CStateReader& state) {
    const uint16_t value = state.U16();
    const uint16_t latch = state.U16();
    const uint8_t enabled = state.U8();
    const uint8_t request = state.U8();
    // The flags are read as bytes so that any value but 0 or 1 is refused.
    if (!state.Ok() || enabled > 1 || request > 1) return false;
    if (m_hasEeprom && !m_eeprom.LoadState(state)) return false;
    m_counter = {value, latch, enabled != 0};
    if (request) RaiseRequest();
    // The saved value already includes the cycles owed at saving, so counting starts from the
    // present cycle; the next request is worked out last, from the restored counter.
    CountFromApuCycle();
    PushNext();
    return true;
}
