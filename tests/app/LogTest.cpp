#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/Log.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(LogTest, RegularFileIsEmptiedAndGetsEveryLine) {
    const fs::path path = fs::temp_directory_path() / "varnix_log_regular.txt";
    std::ofstream(path) << "from an earlier start\n";
    OpenLogFile(path.c_str());
    WriteLogLine(3, "Main loop left (Code %d). Quitting...");
    EXPECT_EQ(ReadFile(path), "Main loop left (Code 3). Quitting...\n") << "flushed line by line";
    OpenLogFile("/nonexistent/folder/log.txt");
    fs::remove(path);
}

// A FIFO with no reader would block the open for ever; a FIFO, a device or a
// folder named log.txt means no log, and the start goes on.
TEST(LogTest, AnythingButARegularFileMeansNoLog) {
    const fs::path dir = fs::temp_directory_path() / "varnix_log_special";
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const fs::path& path : {dir / "fifo", dir / "folder", fs::path("/dev/null")}) {
        OpenLogFile(path.c_str());  // returns at once
        WriteLogLine(0, "nothing goes to %d");
    }
    // A reader now finds nothing written into the FIFO, even with a writer
    // waiting: the log did not keep it open.
    const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    fs::remove_all(dir);
}

}  // namespace
