#pragma once

#include <cstdint>
#include <memory>

#include "system/Bus.h"

// A RAM or ROM block with a bank register. The cell of a translated address a
// is ((bank << shift) | (a & offsetMask)) & (size - 1): the bank picks a
// window of 2^shift bytes, and bank numbers past the end wrap around.
class CMemory : public CBusComponent {
public:
    // The contents start zeroed; shift and mask start at 0, so every address
    // reaches cell 0 until the owner sets them. `size` must not be 0.
    explicit CMemory(uint32_t size);

    // Selects bank 0; contents, shift and mask stay, so RAM survives a reset.
    void Reset() override { m_bank = 0; }

    // Save states: the bank and the contents (see CSystemComponent); a
    // state leaves the cartridge's ROM out, as it comes with the cartridge.
    // A loaded bank must be the one the block has: its board's, or 0.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    uint8_t Read(CBus*, uint16_t address) override { return m_data[Cell(address)]; }
    void Write(CBus*, uint16_t address, uint8_t value) override { m_data[Cell(address)] = value; }
    // Reads return stored bytes. The 16 cells are in a row when the low four
    // bits of an address pass through the cell formula unchanged. They are
    // the cells of the bank, shift and mask of now: a change to those on a
    // mapped block calls for the bus's NoteMapChange.
    const uint8_t* StoredBytes(CBus*, uint16_t address) override { return CellsInRow(address); }
    // Writes only store, on the same terms.
    uint8_t* WritableBytes(CBus*, uint16_t address) override { return CellsInRow(address); }
    uint8_t* CellsInRow(uint16_t address) {
        const uint32_t bankBits = static_cast<uint32_t>(m_bank) << (m_bankShift & 31);
        if ((m_offsetMask & 0xF) != 0xF || (m_cellMask & 0xF) != 0xF || (bankBits & 0xF) != 0) return nullptr;
        return &m_data[Cell(address)];
    }

    uint32_t Cell(uint16_t address) const {
        return ((static_cast<uint32_t>(m_bank) << (m_bankShift & 31)) | (address & m_offsetMask)) & m_cellMask;
    }

    // Where the cells of a bank's window start, and the mask that picks a
    // cell inside it: when the offset mask has no bit at or above the shift
    // (as in every block a mapper banks), Read(a) with m_bank = bank reaches
    // Window(bank)[a & WindowOffsetMask()], for any size. Lets a mapper turn
    // its bank registers into pointers once instead of on every access.
    uint8_t* Window(uint8_t bank) {
        return m_data.get() + ((static_cast<uint32_t>(bank) << (m_bankShift & 31)) & m_cellMask);
    }
    uint16_t WindowOffsetMask() const { return static_cast<uint16_t>(m_offsetMask & m_cellMask); }

    uint8_t* Data() { return m_data.get(); }

    const uint32_t m_size;
    uint8_t m_bank = 0;
    int16_t m_bankShift = 0;
    uint16_t m_offsetMask = 0;
    // m_size - 1, kept so that a read does not work it out again.
    const uint32_t m_cellMask;
    std::unique_ptr<uint8_t[]> m_data;
};
