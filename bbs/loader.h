// Loading a door module: the shared object, its exported header, and the checks that it is a whole
// header of the interface version this host runs.
#pragma once
#include <memory>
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

 private:
  friend ModuleLoad LoadModule(const std::string& path);
  LoadedModule(void* library, ModuleHeaderRecord* header) : library_(library), header_(header) {}
  void* library_;
  ModuleHeaderRecord* header_;
};

// The module, or why the file is not one this host runs (a line naming the file as given).
struct ModuleLoad {
  std::unique_ptr<LoadedModule> module;
  std::string error;
};

// path as the sysop gave it; a bare name is a file in the current directory, never one of the
// system's libraries.
ModuleLoad LoadModule(const std::string& path);

}  // namespace bbs
