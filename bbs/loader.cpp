#include "bbs/loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdarg>
#include <cstdio>

#include "bbs/installed.h"

namespace bbs {

namespace {

__attribute__((format(printf, 1, 2))) std::string Line(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// True when the symbol at header is a data object of at least a whole header: every field is read
// (and the tables written) through it.
bool WholeHeader(const void* header) {
  Dl_info info{};
  void* entry = nullptr;
  const int found = dladdr1(header, &info, &entry, RTLD_DL_SYMENT);
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  return found != 0 && symbol && ELF64_ST_TYPE(symbol->st_info) == STT_OBJECT &&
         symbol->st_size >= sizeof(ModuleHeaderRecord);
}

}  // namespace

LoadedModule::~LoadedModule() { dlclose(library_); }

std::string ModuleFile(const std::string& name, const std::optional<std::filesystem::path>& modules) {
  if (name.find('/') != std::string::npos) return name;
  const std::string here = "./" + name;
  std::error_code ec;
  if (!modules || std::filesystem::exists(here, ec)) return here;
  for (const std::string& n : {name, name + ".so"})
    if (std::filesystem::exists(*modules / n, ec)) return (*modules / n).string();
  return here;
}

ModuleLoad LoadModule(const std::string& path) {
  const std::string file = ModuleFile(path, InstalledModuleDir());
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* name = path.c_str();
  if (!library) {
    std::string error = Line("cannot load %s as a door module: %s", name, dlerror());
    std::error_code ec;
    if (const auto modules = InstalledModuleDir(); modules && path.find('/') == std::string::npos &&
                                                   !std::filesystem::exists(file, ec))
      error += " (nor is there one in " + modules->string() + ")";
    return {nullptr, error};
  }
  auto refuse = [&](std::string why) {
    dlclose(library);
    return ModuleLoad{nullptr, std::move(why)};
  };
  auto* header = static_cast<ModuleHeaderRecord*>(dlsym(library, "ModuleHeader"));
  if (!header) return refuse(Line("%s is not a door module: it has no ModuleHeader", name));
  if (!WholeHeader(header)) return refuse(Line("%s is not a door module: its ModuleHeader is not a whole header", name));
  if (!ModuleHeaderSignatureOk(header))
    return refuse(Line("%s is not a door module: its header lacks the \"PB\" mark", name));
  if (header->version != kModuleVersion)
    return refuse(Line("%s is built for interface version %u; this host runs version %d", name,
                       static_cast<unsigned>(header->version), kModuleVersion));
  if (!header->hostCallTable || !header->hostDataBlock || !header->moduleEntry)
    return refuse(Line("%s is not a door module: its header is incomplete", name));
  return {std::unique_ptr<LoadedModule>(new LoadedModule(library, header, file)), {}};
}

}  // namespace bbs
