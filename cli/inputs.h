// SPDX-License-Identifier: MIT
// The pictures of a batch: the files named, the pictures of the folders
// named (and of their subfolders with -r) and the names of a list, each with
// the name its result takes under the output folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"

namespace rfx::cli {

struct BatchInput {
  std::string path;  // where the picture is read
  // Where its result goes, relative to the output folder and without an
  // extension: a file named alone gives its name; a picture of a folder
  // keeps the subfolders under that folder; a name of a list keeps its
  // folders when it is relative and stays below the current folder.
  std::filesystem::path name;
};

// A folder or a list that could not be read, and why.
struct InputTrouble {
  std::string what, why;
};

// Whether a folder's file is taken as a picture: by its extension, one of
// kPictureExtensions in any case.
bool IsPictureName(std::string_view path);
extern const char* const kPictureExtensions;  // "bmp, png, ..."

// The names of a list ("-": standard input): one a line, or each ended by
// a NUL with nul; empty names are left out. None when it cannot be read.
std::optional<std::vector<std::string>> ReadNameList(const std::string& path, bool nul,
                                                     std::string* why);

// The pictures of the batch's names and list, in the order given, each
// folder's in name order (its files before its subfolders). Folders and
// files whose names begin with a dot are left out, and so is the folder
// skip (the output folder), wherever a walk meets it. What cannot be read
// goes to trouble; the others go on.
std::vector<BatchInput> CollectInputs(const std::vector<std::string>& names,
                                      const std::vector<std::string>& listed, bool recursive,
                                      const std::string& skip, std::vector<InputTrouble>* trouble);

}  // namespace rfx::cli
