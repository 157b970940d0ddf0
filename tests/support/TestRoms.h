#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Where the third-party test cartridges are: $VARNIX_TESTROMS, else the
// shared folder beside the checkout.
inline std::filesystem::path TestRomsDirectory() {
    if (const char* fromEnvironment = std::getenv("VARNIX_TESTROMS")) return fromEnvironment;
    return VARNIX_DEFAULT_TESTROMS;
}

// Skips the calling test when `relative` is not under the test-cartridge folder.
#define REQUIRE_TEST_ROM(variable, relative)                                                        \
    const std::filesystem::path variable = TestRomsDirectory() / (relative);                       \
    if (!std::filesystem::exists(variable)) {                                                       \
        GTEST_SKIP() << "test cartridge " << variable << " not found (set VARNIX_TESTROMS to its folder)"; \
    }
