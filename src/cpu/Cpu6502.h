#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "system/Bus.h"
#include "system/PageCells.h"
#include "system/SystemComponent.h"
#include "system/Timeline.h"

constexpr int INTERRUPT_IRQ = 1;
constexpr int INTERRUPT_NMI = 2;

// Status register bits. Bit 5 reads as 1 at all times.
constexpr uint8_t FLAG_C = 0x01;
constexpr uint8_t FLAG_Z = 0x02;
constexpr uint8_t FLAG_I = 0x04;
constexpr uint8_t FLAG_D = 0x08;
constexpr uint8_t FLAG_B = 0x10;
constexpr uint8_t FLAG_UNUSED = 0x20;
constexpr uint8_t FLAG_V = 0x40;
constexpr uint8_t FLAG_N = 0x80;

// The console's 6502: the NMOS instruction set, undocumented opcodes
// included, without decimal arithmetic. An instruction is carried out on the
// cycle it starts, then the CPU idles for its cycle count; each of its bus
// accesses, the dummy ones included, belongs to the cycle the 6502 makes it
// on, and one that reaches more than plain memory first has the time line
// (or the tick-by-tick loop) bring the other units to that cycle. The
// interrupt lines are sampled on each instruction's last cycle, as they stand
// at the end of the cycle before; an interrupt seen there is taken in place
// of the next instruction, with the 6502's seven cycles.
class C6502 : public CSystemComponent {
public:
    // Base cycles of every opcode, undocumented ones included. A taken branch
    // adds 1, and 1 more when it lands in another page; a read through
    // abs,X, abs,Y or (zp),Y adds 1 when the index carries into the next
    // page. Stores and read-modify-write instructions keep their counts.
    static const std::array<uint32_t, 256> CYCLES;
    // Steps from Reset to the reset vector's first instruction.
    static constexpr int32_t RESET_CYCLES = 100;

    // --- lifecycle ---

    // Looks up the CPU bus, clears the requests and loads PC from the vector
    // at $FFFC/$FFFD. At power-up A, X, Y = 0, P = $34 as PHP shows it (I
    // set: no IRQ before the program clears it) and S = $FD; at the reset button (the system's
    // PressReset) A, X and Y stay, S moves down by 3 and I is set. Writes
    // nothing. The first instruction starts on the 100th Step after it; a
    // halted CPU runs again.
    void Reset() override;

    // Save states: every register, counter and latch (see CSystemComponent).
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // --- per-cycle work ---

    // One CPU cycle. When the current instruction's countdown runs out the
    // next instruction (or the interrupt sequence its predecessor's sample
    // found due) is carried out, with its accesses and its sample of the
    // interrupt lines on their own cycles.
    void Step() {
        if (--m_cycleCountdown == 0) ExecuteInstruction();
    }

    // Steps from now up to the first that does more than count down (start
    // an instruction): 1 when the next does.
    int32_t CyclesUntilAction() const { return m_cycleCountdown <= 1 ? 1 : m_cycleCountdown; }
    // `cycles` Steps that only count down; fewer than CyclesUntilAction().
    void Idle(int32_t cycles) { m_cycleCountdown -= cycles; }

    // `cycles` Steps in a row (the time line's slice), the ones that only
    // count down taken together: each instruction is carried out on the
    // slice's cycle it starts on, from 1. On the time line's bus cycle, after
    // the Step, its bus unit takes the bus exactly where the CPU then stands.
    void RunCycles(int32_t cycles) {
        int32_t cyclesRun = 0;
        NoteLines();
        while (true) {
            RunInstructionsToStop(cyclesRun);
            // The bus cycle and the slice's last action go the slow way.
            if (!RunToStop(cycles, cyclesRun + CyclesUntilAction(), cyclesRun)) break;
        }
        Idle(cycles - cyclesRun);
        m_countdownCycle = cycles;
    }

    // --- sprite DMA ---

    // The instruction now writing $4014 is followed by the copy: the DMA
    // unit halts the CPU on its next read (the next opcode fetch: writes
    // cannot be halted, and a read-modify-write's second write to $4014
    // starts no second copy), then takes an alignment cycle when the next
    // cycle is a put cycle, then 256 reads on get cycles, each written on
    // the put cycle after it: 513 cycles, or 514 when the halt falls on a get
    // cycle. The interrupt lines were sampled before it, on the write's cycle.
    void StallForSpriteDma() {
        if (CopyCycles() != 0) return;
        const uint32_t haltCount = m_cycleCount + 1;
        const int32_t cycles = IsGetCycle(haltCount) ? 514 : 513;
        m_cycleCountdown += cycles;
        m_cycleCount += static_cast<uint32_t>(cycles);
        m_instruction += static_cast<uint32_t>(cycles) << COPY_SHIFT;
    }

    // --- bus timing ---

    // The cycle of the write now on the bus, counted as m_cycleCount counts
    // (the end of an instruction is the count of its last cycle): the
    // writes of a store fall on its last cycle, those of a read-modify-write
    // on its last two, so a chip that tells writes on consecutive cycles
    // apart (the MMC1) sees the two of one instruction one cycle apart and
    // those of two instructions further apart.
    uint32_t BusWriteCycle() const {
        return m_cycleCount - static_cast<uint32_t>(m_lastCycle % SAMPLE_MADE) + static_cast<uint32_t>(m_accessOffset);
    }

    // --- sample fetches ---

    // The delta-modulation channel's reader takes the bus for one byte from
    // the cycle the CPU last stepped; the CPU loses the cycles it returns.
    // The DMA unit halts the CPU on its first read from that cycle on (a
    // write cannot be halted: up to three of them, as BRK pushes, run
    // first), waits a cycle and reads on the next get cycle: 3 cycles from a
    // halt on a get cycle, 4 from one on a put cycle. The halted read is
    // made again when the CPU goes on, and so are the accesses after it a
    // few cycles later. Inside a sprite DMA copy the CPU is halted already:
    // the fetch takes a get cycle from the copy, and the copy's next read
    // waits for the get cycle after (2 cycles; 1 or 3 at the copy's end).
    // `onWrite`: the fetch comes from the write the current instruction
    // makes to $4015, and takes 3.
    int32_t StallForSampleFetch(bool onWrite);

    // The DMA unit's reads fall on get cycles, every other cycle (counted
    // as m_cycleCount counts); the cycles between are put cycles.
    static bool IsGetCycle(uint32_t count) { return (count & 1) == GET_CYCLE_PARITY; }
    static constexpr uint32_t GET_CYCLE_PARITY = 1;
    // The cycles of a sprite DMA copy that takes `copyCycles` (513 or 514)
    // when a sample fetch's halt comes on its cycle `fetchStart` (0: the
    // copy's own halt), the fetch included.
    static int32_t CopyCyclesWithFetch(int32_t copyCycles, int32_t fetchStart);

    // --- debugging ---

    // With a file, writes one line per instruction before it runs:
    // "C000  4C F5 C5  A:00 X:00 Y:00 P:24 SP:FD". Null turns it off. The
    // opcode shown is the byte the CPU fetched; the operand bytes are read
    // again from PC+1 and PC+2, which is program memory for any real program,
    // except that bytes in the I/O register window $2000-$4FFF are shown as
    // "??" and not read, so tracing never disturbs a register.
    void SetTrace(std::FILE* out) { m_trace = out; }

    uint8_t m_a = 0;
    uint8_t m_p = 0;
    uint8_t m_x = 0;
    uint8_t m_y = 0;
    uint8_t m_s = 0;
    uint16_t m_pc = 0;
    // Cycles left of the current instruction.
    int32_t m_cycleCountdown = 0;
    // The interrupt the last sample found due (INTERRUPT_NMI or
    // INTERRUPT_IRQ), taken in place of the next instruction; 0 for none.
    int32_t m_pendingInterrupt = 0;
    // Set to true by the PPU on the NMI line's edge (vertical blank); it
    // stays until the CPU takes the NMI, so no edge is lost between samples.
    bool m_nmiRequest = false;
    // Set to true by the APU frame counter; only the CPU clears it, at every
    // sample, taken or not.
    bool m_irqRequest = false;
    // The IRQ line held by a cartridge chip (the MMC3's counter) until the
    // program acknowledges it there: every sample sees it while it stands, so
    // a request made while I is set waits for I to clear. Reset lets it go.
    bool m_irqHeld = false;
    CBus* m_bus = nullptr;
    // The system's; told the cycle of each access that goes to a component
    // and asked to bring the requests up to date before a sample.
    CTimeline* m_timeline = nullptr;
    // Cycles from reset to the end of the current instruction, wrapping; only
    // differences and its lowest bit are used (the odd or even cycle a sprite
    // DMA starts on, the cycle of a bus write).
    uint32_t m_cycleCount = 0;
    // The cycle of the current instruction's access now on the bus that
    // reaches more than plain memory, from 0 on its opcode fetch.
    int32_t m_accessOffset = 0;
    // The current instruction's opcode in bits 0-7, above them the cycles
    // of a sprite DMA copy (with the fetches inside it) that follow its own
    // cycles, and above those the cycles a sample fetch halted the
    // instruction for and the instruction's cycle the halt came on: one
    // store per instruction keeps them all.
    uint32_t m_instruction = 0xEA;
    static constexpr int COPY_SHIFT = 8;
    static constexpr uint32_t COPY_MASK = 0xFFF;
    static constexpr int HALT_OFFSET_SHIFT = 20;
    static constexpr uint32_t HALT_OFFSET_MASK = 0x1F;
    static constexpr int HALT_CYCLES_SHIFT = 25;
    static constexpr uint32_t HALT_CYCLES_MASK = 0x7;
    // More than a copy with a few fetches inside it ever takes.
    static constexpr int32_t MAX_COPY_CYCLES = 600;
    int32_t CopyCycles() const { return static_cast<int32_t>((m_instruction >> COPY_SHIFT) & COPY_MASK); }

private:
    // Bit n: the instruction's n-th cycle before its last is a write.
    static const std::array<uint8_t, 256> WRITE_CYCLES;

    // RunCycles from the time line's stop cycle on, with the next action on
    // `acting`: the bus cycle if it comes first, else the action, and the
    // bus cycle if it falls on the action's cycle. False when nothing of the
    // slice's `cycles` is left.
    bool RunToStop(int32_t cycles, int32_t acting, int32_t& cyclesRun);
    // The instructions of a slice from its cycle `cyclesRun` up to the first
    // that would act on the time line's stop cycle or later, each carried out
    // on the cycle it starts on (m_countdownCycle stands there while it runs;
    // a sample fetch's halt moves that on, never `cyclesRun`). The stop cycle
    // is read afresh before each: a register write may move it. One loop
    // around the instruction body keeps the CPU's state in registers from
    // one instruction to the next.
    [[gnu::noinline]] void RunInstructionsToStop(int32_t& cyclesRun);
    // Fetches the opcode at PC and carries out the whole instruction (Step's
    // way in, for the tick-by-tick loop).
    [[gnu::noinline]] void ExecuteInstruction();
    [[gnu::always_inline]] inline void Execute();
    // The sample on the instruction's last cycle: an NMI edge seen, or the
    // IRQ line with I clear (as I stood before a CLI, SEI or PLP of this
    // instruction), makes the next instruction the interrupt sequence. The
    // APU's request is cleared whether taken or not.
    // The sample on the instruction's cycle `offset`. Running ahead there is
    // nothing to look at unless a request stands (m_linesDirty) or a
    // source's deadline has come; in the tick-by-tick loop the others are
    // first run on to that cycle.
    [[gnu::always_inline]] void SampleAt(int32_t offset) {
        CTimeline* const timeline = m_timeline;
        const int32_t cycle = m_countdownCycle + offset;
        timeline->m_cycle = cycle;
        const bool masked = (m_p & FLAG_I) != 0;
        if (!m_linesDirty && cycle < timeline->QuietUntil(masked)) [[likely]] return;
        SampleLines(masked, offset);
    }
    [[gnu::noinline]] void SampleLines(bool masked, int32_t offset);
    // The interrupt sequence, 7 cycles: the next opcode read twice and
    // dropped, PC and P (bit 4 clear) pushed, I set (D stays as it is), and
    // the vector read. An NMI seen by the third push takes an IRQ's (or a
    // BRK's) sequence over and its vector is read instead. The handler's
    // first instruction runs before any other interrupt.
    void EnterInterrupt();
    // The vector of an IRQ or BRK sequence whose pushes are done on the
    // cycle `offset`, or the NMI's when one has come (which it then takes).
    uint16_t VectorAfterPushes(int32_t offset);
    void Trace(uint8_t opcode);

    // Every CPU read gives the byte of the plain bus read (unmapped reads
    // give the address's low byte), through the kept cells where a page has
    // them; every write is the plain bus write (unmapped writes are lost).
    // `offset` is the access's cycle in the instruction, from 0 on the
    // opcode fetch: an access that goes to a component (a register, a
    // mapper) first brings the other units to that cycle. The kept cells are
    // refreshed at the start of each instruction and after each read or
    // write that went to a component.
    [[gnu::always_inline]] uint8_t ReadByte(uint16_t address, int32_t offset) {
        const uint8_t* cells = m_cells.Cells(address);
        if (cells != nullptr) [[likely]] return cells[address & 15];
        return ReadBus(address, offset);
    }
    [[gnu::always_inline]] void WriteByte(uint16_t address, int32_t offset, uint8_t value) {
        uint8_t* cells = m_cells.WriteCells(address);
        if (cells != nullptr) [[likely]] {
            cells[address & 15] = value;
            return;
        }
        WriteBus(address, offset, value);
    }
    // The reads and writes that go to a component, on their cycle.
    [[gnu::noinline]] uint8_t ReadBus(uint16_t address, int32_t offset);
    [[gnu::noinline]] void WriteBus(uint16_t address, int32_t offset, uint8_t value);
    // Has the other units reach the access on the instruction's cycle
    // `offset` where no sample fetch comes by then: running ahead, the time
    // line's cycle moves there (true unless the fetch's cycle has come); in
    // the tick-by-tick loop it is false.
    [[gnu::always_inline]] bool BusQuietAt(int32_t offset) {
        if (m_timeline->CpuDriver() != nullptr) [[unlikely]] return false;
        const int32_t cycle = m_countdownCycle + offset;
        m_timeline->m_cycle = cycle;
        return m_timeline->BusCycle() > cycle;
    }
    // The same with the fetches due by then: a fetch halts the CPU on its
    // first read from its cycle on, and the instruction's accesses from the
    // halted one on come that many cycles later. One that halts the CPU on
    // this very access, a read (`read`; the sample's when `address` is
    // null), has the read made once on its cycle and then again after the
    // fetch, as the console's CPU repeats a halted read. In the tick-by-tick
    // loop the loop runs on to the access.
    [[gnu::noinline]] void ReachAccess(int32_t offset, bool read, const uint16_t* address);
    // Drops a halt recorded for after the access on `offset`: the writes
    // before a halt run on their own cycles, and the halt then counts in the
    // instruction's length alone (what follows such writes is plain memory:
    // JSR's operand, an interrupt's vector).
    void KeepHaltFrom(int32_t offset);
    // The cycles a sample fetch halted the instruction for before its cycle
    // `offset` (0 for none), as the tick-by-tick loop keeps them; running
    // ahead, the halt moves m_countdownCycle on instead.
    int32_t HaltShift(int32_t offset) const {
        const auto cycles = static_cast<int32_t>((m_instruction >> HALT_CYCLES_SHIFT) & HALT_CYCLES_MASK);
        const auto halt = static_cast<int32_t>((m_instruction >> HALT_OFFSET_SHIFT) & HALT_OFFSET_MASK);
        return cycles != 0 && offset >= halt ? cycles : 0;
    }
    bool HaltPending() const { return (m_instruction >> HALT_CYCLES_SHIFT) != 0; }
    // True when I was set at the sample: running ahead, the access's
    // catch-up may then renew the APU's request for cycles before the
    // sample, which that sample drops, so the access drops it after itself.
    [[gnu::always_inline]] bool SampleBeforeLastAccess() {
        // The access may change the lines (a write that acknowledges the
        // MMC3's interrupt, a read of $4015); the sample sees them before it.
        const bool masked = (m_p & FLAG_I) != 0;
        SampleAt(m_lastCycle);
        m_lastCycle += SAMPLE_MADE;
        return masked;
    }
    // A one-byte instruction reads the byte after it on its second cycle and
    // drops it (BRK reads its padding byte there).
    [[gnu::always_inline]] void DummyReadNext() { ReadByte(m_pc, 1); }
    [[gnu::noinline]] uint8_t FetchOpcodeThroughBus();

    [[gnu::always_inline]] uint8_t FetchByte(int32_t offset) { return ReadByte(m_pc++, offset); }
    // The two operand bytes, on cycles 1 and 2.
    [[gnu::always_inline]] uint16_t FetchWord() {
        const uint8_t low = FetchByte(1);
        const uint8_t high = FetchByte(2);
        return static_cast<uint16_t>(low | (high << 8));
    }
    [[gnu::always_inline]] void Push(uint8_t value, int32_t offset) { WriteByte(static_cast<uint16_t>(0x0100 | m_s--), offset, value); }
    [[gnu::always_inline]] uint8_t Pull(int32_t offset) { return ReadByte(static_cast<uint16_t>(0x0100 | ++m_s), offset); }

    // --- effective addresses ---
    // These and the operations below are always inlined: the instruction
    // body is past the compiler's own size limits, and a call for an
    // operand costs more than the access it makes.
    // The operand's address after the operand bytes; for the indexed page
    // zero modes the 6502 reads the unindexed address first (page zero is
    // RAM, so that read shows nowhere and is left out).
    [[gnu::always_inline]] uint16_t AddressZeroPage() { return FetchByte(1); }
    [[gnu::always_inline]] uint16_t AddressZeroPageX() { return static_cast<uint8_t>(FetchByte(1) + m_x); }
    [[gnu::always_inline]] uint16_t AddressZeroPageY() { return static_cast<uint8_t>(FetchByte(1) + m_y); }
    [[gnu::always_inline]] uint16_t AddressAbsolute() { return FetchWord(); }
    // A store or read-modify-write through abs,X or abs,Y reads the address
    // with the index added to the low byte alone on cycle 3, page crossing
    // or not; the access itself comes on cycle 4.
    [[gnu::always_inline]] uint16_t AddressAbsoluteX() { return IndexWithDummyRead(FetchWord(), m_x, 3); }
    [[gnu::always_inline]] uint16_t AddressAbsoluteY() { return IndexWithDummyRead(FetchWord(), m_y, 3); }
    [[gnu::always_inline]] uint16_t IndexWithDummyRead(uint16_t base, uint8_t index, int32_t offset) {
        const auto address = static_cast<uint16_t>(base + index);
        ReadByte(static_cast<uint16_t>((base & 0xFF00) | (address & 0xFF)), offset);
        return address;
    }
    // A read through an index takes one more cycle when the index carries
    // into the next page: the 6502 first reads the uncarried address on the
    // cycle `offset`, then the right one. The carry out of the low byte is
    // the extra cycle, added without a compare so the unpredictable page
    // crossings cost no branch; the uncarried read is made only where it
    // could show, on a page that is not plain memory.
    [[gnu::always_inline]] uint8_t ReadIndexed(uint16_t base, uint8_t index, int32_t offset) {
        const int32_t carry = ((base & 0xFF) + index) >> 8;
        AddCycles(carry);
        const auto address = static_cast<uint16_t>(base + index);
        const auto uncarried = static_cast<uint16_t>(address - (carry << 8));
        if ((carry != 0) & (m_cells.Cells(uncarried) == nullptr)) [[unlikely]] ReadBus(uncarried, offset);
        return ReadByte(address, offset + carry);
    }
    // The instruction takes `cycles` more than its table count.
    [[gnu::always_inline]] void AddCycles(int32_t cycles) {
        m_cycleCountdown += cycles;
        m_lastCycle += cycles;
        m_cycleCount += static_cast<uint32_t>(cycles);
    }
    // Both pointer bytes come from page zero, on cycles `offset` and the
    // next: a pointer at $FF ends at $00.
    [[gnu::always_inline]] uint16_t ReadZeroPagePointer(uint8_t pointer, int32_t offset) {
        const uint8_t low = ReadByte(pointer, offset);
        const uint8_t high = ReadByte(static_cast<uint8_t>(pointer + 1), offset + 1);
        return static_cast<uint16_t>(low | (high << 8));
    }
    // (zp,X): the pointer on cycles 3 and 4, the access on 5. (zp),Y for a
    // store or read-modify-write: the pointer on 2 and 3, the uncarried
    // address read on 4, the access on 5.
    [[gnu::always_inline]] uint16_t AddressIndirectX() { return ReadZeroPagePointer(static_cast<uint8_t>(FetchByte(1) + m_x), 3); }
    [[gnu::always_inline]] uint16_t AddressIndirectY() { return IndexWithDummyRead(ReadZeroPagePointer(FetchByte(1), 2), m_y, 4); }

    // --- operands read ---
    [[gnu::always_inline]] uint8_t ReadZeroPage() { return ReadByte(AddressZeroPage(), 2); }
    [[gnu::always_inline]] uint8_t ReadZeroPageX() { return ReadByte(AddressZeroPageX(), 3); }
    [[gnu::always_inline]] uint8_t ReadZeroPageY() { return ReadByte(AddressZeroPageY(), 3); }
    [[gnu::always_inline]] uint8_t ReadAbsolute() { return ReadByte(AddressAbsolute(), 3); }
    [[gnu::always_inline]] uint8_t ReadAbsoluteX() { return ReadIndexed(FetchWord(), m_x, 3); }
    [[gnu::always_inline]] uint8_t ReadAbsoluteY() { return ReadIndexed(FetchWord(), m_y, 3); }
    [[gnu::always_inline]] uint8_t ReadIndirectX() { return ReadByte(AddressIndirectX(), 5); }
    [[gnu::always_inline]] uint8_t ReadIndirectY() { return ReadIndexed(ReadZeroPagePointer(FetchByte(1), 2), m_y, 4); }

    // --- operands written, on the store's last cycle ---
    [[gnu::always_inline]] void StoreZeroPage(uint8_t value) { WriteByte(AddressZeroPage(), 2, value); }
    [[gnu::always_inline]] void StoreZeroPageX(uint8_t value) { WriteByte(AddressZeroPageX(), 3, value); }
    [[gnu::always_inline]] void StoreZeroPageY(uint8_t value) { WriteByte(AddressZeroPageY(), 3, value); }
    [[gnu::always_inline]] void StoreAbsolute(uint8_t value) { WriteByte(AddressAbsolute(), 3, value); }
    [[gnu::always_inline]] void StoreAbsoluteX(uint8_t value) { WriteByte(AddressAbsoluteX(), 4, value); }
    [[gnu::always_inline]] void StoreAbsoluteY(uint8_t value) { WriteByte(AddressAbsoluteY(), 4, value); }
    [[gnu::always_inline]] void StoreIndirectX(uint8_t value) { WriteByte(AddressIndirectX(), 5, value); }
    [[gnu::always_inline]] void StoreIndirectY(uint8_t value) { WriteByte(AddressIndirectY(), 5, value); }

    // --- operations ---
    [[gnu::always_inline]] inline void SetNZ(uint8_t value);
    [[gnu::always_inline]] inline void Adc(uint8_t value);
    [[gnu::always_inline]] inline void Sbc(uint8_t value);
    [[gnu::always_inline]] inline void Compare(uint8_t reg, uint8_t value);
    [[gnu::always_inline]] inline void Bit(uint8_t value);
    [[gnu::always_inline]] inline uint8_t Asl(uint8_t value);
    [[gnu::always_inline]] inline uint8_t Lsr(uint8_t value);
    [[gnu::always_inline]] inline uint8_t Rol(uint8_t value);
    [[gnu::always_inline]] inline uint8_t Ror(uint8_t value);
    [[gnu::always_inline]] inline uint8_t Inc(uint8_t value);
    [[gnu::always_inline]] inline uint8_t Dec(uint8_t value);
    // The accumulator half of the undocumented combined instructions.
    [[gnu::always_inline]] inline void Ora(uint8_t value);
    [[gnu::always_inline]] inline void And(uint8_t value);
    [[gnu::always_inline]] inline void Eor(uint8_t value);
    [[gnu::always_inline]] inline void CompareA(uint8_t value);
    // One read of the target on the cycle `offset`, then the unmodified
    // value written back while the new one is worked out, then the new
    // value: two writes on consecutive cycles, which a register behind the
    // target sees both of.
    template <uint8_t (C6502::*Operation)(uint8_t)>
    [[gnu::always_inline]] uint8_t Modify(uint16_t address, int32_t offset) {
        const uint8_t value = ReadByte(address, offset);
        WriteByte(address, offset + 1, value);
        const uint8_t result = (this->*Operation)(value);
        WriteByte(address, offset + 2, result);
        return result;
    }
    // The undocumented combined instructions: a read-modify-write, then the
    // new value into the accumulator's operation (SLO, RLA, SRE, RRA, DCP, ISC).
    template <uint8_t (C6502::*Operation)(uint8_t), void (C6502::*Then)(uint8_t)>
    [[gnu::always_inline]] void ModifyThen(uint16_t address, int32_t offset) {
        (this->*Then)(Modify<Operation>(address, offset));
    }
    // The unstable stores SHX, SHY, AHX and TAS: the value ANDed with the
    // base address's high byte + 1; when the index carries into the next
    // page, the stored value also becomes the high byte of the target. The
    // uncarried address is read the cycle before the write, on `offset`.
    void StoreAndHigh(uint16_t base, uint8_t index, uint8_t value, int32_t offset);
    [[gnu::always_inline]] void Branch(bool taken) {
        if (!taken) {
            // The offset byte is skipped, not read.
            ++m_pc;
            return;
        }
        const auto offset = static_cast<int8_t>(FetchByte(1));
        const auto target = static_cast<uint16_t>(m_pc + offset);
        const int32_t crossed = ((m_pc ^ target) & 0xFF00) != 0 ? 1 : 0;
        AddCycles(1 + crossed);
        // Taken within its page, the branch samples the interrupt lines on
        // its second cycle, not its third: what comes later waits one more
        // instruction.
        m_lastCycle -= 1 - crossed;
        m_pc = target;
    }
    // The twelve opcodes that lock the 6502 up: PC stays on the opcode, and
    // no instruction or interrupt runs again until the next reset.
    void Halt();
    // P as PLP and RTI load it: the 6502 holds no bit 4 (it exists only in
    // the pushed copies) and bit 5 always reads 1.
    static uint8_t PulledStatus(uint8_t pulled) {
        return static_cast<uint8_t>((pulled & ~FLAG_B) | FLAG_UNUSED);
    }
    // CLI, SEI and PLP: the instruction's sample, then P = `newP`, so the
    // sample sees I as it was.
    void SampleThen(uint8_t newP) {
        // A pull from a page without kept cells has sampled already.
        if (m_lastCycle < SAMPLE_MADE) SampleAt(m_lastCycle);
        m_p = newP;
    }

    std::FILE* m_trace = nullptr;

    // The cycle of the current instruction's sample, from 0 on its opcode
    // fetch: its last, but for a taken branch that stays in its page; with
    // SAMPLE_MADE added once the sample is made, before a last access that
    // went to a component.
    static constexpr int32_t SAMPLE_MADE = 64;
    int32_t m_lastCycle = 0;
    // A request stands (m_nmiRequest, m_irqRequest or m_irqHeld) as last
    // looked at: after each access that went to a component (whose catch-up
    // may raise or drop one), a sample, a sample fetch and a slice's start.
    // Sources raise requests only in those catch-ups.
    bool m_linesDirty = false;
    void NoteLines() { m_linesDirty = m_nmiRequest || m_irqRequest || m_irqHeld; }
    // Running ahead: the time line's cycle the countdown stands on, which is
    // the one the current instruction started on while it is carried out.
    int32_t m_countdownCycle = 0;

    CPageCells m_cells;
};
