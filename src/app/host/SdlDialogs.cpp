/*
 * Draws the host's notice and its modal dialogs with Dear ImGui: a message, the about box, the key
 * bindings and the file browser. Each dialog hands RunModal a callback that draws one picture and
 * returns whether the dialog stays open; what must last between pictures lives in captured locals
 * of the method. Keys come from the lists of key events the host gathers, not from ImGui, and a
 * `cancel` from RunModal ends a dialog like its own cancel button.
 */
#include "app/host/SdlHost.h"

#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/FileBrowser.h"

namespace {

// Text with line breaks and tabs, the tabs advancing to stops eight
// characters apart, as in a Windows dialog.
void DrawTabbedText(const char* text) {
    // x is the width used so far in the line. With stops 56 pixels apart, text ending at 70
    // continues at 112 after a tab; text ending exactly at 56 also goes on to 112, so a tab always
    // moves forward.
    const float tabWidth = ImGui::CalcTextSize("xxxxxxxx").x;
    const char* line = text;
    while (true) {
        const char* lineEnd = std::strchr(line, '\n');
        if (lineEnd == nullptr) lineEnd = line + std::strlen(line);
        const float start = ImGui::GetCursorPosX();
        float x = 0.0f;
        bool first = true;
        const char* segment = line;
        while (true) {
            const char* tab = static_cast<const char*>(std::memchr(segment, '\t', static_cast<size_t>(lineEnd - segment)));
            const char* segmentEnd = tab != nullptr ? tab : lineEnd;
            // The first segment is drawn even when empty: a blank line then still takes up a row,
            // and the SameLine of a later segment has an item of this line to follow.
            if (first || segmentEnd > segment) {
                if (!first) ImGui::SameLine(start + x, 0.0f);
                ImGui::TextUnformatted(segment, segmentEnd);
                x += ImGui::CalcTextSize(segment, segmentEnd).x;
                first = false;
            }
            if (tab == nullptr) break;
            x = (std::floor(x / tabWidth) + 1.0f) * tabWidth;
            segment = tab + 1;
        }
        if (*lineEnd == '\0') break;
        line = lineEnd + 1;
    }
}

void CenterNextWindow() {
    // The pivot of 0.5 puts the window's middle, not its corner, on the centre. It counts only as
    // the window appears, so the user can move it afterwards.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

}  // namespace

bool CSdlHost::DialogKey(int virtualKey) const {
    return std::find(m_dialogKeys.begin(), m_dialogKeys.end(), virtualKey) != m_dialogKeys.end();
}

void CSdlHost::ShowNotice(const std::string& text) {
    m_notice = text;
    // Dividing first gives ticks per millisecond and keeps the product small: 1,000,000,000 ticks
    // a second make 1,000,000 a millisecond. A new notice replaces the old one and starts the time
    // again.
    m_noticeUntil = m_counter.Now() + m_counter.Frequency() / 1000 * NOTICE_MILLISECONDS;
    m_picturesToDraw = PICTURES_AFTER_EVENT;
}

void CSdlHost::DrawNotice(float x, float y) {
    if (m_notice.empty()) return;
    if (m_counter.Now() >= m_noticeUntil) {
        m_notice.clear();
        return;
    }
    // An idle window keeps drawing until the notice has gone.
    m_picturesToDraw = std::max(m_picturesToDraw, 2);
    // Called for each picture, with x and y as the corner the notice sits 8 pixels inside of.
    ImGui::SetNextWindowPos(ImVec2(x + 8.0f, y + 8.0f));
    ImGui::SetNextWindowBgAlpha(0.75f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0, 0, 0, 0));
    // NoInputs lets clicks pass through to what lies below, and the focus stays where it was.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##notice", nullptr, flags)) ImGui::TextUnformatted(m_notice.c_str());
    // ImGui wants End after every Begin, even one that returned false; EndPopup in the dialogs
    // below belongs only to a BeginPopupModal that returned true.
    ImGui::End();
    // Must match the three pushes above, or the colours would leak into other windows.
    ImGui::PopStyleColor(3);
}

void CSdlHost::MessageBox(const char* text, const char* caption) {
    bool opened = false;
    RunModal([&](bool cancel) {
        // OpenPopup belongs inside an ImGui frame, hence in the callback, and is called only once,
        // as a later call could open the popup again after it was closed.
        if (!opened) {
            ImGui::OpenPopup(caption);
            opened = true;
        }
        // When this is false, or the title bar's cross makes it so, BeginPopupModal closes the
        // popup itself and returns false.
        bool open = !cancel;
        CenterNextWindow();
        if (ImGui::BeginPopupModal(caption, &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::TextUnformatted(text);
            ImGui::Spacing();
            const float buttonWidth = 80.0f;
            ImGui::SetCursorPosX((ImGui::GetWindowWidth() - buttonWidth) * 0.5f);
            if (ImGui::Button("OK", ImVec2(buttonWidth, 0.0f)) || DialogKey(VK_RETURN) || DialogKey(VK_ESCAPE))
                open = false;
            // Has to come between BeginPopupModal and EndPopup, where the popup is the current
            // one.
            if (!open) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return open;
    });
}

int CSdlHost::DialogBox(const AboutBox& box, DialogProcedure procedure) {
    DialogState state;
    // The procedure hears of the dialog before the first picture, so what it sets up in `state` is
    // there when drawing starts.
    procedure(state, DialogMessage::InitDialog, 0);
    bool opened = false;
    RunModal([&](bool cancel) {
        if (!opened) {
            ImGui::OpenPopup(box.caption);
            opened = true;
        }
        // Every way out is sent to the procedure as a command, and the loop goes on until it sets
        // state.ended. It alone decides on the end and the result.
        if (cancel) procedure(state, DialogMessage::Command, IDCANCEL);
        bool open = true;
        CenterNextWindow();
        if (ImGui::BeginPopupModal(box.caption, &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::TextUnformatted(box.version);
            ImGui::Spacing();
            DrawTabbedText(box.controls);
            ImGui::Spacing();
            const float buttonWidth = 80.0f;
            ImGui::SetCursorPosX((ImGui::GetWindowWidth() - buttonWidth) * 0.5f);
            if (ImGui::Button("OK", ImVec2(buttonWidth, 0.0f)) || DialogKey(VK_RETURN))
                procedure(state, DialogMessage::Command, IDOK);
            if (DialogKey(VK_ESCAPE)) procedure(state, DialogMessage::Command, IDCANCEL);
            if (!open && !state.ended) procedure(state, DialogMessage::Command, IDCANCEL);
            if (state.ended) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        } else if (!state.ended) {
            procedure(state, DialogMessage::Command, IDCANCEL);
        }
        return !state.ended;
    });
    return state.result;
}

// The editor is changed in place while the dialog runs, and cancelling does not undo it. The
// caller may take over its bindings only when this returns true.
bool CSdlHost::EditBindings(CBindingEditor& editor) {
    const char* caption = "Tasten belegen";
    m_gamepads.TakePresses();  // what was pressed in play is no answer
    bool opened = false;
    bool confirmed = false;
    RunModal([&](bool cancel) {
        if (!opened) {
            ImGui::OpenPopup(caption);
            opened = true;
        }
        bool open = !cancel;
        // A key waited for is taken before Escape and Enter mean the dialog's buttons.
        for (const int key : m_dialogAnyKeys) {
            // True means the editor took the key, so Escape can itself be bound and then does not
            // close the dialog.
            if (editor.Key(key)) continue;
            if (key == VK_ESCAPE) open = false;
        }
        // Taken in every picture, whether or not a target is waiting, so that an old press cannot
        // answer a later wait.
        for (const int input : m_gamepads.TakePresses()) editor.PadInput(input);
        CenterNextWindow();
        ImGui::SetNextWindowSize(ImVec2(600.0f, 420.0f), ImGuiCond_Appearing);
        if (ImGui::BeginPopupModal(caption, &open, ImGuiWindowFlags_NoSavedSettings)) {
            // Two rows stay free below the list for the buttons.
            const float footer = ImGui::GetFrameHeightWithSpacing() * 2.0f;
            ImGui::BeginChild("targets", ImVec2(0.0f, -footer), true);
            for (int target = 0; target < CBindings::TARGETS; ++target) {
                // The buttons have the same labels in each row; the target's number tells ImGui
                // which one was clicked.
                ImGui::PushID(target);
                ImGui::TextUnformatted(CBindings::TargetLabel(target).c_str());
                ImGui::SameLine(180.0f);
                std::string keys;
                if (editor.Listening() == target) {
                    // The literal is split because a hex escape takes in all hex digits that
                    // follow, and the 'c' of "cken" is one.
                    keys = "Taste oder Knopf dr\xC3\xBC" "cken...";
                } else {
                    for (int key : editor.Bindings().Keys(target))
                        keys += (keys.empty() ? "" : ", ") + CBindings::KeyName(key);
                    // Goes on in the same string, so keys and controller inputs form one list with
                    // the keys first.
                    for (int input : editor.Bindings().PadInputs(target))
                        keys += (keys.empty() ? "" : ", ") + CBindings::PadInputName(input);
                    if (keys.empty()) keys = "-";
                }
                ImGui::TextUnformatted(keys.c_str());
                ImGui::SameLine(440.0f);
                if (ImGui::SmallButton("\xC3\x84ndern")) editor.Listen(target);  // "Ändern"
                ImGui::SameLine();
                if (ImGui::SmallButton("Leeren")) editor.Clear(target);
                ImGui::PopID();
            }
            ImGui::EndChild();
            if (ImGui::Button("Standard")) editor.RestoreDefaults();
            // Right-aligned with 90 pixels for each of the two buttons: a window 600 wide with a
            // padding of 8 starts them at 412.
            ImGui::SameLine(ImGui::GetWindowWidth() - 2.0f * 90.0f - ImGui::GetStyle().WindowPadding.x);
            if (ImGui::Button("OK", ImVec2(84.0f, 0.0f))) {
                confirmed = true;
                open = false;
            }
            ImGui::SameLine();
            if (ImGui::Button("Abbrechen", ImVec2(84.0f, 0.0f))) open = false;
            if (!open) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        } else {
            // The popup was closed by its cross or by `cancel`. Without this a popup that is gone
            // for another reason would keep RunModal waiting.
            open = false;
        }
        return open;
    });
    return confirmed;
}

// The callback first handles the keys, then draws, and only then acts on what both asked for
// through `choose` and `enterFolder`. `path` is written only when a file was accepted, so after a
// cancel it is as the caller left it.
bool CSdlHost::GetOpenFileName(const OpenFileRequest& request, std::string& path) {
    CFileBrowser browser(request.initialDirectory, request.filterPattern);
    // InputText edits a buffer of fixed size, so the string keeps its full length and the text
    // ends at the first zero byte. Whether something was typed is therefore seen from name[0], not
    // from empty().
    std::string name(static_cast<size_t>(request.pathCharacters) + 1, '\0');  // starts empty
    std::string hint;
    bool opened = false;
    bool confirmed = false;
    bool nameActive = false;       // the name field had the keyboard in the last picture
    bool scrollToSelection = false;
    // The name field follows the selection, as a click on a file fills it in.
    auto showSelection = [&]() {
        const int selected = browser.Selected();
        // Zeroes the whole buffer without changing its length. For a folder the field stays empty,
        // so that Enter opens the selection.
        name.assign(name.size(), '\0');
        if (selected >= 0 && !browser.Entries()[static_cast<size_t>(selected)].isFolder)
            std::snprintf(name.data(), name.size(), "%s", browser.Entries()[static_cast<size_t>(selected)].name.c_str());
        scrollToSelection = true;
        hint.clear();
    };
    auto takeFile = [&](const std::string& chosen) {
        // Strictly less leaves room for a terminating zero: with pathCharacters at 260 the longest
        // path is 259 bytes. A longer one is refused with a hint, and the dialog stays open.
        if (chosen.size() < static_cast<size_t>(request.pathCharacters)) {
            path = chosen;
            confirmed = true;
            return true;
        }
        hint = "Der Pfad ist zu lang.";
        return false;
    };
    RunModal([&](bool cancel) {
        if (!opened) {
            ImGui::OpenPopup(request.title);
            opened = true;
        }
        bool open = !cancel;
        bool choose = false;
        std::string enterFolder;
        // The keys of this picture, in the order pressed: Up and Down move
        // the selection, Backspace goes up a folder (unless the name field is
        // being edited), Enter opens the typed name or else the selection.
        for (const int key : m_dialogKeys) {
            // After Escape or an accepted file the remaining keys of this picture no longer count.
            if (!open || confirmed) break;
            if (key == VK_ESCAPE) {
                open = false;
            } else if (key == VK_UP || key == VK_DOWN) {
                browser.MoveSelection(key == VK_UP ? -1 : 1);
                showSelection();
            } else if (key == VK_BACK && !nameActive) {
                if (browser.GoUp()) showSelection();
            } else if (key == VK_RETURN) {
                if (name[0] != '\0') {
                    choose = true;
                    // The typed name is looked up after drawing, and the keys behind this Enter
                    // are dropped, so they cannot move the selection and overwrite the name first.
                    break;
                }
                std::string chosen;
                const CFileBrowser::Choice choice = browser.OpenSelected(chosen);
                if (choice == CFileBrowser::Choice::Folder) showSelection();
                // A file whose path is too long leaves the dialog open with the hint.
                if (choice == CFileBrowser::Choice::File && takeFile(chosen)) open = false;
            }
        }
        CenterNextWindow();
        ImGui::SetNextWindowSize(ImVec2(560.0f, 400.0f), ImGuiCond_Appearing);
        if (ImGui::BeginPopupModal(request.title, &open, ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::TextUnformatted("Suchen in:");
            ImGui::SameLine();
            ImGui::TextUnformatted(browser.Folder().c_str());
            if (ImGui::Button("Aufw\xC3\xA4rts")) enterFolder = "..";  // "Aufwärts"

            // Leaves three rows of controls and one line of text below the list.
            const float footer = ImGui::GetFrameHeightWithSpacing() * 3.0f + ImGui::GetTextLineHeightWithSpacing();
            ImGui::BeginChild("entries", ImVec2(0.0f, -footer), true);
            const auto& entries = browser.Entries();
            for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
                const CFileBrowser::Entry& entry = entries[static_cast<size_t>(i)];
                const std::string label = entry.isFolder ? "[" + entry.name + "]" : entry.name;
                // Labels can be equal, as with a folder "a" and a file "[a]", so the index serves
                // as the ID.
                ImGui::PushID(i);
                // AllowDoubleClick makes the row report the second click too; without it a double
                // click could not be told here.
                if (ImGui::Selectable(label.c_str(), browser.Selected() == i, ImGuiSelectableFlags_AllowDoubleClick)) {
                    browser.Select(i);
                    const bool doubleClick = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
                    if (entry.isFolder) {
                        if (doubleClick) enterFolder = entry.name;
                    } else {
                        std::snprintf(name.data(), name.size(), "%s", entry.name.c_str());
                        choose = doubleClick;
                    }
                }
                // Done for one picture after the selection was moved by key or the folder changed;
                // on every picture it would fight the user's own scrolling.
                if (scrollToSelection && browser.Selected() == i) ImGui::SetScrollHereY();
                ImGui::PopID();
            }
            scrollToSelection = false;
            if (!browser.Error().empty()) ImGui::TextDisabled("%s", browser.Error().c_str());
            ImGui::EndChild();

            ImGui::TextUnformatted("Dateiname:");
            ImGui::SameLine(90.0f);
            ImGui::SetNextItemWidth(-1.0f);
            // Enter is taken from the key events above, so a quick press counts.
            ImGui::InputText("##name", name.data(), name.size());
            nameActive = ImGui::IsItemActive();
            ImGui::TextUnformatted("Dateityp:");
            ImGui::SameLine(90.0f);
            ImGui::SetNextItemWidth(-1.0f);
            // A list with the one filter there is; picking it changes nothing.
            if (ImGui::BeginCombo("##filter", request.filterName)) {
                ImGui::Selectable(request.filterName, true);
                ImGui::EndCombo();
            }
            if (!hint.empty()) {
                ImGui::TextUnformatted(hint.c_str());
                ImGui::SameLine();
            }
            ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 2.0f * 90.0f - ImGui::GetStyle().WindowPadding.x);
            if (ImGui::Button("\xC3\x96""ffnen", ImVec2(84.0f, 0.0f))) choose = true;  // "Öffnen"
            ImGui::SameLine();
            if (ImGui::Button("Abbrechen", ImVec2(84.0f, 0.0f))) open = false;

            // The folder changes only after the list has been drawn, so the loop above never runs
            // over entries that are being replaced.
            if (!enterFolder.empty()) {
                if (enterFolder == "..") {
                    browser.GoUp();
                } else {
                    browser.Enter(enterFolder);
                }
                showSelection();
            }
            // A dialog that is closing takes no file, and one accepted by Enter above is not
            // chosen a second time.
            if (choose && open && !confirmed) {
                std::string chosen;
                // c_str() passes only the text up to the first zero byte, not the whole buffer. A
                // typed folder is entered, and a missing file leaves the dialog open with a hint
                // that stays until the selection is shown anew.
                switch (browser.Choose(name.c_str(), chosen)) {
                    case CFileBrowser::Choice::Folder:
                        showSelection();
                        break;
                    case CFileBrowser::Choice::File:
                        if (takeFile(chosen)) open = false;
                        break;
                    case CFileBrowser::Choice::Missing:
                        hint = "Die Datei wurde nicht gefunden.";
                        break;
                }
            }
            if (confirmed) open = false;
            if (!open) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        } else {
            // Closed by the cross or by `cancel`; `confirmed` is still false unless a file was
            // accepted.
            open = false;
        }
        return open;
    });
    return confirmed;
}
