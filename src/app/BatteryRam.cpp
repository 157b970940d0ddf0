/*
 * Mirrors a cartridge's battery RAM in a file by comparing bytes, so the code that writes the RAM
 * need not report changes. Attach fills the RAM from the file and takes two copies: one stands for
 * the file's contents, the other for the RAM at the last poll. Poll uses the second to time a
 * write and Flush uses the first to decide whether one is needed. A null RAM pointer means nothing
 * is kept, and then Poll and Flush succeed without doing anything.
 */
#include "app/BatteryRam.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/Log.h"
#include "app/SavePaths.h"
#include "cartridge/Cartridge.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

constexpr uint8_t HEADER_BATTERY = 0x02;

bool Same(const CMemory& ram, const std::vector<uint8_t>& bytes) {
    return bytes.size() == ram.m_size && std::memcmp(ram.m_data.get(), bytes.data(), bytes.size()) == 0;
}

// Why the file at `path` cannot hold the RAM, from what reading it gave:
// "it is a folder", "it holds 5 bytes, not the 8192 of the battery RAM".
std::string LeftAloneReason(const std::string& path, size_t ramBytes, size_t readBytes, const std::string& readError) {
    const std::string expected = " bytes, not the " + std::to_string(ramBytes) + " of the battery RAM";
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::is_directory(status)) return "it is a folder";
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return "it is not a regular file";
    if (readError.empty()) return "it holds " + std::to_string(readBytes) + expected;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    if (!error && bytes != ramBytes) return "it holds " + std::to_string(bytes) + expected;
    const std::string lead = "Cannot read " + path + ": ";
    return "it cannot be read: " + (readError.compare(0, lead.size(), lead) == 0 ? readError.substr(lead.size()) : readError);
}

}  // namespace

void CBatteryRam::Attach(CSystem& system, const std::string& path) {
    // Stays null until the file has been dealt with, so each early return below leaves Poll and
    // Flush with nothing to write.
    m_ram = nullptr;
    m_path = path;
    m_leftAlone.clear();
    m_changePending = false;
    const CCartridge& cartridge = *system.m_cartridge;
    if (!cartridge.m_loaded || (cartridge.m_header[6] & HEADER_BATTERY) == 0) return;
    CMemory* ram = GetComponentAs<CMemory>(&system, SLOT_PRG_RAM);
    if (ram == nullptr) return;

    std::error_code statError;
    // An error while looking counts as present: the read then decides, and a file that could not
    // be examined is not taken for a missing one and overwritten.
    const bool present = std::filesystem::exists(path, statError) || statError;
    if (present) {
        std::vector<uint8_t> file;
        std::string error;
        // One byte more than the RAM is enough to tell a file of another size.
        if (!ReadKeptFile(path, ram->m_size + 1, file, error) || file.size() != ram->m_size) {
            m_leftAlone = LeftAloneReason(path, ram->m_size, file.size(), error);
            WriteLogText("- Battery RAM: nothing is kept in " + path + ": " + m_leftAlone +
                         "; it is left alone and not written");
            return;
        }
        std::memcpy(ram->m_data.get(), file.data(), file.size());
        WriteLogText("- Battery RAM read from " + path);
    }
    m_ram = ram;
    // With no file yet, the RAM's present contents count as already stored, so a file is first
    // made when the RAM differs from them.
    m_inFile.assign(ram->m_data.get(), ram->m_data.get() + ram->m_size);
    m_lastSeen = m_inFile;
}

bool CBatteryRam::Poll(int64_t nowMilliseconds, std::string& error) {
    if (m_ram == nullptr) return true;
    if (!Same(*m_ram, m_lastSeen)) {
        m_lastSeen.assign(m_ram->m_data.get(), m_ram->m_data.get() + m_ram->m_size);
        if (!m_changePending) m_firstChange = nowMilliseconds;
        m_changePending = true;
        m_lastChange = nowMilliseconds;
    }
    if (!m_changePending) return true;
    // With changes seen at 0, 400, 800 and 1200 ms the quiet time never runs out, but at 1500 ms
    // the wait since the first change does, and the RAM is written.
    if (nowMilliseconds - m_lastChange < QUIET_MILLISECONDS &&
        nowMilliseconds - m_firstChange < LONGEST_WAIT_MILLISECONDS)
        return true;
    return Flush(error);
}

bool CBatteryRam::Flush(std::string& error) {
    if (m_ram == nullptr) return true;
    // Cleared before the write, so after a failure Poll does not try again on each pass; the next
    // change or a direct Flush does.
    m_changePending = false;
    if (Same(*m_ram, m_inFile)) return true;
    const uint8_t* bytes = m_ram->m_data.get();
    if (!WriteKeptFile(m_path, bytes, m_ram->m_size, error)) {
        WriteLogText("- Battery RAM: " + error);
        return false;
    }
    m_inFile.assign(bytes, bytes + m_ram->m_size);
    return true;
}

bool CBatteryRam::Detach(std::string& error) {
    const bool written = Flush(error);
    m_ram = nullptr;
    m_path.clear();
    m_inFile.clear();
    m_lastSeen.clear();
    return written;
}
