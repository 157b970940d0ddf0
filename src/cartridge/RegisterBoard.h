#pragma once

#include <cstdint>
#include <cstring>

#include "cartridge/Board.h"
#include "system/StateStream.h"

// A board whose state is a handful of register bytes (and the nametable
// arrangement): save states keep them, loading applies them again. The
// console's reset does not reach the cartridge: the registers stay.
template <int REGISTER_COUNT>
class CRegisterBoard : public CBoard {
public:
    void Reset() override {}

    void SaveState(CStateWriter& state) const override {
        state.Tag(m_tag);
        state.Bytes(m_registers, REGISTER_COUNT);
        SaveArrangement(state);
        SaveMore(state);
    }

    // Every register value is one the chip could hold (banks wrap); what
    // the board keeps besides is checked by LoadMore.
    bool LoadState(CStateReader& state) override {
        if (!state.Tag(m_tag)) return false;
        uint8_t registers[REGISTER_COUNT] = {};
        state.Bytes(registers, REGISTER_COUNT);
        if (!state.Ok()) return false;
        std::memcpy(m_registers, registers, REGISTER_COUNT);
        LoadArrangement(state);
        if (!state.Ok() || !LoadMore(state)) return false;
        Apply();
        return state.Ok();
    }

protected:
    explicit CRegisterBoard(const char (&tag)[5]) { std::memcpy(m_tag, tag, 5); }

    // Points the windows (and nametables) where the registers say.
    virtual void Apply() = 0;
    // What the board keeps besides the registers (a counter).
    virtual void SaveMore(CStateWriter&) const {}
    virtual bool LoadMore(CStateReader&) { return true; }

    // 8 KB program banks.
    uint32_t LastPrg8() const { return 2u * ProgramBanks16k() - 1; }
    uint32_t SecondLastPrg8() const { return 2u * ProgramBanks16k() - 2; }

    uint8_t m_registers[REGISTER_COUNT] = {};

private:
    char m_tag[5] = {};
};
