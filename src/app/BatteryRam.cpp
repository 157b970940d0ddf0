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

}  // namespace

void CBatteryRam::Attach(CSystem& system, const std::string& path) {
    m_ram = nullptr;
    m_path = path;
    m_changePending = false;
    const CCartridge& cartridge = *system.m_cartridge;
    if (!cartridge.m_loaded || (cartridge.m_header[6] & HEADER_BATTERY) == 0) return;
    CMemory* ram = GetComponentAs<CMemory>(&system, SLOT_PRG_RAM);
    if (ram == nullptr) return;

    std::error_code statError;
    const bool present = std::filesystem::exists(path, statError) || statError;
    if (present) {
        std::vector<uint8_t> file;
        std::string error;
        // One byte more than the RAM is enough to tell a file of another size.
        if (!ReadKeptFile(path, ram->m_size + 1, file, error)) {
            const std::uintmax_t bytes = std::filesystem::file_size(path, statError);
            if (!statError && bytes > ram->m_size) error = path + " holds " + std::to_string(bytes) + " bytes";
            WriteLogText("- Battery RAM: " + error + ", not " + std::to_string(ram->m_size) +
                         "; it is left alone and not written");
            return;
        }
        if (file.size() != ram->m_size) {
            WriteLogText("- Battery RAM: " + path + " holds " + std::to_string(file.size()) + " bytes, not " +
                         std::to_string(ram->m_size) + "; it is left alone and not written");
            return;
        }
        std::memcpy(ram->m_data.get(), file.data(), file.size());
        WriteLogText("- Battery RAM read from " + path);
    }
    m_ram = ram;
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
    if (nowMilliseconds - m_lastChange < QUIET_MILLISECONDS &&
        nowMilliseconds - m_firstChange < LONGEST_WAIT_MILLISECONDS)
        return true;
    return Flush(error);
}

bool CBatteryRam::Flush(std::string& error) {
    if (m_ram == nullptr) return true;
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
