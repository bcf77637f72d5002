// The files the engine's rules read, found and read here so that the engine itself never
// touches the file system: the tag dictionaries, a site's variables file and the macro
// shortcuts file.
#pragma once

#include "engine/SyntaxCheck.h"
#include "engine/mMacro.h"
#include "engine/mVarialbles.h"

#include <filesystem>

namespace platform {
class Platform;
}

namespace SyntaxCheck {
// The two tag dictionaries compiled into the program (":/dictionaries/htmldictionary" and
// ":/dictionaries/htm5ldictionary"), so that no installed program depends on where its data lies.
Dictionaries LoadDictionaries();
}  // namespace SyntaxCheck

namespace mVarialbles {
// Looks in originalFolder/_variables/_variables.txt, then
// folder/_brixelsiteprefs/_notes/variables.txt. Either folder may be empty (absent). The text is
// the last file read, "*" when none was.
Variables isBrixelVariables(const std::filesystem::path& originalFolder,
                            const std::filesystem::path& folder);
}  // namespace mVarialbles

namespace mMacro {
// The shortcuts file for `platform`'s Documents folder (whether or not it exists).
std::filesystem::path ShortCutsFile(const platform::Platform& platform);
// Reads the shortcuts file into `list`; true when it was read. A missing Documents folder,
// "Trimora" folder or file, or one that cannot be read, leaves the list as it was.
bool UpdateShortCuts(ShortCuts& list, const platform::Platform& platform);
}  // namespace mMacro
