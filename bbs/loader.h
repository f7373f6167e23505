// Loading a door module: the shared object, its exported header, and the checks that it is a whole
// header of the interface version this host runs.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "klavo/host/abi.h"

namespace bbs {

struct ModuleLoad;

// A loaded module; unloaded when it goes.
class LoadedModule {
 public:
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  ModuleHeaderRecord& header() { return *header_; }
  // The file it was loaded from.
  const std::string& file() const { return file_; }

 private:
  friend ModuleLoad LoadModule(const std::string& path);
  LoadedModule(void* library, ModuleHeaderRecord* header, std::string file)
      : library_(library), header_(header), file_(std::move(file)) {}
  void* library_;
  ModuleHeaderRecord* header_;
  std::string file_;
};

// The module, or why the file is not one this host runs (a line naming the file as given).
struct ModuleLoad {
  std::unique_ptr<LoadedModule> module;
  std::string error;
};

// path as the sysop gave it (ModuleFile says which file that is).
ModuleLoad LoadModule(const std::string& path);

// The file a module name stands for: a name with a slash in it is that path; a bare name is a file in the
// current directory when there is one, else the installed module of that name, or of that name with ".so"
// (klavo is klavo.so), in modules; never one of the system's libraries.
std::string ModuleFile(const std::string& name, const std::optional<std::filesystem::path>& modules);

}  // namespace bbs
