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
    // The bank is the one the block has now: a board that banks it has set
    // it from its registers (the mapper's slot loads first); no one banks
    // the others, which stay on bank 0.
    if (state.U8() != m_bank) state.Fail();
    if (!state.Ok()) return false;
    state.Bytes(m_data.get(), m_size);
    return state.Ok();
}
