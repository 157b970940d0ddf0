#pragma once

#include <string>
#include <vector>

// The folder view of the open dialog: one folder's subfolders and the files
// that match the filter pattern, and moving between folders. Nothing here
// throws: a folder that cannot be read shows empty, with a message.
class CFileBrowser {
public:
    struct Entry {
        std::string name;
        bool isFolder = false;
    };

    // Starts in `folder` (made absolute). `pattern` is "*", "*.ext" or
    // several of those joined by ';'; extensions match in any letter case.
    CFileBrowser(const std::string& folder, const std::string& pattern);

    const std::string& Folder() const { return m_folder; }
    // ".." first (except at the root), then the subfolders, then the
    // matching files, each group sorted by name regardless of letter case.
    const std::vector<Entry>& Entries() const { return m_entries; }
    // Empty, or why the folder could not be listed.
    const std::string& Error() const { return m_error; }

    // Moves into a subfolder, or to the parent for "..". False when that is
    // not a readable folder (the view stays where it was).
    bool Enter(const std::string& name);

    enum class Choice { Folder, File, Missing };
    // What a name typed or picked in the dialog stands for, relative to the
    // current folder unless absolute: a folder (which the view then shows),
    // an existing file (its full path goes to `path`), or nothing.
    Choice Choose(const std::string& name, std::string& path);

    bool Matches(const std::string& fileName) const;

    // The keyboard's selection: an index into Entries(), -1 for none. A new
    // folder starts with none, except that going up selects the folder
    // left.
    int Selected() const { return m_selected; }
    void Select(int index);
    // Up (negative) or down the list, stopping at its ends; from no
    // selection, either way starts at the top.
    void MoveSelection(int delta);
    // Opens the selected entry: a folder is entered (Folder), a file gives
    // its full path (File); Missing with nothing selected.
    Choice OpenSelected(std::string& path);
    // The parent folder, with the folder left selected; false at the root.
    bool GoUp();

private:
    void Refresh();

    std::string m_folder;
    std::vector<std::string> m_extensions;  // lower case, with the dot; none: every file
    std::vector<Entry> m_entries;
    std::string m_error;
    int m_selected = -1;
};
