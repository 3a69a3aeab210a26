// trovek-service: the reference service the Trovek app talks to.

#include <sys/stat.h>

#include <iostream>

#include "app.hpp"
#include "log/log.hpp"

int main(int argc, char** argv) {
  using namespace trovek::service;
  trovek::log::init_from_env();
  try {
    bool help = false;
    Config config = parse_command_line(argc, argv, help);
    if (help) {
      std::cout << usage_text();
      return 0;
    }
    // Everything the service writes (database, secrets) is for its owner only.
    ::umask(077);
    prepare_data_dir(config.data_dir);
    Secrets secrets = load_or_create_secrets(config.data_dir);
    if (config.print_anon_key) {
      std::cout << secrets.anon_key << std::endl;
      return 0;
    }
    App app(std::move(config), std::move(secrets));
    app.run();
    return 0;
  } catch (const UsageError& e) {
    std::cerr << "trovek-service: " << e.what() << "\n(see trovek-service --help)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "trovek-service: " << e.what() << "\n";
    return 1;
  }
}
