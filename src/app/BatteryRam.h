#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMemory;
class CSystem;

// The program RAM of a cartridge with a battery, kept in a file between
// runs. The file holds the RAM's bytes and nothing else.
class CBatteryRam {
public:
    // A change is written once the RAM has stood still this long, and at the
    // latest this long after the first change not yet written, so a game
    // that keeps writing its RAM is saved too.
    static constexpr int64_t QUIET_MILLISECONDS = 500;
    static constexpr int64_t LONGEST_WAIT_MILLISECONDS = 1500;

    // Takes on the cartridge just loaded into `system` when its header has
    // the battery bit: the RAM is read from `path` if that file is there
    // with the RAM's size. A file of another size, or one that cannot be
    // read, is left alone with a log line, and nothing is written over it
    // while this cartridge stays loaded. Without the battery bit nothing is
    // kept. The cartridge kept before is forgotten without a write (Flush
    // before loading another). Call before the system's reset.
    void Attach(CSystem& system, const std::string& path);
    // True while a cartridge's RAM is kept in a file.
    bool Active() const { return m_ram != nullptr; }
    // Why the file was left alone at the last Attach ("it holds 5 bytes,
    // not the 8192 of the battery RAM", "it is a folder"), or empty.
    const std::string& LeftAlone() const { return m_leftAlone; }
    const std::string& Path() const { return m_path; }

    // Once per main-loop pass: notes a change of the RAM and writes it when
    // it is due (see above). False, with the reason, when a write failed.
    bool Poll(int64_t nowMilliseconds, std::string& error);
    // Writes the RAM now if it differs from the file. False, with the reason
    // (also logged), when the write failed.
    bool Flush(std::string& error);
    // Flush, then forgets the cartridge: call before it is unloaded.
    bool Detach(std::string& error);

private:
    CMemory* m_ram = nullptr;
    std::string m_path;
    std::string m_leftAlone;
    std::vector<uint8_t> m_inFile;    // what the file holds, as far as known
    std::vector<uint8_t> m_lastSeen;  // the RAM at the last poll
    bool m_changePending = false;
    int64_t m_firstChange = 0;
    int64_t m_lastChange = 0;
};
