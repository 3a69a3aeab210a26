#pragma once

namespace trovek {

// Builds the application, runs its event loop and returns the process exit status.
int run(int argc, char** argv);

}  // namespace trovek
