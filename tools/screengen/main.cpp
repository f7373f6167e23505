// screengen RESOURCE OUT.cpp SOURCE [FIELDS]
//   MenuScreen, ExitScreen, StatusRowImage: SOURCE is a screen source
//   FormScreen: SOURCE is the form's screen source, FIELDS its field table
//   FormFields: SOURCE is the field table
//   InfoText:   SOURCE is the marked-up information text
// Writes OUT.cpp defining the array, or names what is wrong and exits with 1.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/screengen/screengen.h"

using namespace screengen;

namespace {

void Generate(const std::string& resource, const std::string& out, const std::string& path, const std::string& extra) {
  // Messages name the source by its path; the generated file by its name only.
  const std::string& source = path;
  const std::string name = std::filesystem::path(path).filename().string();
  if (resource == "MenuScreen") {
    Grid g = ReadScreen(source, resource, 23);
    CheckMenuScreen(g);
    WriteArray(out, resource, 3680, Bytes(g), name);
  } else if (resource == "ExitScreen") {
    Grid g = ReadScreen(source, resource, 15);
    CheckExitScreen(g);
    WriteArray(out, resource, 2400, Bytes(g), name);
  } else if (resource == "StatusRowImage") {
    Grid g = ReadScreen(source, resource, 1);
    CheckStatusRow(g);
    WriteArray(out, resource, 160, Bytes(g), name);
  } else if (resource == "FormScreen") {
    if (extra.empty()) throw SourceError("FormScreen needs the field table as well");
    const std::vector<Field> fields = ReadFields(extra);
    Grid g = ReadScreen(source, resource, 23);
    CheckFormScreen(g, fields, extra);
    // The form is stored with 16-bit writes; its closing zero clears the cell below it.
    std::vector<uint8_t> bytes = Bytes(g);
    bytes.push_back(0);
    WriteArray(out, resource, 3681, bytes, name);
  } else if (resource == "FormFields") {
    const std::vector<Field> fields = ReadFields(source);
    std::vector<uint8_t> bytes;
    for (const Field& f : fields) bytes.push_back(static_cast<uint8_t>(f.column));
    for (const Field& f : fields) bytes.push_back(static_cast<uint8_t>(f.row));
    for (const Field& f : fields) bytes.push_back(static_cast<uint8_t>(f.length));
    WriteArray(out, resource, 84, bytes, name);
  } else if (resource == "InfoText") {
    Grid g = LayoutInfoText(source);
    // 157 rows, then the end cell (character 0, attribute 0) and the zero byte after it.
    std::vector<uint8_t> bytes = Bytes(g);
    bytes.push_back(0);
    bytes.push_back(0);
    bytes.push_back(0);
    WriteArray(out, resource, 25440, bytes, name);
  } else {
    throw SourceError("unknown resource '" + resource + "'");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: screengen RESOURCE OUT.cpp SOURCE [FIELDS]\n");
    return 2;
  }
  const std::string out = argv[2];
  try {
    Generate(argv[1], out, argv[3], argc == 5 ? argv[4] : "");
  } catch (const SourceError& e) {
    std::fprintf(stderr, "screengen: %s\n", e.what());
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    return 1;
  }
  return 0;
}
