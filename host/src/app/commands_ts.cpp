// Writes the UI's list of host command names from the catalogue, so the UI's calls are checked
// against the commands the host declares.
//   host_commands_ts FILE          writes FILE (left untouched when already current)
//   host_commands_ts --check FILE  fails when FILE is not what would be written

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/catalogue.hpp"

namespace {

std::string typescript() {
  std::string out =
      "// Generated from the host's command catalogue (host/src/app/catalogue.cpp) by\n"
      "// host_commands_ts, which `make build` runs; edit the catalogue, not this file.\n"
      "\n"
      "export const HOST_COMMANDS = [\n";
  for (const auto& command : trovek::catalogue().commands()) out += "  \"" + command.name + "\",\n";
  out +=
      "] as const;\n"
      "\n"
      "export type HostCommand = (typeof HOST_COMMANDS)[number];\n";
  return out;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string args = argc == 2 ? "write" : argc == 3 ? argv[1] : "";
  if (args != "write" && args != "--check") {
    std::cerr << "usage: host_commands_ts [--check] FILE\n";
    return 2;
  }
  const std::string path = argv[argc - 1];
  const std::string wanted = typescript();
  if (read(path) == wanted) return 0;
  if (args == "--check") {
    std::cerr << path << " differs from the host's command catalogue; `make build` writes it "
              << "anew (or run host_commands_ts " << path << ").\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << wanted;
  if (!out.flush()) {
    std::cerr << "couldn't write " << path << "\n";
    return 1;
  }
  return 0;
}
