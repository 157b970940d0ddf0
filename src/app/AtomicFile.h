#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A file that appears whole or not at all. Everything is written to a
// temporary file beside the target (same folder, so the final rename stays
// on one file system), ".NAME.XXXXXX" with the name shortened where the
// whole would be too long for the folder; Commit flushes it to the disk and
// renames it over the target. Until then, and after any failure, an earlier
// file of that name stays as it was, and the temporary file goes again when
// the object does. A temporary file is locked while it is written: one left
// by a process that was killed is unlocked, and the next Open for the same
// target removes it. The file replaced keeps its permissions; a read-only
// one is not replaced. A target that is a link is written through: the file
// it names gets the new contents (and keeps its permissions) and the link
// stays.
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
    // Whether Open could succeed, without making anything: false (and
    // Error) when the target is a folder, read-only, (FileOnly) no regular
    // file, or its folder cannot take a new file.
    bool Check();
    // Removes what earlier runs left under the target's temporary names,
    // then creates the temporary file; false (and Error) where Check fails
    // or the file cannot be made.
    bool Open();
    // Appends; false once anything has failed.
    bool Write(const void* data, size_t size);
    // Overwrites bytes at `offset` (a header patched at the end) and goes
    // back to the end.
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    // Cuts the file to its first `size` bytes and goes on writing there.
    bool Truncate(uint64_t size);
    // The open stream, for writers that take one (the CPU trace); null
    // before Open. Its errors are found by Flush or Commit.
    std::FILE* Stream() const { return m_file; }
    // Hands what is buffered to the system; false once anything has failed
    // (a full disk shows up here or at the next write).
    bool Flush();
    // True for a device or a pipe written directly: WriteAt and Truncate
    // cannot go back in it.
    bool IsStream() const { return m_file != nullptr && m_temporaryPath.empty(); }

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
    // Check's work; `exists` and `mode` tell of a regular file to be replaced.
    bool CheckTarget(bool& exists, unsigned& mode);
    // Makes the locked temporary file; its descriptor, or -1 after Fail.
    int CreateTemporary(unsigned mode);

    std::string m_path;
    Target m_target;
    std::string m_finalPath;      // where the rename goes: m_path, or the file a link names
    std::string m_temporaryPath;  // empty when the target is written directly
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;  // bytes in the file
    std::string m_error;
    bool m_committed = false;
};
