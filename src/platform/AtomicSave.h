// AtomicSave: replacing a file's contents so that a crash leaves the old or the new text, never half.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Writes text to a temporary file beside the file path names, flushes it to disk, renames it over
// that file and flushes the folder, so that the rename itself survives a power loss. A symbolic
// link is followed: its target gets the new text and the link stays. The new file keeps the old
// one's permission bits (a new file gets 0666 less the umask).
//
// The temporary file is named "<name>.zolt-save-XXXXXX", with <name> cut short when the whole
// would pass the 255-byte limit of a file name; one left behind by a save that was killed is
// removed by the next save of the same file. A save holds a lock on its own temporary
// file, so that another save running at the same time keeps its own.
//
// On failure error (when given) says why, with the system's text, and the old file is untouched;
// only when the last step, flushing the folder, fails is the new text in place already (it may
// then be lost in a power cut).
bool SaveAtomically(const std::filesystem::path& path, std::string_view text, std::string* error = nullptr);

// The prefix of the temporary files of saves of target (the name after the last '/'), at most
// 249 bytes so that the six unique characters still fit.
std::string SaveTemporaryPrefix(const std::filesystem::path& target);
