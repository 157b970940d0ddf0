#include "app/host/SdlHost.h"

#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/FileBrowser.h"

namespace {

// Text with line breaks and tabs, the tabs advancing to stops eight
// characters apart, as in a Windows dialog.
void DrawTabbedText(const char* text) {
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
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

}  // namespace

void CSdlHost::MessageBox(const char* text, const char* caption) {
    bool opened = false;
    RunModal([&](bool cancel) {
        if (!opened) {
            ImGui::OpenPopup(caption);
            opened = true;
        }
        bool open = !cancel;
        CenterNextWindow();
        if (ImGui::BeginPopupModal(caption, &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::TextUnformatted(text);
            ImGui::Spacing();
            const float buttonWidth = 80.0f;
            ImGui::SetCursorPosX((ImGui::GetWindowWidth() - buttonWidth) * 0.5f);
            if (ImGui::Button("OK", ImVec2(buttonWidth, 0.0f)) || m_dialogKey != 0) open = false;
            if (!open) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return open;
    });
}

int CSdlHost::DialogBox(const AboutBox& box, DialogProcedure procedure) {
    DialogState state;
    procedure(state, DialogMessage::InitDialog, 0);
    bool opened = false;
    RunModal([&](bool cancel) {
        if (!opened) {
            ImGui::OpenPopup(box.caption);
            opened = true;
        }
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
            if (ImGui::Button("OK", ImVec2(buttonWidth, 0.0f)) || m_dialogKey == VK_RETURN)
                procedure(state, DialogMessage::Command, IDOK);
            if (m_dialogKey == VK_ESCAPE) procedure(state, DialogMessage::Command, IDCANCEL);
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

bool CSdlHost::GetOpenFileName(const OpenFileRequest& request, std::string& path) {
    CFileBrowser browser(request.initialDirectory, request.filterPattern);
    std::string name(static_cast<size_t>(request.pathCharacters) + 1, '\0');  // starts empty
    std::string hint;
    int selected = -1;
    bool opened = false;
    bool focusName = true;
    bool confirmed = false;
    RunModal([&](bool cancel) {
        if (!opened) {
            ImGui::OpenPopup(request.title);
            opened = true;
        }
        bool open = !cancel;
        bool choose = false;
        std::string enterFolder;
        CenterNextWindow();
        ImGui::SetNextWindowSize(ImVec2(560.0f, 400.0f), ImGuiCond_Appearing);
        if (ImGui::BeginPopupModal(request.title, &open, ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::TextUnformatted("Suchen in:");
            ImGui::SameLine();
            ImGui::TextUnformatted(browser.Folder().c_str());
            if (ImGui::Button("Aufw\xC3\xA4rts")) enterFolder = "..";  // "Aufwärts"

            const float footer = ImGui::GetFrameHeightWithSpacing() * 3.0f + ImGui::GetTextLineHeightWithSpacing();
            ImGui::BeginChild("entries", ImVec2(0.0f, -footer), true);
            const auto& entries = browser.Entries();
            for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
                const CFileBrowser::Entry& entry = entries[static_cast<size_t>(i)];
                const std::string label = entry.isFolder ? "[" + entry.name + "]" : entry.name;
                ImGui::PushID(i);
                if (ImGui::Selectable(label.c_str(), selected == i, ImGuiSelectableFlags_AllowDoubleClick)) {
                    selected = i;
                    const bool doubleClick = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
                    if (entry.isFolder) {
                        if (doubleClick) enterFolder = entry.name;
                    } else {
                        std::snprintf(name.data(), name.size(), "%s", entry.name.c_str());
                        choose = doubleClick;
                    }
                }
                ImGui::PopID();
            }
            if (!browser.Error().empty()) ImGui::TextDisabled("%s", browser.Error().c_str());
            ImGui::EndChild();

            ImGui::TextUnformatted("Dateiname:");
            ImGui::SameLine(90.0f);
            ImGui::SetNextItemWidth(-1.0f);
            // Typing goes to the file name from the start, as in the Windows dialog.
            if (focusName) {
                ImGui::SetKeyboardFocusHere();
                focusName = false;
            }
            if (ImGui::InputText("##name", name.data(), name.size(), ImGuiInputTextFlags_EnterReturnsTrue)) choose = true;
            ImGui::TextUnformatted("Dateityp:");
            ImGui::SameLine(90.0f);
            ImGui::SetNextItemWidth(-1.0f);
            if (ImGui::BeginCombo("##filter", request.filterName)) {
                ImGui::Selectable(request.filterName, true);
                ImGui::EndCombo();
            }
            if (!hint.empty()) {
                ImGui::TextUnformatted(hint.c_str());
                ImGui::SameLine();
            }
            ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 2.0f * 90.0f - ImGui::GetStyle().WindowPadding.x);
            // Return is the dialog's default button, wherever the focus is.
            if (ImGui::Button("\xC3\x96""ffnen", ImVec2(84.0f, 0.0f)) || m_dialogKey == VK_RETURN) choose = true;  // "Öffnen"
            ImGui::SameLine();
            if (ImGui::Button("Abbrechen", ImVec2(84.0f, 0.0f)) || m_dialogKey == VK_ESCAPE) open = false;

            if (!enterFolder.empty()) {
                browser.Enter(enterFolder);
                selected = -1;
                hint.clear();
            }
            if (choose && open) {
                std::string chosen;
                switch (browser.Choose(name.c_str(), chosen)) {
                    case CFileBrowser::Choice::Folder:
                        name.assign(name.size(), '\0');
                        selected = -1;
                        hint.clear();
                        break;
                    case CFileBrowser::Choice::File:
                        if (chosen.size() < static_cast<size_t>(request.pathCharacters)) {
                            path = chosen;
                            confirmed = true;
                            open = false;
                        } else {
                            hint = "Der Pfad ist zu lang.";
                        }
                        break;
                    case CFileBrowser::Choice::Missing:
                        hint = "Die Datei wurde nicht gefunden.";
                        break;
                }
            }
            if (!open) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        } else {
            open = false;
        }
        return open;
    });
    return confirmed;
}
