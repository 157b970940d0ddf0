#include "system/SystemIO.h"

#include "system/StateStream.h"

#include "apu/APU.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
#include "system/Controller.h"
#include "system/System.h"

void CSystemIO::Reset() {
    m_cpuBus = GetComponentAs<CBus>(m_system, SLOT_CPU_BUS);
    m_apu = GetComponentAs<CAPU>(m_system, SLOT_APU);
    m_ppu = GetComponentAs<CPPU>(m_system, SLOT_PPU);
    m_controller1 = GetComponentAs<CController>(m_system, SLOT_CONTROLLER1);
    m_controller2 = GetComponentAs<CController>(m_system, SLOT_CONTROLLER2);
    m_cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    m_strobe = false;
    m_sampleDma.Connect(m_cpuBus, m_cpu);
    m_apu->m_dmc.ConnectFetcher(&m_sampleDma);
}

uint8_t CSystemIO::Read(CBus*, uint16_t address) {
    // The PPU decodes only the low three address lines: its eight
    // registers repeat every 8 bytes through $3FFF.
    if (address < 0x4000) {
        switch (address & 7) {
            case 2: return m_ppu->ReadStatus();
            case 4: return m_ppu->ReadOamData();
            case 7: return m_ppu->ReadData();
            default: return m_ppu->ReadIoLatch();
        }
    }
    switch (address) {
        case 0x4015: return m_apu->ReadStatus();
        case 0x4016: return m_controller1->ReadSerial();
        case 0x4017: return m_controller2->ReadSerial();
        // Nothing drives the data bus: it keeps the last byte on it, which
        // for the absolute and indexed reads programs make is the address's
        // high byte, fetched just before.
        default: return static_cast<uint8_t>(address >> 8);
    }
}

void CSystemIO::Write(CBus*, uint16_t address, uint8_t value) {
    if (address < 0x4000) {
        m_ppu->DriveIoLatch(value);
        switch (address & 7) {
            case 0: m_ppu->WriteControl(value); break;
            case 1: m_ppu->WriteMask(value); break;
            // $2002 is read-only: the write only drives the latch.
            case 2: break;
            case 3: m_ppu->WriteOamAddress(value); break;
            case 4: m_ppu->WriteOamData(value); break;
            case 5: m_ppu->WriteScroll(value); break;
            case 6: m_ppu->WriteAddress(value); break;
            default: m_ppu->WriteData(value); break;
        }
        return;
    }
    if (address <= 0x400F) {
        m_apu->WriteChannelRegister(address, value);
        return;
    }
    switch (address) {
        case 0x4010:
        case 0x4011:
        case 0x4012:
        case 0x4013: m_apu->WriteSampleRegister(address, value); break;
        case 0x4014: SpriteDma(value); break;
        case 0x4015: {
            // A sample started here is fetched during this very write.
            const CSampleDma::OnWrite onWrite(m_sampleDma);
            m_apu->WriteStatus(value);
            break;
        }
        case 0x4016: WriteStrobe(value); break;
        case 0x4017: m_apu->WriteFrameCounter(value); break;
        default: break;
    }
}

void CSystemIO::SpriteDma(uint8_t page) {
    // The copy writes $2004 256 times: from the OAM address on, which comes
    // back to where it was.
    const uint16_t source = static_cast<uint16_t>(page << 8);
    for (int i = 0; i < 256; ++i) {
        m_ppu->StoreDmaByte(m_cpuBus->Read(static_cast<uint16_t>(source + i)));
    }
    if (m_cpu != nullptr) m_cpu->StallForSpriteDma();
}

void CSystemIO::WriteStrobe(uint8_t value) {
    if (value != 0) {
        m_strobe = true;
        return;
    }
    if (m_strobe) {
        m_controller1->m_shiftIndex = 0;
        m_controller2->m_shiftIndex = 0;
    }
    m_strobe = false;
    m_sampleDma.Connect(m_cpuBus, m_cpu);
    m_apu->m_dmc.ConnectFetcher(&m_sampleDma);
}

void CSystemIO::SaveState(CStateWriter& state) const {
    state.Tag("IO  ");
    state.Bool(m_strobe);
}

bool CSystemIO::LoadState(CStateReader& state) {
    if (!state.Tag("IO  ")) return false;
    m_strobe = state.Bool();
    return state.Ok();
}
