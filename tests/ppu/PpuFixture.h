#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/MemoryRenderer.h"
#include "cpu/Cpu6502.h"
#include "ppu/ColourTable.h"
#include "ppu/PPU.h"
#include "ppu/PpuTestAccess.h"
#include "system/Bus.h"
#include "system/Memory.h"
#include "system/System.h"

// One PPU bus read as a mapper would see it, with the dot it happened on.
struct BusRead {
    int scanline;
    int dot;
    uint16_t address;
};

// What the PPU told a watcher of its reads, with the dot it did so on:
// what its reads are for from there on, or (tall set) its sprite height.
struct BusShown {
    int scanline;
    int dot;
    VideoReads reads;
    int tall;  // -1: a VideoReads, else the sprite height told (1: 8x16)
    bool operator==(const BusShown&) const = default;
};

// Stands on the PPU bus in front of pattern and nametable memory and writes
// down every read.
class RecordingBus : public CBusComponent {
public:
    RecordingBus(CPPU* ppu, CMemory* pattern, CMemory* nametables)
        : m_ppu(ppu), m_pattern(pattern), m_nametables(nametables) {}

    uint8_t Read(CBus* bus, uint16_t address) override {
        m_reads.push_back({TestAccess(m_ppu).m_scanline, TestAccess(m_ppu).m_dot, address});
        return address < 0x2000 ? m_pattern->Read(bus, address) : m_nametables->Read(bus, address & 0x0FFF);
    }
    void Write(CBus* bus, uint16_t address, uint8_t value) override {
        if (address < 0x2000) {
            m_pattern->Write(bus, address, value);
        } else {
            m_nametables->Write(bus, address & 0x0FFF, value);
        }
    }

    // Heard only while this recorder watches what the reads are for.
    void VideoReadsShown(CBus*, VideoReads reads) override {
        m_shown.push_back({TestAccess(m_ppu).m_scanline, TestAccess(m_ppu).m_dot, reads, -1});
    }
    void SpriteHeightShown(CBus*, bool tall) override {
        m_shown.push_back({TestAccess(m_ppu).m_scanline, TestAccess(m_ppu).m_dot, VideoReads::NONE, tall ? 1 : 0});
    }

    // The reads made on one scanline.
    std::vector<BusRead> ReadsOnLine(int scanline) const {
        std::vector<BusRead> result;
        for (const BusRead& read : m_reads) {
            if (read.scanline == scanline) result.push_back(read);
        }
        return result;
    }

    CPPU* m_ppu;
    CMemory* m_pattern;
    CMemory* m_nametables;
    std::vector<BusRead> m_reads;
    std::vector<BusShown> m_shown;
};

// A built and reset console without a cartridge: 8 KiB of pattern RAM at
// PPU $0000-$1FFF and the 4 KiB nametable RAM at $2000-$3FFF (all four
// nametables distinct). Registers are reached through the CPU bus, so the
// I/O map's side effects ($2002 clearing the toggle) take part.
class PpuTest : public testing::Test {
protected:
    static constexpr int DOTS_PER_FRAME = 262 * 341;

    void SetUp() override { Build(TV_NTSC); }

    void Build(int tvSystem) {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_system.m_tvSystem = tvSystem;
        m_ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        m_cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
        m_cpuBus = GetComponentAs<CBus>(&m_system, SLOT_CPU_BUS);
        m_ppuBus = GetComponentAs<CBus>(&m_system, SLOT_PPU_BUS);
        m_nametables = GetComponentAs<CMemory>(&m_system, SLOT_NAMETABLE_RAM);
        m_pattern.m_bankShift = 13;
        m_pattern.m_offsetMask = 0x1FFF;
        m_ppuBus->MapRange(&m_pattern, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x0000, 0x1FFF);
        m_ppuBus->MapRange(m_nametables, 0, 0x0FFF, MAP_READ | MAP_WRITE, 0x2000, 0x3FFF);
        m_system.Reset();
    }

    // Puts the recorder in front of both memories for the rest of the test.
    RecordingBus& RecordBus() {
        m_recorder.m_ppu = m_ppu;
        m_recorder.m_nametables = m_nametables;
        m_ppuBus->MapRange(&m_recorder, 0, 0x3FFF, MAP_READ | MAP_WRITE, 0x0000, 0x3FFF);
        // As a board that watches what the reads are for: it also sees the
        // line-end reads.
        m_ppuBus->WatchVideoReads(&m_recorder);
        return m_recorder;
    }

    void WriteRegister(uint16_t address, uint8_t value) { m_cpuBus->Write(address, value); }
    uint8_t ReadRegister(uint16_t address) { return m_cpuBus->Read(address); }
    void SetAddress(uint16_t address) {
        WriteRegister(0x2006, static_cast<uint8_t>(address >> 8));
        WriteRegister(0x2006, static_cast<uint8_t>(address));
    }

    uint8_t& Nametable(uint16_t address) { return m_nametables->Data()[address & 0x0FFF]; }
    uint8_t& Pattern(uint16_t address) { return m_pattern.Data()[address & 0x1FFF]; }
    // Every row of the tile's low plane set: colour 1 across all eight pixels.
    void SolidTile(uint16_t table, int tile) {
        for (int row = 0; row < 8; ++row) Pattern(static_cast<uint16_t>(table + tile * 16 + row)) = 0xFF;
    }
    void SetSprite(int entry, int y, int tile, int attributes, int x) {
        TestAccess(m_ppu).m_oam[entry * 4 + 0] = static_cast<uint8_t>(y);
        TestAccess(m_ppu).m_oam[entry * 4 + 1] = static_cast<uint8_t>(tile);
        TestAccess(m_ppu).m_oam[entry * 4 + 2] = static_cast<uint8_t>(attributes);
        TestAccess(m_ppu).m_oam[entry * 4 + 3] = static_cast<uint8_t>(x);
    }
    // Moves every sprite below the screen.
    void HideSprites() {
        for (int entry = 0; entry < 64; ++entry) SetSprite(entry, 0xF0, 0, 0, 0);
    }

    void StepDots(int count) {
        for (int i = 0; i < count; ++i) m_ppu->StepDot();
    }
    // Steps until the PPU is about to run `dot` of `scanline`.
    void RunTo(int scanline, int dot) {
        for (int guard = 0; guard < 2 * DOTS_PER_FRAME; ++guard) {
            if (TestAccess(m_ppu).m_scanline == scanline && TestAccess(m_ppu).m_dot == dot) return;
            m_ppu->StepDot();
        }
        FAIL() << "never reached line " << scanline << " dot " << dot;
    }
    // Steps through the next frame end (dot 340 of line 261); returns the dots it took.
    int RunFrame() {
        int dots = 0;
        while (!(TestAccess(m_ppu).m_scanline == 261 && TestAccess(m_ppu).m_dot == 340) && dots < 2 * DOTS_PER_FRAME) {
            m_ppu->StepDot();
            ++dots;
        }
        m_ppu->StepDot();
        return dots + 1;
    }

    uint32_t Colour(uint8_t paletteByte) const { return ColourOfPaletteByte(paletteByte); }
    // The colour that palette entry `index` names now.
    uint32_t Entry(int index) const { return Colour(TestAccess(m_ppu).m_palette[index]); }
    // A pixel of the last finished picture.
    uint32_t Pixel(int x, int y) const { return m_video.FinishedPicture()[y * CMemoryRenderer::WIDTH + x]; }

    // Distinct colours for the backdrop, the background palettes and the sprite palettes.
    void SetDistinctPalette() {
        static constexpr uint8_t COLOURS[32] = {0x0F, 0x01, 0x02, 0x03, 0x0F, 0x05, 0x06, 0x07, 0x0F, 0x09, 0x0A,
                                                0x0B, 0x0F, 0x11, 0x12, 0x13, 0x0F, 0x15, 0x16, 0x17, 0x0F, 0x19,
                                                0x1A, 0x1B, 0x0F, 0x21, 0x22, 0x23, 0x0F, 0x25, 0x26, 0x27};
        for (int i = 0; i < 32; ++i) TestAccess(m_ppu).m_palette[i] = COLOURS[i];
        TestAccess(m_ppu).m_palette[0] = 0x30;
    }

    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CMemory m_pattern{0x2000};
    RecordingBus m_recorder{nullptr, &m_pattern, nullptr};
    CPPU* m_ppu = nullptr;
    C6502* m_cpu = nullptr;
    CBus* m_cpuBus = nullptr;
    CBus* m_ppuBus = nullptr;
    CMemory* m_nametables = nullptr;
};
