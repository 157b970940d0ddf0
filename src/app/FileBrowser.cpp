/*
 * Shows one folder at a time as a sorted list and moves between folders by name, typed path or
 * selection. The constructor, Enter and Choose settle m_folder, and Refresh then rebuilds the
 * list, error and selection from it, so the three belong to the same folder. A move first opens
 * the target as a test and leaves the view alone if that fails. The calls that read the disk
 * report through error codes instead of exceptions.
 */
#include "app/FileBrowser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
    // tolower() is undefined for most negative values, which a plain char above 127 can become,
    // hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

fs::path Absolute(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    return absolute.lexically_normal();
}

// "/a/b/" and "/a/b" alike, so that parent_path() climbs one level.
fs::path WithoutTrailingSeparator(fs::path path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

CFileBrowser::CFileBrowser(const std::string& folder, const std::string& pattern) {
    size_t start = 0;
    while (start < pattern.size()) {
        size_t end = pattern.find(';', start);
        if (end == std::string::npos) end = pattern.size();
        const std::string one = pattern.substr(start, end - start);
        // "*.nes;*.zip" leaves ".nes" and ".zip". A bare "*" adds nothing, and an empty list
        // matches every file.
        if (one.size() > 1 && one[0] == '*' && one[1] == '.') m_extensions.push_back(Lower(one.substr(1)));
        start = end + 1;
    }
    m_folder = WithoutTrailingSeparator(Absolute(folder.empty() ? "." : folder)).string();
    Refresh();
}

bool CFileBrowser::Matches(const std::string& fileName) const {
    if (m_extensions.empty()) return true;
    // The name must be longer than the extension, so a file called just ".nes" is left out.
    for (const std::string& extension : m_extensions)
        if (fileName.size() > extension.size() &&
            Lower(fileName.substr(fileName.size() - extension.size())) == extension)
            return true;
    return false;
}

void CFileBrowser::Refresh() {
    m_selected = -1;
    m_entries.clear();
    m_error.clear();
    std::vector<Entry> folders;
    std::vector<Entry> files;
    std::error_code error;
    fs::directory_iterator it(m_folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Kept apart from `error`, so one entry that cannot be examined does not end the listing.
        std::error_code statError;
        if (it->is_directory(statError)) {
            folders.push_back({name, true});
        } else if (Matches(name)) {
            files.push_back({name, false});
        }
    }
    // Entries read before the failure stay in the list.
    if (error) m_error = error.message();
    auto byName = [](const Entry& a, const Entry& b) {
        const std::string la = Lower(a.name), lb = Lower(b.name);
        // Names that differ in case alone fall back to the exact text, which keeps their order
        // fixed.
        return la != lb ? la < lb : a.name < b.name;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    // "/" has no relative part, so the root gets no way up.
    if (fs::path(m_folder).has_relative_path()) m_entries.push_back({"..", true});
    m_entries.insert(m_entries.end(), folders.begin(), folders.end());
    m_entries.insert(m_entries.end(), files.begin(), files.end());
}

bool CFileBrowser::Enter(const std::string& name) {
    fs::path target = name == ".." ? fs::path(m_folder).parent_path() : fs::path(m_folder) / name;
    target = WithoutTrailingSeparator(Absolute(target));
    std::error_code error;
    if (!fs::is_directory(target, error)) return false;
    // is_directory() can pass for a folder that cannot be opened, so opening it is the real test.
    fs::directory_iterator probe(target, error);
    if (error) return false;
    m_folder = target.string();
    Refresh();
    return true;
}

CFileBrowser::Choice CFileBrowser::Choose(const std::string& name, std::string& path) {
    if (name.empty()) return Choice::Missing;
    const fs::path typed(name);
    const fs::path target = Absolute(typed.is_absolute() ? typed : fs::path(m_folder) / typed);
    std::error_code error;
    if (fs::is_directory(target, error)) {
        const std::string before = m_folder;
        m_folder = WithoutTrailingSeparator(target).string();
        std::error_code listError;
        fs::directory_iterator probe(m_folder, listError);
        if (listError) {
            m_folder = before;
            return Choice::Missing;
        }
        Refresh();
        return Choice::Folder;
    }
    if (!fs::exists(target, error)) return Choice::Missing;
    path = target.string();
    return Choice::File;
}

void CFileBrowser::Select(int index) { m_selected = index >= 0 && index < static_cast<int>(m_entries.size()) ? index : -1; }

void CFileBrowser::MoveSelection(int delta) {
    if (m_entries.empty()) return;
    const int last = static_cast<int>(m_entries.size()) - 1;
    // With four entries, moving by 10 from index 1 stops at 3.
    m_selected = m_selected < 0 ? 0 : std::clamp(m_selected + delta, 0, last);
}

CFileBrowser::Choice CFileBrowser::OpenSelected(std::string& path) {
    if (m_selected < 0) return Choice::Missing;
    // A copy, because Enter and GoUp rebuild m_entries and a reference would dangle.
    const Entry entry = m_entries[static_cast<size_t>(m_selected)];
    if (entry.isFolder) {
        if (entry.name == "..") return GoUp() ? Choice::Folder : Choice::Missing;
        return Enter(entry.name) ? Choice::Folder : Choice::Missing;
    }
    return Choose(entry.name, path);
}

bool CFileBrowser::GoUp() {
    const fs::path current(m_folder);
    if (!current.has_relative_path()) return false;
    // Taken before Enter changes m_folder: going up from /a/b keeps "b", which the loop then looks
    // for in the list of /a. If it is not there, nothing is selected.
    const std::string left = current.filename().string();
    if (!Enter("..")) return false;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].isFolder && m_entries[i].name == left) m_selected = static_cast<int>(i);
    }
    return true;
}
