#pragma once
// Every host command of the application, with its family and the windows that may call it.

#include "shell/catalogue.hpp"

namespace trovek {

const shell::Catalogue& catalogue();

}  // namespace trovek
