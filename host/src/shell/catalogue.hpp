#pragma once
// The one declaration of every command the application answers: its name, the family it belongs
// to and the windows allowed to call it. The router answers only declared names, only to the
// windows listed, and a declared command that no module has registered says it is not available
// in this build rather than going unanswered.

#include <string>
#include <string_view>
#include <vector>

namespace trovek::shell {

struct CommandDecl {
  std::string name;
  std::string family;
  std::vector<std::string> windows;  // labels of the windows that may call it

  bool allows(std::string_view window) const;
};

class Catalogue {
 public:
  // Throws std::logic_error when a name is declared twice or a command names no window.
  explicit Catalogue(std::vector<CommandDecl> commands);

  const CommandDecl* find(std::string_view name) const;
  const std::vector<CommandDecl>& commands() const { return commands_; }

 private:
  std::vector<CommandDecl> commands_;
};

}  // namespace trovek::shell
