#pragma once

#include <string>

// Where the files Varnix keeps for a cartridge go: the battery RAM
// ("game.sav") and the save states ("game.state0" to "game.state9") of
// "game.nes" lie beside the cartridge, or in the fallback folder when the
// cartridge's folder cannot be written.

// $XDG_DATA_HOME/varnix/saves, with ~/.local/share standing in for an unset
// or relative XDG_DATA_HOME; empty when not even HOME is known.
std::string FallbackSaveFolder();

// The cartridge's file name without its extension, followed by `suffix`, in
// the folder that applies.
std::string CartridgeCompanionPath(const std::string& cartridgePath, const std::string& suffix);

// Creates the folder that will hold `path`; false, with the reason, when it
// cannot be made.
bool PrepareFolderOf(const std::string& path, std::string& error);
