#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A file that appears whole or not at all. Everything is written to a
// temporary file beside the target (same folder, so the final rename stays
// on one file system); Commit flushes it to the disk and renames it over the
// target. Until then, and after any failure, an earlier file of that name
// stays as it was, and the temporary file goes again when the object does.
// A target that is a link is written through: the file it names gets the
// new contents and the link stays.
class CAtomicFile {
public:
    // What may stand at the target's name besides a regular file.
    enum class Target {
        // A device or a pipe (/dev/stdout, a FIFO), which cannot be replaced,
        // is written directly, its errors reported the same way: outputs.
        FileOrStream,
        // Only a regular file: a device or a pipe is refused and left as it
        // is. For files that are read back later (battery RAM, states).
        FileOnly,
    };

    explicit CAtomicFile(std::string path, Target target = Target::FileOrStream);
    // Without a successful Commit: removes the temporary file.
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // --- Writing ---
    // Creates the temporary file; false (and Error) when it cannot be made,
    // the target is a folder, or (FileOnly) no regular file.
    bool Open();
    // Appends; false once anything has failed.
    bool Write(const void* data, size_t size);
    // Overwrites bytes at `offset` (a header patched at the end) and goes
    // back to the end.
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    // Cuts the file to its first `size` bytes and goes on writing there.
    bool Truncate(uint64_t size);
    // The open stream, for writers that take one (the CPU trace); null
    // before Open. Its errors are found by Commit.
    std::FILE* Stream() const { return m_file; }

    // --- Completing ---
    // Flushes, syncs and closes the file and renames it into place; false,
    // with the target left as it was, when any step (or an earlier write)
    // failed.
    bool Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Discard();

    // --- Failure ---
    bool Failed() const { return !m_error.empty(); }
    // One line naming the file and the first error: "Cannot write PATH: REASON".
    const std::string& Error() const { return m_error; }
    const std::string& Path() const { return m_path; }

private:
    // Notes the first failure (with errno's reason) and returns false.
    bool Fail(int error);
    bool Fail(const std::string& reason);

    std::string m_path;
    Target m_target;
    std::string m_finalPath;      // where the rename goes: m_path, or the file a link names
    std::string m_temporaryPath;  // empty when the target is written directly
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;  // bytes in the file
    std::string m_error;
    bool m_committed = false;
};
