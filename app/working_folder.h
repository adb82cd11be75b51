// The operator's folder: the program works there as if started in it. Paths in UTF-8 (on Windows
// the standard library turns them into the wide names, so a folder outside ASCII works).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "window/form_layout.h"

namespace shell {

std::filesystem::path pathOf(const std::string& utf8);

// Why the path cannot be the operator's folder, as the command line says it ("no such folder:
// 'box'", "'box' is a file, not a folder"); nothing when it is a folder.
std::optional<std::string> folderProblem(const std::string& utf8);

// Makes the folder the working folder; what was wrong when it cannot be.
std::optional<std::string> enterFolder(const std::string& utf8);

// Whether the working folder holds the operator's files of the generation: include files in inc
// (current), install.inc (legacy).
bool hasOperatorFiles(Generation generation);

}  // namespace shell
