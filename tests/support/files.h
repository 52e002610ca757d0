// SPDX-License-Identifier: MIT
// Files for the C++ tests: a temporary folder of the test's own, removed with
// everything in it when the test is done, and a file's whole contents.
#pragma once

#include <string>

namespace pbtest {

// A fresh folder under /tmp, removed with everything in it when the object dies.
// Its name is short, so that a socket's path inside stays well below the 108 bytes
// of sun_path, and a DOS command tail that names a file inside stays within its 126.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` into the file `name` inside the folder; its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// The whole of the file at `path`, or "" when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace pbtest
