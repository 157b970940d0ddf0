#include "system/Memory.h"

#include "system/StateStream.h"

CMemory::CMemory(uint32_t size) : m_size(size), m_cellMask(size - 1), m_data(new uint8_t[size]()) {}

void CMemory::SaveState(CStateWriter& state) const {
    state.Tag("MEM ");
    state.U32(m_size);
    state.U8(m_bank);
    state.Bytes(m_data.get(), m_size);
}

bool CMemory::LoadState(CStateReader& state) {
    if (!state.Tag("MEM ") || state.U32() != m_size) {
        state.Fail();
        return false;
    }
    const uint8_t bank = state.U8();
    if (!state.Ok()) return false;
    m_bank = bank;
    state.Bytes(m_data.get(), m_size);
    return state.Ok();
}
